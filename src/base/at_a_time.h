#pragma once

#include "base/async.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

// Work over a list (checking every server of an estate), a few pieces at a
// time, with each piece's outcome handed on the moment it ends rather than
// when the whole list is done.
namespace quillmar::async {

// How one piece of a run ended: its place in the list given, and its value
// or, when it failed, its failure.
template <typename R>
struct Ended {
    std::size_t Index = 0;
    std::optional<R> Value;
    std::exception_ptr Failure;

    bool Failed() const { return Failure != nullptr; }
};

namespace detail {

inline bool IsCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What the run shares with its pieces: the pieces outlive neither it nor the
// frame that awaits it in a normal end, but may outlive a frame destroyed
// while suspended, and then must reach nothing of the caller's.
template <typename Item, typename R>
struct EachRun {
    std::vector<Item> items;
    std::function<QCoro::Task<R>(const Item&, std::stop_token)> work;
    std::function<void(Ended<R>)> onEnded;
    std::stop_source stop;
    // False once the awaiting frame has gone: nothing is handed on after.
    bool listening = true;
    // The first failure of `onEnded`; it stops the run and ends it.
    std::exception_ptr handOnFailure;
};

// A stop of the caller's token stops every piece (from whatever thread).
template <typename Run>
struct StopRun {
    std::shared_ptr<Run> run;
    void operator()() const noexcept { run->stop.request_stop(); }
};

// However the awaiting frame ends, its pieces are told to stop and nothing
// more is handed to it.
template <typename Run>
class EndRun {
public:
    explicit EndRun(std::shared_ptr<Run> run) : run_(std::move(run)) {}
    EndRun(const EndRun&) = delete;
    EndRun& operator=(const EndRun&) = delete;
    ~EndRun() {
        run_->listening = false;
        run_->stop.request_stop();
    }

private:
    std::shared_ptr<Run> run_;
};

// One piece: holds its place at the gate until its outcome is handed on.
template <typename Item, typename R>
QCoro::Task<void> EachOne(std::shared_ptr<EachRun<Item, R>> run, [[maybe_unused]] AsyncSemaphore::Permit place,
                          std::size_t index) {
    Ended<R> ended;
    ended.Index = index;
    try {
        R value = co_await run->work(run->items[index], run->stop.get_token());
        ended.Value.emplace(std::move(value));
    } catch (...) {
        ended.Failure = std::current_exception();
    }
    if (!run->listening) co_return;
    // A piece stopped with the run is no outcome of its own.
    if (ended.Failure && run->stop.stop_requested() && IsCancellation(ended.Failure)) co_return;
    try {
        run->onEnded(std::move(ended));
    } catch (...) {
        if (!run->handOnFailure) run->handOnFailure = std::current_exception();
        run->stop.request_stop();
    }
}

} // namespace detail

// Runs `work` once for every item, at most `atATime` pieces at once (1 when
// it is less), starting them in list order as places come free through one
// gate, and hands each outcome to `onEnded` on the calling thread as soon as
// that piece ends. A failed piece is handed on with its failure and the
// others go on. Only the pieces in flight exist at any time, and a turn of
// the event loop that has spent its budget leaves the next start to the next
// turn.
//
// Completes once every piece has ended and been handed on. On a stop request
// of `token` no further piece starts, the pieces in flight get the stop
// through the token `work` was given, and once every one of them has ended
// the run raises OperationCanceledError: nothing it started is left running.
// Their cancellations are not handed on. A failure of `onEnded` stops the run
// the same way and is raised at its end. Should the awaiting frame be
// destroyed while suspended, the pieces are told to stop and nothing more is
// handed on.
//
// `work` and `onEnded` are functions, not closures, so that a call made
// inside a co_await expression holds no closure temporary: name R
// (EachAtATime<HealthReport>(...)) and pass lambdas kept in locals.
template <typename R, typename Item>
QCoro::Task<void> EachAtATime(std::vector<Item> items, int atATime,
                              std::type_identity_t<std::function<QCoro::Task<R>(const Item&, std::stop_token)>> work,
                              std::type_identity_t<std::function<void(Ended<R>)>> onEnded, std::stop_token token) {
    using Run = detail::EachRun<Item, R>;
    if (!work) throw ArgumentMissingError(QStringLiteral("work"));
    if (!onEnded) throw ArgumentMissingError(QStringLiteral("onEnded"));
    auto run = std::make_shared<Run>();
    run->items = std::move(items);
    run->work = std::move(work);
    run->onEnded = std::move(onEnded);
    const detail::EndRun<Run> end(run);
    const std::stop_callback<detail::StopRun<Run>> relay(token, detail::StopRun<Run>{run});

    const int places = std::max(1, atATime);
    AsyncSemaphore gate(places);
    const std::stop_token stopped = run->stop.get_token();
    for (std::size_t i = 0; i < run->items.size() && !stopped.stop_requested(); ++i) {
        AsyncSemaphore::Permit place;
        try {
            place = co_await gate.Enter(stopped);
        } catch (const OperationCanceledError&) {
            break;
        }
        co_await YieldIfTurnSpent();
        if (stopped.stop_requested()) break;
        Launch(detail::EachOne<Item, R>(run, std::move(place), i));
    }
    // Every place back means every piece has ended.
    for (int i = 0; i < places; ++i) co_await gate.Acquire({});
    if (run->handOnFailure) std::rethrow_exception(run->handOnFailure);
    if (stopped.stop_requested()) throw OperationCanceledError();
}

} // namespace quillmar::async
