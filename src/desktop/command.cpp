#include "desktop/command.h"

#include "base/async.h"
#include "base/errors.h"
#include "desktop/screen_errors.h"

#include <QPointer>

namespace quillmar::desktop {

Command::Command(std::function<void()> run, std::function<bool()> canExecute, QObject* parent)
    : QObject(parent), run_(std::move(run)), canExecute_(std::move(canExecute)) {}

bool Command::CanExecute() const {
    const bool can = !canExecute_ || canExecute_();
    last_ = can;
    return can;
}

void Command::Execute() {
    if (CanExecute() && run_) run_();
}

void Command::execute() {
    Guarded([this] { Execute(); });
}

void Command::Reevaluate() {
    const auto before = last_;
    if (!before || CanExecute() != *before) emit canExecuteChanged();
}

AsyncCommand::AsyncCommand(Body body, std::function<bool()> canExecute, QObject* parent)
    : QObject(parent), body_(std::move(body)), canExecute_(std::move(canExecute)) {
    cancel_ = new Command([this] { if (stop_) stop_->request_stop(); cancel_->Reevaluate(); },
                          [this] { return running_ && stop_ && !stop_->stop_requested(); }, this);
}

AsyncCommand::~AsyncCommand() {
    if (stop_) stop_->request_stop();
}

bool AsyncCommand::CanExecute() const {
    const bool can = !running_ && (!canExecute_ || canExecute_());
    last_ = can;
    return can;
}

void AsyncCommand::Reevaluate() {
    const auto before = last_;
    if (!before || CanExecute() != *before) emit canExecuteChanged();
}

void AsyncCommand::SetRunning(bool running) {
    if (running_ == running) return;
    running_ = running;
    emit isRunningChanged();
    Reevaluate();
    cancel_->Reevaluate();
}

void AsyncCommand::execute() {
    if (!CanExecute()) return;
    // Runs until its first suspension before this returns.
    async::Launch(RunReporting());
}

QCoro::Task<void> AsyncCommand::RunReporting() {
    try {
        co_await Run();
    } catch (const OperationCanceledError&) {
    } catch (...) {
        ReportScreenError(std::current_exception());
    }
}

QCoro::Task<void> AsyncCommand::ExecuteAsync() {
    if (!CanExecute()) co_return;
    co_await Run();
}

QCoro::Task<void> AsyncCommand::Run() {
    QPointer<AsyncCommand> self(this);
    stop_.emplace();
    const std::stop_token token = stop_->get_token();
    SetRunning(true);
    std::exception_ptr failure;
    try {
        // The body is copied so that it outlives a command destroyed meanwhile.
        auto body = body_;
        co_await body(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->stop_.reset();
        self->SetRunning(false);
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace quillmar::desktop
