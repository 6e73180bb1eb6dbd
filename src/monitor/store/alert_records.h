#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "monitor/health/health_state.h"
#include "monitor/store/alert_rule.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <tuple>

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
    static constexpr QStringView TypeName = u"AlertState";
    static constexpr auto Fields() {
        return std::tuple{
            // The key shows without braces.
            Member(u"Key", &AlertState::Key, +[](const QUuid& key) { return key.toString(QUuid::WithoutBraces); }),
            Member(u"ServerKey", &AlertState::ServerKey),
            Member(u"ServerName", &AlertState::ServerName),
            Member(u"Server", &AlertState::Server),
            Member(u"Database", &AlertState::Database),
            Member(u"Rule", &AlertState::Rule),
            Member(u"State", &AlertState::State),
            Member(u"WorstState", &AlertState::WorstState),
            Member(u"Message", &AlertState::Message),
            Member(u"FiredUtc", &AlertState::FiredUtc),
            Member(u"UpdatedUtc", &AlertState::UpdatedUtc),
            Member(u"LastSentUtc", &AlertState::LastSentUtc),
            Member(u"ResolvedUtc", &AlertState::ResolvedUtc)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::store
