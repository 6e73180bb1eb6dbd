#include "desktop/view_model_base.h"

namespace quillmar::desktop {

ViewModelBase::ViewModelBase(QObject* parent) : QObject(parent) {}

ViewModelBase::~ViewModelBase() {
    lifetime_.End();
}

void ViewModelBase::SetError(const QString& error) {
    SetField(error_, error, &ViewModelBase::errorChanged);
}

void ViewModelBase::SetMessage(const QString& message) {
    SetField(message_, message, &ViewModelBase::messageChanged);
}

void ViewModelBase::Start(OwnedTask<void> task) {
    // Dropped, the task runs on by itself; it was tied to this view model's
    // life when it started.
    (void)task;
}

namespace {
std::function<bool()> Condition(ViewModelBase* model, CommandOptions& options) {
    if (!options.whenIdle) return std::move(options.canExecute);
    return [model, condition = std::move(options.canExecute)] { return !model->IsBusy() && (!condition || condition()); };
}
} // namespace

Command* ViewModelBase::MakeCommand(std::function<void()> run, CommandOptions options) {
    auto* command = new Command(std::move(run), Condition(this, options), this);
    command->DependsOn(this, &ViewModelBase::isBusyChanged);
    return command;
}

AsyncCommand* ViewModelBase::MakeAsyncCommand(AsyncCommand::Body body, CommandOptions options) {
    auto* command = new AsyncCommand(std::move(body), Condition(this, options), this, options.mode);
    command->DependsOn(this, &ViewModelBase::isBusyChanged);
    if (options.busy) {
        busyCommands_.append(command);
        connect(command, &AsyncCommand::isRunningChanged, this, &ViewModelBase::UpdateBusy);
    }
    return command;
}

ViewModelBase::BusyHold::BusyHold(ViewModelBase* model) : model_(model) {
    ++model->holds_;
    model->UpdateBusy();
}

ViewModelBase::BusyHold& ViewModelBase::BusyHold::operator=(BusyHold&& other) noexcept {
    if (this != &other) {
        Release();
        model_ = std::exchange(other.model_, nullptr);
    }
    return *this;
}

void ViewModelBase::BusyHold::Release() {
    ViewModelBase* model = std::exchange(model_, nullptr);
    if (model == nullptr) return;
    --model->holds_;
    model->UpdateBusy();
}

void ViewModelBase::UpdateBusy() {
    bool busy = holds_ > 0;
    for (const auto& command : std::as_const(busyCommands_))
        if (command && command->IsRunning()) busy = true;
    SetField(busy_, busy, &ViewModelBase::isBusyChanged);
}

} // namespace quillmar::desktop

#include "moc_view_model_base.cpp"
