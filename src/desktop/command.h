#pragma once

#include "desktop/owned_task.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <stop_token>

namespace quillmar::desktop {

// What a button, menu entry or key sees of any command: whether it can run,
// and a way to run it, so one component serves both kinds.
class CommandBase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by view models")
    Q_PROPERTY(bool canExecute READ CanExecute NOTIFY canExecuteChanged FINAL)

public:
    using QObject::QObject;

    virtual bool CanExecute() const = 0;
    // Runs when it can and does not wait; a failure goes to the
    // screen-error handler.
    Q_INVOKABLE virtual void execute() = 0;

signals:
    void canExecuteChanged();
};

// A synchronous command for buttons, menu entries and keys. `canExecute` is
// re-read when Reevaluate() is called (or a signal it depends on fires); the
// change signal is raised only when the answer differs.
class Command : public quillmar::desktop::CommandBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by view models")

public:
    explicit Command(std::function<void()> run, std::function<bool()> canExecute = {}, QObject* parent = nullptr);

    bool CanExecute() const override;
    void execute() override;
    // Runs when it can and lets a failure reach the caller.
    void Execute();

    // Reads `canExecute` again whenever `signal` of `sender` fires.
    template <typename Sender, typename Signal>
    void DependsOn(Sender* sender, Signal signal) {
        connect(sender, signal, this, &Command::Reevaluate);
    }

public slots:
    void Reevaluate();

private:
    std::function<void()> run_;
    std::function<bool()> canExecute_;
    mutable std::optional<bool> last_;
};

// A command that runs a coroutine. By default it cannot run again while a run
// is going (on top of its own condition); in the LatestWins mode a new run
// stops the one going instead (a page following the selected item). Its
// runs belong to it: when the command goes, they are stopped and never
// resumed. `isRunning` says whether a run goes; the cancel companion is
// enabled only while one goes and has not been cancelled yet, and stops it.
class AsyncCommand : public quillmar::desktop::CommandBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by view models")
    Q_PROPERTY(bool isRunning READ IsRunning NOTIFY isRunningChanged FINAL)
    Q_PROPERTY(quillmar::desktop::Command* cancelCommand READ CancelCommand CONSTANT FINAL)

public:
    // A body returning QCoro::Task<void> fits too.
    using Body = std::function<OwnedTask<void>(std::stop_token)>;
    enum class Mode { Exclusive, LatestWins };

    explicit AsyncCommand(Body body, std::function<bool()> canExecute = {}, QObject* parent = nullptr,
                          Mode mode = Mode::Exclusive);
#ifndef Q_MOC_RUN
    template <typename F>
        requires std::is_invocable_r_v<QCoro::Task<void>, F, std::stop_token> &&
                 (!std::is_invocable_r_v<OwnedTask<void>, F, std::stop_token>)
    explicit AsyncCommand(F body, std::function<bool()> canExecute = {}, QObject* parent = nullptr,
                          Mode mode = Mode::Exclusive)
        : AsyncCommand(Body([body = std::move(body)](std::stop_token token) { return Await(body(std::move(token))); }),
                       std::move(canExecute), parent, mode) {}
#endif
    ~AsyncCommand() override;

    Mode RunMode() const { return mode_; }
    bool CanExecute() const override;
    bool IsRunning() const { return runs_ > 0; }
    Command* CancelCommand() const { return cancel_; }
    const Lifetime& WorkLifetime() const { return lifetime_; }

    // Starts a run when it can and does not wait for it. A cancellation ends
    // the run quietly; any other failure goes to the screen-error handler.
    void execute() override;
    // Runs when it can and waits for the end; failures reach the caller. Does
    // nothing when it cannot run.
    OwnedTask<void> ExecuteAsync();

    template <typename Sender, typename Signal>
    void DependsOn(Sender* sender, Signal signal) {
        connect(sender, signal, this, &AsyncCommand::Reevaluate);
    }

public slots:
    void Reevaluate();

signals:
    void isRunningChanged();

private:
    static OwnedTask<void> Await(QCoro::Task<void> task);
    OwnedTask<void> Run();
    OwnedTask<void> RunReporting();
    void Started();
    void Ended();

    Body body_;
    std::function<bool()> canExecute_;
    Mode mode_;
    int runs_ = 0;
    // The token of the newest run; an older run's was stopped when it was
    // replaced.
    std::stop_source stop_;
    Command* cancel_;
    mutable std::optional<bool> last_;
    Lifetime lifetime_;
};

} // namespace quillmar::desktop
