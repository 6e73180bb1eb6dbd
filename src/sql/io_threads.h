#pragma once

#include "base/async.h"
#include "base/coroutine_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

class QThread;

// Threads that run SQL Server connections away from the thread that asks for
// them, and the way a coroutine moves between that thread and them.
namespace quillmar::sql {

// An object that lives on the calling thread, for posting work to that
// thread's event loop; one per thread, made on first use, together with the
// thread's resume queue.
QObject* ThisThreadAnchor();

// Resumes the awaiting coroutine on the thread `context` lives on, through
// that thread's resume queue (async::ResumeQueue): within the turn's budget,
// like every other wait that ends there; at once when it is already there.
// A frame destroyed while it waits for its turn is not resumed. The thread
// must have made its queue (ThisThreadAnchor and IoThreads do); awaiting a
// thread without one raises InvalidOperationError. Keep it in a local of its
// own: its destructor is the guard.
class ResumeOn {
public:
    explicit ResumeOn(QObject* context) : context_(context) {}
    ~ResumeOn();
    ResumeOn(const ResumeOn&) = delete;
    ResumeOn& operator=(const ResumeOn&) = delete;

    struct Awaiter {
        ResumeOn* on;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    QObject* context_;
    std::shared_ptr<async::detail::Gate> gate_;
};

// A stop token for another thread: a stop request on `from`, made on any
// thread, reaches the new token from the event loop of `to`'s thread, so
// the callbacks registered on it run there and nowhere else.
class StopRelay {
public:
    StopRelay(const std::stop_token& from, QObject* to);
    StopRelay(const StopRelay&) = delete;
    StopRelay& operator=(const StopRelay&) = delete;
    std::stop_token Token() const { return source_->get_token(); }

private:
    struct Pass {
        std::shared_ptr<std::stop_source> source;
        QObject* to;
        void operator()() const noexcept;
    };
    std::shared_ptr<std::stop_source> source_ = std::make_shared<std::stop_source>();
    std::optional<std::stop_callback<Pass>> relay_;
};

// A few threads, each with an event loop of its own (and so a reactor of its
// own for the connections made on it). Connections are spread over them by
// their server, so that the same server always meets the same thread and its
// pooled connections.
class IoThreads {
public:
    // `count` threads, at least one; 0 or less: one per processor core.
    explicit IoThreads(int count = 0);
    // Stop().
    ~IoThreads();
    IoThreads(const IoThreads&) = delete;
    IoThreads& operator=(const IoThreads&) = delete;

    int Count() const { return int(threads_.size()); }
    // The thread for work keyed by `hash`.
    int IndexFor(size_t hash) const { return int(hash % threads_.size()); }
    QThread* Thread(int index) const { return threads_[size_t(index)].thread; }
    // An object living on the thread, to post to it or resume on it.
    QObject* Anchor(int index) const { return threads_[size_t(index)].anchor; }
    // Runs `work` on the thread, from its event loop (after Stop, never).
    void Post(int index, std::function<void()> work) const;
    // Closes every pooled connection on its own thread, ends the threads, and
    // then waits for the thread pool's work (the TLS clean-up of those
    // connections, handshake steps of connections being opened), in that
    // order: work on the pool may still name these threads. Work left on the
    // threads (a check in flight) is abandoned where it stands. Once only;
    // later calls return at once.
    void Stop();

    // The program's threads, one per processor core unless the settings say
    // otherwise (SqlClientSettings), made on first use and stopped when the
    // application object is destroyed, even while checks still running hold
    // them: the process then ends without threads of its own still at work.
    static std::shared_ptr<IoThreads> Shared();

private:
    struct Worker {
        QThread* thread = nullptr;
        QObject* anchor = nullptr;
    };
    std::vector<Worker> threads_;
    std::once_flag stopped_;
};

namespace detail {
template <typename T>
QCoro::Task<T> RunOnAsync(QObject* there, std::function<QCoro::Task<T>(std::stop_token)> work, std::stop_token stop) {
    QObject* const back = ThisThreadAnchor();
    ResumeOn toThere(there);
    co_await toThere;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    {
        const StopRelay relay(stop, there);
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work(relay.Token());
                result.emplace(true);
            } else {
                // Into a local first: GCC 12 destroys a temporary made inside a
                // co_await expression twice.
                T value = co_await work(relay.Token());
                result.emplace(std::move(value));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // What the work captured goes on the thread it ran on.
    work = nullptr;
    ResumeOn toBack(back);
    co_await toBack;
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*result);
        co_return value;
    }
}
} // namespace detail

// Runs `work` on the thread `there` lives on and resumes the caller on its
// own thread with the result or the failure. The work is given a stop token
// that fires on its thread when `stop` fires. `work` is mostly made inside
// the caller's co_await expression, hence the closure rule.
template <typename T, ClosureSafeInCoAwait Work>
QCoro::Task<T> RunOn(QObject* there, Work work, std::stop_token stop) {
    return detail::RunOnAsync<T>(there, std::function<QCoro::Task<T>(std::stop_token)>(std::move(work)),
                                 std::move(stop));
}
// The same for work made into a function in a statement of its own, which
// may hold anything.
template <typename T, std::same_as<std::function<QCoro::Task<T>(std::stop_token)>> Work>
QCoro::Task<T> RunOn(QObject* there, Work work, std::stop_token stop) {
    return detail::RunOnAsync<T>(there, std::move(work), std::move(stop));
}

} // namespace quillmar::sql
