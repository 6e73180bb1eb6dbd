#include "base/async.h"

#include "run_task.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <coroutine>
#include <memory>
#include <thread>
#include <vector>

using namespace quillmar;
using namespace quillmar::async;
using namespace std::chrono_literals;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

namespace {

void StopAfter(std::stop_source& source, std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, [&source] { source.request_stop(); });
}

TEST(AsyncDelay, CompletesOrRaisesCanceled) {
    QElapsedTimer clock;
    clock.start();
    RunTask(Delay(30ms, {}), 5s);
    EXPECT_GE(clock.elapsed(), 25);

    std::stop_source source;
    StopAfter(source, 20ms);
    clock.restart();
    EXPECT_THROW(RunTask(Delay(60s, source.get_token()), 5s), OperationCanceledError);
    EXPECT_LT(clock.elapsed(), 5000);

    // Already stopped: no wait at all.
    EXPECT_THROW(RunTask(Delay(60s, source.get_token()), 1s), OperationCanceledError);
}

TEST(AsyncDelay, StopFromAnotherThreadAndAfterTheEnd) {
    std::stop_source source;
    std::thread stopper([&source] {
        std::this_thread::sleep_for(20ms);
        source.request_stop();
    });
    EXPECT_THROW(RunTask(Delay(60s, source.get_token()), 5s), OperationCanceledError);
    stopper.join();

    // A stop that comes after the wait ended finds nothing to resume.
    std::stop_source late;
    RunTask(Delay(1ms, late.get_token()), 5s);
    late.request_stop();
    RunTask(Yield(), 5s);
}

struct Tally {
    int running = 0;
    int most = 0;
    int done = 0;
    std::vector<int> entered;
};

QCoro::Task<void> Worker(AsyncSemaphore* semaphore, std::shared_ptr<Tally> tally, int id) {
    auto permit = co_await semaphore->Enter({});
    tally->entered.push_back(id);
    tally->most = std::max(tally->most, ++tally->running);
    co_await Delay(10ms, {});
    --tally->running;
    ++tally->done;
}

TEST(AsyncSemaphore, LimitsConcurrencyAndServesInOrder) {
    AsyncSemaphore semaphore(2);
    auto tally = std::make_shared<Tally>();
    for (int i = 0; i < 7; ++i) Launch(Worker(&semaphore, tally, i));
    EXPECT_EQ(semaphore.Waiting(), 5);
    ASSERT_TRUE(WaitUntil([&] { return tally->done == 7; }, 10s));
    EXPECT_EQ(tally->most, 2);
    EXPECT_EQ(tally->entered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(semaphore.Available(), 2);
    EXPECT_THROW(AsyncSemaphore(0), ArgumentOutOfRangeError);
}

QCoro::Task<void> AcquireAndNote(AsyncSemaphore* semaphore, std::stop_token token, std::shared_ptr<std::vector<QString>> log,
                                 QString name) {
    try {
        co_await semaphore->Acquire(token);
        log->push_back(name + QStringLiteral(" in"));
    } catch (const OperationCanceledError&) {
        log->push_back(name + QStringLiteral(" canceled"));
    }
}

TEST(AsyncSemaphore, CanceledWaiterLeavesTheQueue) {
    AsyncSemaphore semaphore(1);
    auto held = RunTask(semaphore.Enter({}), 5s);
    auto log = std::make_shared<std::vector<QString>>();
    std::stop_source stopA;
    Launch(AcquireAndNote(&semaphore, stopA.get_token(), log, QStringLiteral("a")));
    Launch(AcquireAndNote(&semaphore, {}, log, QStringLiteral("b")));
    EXPECT_EQ(semaphore.Waiting(), 2);
    stopA.request_stop();
    ASSERT_TRUE(WaitUntil([&] { return log->size() == 1; }, 5s));
    EXPECT_EQ(semaphore.Waiting(), 1);
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return log->size() == 2; }, 5s));
    EXPECT_EQ(*log, (std::vector<QString>{QStringLiteral("a canceled"), QStringLiteral("b in")}));
    EXPECT_EQ(semaphore.Available(), 0); // b holds it (Acquire without a guard)
    semaphore.Release();
    EXPECT_EQ(semaphore.Available(), 1);

    // A stop that races a hand-over: the place is handed over first, so the waiter keeps it.
    auto again = RunTask(semaphore.Enter({}), 5s);
    std::stop_source stopC;
    Launch(AcquireAndNote(&semaphore, stopC.get_token(), log, QStringLiteral("c")));
    again.Release();
    stopC.request_stop();
    ASSERT_TRUE(WaitUntil([&] { return log->size() == 3; }, 5s));
    EXPECT_EQ(log->back(), QStringLiteral("c in"));
}

QCoro::Task<void> Critical(AsyncLock* lock, std::shared_ptr<std::vector<int>> trace, int id) {
    auto guard = co_await lock->Enter({});
    trace->push_back(id);
    co_await Delay(5ms, {});
    trace->push_back(id);
}

TEST(AsyncLock, SectionsDoNotInterleave) {
    AsyncLock lock;
    auto trace = std::make_shared<std::vector<int>>();
    for (int i = 0; i < 3; ++i) Launch(Critical(&lock, trace, i));
    EXPECT_TRUE(lock.IsHeld());
    ASSERT_TRUE(WaitUntil([&] { return trace->size() == 6; }, 5s));
    EXPECT_EQ(*trace, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_FALSE(lock.IsHeld());
}

QCoro::Task<void> FailLater(QString message) {
    co_await Delay(5ms, {});
    throw InvalidOperationError(message);
}

QCoro::Task<void> CancelLater() {
    co_await Delay(5ms, {});
    throw OperationCanceledError();
}

TEST(AsyncLaunch, RoutesEscapingFailuresToTheHandler) {
    std::vector<QString> failures;
    SetFailureHandler([&failures](std::exception_ptr e) { failures.push_back(MessageOf(e)); });
    Launch(CancelLater());
    Launch(FailLater(QStringLiteral("boom")));
    const bool reported = WaitUntil([&] { return !failures.empty(); }, 5s);
    RunTask(Delay(20ms, {}), 5s);
    SetFailureHandler({});
    ASSERT_TRUE(reported);
    EXPECT_EQ(failures, std::vector<QString>{QStringLiteral("boom")});
}

// A loopback HTTP server that accepts connections and never answers.
class SilentServer {
public:
    SilentServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        manager_.setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkReply* Get() {
        return manager_.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()))));
    }
    QTcpServer& server() { return server_; }

private:
    QTcpServer server_;
    QNetworkAccessManager manager_;
};

TEST(AsyncWait, NetworkReplyCanceledTimedOutOrFinished) {
    SilentServer silent;
    {
        std::unique_ptr<QNetworkReply> reply(silent.Get());
        std::stop_source source;
        StopAfter(source, 50ms);
        EXPECT_THROW(RunTask(Wait(reply.get(), source.get_token()), 10s), OperationCanceledError);
        EXPECT_TRUE(reply->isFinished());
        EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    }
    {
        std::unique_ptr<QNetworkReply> reply(silent.Get());
        QElapsedTimer clock;
        clock.start();
        EXPECT_THROW(RunTask(Wait(reply.get(), {}, 100ms), 10s), TimeoutError);
        EXPECT_GE(clock.elapsed(), 90);
        EXPECT_TRUE(reply->isFinished());
    }
    {
        QObject::connect(&silent.server(), &QTcpServer::newConnection, &silent.server(), [&silent] {
            while (QTcpSocket* socket = silent.server().nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
            }
        });
        std::unique_ptr<QNetworkReply> reply(silent.Get());
        RunTask(Wait(reply.get(), {}, 10s), 15s);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_EQ(reply->readAll(), QByteArray("ok"));
        // A finished reply is not waited for.
        RunTask(Wait(reply.get(), {}, 1ms), 5s);
    }
}

TEST(AsyncWait, ProcessCanceledTimedOutOrFinished) {
    {
        QProcess process;
        process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        std::stop_source source;
        StopAfter(source, 50ms);
        EXPECT_THROW(RunTask(Wait(&process, source.get_token()), 10s), OperationCanceledError);
        EXPECT_EQ(process.state(), QProcess::NotRunning);
    }
    {
        QProcess process;
        process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        EXPECT_THROW(RunTask(Wait(&process, {}, 100ms), 10s), TimeoutError);
        EXPECT_EQ(process.state(), QProcess::NotRunning);
    }
    {
        QProcess process;
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo hi; exit 3")});
        RunTask(Wait(&process, {}, 10s), 15s);
        EXPECT_EQ(process.exitCode(), 3);
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray("hi\n"));
    }
    {
        QProcess process;
        process.start(QStringLiteral("/nonexistent/program"));
        RunTask(Wait(&process, {}, 10s), 15s);
        EXPECT_EQ(process.error(), QProcess::FailedToStart);
    }
}

TEST(AsyncWait, SignalCanceledTimedOutOrSeen) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20ms);
    RunTask(WaitSignal(&timer, &QTimer::timeout, {}, 5s), 10s);
    EXPECT_THROW(RunTask(WaitSignal(&timer, &QTimer::timeout, {}, 30ms), 5s), TimeoutError);

    auto doomed = std::make_unique<QTimer>();
    QTimer::singleShot(10ms, [&doomed] { doomed.reset(); });
    EXPECT_THROW(RunTask(WaitSignal(doomed.get(), &QTimer::timeout, {}, 5s), 10s), InvalidOperationError);
}

// ---------------------------------------------------------------- resume queue

struct Resumption {
    int n = 0;
    QThread* thread = nullptr;
    bool operator==(const Resumption&) const = default;
};

QCoro::Task<void> WaitThenNote(std::stop_token token, int n, std::vector<Resumption>* ran) {
    try {
        co_await Delay(60s, std::move(token));
    } catch (const OperationCanceledError&) {
    }
    ran->push_back({n, QThread::currentThread()});
}

// Waits ended from another thread, and work queued from there, run on the
// waiting thread, never inside the code that ended them, in the order they
// were queued.
TEST(ResumeQueue, RunsInOrderOnTheWaitingThread) {
    QThread* const self = QThread::currentThread();
    const std::shared_ptr<ResumeQueue> queue = ResumeQueue::ForThisThread();
    std::vector<Resumption> ran;
    std::stop_source stops[3];
    std::vector<QCoro::Task<void>> waits;
    for (int i = 0; i < 3; ++i) waits.push_back(WaitThenNote(stops[i].get_token(), i, &ran));
    std::thread other([&] {
        stops[2].request_stop();
        queue->Post([&] {
            ran.push_back({10, QThread::currentThread()});
            // Queued while the queue runs: after everything queued before.
            queue->Post([&] { ran.push_back({11, QThread::currentThread()}); });
        });
        stops[0].request_stop();
        stops[1].request_stop();
    });
    other.join();
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(WaitUntil([&] { return ran.size() == 5; }, 5s));
    EXPECT_EQ(ran, (std::vector<Resumption>{{2, self}, {10, self}, {0, self}, {1, self}, {11, self}}));
}

// A coroutine with a frame the test may destroy while it waits.
struct BareCoroutine {
    struct promise_type {
        BareCoroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

BareCoroutine WaitOnGate(std::stop_token token, bool* resumed) {
    detail::Waiter waiter(token, std::nullopt);
    co_await waiter;
    *resumed = true;
}

TEST(ResumeQueue, AFrameDestroyedBeforeItsTurnIsNotResumed) {
    bool resumed = false;
    std::stop_source source;
    BareCoroutine waiting = WaitOnGate(source.get_token(), &resumed);
    source.request_stop(); // its resumption is queued
    waiting.handle.destroy();
    bool after = false;
    ResumeQueue::ForThisThread()->Post([&] { after = true; });
    ASSERT_TRUE(WaitUntil([&] { return after; }, 5s));
    EXPECT_FALSE(resumed);
}

struct ThreadWait {
    std::atomic<bool> waiting{false};
    std::atomic<QThread*> resumedOn{nullptr};
    std::atomic<bool> canceled{false};
};

QCoro::Task<void> WaitOnThisThread(std::chrono::milliseconds delay, std::stop_token token, ThreadWait* wait,
                                   QEventLoop* loop) {
    try {
        co_await Delay(delay, std::move(token));
    } catch (const OperationCanceledError&) {
        wait->canceled = true;
    }
    wait->resumedOn = QThread::currentThread();
    loop->quit();
}

// A coroutine waiting on a thread of its own (a thread of connections, say)
// is resumed there, whether its wait ends on that thread (a time-out) or is
// ended from another (a stop), and a stop that came before the wait ends it
// at once. The thread's loop runs only while the coroutine is suspended: one
// that ended before the loop began has nothing left to quit it.
TEST(ResumeQueue, AWaitResumesOnTheThreadThatWaits) {
    enum class Stop { Never, WhileWaiting, Before };
    for (const Stop stop : {Stop::Never, Stop::WhileWaiting, Stop::Before}) {
        SCOPED_TRACE(stop == Stop::Never          ? "timed out on its own thread"
                     : stop == Stop::WhileWaiting ? "stopped from the main thread while it waits"
                                                  : "stopped before it waits");
        ThreadWait wait;
        std::stop_source source;
        if (stop == Stop::Before) source.request_stop();
        std::unique_ptr<QThread> thread(QThread::create([&wait, &source, stop] {
            QEventLoop loop;
            Launch(WaitOnThisThread(stop == Stop::Never ? 10ms : 60s, source.get_token(), &wait, &loop));
            // Launch returns once the coroutine has suspended or ended.
            wait.waiting = true;
            if (wait.resumedOn.load() == nullptr) loop.exec();
        }));
        thread->start();
        ASSERT_TRUE(WaitUntil([&] { return wait.waiting.load(); }, 5s));
        if (stop == Stop::WhileWaiting) source.request_stop();
        ASSERT_TRUE(thread->wait(QDeadlineTimer(10s)));
        EXPECT_EQ(wait.resumedOn.load(), thread.get());
        EXPECT_EQ(wait.canceled.load(), stop != Stop::Never);
    }
}

} // namespace
