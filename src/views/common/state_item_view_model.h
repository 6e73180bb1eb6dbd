#pragma once

#include "desktop/view_model_base.h"
#include "monitor/health/health_state.h"

#include <QtQml/qqmlregistration.h>
#include <QString>

#include <optional>

namespace quillmar::views {

// The base of every row or card that shows a health state: the state (none
// means not checked yet), the four flags the views colour by, and the
// state's word. NotAvailable, like no state, sets no flag.
class StateItemViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(bool hasState READ HasState NOTIFY stateChanged FINAL)
    // The state's number; -1 without a state.
    Q_PROPERTY(int state READ StateNumber NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isOk READ IsOk NOTIFY isOkChanged FINAL)
    Q_PROPERTY(bool isWarning READ IsWarning NOTIFY isWarningChanged FINAL)
    Q_PROPERTY(bool isCritical READ IsCritical NOTIFY isCriticalChanged FINAL)
    Q_PROPERTY(bool isFailed READ IsFailed NOTIFY isFailedChanged FINAL)
    Q_PROPERTY(QString stateText READ StateText NOTIFY stateTextChanged FINAL)

public:
    explicit StateItemViewModel(QObject* parent = nullptr);

    const std::optional<health::HealthState>& State() const { return state_; }
    // A different state raises the change signals of the state, the four
    // flags and the word, in that order.
    void SetState(std::optional<health::HealthState> state);

    bool HasState() const { return state_.has_value(); }
    int StateNumber() const { return state_ ? static_cast<int>(*state_) : -1; }
    bool IsOk() const { return state_ == health::HealthState::Ok; }
    bool IsWarning() const { return state_ == health::HealthState::Warning; }
    bool IsCritical() const { return state_ == health::HealthState::Critical; }
    bool IsFailed() const { return state_ == health::HealthState::Failed; }
    QString StateText() const;

signals:
    void stateChanged();
    void isOkChanged();
    void isWarningChanged();
    void isCriticalChanged();
    void isFailedChanged();
    void stateTextChanged();

private:
    std::optional<health::HealthState> state_;
};

} // namespace quillmar::views
