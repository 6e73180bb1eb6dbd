#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>
#include <stop_token>

namespace quillmar::desktop {

// A synchronous command for buttons, menu entries and keys. `canExecute` is
// re-read when Reevaluate() is called (or a signal it depends on fires); the
// change signal is raised only when the answer differs.
class Command : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canExecute READ CanExecute NOTIFY canExecuteChanged)

public:
    explicit Command(std::function<void()> run, std::function<bool()> canExecute = {}, QObject* parent = nullptr);

    bool CanExecute() const;
    // Runs when it can; a failure goes to the screen-error handler.
    Q_INVOKABLE void execute();
    // Runs when it can and lets a failure reach the caller.
    void Execute();

    // Reads `canExecute` again whenever `signal` of `sender` fires.
    template <typename Sender, typename Signal>
    void DependsOn(Sender* sender, Signal signal) {
        connect(sender, signal, this, &Command::Reevaluate);
    }

public slots:
    void Reevaluate();

signals:
    void canExecuteChanged();

private:
    std::function<void()> run_;
    std::function<bool()> canExecute_;
    mutable std::optional<bool> last_;
};

// A command that runs a coroutine. It cannot run again while a run is going
// (on top of its own condition); `isRunning` says so. Its cancel companion is
// enabled only while a run goes and has not been cancelled yet, and stops the
// run's token.
class AsyncCommand : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canExecute READ CanExecute NOTIFY canExecuteChanged)
    Q_PROPERTY(bool isRunning READ IsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QObject* cancelCommand READ CancelCommandObject CONSTANT)

public:
    using Body = std::function<QCoro::Task<void>(std::stop_token)>;

    explicit AsyncCommand(Body body, std::function<bool()> canExecute = {}, QObject* parent = nullptr);
    ~AsyncCommand() override;

    bool CanExecute() const;
    bool IsRunning() const { return running_; }
    Command* CancelCommand() const { return cancel_; }
    QObject* CancelCommandObject() const { return cancel_; }

    // Starts a run when it can and does not wait for it. A cancellation ends
    // the run quietly; any other failure goes to the screen-error handler.
    Q_INVOKABLE void execute();
    // Runs when it can and waits for the end; failures reach the caller. Does
    // nothing when it cannot run.
    QCoro::Task<void> ExecuteAsync();

    template <typename Sender, typename Signal>
    void DependsOn(Sender* sender, Signal signal) {
        connect(sender, signal, this, &AsyncCommand::Reevaluate);
    }

public slots:
    void Reevaluate();

signals:
    void canExecuteChanged();
    void isRunningChanged();

private:
    QCoro::Task<void> Run();
    QCoro::Task<void> RunReporting();
    void SetRunning(bool running);

    Body body_;
    std::function<bool()> canExecute_;
    bool running_ = false;
    std::optional<std::stop_source> stop_;
    Command* cancel_;
    mutable std::optional<bool> last_;
};

} // namespace quillmar::desktop
