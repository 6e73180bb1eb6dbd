// Coming back from an I/O thread goes through the resume queue of the thread
// resumed: many returns at once are spread over turns of its event loop, and
// a frame destroyed before its turn is never resumed.

#include "sql/io_threads.h"

#include "base/async.h"
#include "run_task.h"

#include <QAbstractEventDispatcher>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <map>
#include <memory>

using namespace quillmar;
using namespace quillmar::sql;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> Nothing(std::stop_token) { co_return 1; }

// One trip to the I/O thread and back, then a piece of work of `spin` here,
// noted in the turn of the event loop it came back in.
QCoro::Task<void> TripAndWork(QObject* there, const int* turn, std::map<int, int>* perTurn,
                              std::chrono::milliseconds spin) {
    (void)co_await RunOn<int>(there, &Nothing, std::stop_token());
    ++(*perTurn)[*turn];
    const auto until = std::chrono::steady_clock::now() + spin;
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST(ResumeOnTest, ManyReturnsAtOnceAreSpreadOverTurns) {
    IoThreads threads(1);
    int turn = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    QObject watch;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &watch, [&turn] { ++turn; });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &watch, [&turn] { ++turn; });

    constexpr int kTrips = 40;
    std::map<int, int> perTurn;
    std::vector<QCoro::Task<void>> trips;
    for (int i = 0; i < kTrips; ++i) trips.push_back(TripAndWork(threads.Anchor(0), &turn, &perTurn, 2ms));
    // Every return is in before this thread looks at its events again.
    QThread::msleep(200);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            int done = 0;
            for (const auto& [_, count] : perTurn) done += count;
            return done == kTrips;
        },
        30s));
    int most = 0;
    for (const auto& [_, count] : perTurn) most = std::max(most, count);
    // The turn's budget is a few of these pieces, not all forty.
    EXPECT_LE(most, int(async::kTurnBudget / 2ms) + 2);
    EXPECT_GT(perTurn.size(), 4u);
}

// A coroutine whose frame the test destroys while it waits.
struct Bare {
    struct promise_type {
        Bare get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

Bare Hop(QObject* there, std::shared_ptr<bool> resumed) {
    ResumeOn hop(there);
    co_await hop;
    *resumed = true;
}

TEST(ResumeOnTest, AFrameDestroyedBeforeItsTurnIsNotResumed) {
    IoThreads threads(1);
    QSemaphore hold;
    QSemaphore held;
    threads.Post(0, [&] {
        held.release();
        hold.acquire();
    });
    held.acquire();
    // Its resumption is queued on the I/O thread, behind the held job.
    auto resumed = std::make_shared<bool>(false);
    const Bare bare = Hop(threads.Anchor(0), resumed);
    bare.handle.destroy();
    hold.release();
    QSemaphore drained;
    threads.Post(0, [&] { drained.release(); });
    ASSERT_TRUE(drained.tryAcquire(1, 10000));
    EXPECT_FALSE(*resumed);
    // The frame held the other reference.
    EXPECT_EQ(resumed.use_count(), 1);
}

QCoro::Task<void> HopTask(QObject* there) {
    ResumeOn hop(there);
    co_await hop;
}

TEST(ResumeOnTest, AThreadWithoutAQueueIsRefused) {
    QThread plain;
    plain.start();
    QObject there;
    there.moveToThread(&plain);
    EXPECT_THROW(test::RunTask(HopTask(&there), 5s), InvalidOperationError);
    plain.quit();
    plain.wait();
}

} // namespace
