#include "base/errors.h"
#include "monitor/service/process_runner.h"

#include "run_task.h"
#include "script_folder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>

using namespace std::chrono_literals;

namespace quillmar::service {
namespace {

// True once the process has ended: gone, or a zombie nobody has reaped yet.
bool Ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    // An executable shell script in the test's folder.
    QString Script(const QString& name, const QByteArray& body) { return scripts_.Add(name, body); }

    // The process id a script wrote to `name`.
    qint64 WrittenPid(const QString& name) {
        QFile file(scripts_.Path(name));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return file.readAll().trimmed().toLongLong();
    }

    QByteArray PidFile(const char* name) { return scripts_.Path(QString::fromUtf8(name)).toUtf8(); }

    test::ScriptFolder scripts_;
};

TEST_F(ProcessRunnerTest, GathersExitCodeAndBothStreamsLineByLine) {
    const QString script = Script(QStringLiteral("echo.sh"),
                                  "while IFS= read -r line || [ -n \"$line\" ]; do echo \"out:$line\"; done\n"
                                  "echo 'to error' >&2\n"
                                  "printf 'crlf\\r\\nno end'\n"
                                  "printf 'error without end' >&2\n"
                                  "exit 7\n");
    const auto result = test::RunTask(ProcessRunner::RunAsync(
        script, {}, QStringLiteral("a b\nsecond \u00e9\nlast"), {}, 10s));
    EXPECT_EQ(result, (ProcessResult{7, QStringLiteral("out:a b\nout:second \u00e9\nout:last\ncrlf\nno end\n"),
                                     QStringLiteral("to error\nerror without end\n")}));
}

TEST_F(ProcessRunnerTest, PassesEachArgumentAsItIsAndClosesInput) {
    // `cat` ends at once because standard input is closed when no input is given.
    const QString script = Script(QStringLiteral("args.sh"), "cat\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
    const auto result = test::RunTask(ProcessRunner::RunAsync(
        script, {QStringLiteral("two words"), QStringLiteral("$HOME"), QStringLiteral("a;b"), QString()},
        std::nullopt, {}, 10s));
    EXPECT_EQ(result, (ProcessResult{0, QStringLiteral("[two words]\n[$HOME]\n[a;b]\n[]\n"), QString()}));
}

TEST_F(ProcessRunnerTest, AProgramKilledByASignalGivesTheShellsExitCode) {
    const QString script = Script(QStringLiteral("signal.sh"), "echo before\nkill -TERM $$\n");
    const auto result = test::RunTask(ProcessRunner::RunAsync(script, {}, std::nullopt, {}, 10s));
    EXPECT_EQ(result.ExitCode, 128 + 15);
    EXPECT_EQ(result.Output, u"before\n");
}

TEST_F(ProcessRunnerTest, AtTheLimitTheWholeGroupIsKilledAndOutputDropped) {
    const QString script = Script(QStringLiteral("hang.sh"), "sleep 60 &\necho $! > '" + PidFile("grandchild") +
                                                                 "'\necho $$ > '" + PidFile("child") +
                                                                 "'\necho partial\nsleep 60\n");
    QElapsedTimer clock;
    clock.start();
    const auto result = test::RunTask(ProcessRunner::RunAsync(script, {}, std::nullopt, {}, 500ms), 10s);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(result, (ProcessResult{-1, QString(), script + QStringLiteral(" did not finish in 0 minutes.")}));
    const qint64 grandchild = WrittenPid(QStringLiteral("grandchild"));
    const qint64 child = WrittenPid(QStringLiteral("child"));
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test::WaitUntil([&] { return Ended(grandchild) && Ended(child); }, 5s));
}

TEST_F(ProcessRunnerTest, ABackgroundChildHoldingOutputOpenIsNotWaitedFor) {
    const QString script = Script(QStringLiteral("linger.sh"),
                                  "echo hi\nsleep 60 &\necho $! > '" + PidFile("grandchild") + "'\nexit 3\n");
    QElapsedTimer clock;
    clock.start();
    const auto result = test::RunTask(ProcessRunner::RunAsync(script, {}, std::nullopt, {}, 30s), 10s);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(result, (ProcessResult{3, QStringLiteral("hi\n"), QString()}));
    const qint64 grandchild = WrittenPid(QStringLiteral("grandchild"));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::WaitUntil([&] { return Ended(grandchild); }, 5s));
}

TEST_F(ProcessRunnerTest, AProgramThatCannotStartGivesTheSystemsReason) {
    const QString missing = scripts_.Path(QStringLiteral("missing"));
    const QString notExecutable = scripts_.Path(QStringLiteral("plain.txt"));
    {
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("echo never\n");
    }
    struct Case {
        QString file;
        QString reason;
    };
    const Case cases[] = {
        {missing, QStringLiteral("No such file or directory")},
        {notExecutable, QStringLiteral("Permission denied")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto result = test::RunTask(ProcessRunner::RunAsync(c.file, {}, QStringLiteral("x"), {}, 10s));
        EXPECT_EQ(result, (ProcessResult{-1, QString(), QStringLiteral("Could not start ") + c.file + QStringLiteral(": ") + c.reason}));
    }
}

TEST_F(ProcessRunnerTest, AStopRequestKillsTheGroupAndCancels) {
    const QString script =
        Script(QStringLiteral("wait.sh"), "sleep 60 &\necho $! > '" + PidFile("grandchild") + "'\nsleep 60\n");
    std::stop_source stop;
    QObject context; // ends the timer with the test
    QTimer::singleShot(300ms, &context, [&stop] { stop.request_stop(); });
    EXPECT_THROW(test::RunTask(ProcessRunner::RunAsync(script, {}, std::nullopt, stop.get_token(), 30s), 10s),
                 OperationCanceledError);
    const qint64 grandchild = WrittenPid(QStringLiteral("grandchild"));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::WaitUntil([&] { return Ended(grandchild); }, 5s));
}

} // namespace
} // namespace quillmar::service
