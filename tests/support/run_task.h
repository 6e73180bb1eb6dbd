#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillmar::test {

// Thrown when a task did not finish within its time-out.
struct TaskTimedOut : std::runtime_error {
    TaskTimedOut() : std::runtime_error("task did not finish in time") {}
};

namespace detail {
struct LoopState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
};

void RunLoop(LoopState& state, std::chrono::milliseconds timeout);

template <typename T>
QCoro::Task<void> Drive(QCoro::Task<T> task, std::shared_ptr<LoopState> state, std::shared_ptr<std::optional<T>> out) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

QCoro::Task<void> DriveVoid(QCoro::Task<void> task, std::shared_ptr<LoopState> state);
} // namespace detail

// Runs a coroutine to completion on the real event loop and gives its result,
// rethrowing its failure. Throws TaskTimedOut when it takes longer than `timeout`.
template <typename T>
T RunTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto state = std::make_shared<detail::LoopState>();
    auto out = std::make_shared<std::optional<T>>();
    auto driver = detail::Drive<T>(std::move(task), state, out);
    detail::RunLoop(*state, timeout);
    if (state->error) std::rethrow_exception(state->error);
    return std::move(**out);
}

inline void RunTask(QCoro::Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto state = std::make_shared<detail::LoopState>();
    auto driver = detail::DriveVoid(std::move(task), state);
    detail::RunLoop(*state, timeout);
    if (state->error) std::rethrow_exception(state->error);
}

namespace detail {
template <typename A>
using AwaitResult = decltype(std::declval<A>().operator co_await().await_resume());

template <typename A>
QCoro::Task<AwaitResult<A>> AsTask(A awaitable) {
    co_return co_await std::move(awaitable);
}
} // namespace detail

// Any other awaitable with its own operator co_await (a view model's task)
// runs the same way.
template <typename A>
    requires requires(A a) { std::move(a).operator co_await(); }
auto RunTask(A awaitable, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return RunTask(detail::AsTask(std::move(awaitable)), timeout);
}

// Spins the event loop until `condition` holds or the time-out passes.
template <typename F>
bool WaitUntil(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] { if (condition()) loop.quit(); });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!condition()) loop.exec();
    return condition();
}

} // namespace quillmar::test
