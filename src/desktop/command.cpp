#include "desktop/command.h"

#include "base/errors.h"
#include "desktop/screen_errors.h"

namespace quillmar::desktop {

Command::Command(std::function<void()> run, std::function<bool()> canExecute, QObject* parent)
    : CommandBase(parent), run_(std::move(run)), canExecute_(std::move(canExecute)) {}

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

AsyncCommand::AsyncCommand(Body body, std::function<bool()> canExecute, QObject* parent, Mode mode)
    : CommandBase(parent), body_(std::move(body)), canExecute_(std::move(canExecute)), mode_(mode) {
    cancel_ = new Command([this] { stop_.request_stop(); cancel_->Reevaluate(); },
                          [this] { return IsRunning() && !stop_.stop_requested(); }, this);
}

AsyncCommand::~AsyncCommand() {
    lifetime_.End();
    stop_.request_stop();
}

OwnedTask<void> AsyncCommand::Await(QCoro::Task<void> task) {
    co_await std::move(task);
}

bool AsyncCommand::CanExecute() const {
    const bool can = (mode_ == Mode::LatestWins || runs_ == 0) && (!canExecute_ || canExecute_());
    last_ = can;
    return can;
}

void AsyncCommand::Reevaluate() {
    const auto before = last_;
    if (!before || CanExecute() != *before) emit canExecuteChanged();
}

void AsyncCommand::execute() {
    if (!CanExecute()) return;
    // Runs until its first suspension before this returns, then on its own.
    RunReporting();
}

OwnedTask<void> AsyncCommand::RunReporting() {
    try {
        co_await Run();
    } catch (const OperationCanceledError&) {
    } catch (...) {
        ReportScreenError(std::current_exception());
    }
}

OwnedTask<void> AsyncCommand::ExecuteAsync() {
    if (!CanExecute()) co_return;
    co_await Run();
}

void AsyncCommand::Started() {
    // A new run stops the one going (LatestWins); an Exclusive command has none.
    stop_.request_stop();
    stop_ = std::stop_source();
    if (++runs_ == 1) emit isRunningChanged();
    Reevaluate();
    cancel_->Reevaluate();
}

void AsyncCommand::Ended() {
    if (--runs_ == 0) emit isRunningChanged();
    Reevaluate();
    cancel_->Reevaluate();
}

OwnedTask<void> AsyncCommand::Run() {
    Started();
    const std::stop_token token = stop_.get_token();
    std::exception_ptr failure;
    try {
        // The body is copied: it outlives a command destroyed meanwhile.
        auto body = body_;
        co_await body(token);
    } catch (...) {
        failure = std::current_exception();
    }
    Ended();
    if (failure) std::rethrow_exception(failure);
}

} // namespace quillmar::desktop

#include "moc_command.cpp"
