#include "views/common/state_item_view_model.h"

#include "views/common/monitor_words.h"

namespace quillmar::views {

StateItemViewModel::StateItemViewModel(QObject* parent) : ViewModelBase(parent) {}

void StateItemViewModel::SetState(std::optional<health::HealthState> state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
    emit isOkChanged();
    emit isWarningChanged();
    emit isCriticalChanged();
    emit isFailedChanged();
    emit stateTextChanged();
}

QString StateItemViewModel::StateText() const { return MonitorWords::State(state_); }

} // namespace quillmar::views

#include "moc_state_item_view_model.cpp"
