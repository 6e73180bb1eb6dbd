#include "desktop/command.h"
#include "desktop/screen_errors.h"

#include "base/async.h"
#include "base/errors.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "run_task.h"

namespace quillmar::desktop {
namespace {

using namespace std::chrono_literals;

// Collects what reaches the screen-error handler while it lives.
struct CommandScreenErrors {
    QStringList messages;
    CommandScreenErrors() {
        SetScreenErrorHandler([this](std::exception_ptr e) { messages << MessageOf(e); });
    }
    ~CommandScreenErrors() { SetScreenErrorHandler({}); }
};

TEST(Command, RunsOnlyWhenItCanAndTellsWhenThatChanges) {
    bool allowed = false;
    int runs = 0;
    Command command([&] { ++runs; }, [&] { return allowed; });
    QSignalSpy changed(&command, &Command::canExecuteChanged);
    command.execute();
    EXPECT_EQ(runs, 0);
    allowed = true;
    command.Reevaluate();
    command.Reevaluate();
    EXPECT_EQ(changed.count(), 1);
    command.execute();
    EXPECT_EQ(runs, 1);
}

TEST(Command, AFailureGoesToTheScreenErrorHandler) {
    CommandScreenErrors errors;
    Command command([] { throw InvalidOperationError(QStringLiteral("boom")); });
    command.execute();
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("boom")});
}

TEST(AsyncCommand, CannotRunTwiceAndItsCancelCompanionStopsTheRun) {
    int starts = 0;
    bool sawCancel = false;
    AsyncCommand command([&](std::stop_token token) -> QCoro::Task<void> {
        ++starts;
        try {
            co_await async::Delay(10s, token);
        } catch (const OperationCanceledError&) {
            sawCancel = true;
            throw;
        }
    });
    Command* cancel = command.CancelCommand();
    EXPECT_FALSE(cancel->CanExecute());
    command.execute();
    EXPECT_TRUE(command.IsRunning());
    EXPECT_FALSE(command.CanExecute());
    EXPECT_TRUE(cancel->CanExecute());
    command.execute();
    EXPECT_EQ(starts, 1);
    cancel->execute();
    // Cancelled once: the companion is off until the run has ended.
    EXPECT_FALSE(cancel->CanExecute());
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !command.IsRunning(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(command.CanExecute());
    EXPECT_FALSE(cancel->CanExecute());
}

TEST(AsyncCommand, ACancellationIsQuietAndOtherFailuresReachTheHandler) {
    CommandScreenErrors errors;
    AsyncCommand canceled([](std::stop_token) -> QCoro::Task<void> { throw OperationCanceledError(); co_return; });
    canceled.execute();
    AsyncCommand failing([](std::stop_token) -> QCoro::Task<void> {
        co_await async::Yield();
        throw InvalidOperationError(QStringLiteral("late failure"));
    });
    failing.execute();
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !failing.IsRunning(); }));
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("late failure")});
    EXPECT_THROW(quillmar::test::RunTask(failing.ExecuteAsync()), InvalidOperationError);
}

} // namespace
} // namespace quillmar::desktop
