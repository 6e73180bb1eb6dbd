#include "desktop/screen_errors.h"
#include "desktop/view_model_base.h"

#include "base/async.h"
#include "base/errors.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "run_task.h"

namespace quillmar::desktop {
namespace {

using namespace std::chrono_literals;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

// Counts the frames alive: a coroutine's local is destroyed with its frame.
struct FrameProbe {
    explicit FrameProbe(int& alive) : alive(alive) { ++alive; }
    ~FrameProbe() { --alive; }
    int& alive;
};

struct ScreenErrors {
    QStringList messages;
    ScreenErrors() {
        SetScreenErrorHandler([this](std::exception_ptr e) { messages << MessageOf(e); });
    }
    ~ScreenErrors() { SetScreenErrorHandler({}); }
};

// A view model whose work waits on a latch the test opens.
class Probe : public ViewModelBase {
    Q_OBJECT
    QUILLMAR_COMMAND(AsyncCommand, waitCommand, WaitCommand)
    QUILLMAR_COMMAND(AsyncCommand, followCommand, FollowCommand)
    QUILLMAR_COMMAND(Command, idleCommand, IdleCommand)

public:
    explicit Probe(int& frames, QObject* parent = nullptr) : ViewModelBase(parent), frames_(frames) {
        waitCommand_ = MakeAsyncCommand([this](std::stop_token token) { return WaitAsync(std::move(token)); }, CommandOptions().Busy());
        followCommand_ = MakeAsyncCommand([this](std::stop_token token) { return FollowAsync(std::move(token)); },
                                          CommandOptions().LatestWins());
        idleCommand_ = MakeCommand([] {}, CommandOptions().WhenIdle());
    }

    OwnedTask<void> WaitAsync(std::stop_token token) {
        FrameProbe probe(frames_);
        co_await async::Delay(1h, token);
        // Reached only after the delay: a stop raises before it.
        ++resumed_;
    }
    // Waits on the outside: the gate stands for work the view model does not own.
    OwnedTask<int> NestedAsync(std::shared_ptr<async::AsyncLock> gate) {
        FrameProbe probe(frames_);
        const int value = co_await InnerAsync(std::move(gate));
        ++resumed_;
        co_return value + 1;
    }
    OwnedTask<int> InnerAsync(std::shared_ptr<async::AsyncLock> gate) {
        FrameProbe probe(frames_);
        auto guard = co_await gate->Enter({});
        ++resumed_;
        co_return 41;
    }
    OwnedTask<void> FollowAsync(std::stop_token token) {
        const int run = ++follows_;
        try {
            co_await async::Delay(1h, token);
        } catch (const OperationCanceledError&) {
            stopped_ << run;
            throw;
        }
    }
    void StartFailing(bool canceled) { Start(FailAsync(canceled)); }

    int resumed_ = 0;
    int follows_ = 0;
    QList<int> stopped_;

private:
    OwnedTask<void> FailAsync(bool canceled) {
        co_await async::Yield();
        if (canceled) throw OperationCanceledError();
        throw InvalidOperationError(QStringLiteral("late failure"));
    }

    int& frames_;
};

TEST(ViewModelBase, WorkOfAViewModelThatWentIsNeverResumedAndItsFramesGo) {
    int frames = 0;
    auto gate = std::make_shared<async::AsyncLock>();
    auto held = RunTask(gate->Enter({}));
    auto model = std::make_unique<Probe>(frames);
    // Awaited from outside, two frames deep.
    bool canceled = false;
    async::Launch([](Probe* model, std::shared_ptr<async::AsyncLock> gate, bool* canceled) -> QCoro::Task<void> {
        try {
            co_await model->NestedAsync(std::move(gate));
        } catch (const OperationCanceledError&) {
            *canceled = true;
        }
    }(model.get(), gate, &canceled));
    // Started through a command, and tied to the token of the view model.
    model->WaitCommand()->execute();
    EXPECT_EQ(frames, 3);
    const std::stop_token lifetime = model->LifetimeToken();

    model.reset();
    EXPECT_TRUE(lifetime.stop_requested());
    // The lock is given up only now: the inner frame's wait ends after its owner went.
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return canceled && frames == 0; }));
    EXPECT_EQ(frames, 0);
}

TEST(ViewModelBase, OwnedWorkRunsToItsResultWhileTheViewModelLives) {
    int frames = 0;
    Probe model(frames);
    auto gate = std::make_shared<async::AsyncLock>();
    EXPECT_EQ(RunTask(model.NestedAsync(gate)), 42);
    EXPECT_EQ(model.resumed_, 2);
    EXPECT_EQ(frames, 0);
}

TEST(ViewModelBase, BusyFollowsItsBusyCommandsAndIdleCommandsFollowBusy) {
    int frames = 0;
    Probe model(frames);
    QSignalSpy busy(&model, &ViewModelBase::isBusyChanged);
    QSignalSpy idle(model.IdleCommand(), &Command::canExecuteChanged);
    EXPECT_TRUE(model.IdleCommand()->CanExecute());
    model.FollowCommand()->execute();
    EXPECT_FALSE(model.IsBusy());
    model.WaitCommand()->execute();
    EXPECT_TRUE(model.IsBusy());
    EXPECT_FALSE(model.IdleCommand()->CanExecute());
    EXPECT_EQ(idle.count(), 1);
    model.WaitCommand()->CancelCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !model.IsBusy(); }));
    EXPECT_TRUE(model.IdleCommand()->CanExecute());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(model.resumed_, 0);
}

TEST(ViewModelBase, ErrorAndMessageTellOnlyRealChanges) {
    int frames = 0;
    Probe model(frames);
    QSignalSpy error(&model, &ViewModelBase::errorChanged);
    QSignalSpy message(&model, &ViewModelBase::messageChanged);
    model.SetError(QStringLiteral("It failed."));
    model.SetError(QStringLiteral("It failed."));
    model.SetMessage(QStringLiteral("Done."));
    EXPECT_TRUE(model.HasError());
    EXPECT_TRUE(model.HasMessage());
    model.SetError(QString());
    EXPECT_FALSE(model.HasError());
    EXPECT_EQ(error.count(), 2);
    EXPECT_EQ(message.count(), 1);
}

TEST(ViewModelBase, LatestWinsStopsTheRunGoingAndStaysRunningUntilTheLastEnds) {
    int frames = 0;
    Probe model(frames);
    AsyncCommand* follow = model.FollowCommand();
    QSignalSpy running(follow, &AsyncCommand::isRunningChanged);
    follow->execute();
    EXPECT_TRUE(follow->CanExecute());
    follow->execute();
    EXPECT_EQ(model.follows_, 2);
    ASSERT_TRUE(WaitUntil([&] { return model.stopped_ == QList<int>{1}; }));
    EXPECT_TRUE(follow->IsRunning());
    follow->CancelCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !follow->IsRunning(); }));
    EXPECT_EQ(model.stopped_, (QList<int>{1, 2}));
    EXPECT_EQ(running.count(), 2);
}

// Started work nobody awaits hands its failure to the handler of background
// failures, not to the screen's.
TEST(ViewModelBase, StartedWorkReportsItsFailureButNotACancellation) {
    ScreenErrors screen;
    struct {
        QStringList messages;
    } errors;
    async::SetFailureHandler([&errors](std::exception_ptr e) { errors.messages << MessageOf(e); });
    int frames = 0;
    Probe model(frames);
    model.StartFailing(true);
    model.StartFailing(false);
    ASSERT_TRUE(WaitUntil([&] { return !errors.messages.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("late failure")});
    EXPECT_TRUE(screen.messages.isEmpty());
    async::SetFailureHandler({});
}

TEST(ViewModelBase, CommandPropertiesAreTypedForQml) {
    int frames = 0;
    Probe model(frames);
    const QMetaObject* meta = model.metaObject();
    const QMetaProperty wait = meta->property(meta->indexOfProperty("waitCommand"));
    ASSERT_TRUE(wait.isValid());
    EXPECT_TRUE(wait.isConstant());
    EXPECT_STREQ(wait.typeName(), "quillmar::desktop::AsyncCommand*");
    EXPECT_EQ(wait.read(&model).value<AsyncCommand*>(), model.WaitCommand());
    EXPECT_STREQ(meta->property(meta->indexOfProperty("idleCommand")).typeName(), "quillmar::desktop::Command*");
    EXPECT_TRUE(meta->property(meta->indexOfProperty("isBusy")).hasNotifySignal());
}

} // namespace
} // namespace quillmar::desktop

#include "view_model_base_test.moc"
