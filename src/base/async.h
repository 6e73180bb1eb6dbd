#pragma once

#include "base/errors.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QAbstractEventDispatcher;
class QNetworkReply;
class QProcess;
class QThreadPool;

// What QCoro lacks: cancellable waits, an async semaphore and lock, and a
// launcher for fire-and-forget work. A waiting coroutine is always resumed
// from the event loop of the thread it waited on (never from inside the code
// that released it), through that thread's ResumeQueue; a stop request, a
// release or the end of blocking work may come from any thread.
namespace quillmar::async {

// How long one turn of the event loop may spend starting or resuming pieces
// of work in a row. A check of many servers can find hundreds of them ready
// in one turn, and doing them all would hold off timers, input and painting
// for tens of milliseconds.
inline constexpr std::chrono::milliseconds kTurnBudget{4};

// Notes that the current turn of this thread's event loop is about to do a
// fair piece of work; false once the turn has spent its budget, and the work
// should wait for the next turn. The first piece of every turn is admitted.
bool AdmitInTurn();

// The one queue that resumes coroutines on a thread: every wait that ends (a
// delay, a semaphore place, a signal, blocking work done) and every
// connection whose socket moved or whose deadline passed goes through it. It
// runs from the thread's event loop, in the order work was queued, within
// the turn's budget; the rest runs in later turns.
class ResumeQueue : public std::enable_shared_from_this<ResumeQueue> {
public:
    // The queue of the calling thread, made on first use and kept until the
    // thread ends.
    static std::shared_ptr<ResumeQueue> ForThisThread();
    // The queue of `thread` once that thread has made it (ForThisThread),
    // else none. Safe from any thread: the way work on one thread hands a
    // coroutine back to another.
    static std::shared_ptr<ResumeQueue> ForThread(QThread* thread);
    ~ResumeQueue();
    ResumeQueue(const ResumeQueue&) = delete;
    ResumeQueue& operator=(const ResumeQueue&) = delete;

    // Queues `work` to run on the owning thread, never inside the caller.
    // Safe from any thread. Work queued before the thread has an event loop
    // runs once a later Post or Drain finds one.
    void Post(std::function<void()> work);
    // Runs what is queued, within the turn's budget, and leaves the rest to
    // a later turn. Owning thread only: a reactor that has handed out its
    // socket events runs the connections they woke without a turn of their
    // own.
    void Drain();

private:
    ResumeQueue();
    void ScheduleLocked();
    void FindLoopLocked();
    void RunScheduled();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool scheduled_ = false;
    QPointer<QThread> thread_;
    // The key it is known by to ForThread, kept when the thread has gone.
    QThread* const key_;
    // The thread's event loop once found; none again once it has gone
    // (`ended_`), from when nothing queued runs any more.
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    bool ended_ = false;
};

namespace detail {

enum class Outcome { Completed, Canceled, TimedOut };

// What one suspended coroutine waits for. Whoever comes first (completion,
// stop, time-out) decides the outcome; the coroutine is resumed from the event
// loop afterwards. A wait that ends (or a frame that is destroyed) detaches
// the gate, so late stop callbacks and queued resumptions touch only the
// shared gate, never the frame.
class Gate : public std::enable_shared_from_this<Gate> {
public:
    // Resumes through the queue of the thread that makes it.
    Gate() : queue_(ResumeQueue::ForThisThread()) {}
    // Resumes through `queue`, another thread's as it may be.
    explicit Gate(const std::shared_ptr<ResumeQueue>& queue) : queue_(queue) {}

    // Sets the outcome unless one is set (then returns false), and schedules
    // the resumption of the waiting coroutine. Safe from any thread.
    bool Open(Outcome outcome);
    bool IsOpen() const;

    // Awaiting (through GateAwaiter).
    void Suspend(std::coroutine_handle<> handle);
    Outcome Result() const;

    // Forgets the waiting coroutine (its frame is going away).
    void Detach();

private:
    void ResumeNow();

    // Weak: a gate that outlives its thread (shared with blocking work, say)
    // has nobody left to resume.
    const std::weak_ptr<ResumeQueue> queue_;
    mutable std::mutex mutex_;
    std::optional<Outcome> outcome_;
    std::coroutine_handle<> waiter_;
};

struct GateAwaiter {
    std::shared_ptr<Gate> gate;
    bool await_ready() const { return gate->IsOpen(); }
    void await_suspend(std::coroutine_handle<> handle) const { gate->Suspend(handle); }
    Outcome await_resume() const { return gate->Result(); }
};

// Posts Open(Canceled) for a stop request, from whatever thread asked.
struct CancelGate {
    std::shared_ptr<Gate> gate;
    void operator()() const noexcept { gate->Open(Outcome::Canceled); }
};

// One wait: a gate, its stop callback, an optional time-out, and a context
// object whose lifetime bounds every connection made for the wait.
class Waiter {
public:
    Waiter(const std::stop_token& token, std::optional<std::chrono::milliseconds> timeout);
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    void Complete() { gate_->Open(Outcome::Completed); }
    QObject* Context() { return &context_; }
    const std::shared_ptr<Gate>& GatePtr() const { return gate_; }
    GateAwaiter operator co_await() const { return GateAwaiter{gate_}; }

private:
    std::shared_ptr<Gate> gate_;
    QObject context_;
    std::optional<std::stop_callback<CancelGate>> stop_;
};

[[noreturn]] void Throw(Outcome outcome);

} // namespace detail

// Completes after `delay`; raises OperationCanceledError when `token` is
// stopped first (or already).
QCoro::Task<void> Delay(std::chrono::milliseconds delay, std::stop_token token);

// Gives the event loop one turn, then continues.
QCoro::Task<void> Yield();

// Goes on in this turn while it has budget left, else in the next one.
QCoro::Task<void> YieldIfTurnSpent();

// Waits until the reply has finished. On a stop request the reply is aborted
// and OperationCanceledError raised; after `timeout` it is aborted and
// TimeoutError raised. The caller reads the reply's own result afterwards.
QCoro::Task<void> Wait(QNetworkReply* reply, std::stop_token token,
                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Waits until the process has finished (or failed to start). On a stop
// request or after `timeout` the process is killed, reaped, and
// OperationCanceledError or TimeoutError raised.
QCoro::Task<void> Wait(QProcess* process, std::stop_token token,
                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Waits for one emission of `signal` by `sender` (a socket's connected or
// readyRead, for example). Raises OperationCanceledError on a stop request,
// TimeoutError after `timeout`, InvalidOperationError when the sender is
// destroyed first. Check the condition before waiting: a signal that was
// emitted earlier is not seen.
template <typename Sender, typename Signal>
QCoro::Task<void> WaitSignal(Sender* sender, Signal signal, std::stop_token token,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    if (sender == nullptr) throw ArgumentMissingError(QStringLiteral("sender"));
    if (token.stop_requested()) throw OperationCanceledError();
    detail::Waiter waiter(token, timeout);
    QPointer<Sender> alive(sender);
    QObject::connect(sender, signal, waiter.Context(), [&waiter] { waiter.Complete(); });
    QObject::connect(sender, &QObject::destroyed, waiter.Context(), [&waiter] { waiter.Complete(); });
    const auto outcome = co_await waiter;
    if (outcome != detail::Outcome::Completed) detail::Throw(outcome);
    if (!alive) throw InvalidOperationError(QStringLiteral("The object was destroyed while it was awaited."));
}

// Limits how many callers hold it at once. Waiters enter strictly in the
// order they asked (FIFO); a released place goes to the first waiter.
class AsyncSemaphore {
    // Shared with waiting coroutines and permits, so that neither touches a
    // destroyed semaphore.
    struct State {
        int available = 0;
        std::deque<std::shared_ptr<detail::Gate>> waiters;
        void Release();
    };

public:
    // Holds one place and gives it back when destroyed (or on Release()).
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { Release(); }

        void Release();
        bool Holds() const { return owner_ != nullptr; }

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<State> owner) : owner_(std::move(owner)) {}
        std::shared_ptr<State> owner_;
    };

    // `count` places, at least 1 (ArgumentOutOfRangeError otherwise).
    explicit AsyncSemaphore(int count);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Takes a place, waiting for one when none is free. Raises
    // OperationCanceledError when `token` is stopped before a place is given.
    QCoro::Task<void> Acquire(std::stop_token token);
    // Gives a place back: to the first waiter, else to the free count.
    void Release();
    // Acquire, returning a guard that releases.
    QCoro::Task<Permit> Enter(std::stop_token token);

    int Available() const { return state_->available; }
    int Waiting() const { return static_cast<int>(state_->waiters.size()); }

private:
    static QCoro::Task<void> AcquireOn(std::shared_ptr<State> state, std::stop_token token);

    std::shared_ptr<State> state_;
};

// Mutual exclusion for coroutines: a semaphore of one place.
class AsyncLock {
public:
    using Guard = AsyncSemaphore::Permit;
    AsyncLock() : semaphore_(1) {}
    QCoro::Task<Guard> Enter(std::stop_token token) { return semaphore_.Enter(std::move(token)); }
    bool IsHeld() const { return semaphore_.Available() == 0; }

private:
    AsyncSemaphore semaphore_;
};

namespace detail {
// The pool given, else the process-wide one; none at exit, once it is gone.
QThreadPool* PoolOrGlobal(QThreadPool* pool);
void StartOn(QThreadPool* pool, std::function<void()> work);
} // namespace detail

// The one way off the event loop for work that blocks or costs more than a
// turn can spare (a TLS handshake step, a Kerberos call that waits on the
// KDC): runs `work` on `pool` (the process-wide pool when none is given) and
// waits for it without blocking the loop. Raises OperationCanceledError on a
// stop request and TimeoutError after `timeout`; work given up that way is
// left to finish on its thread and its result dropped, so what it touches
// must be shared with it (captured by value or by shared pointer). A failure
// of the work reaches the caller.
template <typename T>
QCoro::Task<T> RunBlocking(std::function<T()> work, std::optional<std::chrono::milliseconds> timeout,
                           std::stop_token token, QThreadPool* pool = nullptr) {
    if (token.stop_requested()) throw OperationCanceledError();
    struct Result {
        std::mutex mutex;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto result = std::make_shared<Result>();
    detail::Waiter waiter(token, timeout);
    std::function<void()> job = [result, gate = waiter.GatePtr(), work = std::move(work)] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(result->mutex);
            result->value = std::move(value);
            result->error = error;
        }
        gate->Open(detail::Outcome::Completed);
    };
    detail::StartOn(pool, std::move(job));
    const detail::Outcome outcome = co_await waiter;
    if (outcome != detail::Outcome::Completed) detail::Throw(outcome);
    std::lock_guard lock(result->mutex);
    if (result->error) std::rethrow_exception(result->error);
    co_return std::move(*result->value);
}

// Work nobody waits for (freeing something that takes a while), on the
// process-wide pool; done in place at exit, when the pool is gone.
void RunDetached(std::function<void()> work);

// Starts `task` without waiting for it (it already runs until its first
// suspension). A failure that escapes it goes to the failure handler; a
// cancellation (OperationCanceledError) is the normal end of abandoned work
// and is dropped.
void Launch(QCoro::Task<void> task);

// Hands a failure of work nobody waits for to the failure handler below; a
// cancellation is the normal end of abandoned work and is dropped.
void ReportUnobserved(std::exception_ptr failure);

// Sets the one process-wide receiver of failures that escape launched work
// and other work nobody waits for (the crash handler). An empty function restores the default, which logs the
// failure with qCritical and lets the program continue.
void SetFailureHandler(std::function<void(std::exception_ptr)> handler);

} // namespace quillmar::async
