#pragma once

#include "base/datetime.h"
#include "monitor/health/health_state.h"
#include "monitor/store/alert_rule.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quillmar::store {

// One alert the collector raised, as the history store keeps it. Rule and
// states are the stored numbers, unchecked.
struct AlertState {
    QUuid Key{};
    QString ServerKey{};
    // The server's display name as the collector stored it with the alert.
    QString ServerName{};
    QString Server{};
    QString Database{};
    AlertRule Rule = AlertRule::Unreachable;
    health::HealthState State = health::HealthState::Ok;
    // The worst state the collector recorded for the alert.
    health::HealthState WorstState = health::HealthState::Ok;
    QString Message{};
    DateTime FiredUtc{};
    DateTime UpdatedUtc{};
    DateTime LastSentUtc{};
    // None while the alert is open.
    std::optional<DateTime> ResolvedUtc{};

    bool operator==(const AlertState&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AlertState";
};

} // namespace quillmar::store
