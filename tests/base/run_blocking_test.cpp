// Blocking work off the event loop: its result or failure comes back; a
// time-out or a stop ends the wait at once while the work finishes on its
// thread with what it shares.
#include "base/async.h"

#include "run_task.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace quillmar;
using namespace std::chrono_literals;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

namespace {

QCoro::Task<int> OffLoop(std::function<int()> work, std::optional<std::chrono::milliseconds> timeout, std::stop_token stop,
                     QThreadPool* pool = nullptr) {
    QCoro::Task<int> running = async::RunBlocking<int>(std::move(work), timeout, std::move(stop), pool);
    const int value = co_await std::move(running);
    co_return value;
}

TEST(RunBlocking, GivesTheResultOrFailureOfWorkDoneOnAnotherThread) {
    QThreadPool pool;
    const Qt::HANDLE loop = QThread::currentThreadId();
    auto where = std::make_shared<std::atomic<Qt::HANDLE>>(nullptr);
    EXPECT_EQ(RunTask(OffLoop([where] { where->store(QThread::currentThreadId()); return 42; }, std::nullopt, {}, &pool), 5s), 42);
    EXPECT_NE(where->load(), loop);
    EXPECT_THROW(RunTask(OffLoop([]() -> int { throw std::runtime_error("broken"); }, 1s, {}), 5s), std::runtime_error);
}

TEST(RunBlocking, ATimeOutOrStopEndsTheWaitWhileTheWorkFinishesWithWhatItShares) {
    QThreadPool pool;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto slow = [release, finished] {
        while (!release->load()) QThread::msleep(2);
        ++*finished;
        return 1;
    };
    EXPECT_THROW(RunTask(OffLoop(slow, 30ms, {}, &pool), 5s), TimeoutError);

    std::stop_source stop;
    QTimer::singleShot(30ms, [&stop] { stop.request_stop(); });
    EXPECT_THROW(RunTask(OffLoop(slow, std::nullopt, stop.get_token(), &pool), 5s), OperationCanceledError);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(RunTask(OffLoop(slow, std::nullopt, stopped.get_token(), &pool), 5s), OperationCanceledError);

    // The abandoned work goes on and ends on its own.
    EXPECT_EQ(finished->load(), 0);
    release->store(true);
    EXPECT_TRUE(WaitUntil([&] { return finished->load() == 2; }, 5s));
    pool.waitForDone();
}

TEST(RunDetached, RunsTheWorkOffTheLoop) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    async::RunDetached([done] { done->store(true); });
    EXPECT_TRUE(WaitUntil([&] { return done->load(); }, 5s));
}

} // namespace
