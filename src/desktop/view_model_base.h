#pragma once

#include "desktop/command.h"
#include "desktop/owned_task.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <stop_token>
#include <utility>

// A command property in one line: the typed Q_PROPERTY (constant), its
// getter `Getter()` and the member `name_`, set by the constructor (from
// MakeCommand or MakeAsyncCommand). Leaves the class in its private section.
//   QUILLMAR_COMMAND(AsyncCommand, signInCommand, SignInCommand)
#define QUILLMAR_COMMAND(Type, name, Getter)                                                                           \
    Q_PROPERTY(quillmar::desktop::Type* name READ Getter CONSTANT FINAL)                                               \
public:                                                                                                                \
    quillmar::desktop::Type* Getter() const { return name##_; }                                                        \
                                                                                                                       \
private:                                                                                                               \
    quillmar::desktop::Type* name##_ = nullptr;

namespace quillmar::desktop {

// What a view model's command is to it, said fluently:
//   MakeAsyncCommand(body, CommandOptions().Busy().WhenIdle())
class CommandOptions {
public:
    // Can it run now (besides the rules below)? Re-read when the view
    // model's busy state changes, and when the command's Reevaluate is called.
    CommandOptions& If(std::function<bool()> condition) {
        canExecute = std::move(condition);
        return *this;
    }
    // Its runs count in the view model's isBusy.
    CommandOptions& Busy() {
        busy = true;
        return *this;
    }
    // It cannot start while the view model is busy.
    CommandOptions& WhenIdle() {
        whenIdle = true;
        return *this;
    }
    // A new run stops the one going instead of waiting for it to end.
    CommandOptions& LatestWins() {
        mode = AsyncCommand::Mode::LatestWins;
        return *this;
    }

    std::function<bool()> canExecute;
    bool busy = false;
    bool whenIdle = false;
    AsyncCommand::Mode mode = AsyncCommand::Mode::Exclusive;
};

// The base of every view model: an observable object whose setters change a
// value and then raise its change signal, only when the value differs. It
// carries `isBusy` (true while any of its busy commands runs), the last
// `error` and `message`, and owns its work: its member coroutines returning
// OwnedTask are stopped, and never resumed, once it goes.
class ViewModelBase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model is made by its owner")
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(QString error READ Error NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    Q_PROPERTY(QString message READ Message NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ HasMessage NOTIFY messageChanged FINAL)

public:
    explicit ViewModelBase(QObject* parent = nullptr);
    ~ViewModelBase() override;

    bool IsBusy() const { return busy_; }
    // Empty when there is none.
    const QString& Error() const { return error_; }
    bool HasError() const { return !error_.isEmpty(); }
    void SetError(const QString& error);
    const QString& Message() const { return message_; }
    bool HasMessage() const { return !message_.isEmpty(); }
    void SetMessage(const QString& message);

    // The life its coroutines are tied to; its token is stopped when the view
    // model goes.
    const Lifetime& WorkLifetime() const { return lifetime_; }
    std::stop_token LifetimeToken() const { return lifetime_.Token(); }

signals:
    void isBusyChanged();
    void errorChanged();
    void messageChanged();

protected:
    // Stores `value` in `field` and emits `signal` (a no-argument signal of
    // the derived class) when they differ. True when something changed.
    template <typename T, typename U, typename Derived>
    bool SetField(T& field, U&& value, void (Derived::*signal)()) {
        if (field == value) return false;
        field = std::forward<U>(value);
        (static_cast<Derived*>(this)->*signal)();
        return true;
    }

    // Lets work of this view model go on by itself: `task` (a member
    // coroutine, already running) is stopped and never resumed once the view
    // model goes; a failure other than a cancellation reaches the
    // screen-error handler.
    void Start(OwnedTask<void> task);

    // Commands owned by this view model, as `options` say.
    Command* MakeCommand(std::function<void()> run, CommandOptions options = {});
    AsyncCommand* MakeAsyncCommand(AsyncCommand::Body body, CommandOptions options = {});

    // Work of the view model's own that counts in isBusy while the returned
    // hold lives (an action that is not one command's run). Holds add up:
    // the view model stays busy until the last of them goes.
    class BusyHold {
    public:
        BusyHold() = default;
        explicit BusyHold(ViewModelBase* model);
        BusyHold(BusyHold&& other) noexcept : model_(std::exchange(other.model_, nullptr)) {}
        BusyHold& operator=(BusyHold&& other) noexcept;
        BusyHold(const BusyHold&) = delete;
        BusyHold& operator=(const BusyHold&) = delete;
        ~BusyHold() { Release(); }
        void Release();

    private:
        QPointer<ViewModelBase> model_;
    };
    BusyHold HoldBusy() { return BusyHold(this); }

    // Ends the view model's work at once. The destructor does it; a derived
    // destructor whose members could wake the work as they go calls it first.
    void EndWork() { lifetime_.End(); }

private:
    void UpdateBusy();

    Lifetime lifetime_;
    QList<QPointer<AsyncCommand>> busyCommands_;
    int holds_ = 0;
    bool busy_ = false;
    QString error_;
    QString message_;
};

} // namespace quillmar::desktop
