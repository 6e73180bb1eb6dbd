#pragma once

#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"
#include "monitor/store/alert_rule.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <span>

namespace quillmar::alerts {

// How loud a rule is: off, or raised from the warning or the critical state.
enum class AlertLevel : std::int32_t { Off = 0, Warning = 1, Critical = 2 };
enum class AlertChannelKind : std::int32_t { Email = 0, Teams = 1, Slack = 2 };
enum class SmtpSecurity : std::int32_t { StartTls = 0, None = 1 };

inline constexpr std::array<QStringView, 3> kAlertLevelNames{u"Off", u"Warning", u"Critical"};
inline constexpr std::array<QStringView, 3> kAlertChannelKindNames{u"Email", u"Teams", u"Slack"};
inline constexpr std::array<QStringView, 2> kSmtpSecurityNames{u"StartTls", u"None"};
constexpr std::span<const QStringView> EnumNames(AlertLevel) { return kAlertLevelNames; }
constexpr std::span<const QStringView> EnumNames(AlertChannelKind) { return kAlertChannelKindNames; }
constexpr std::span<const QStringView> EnumNames(SmtpSecurity) { return kSmtpSecurityNames; }

// The level a project file gives one rule.
struct AlertRuleLevel {
    store::AlertRule Rule = store::AlertRule::Unreachable;
    AlertLevel Level = AlertLevel::Off;

    bool operator==(const AlertRuleLevel&) const = default;
    static constexpr QStringView TypeName = u"AlertRuleLevel";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Rule", &AlertRuleLevel::Rule),
            Member(u"Level", &AlertRuleLevel::Level)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One place alerts go to: a mailbox list behind an SMTP server, or a Teams or
// Slack webhook (whose address is a secret and never in the project file).
struct AlertChannel {
    QString Name;
    AlertChannelKind Kind = AlertChannelKind::Email;
    health::HealthState MinimumState = health::HealthState::Warning;
    std::optional<QString> SmtpServer;
    int Port = 587;
    SmtpSecurity Security = SmtpSecurity::StartTls;
    std::optional<QString> From;
    std::optional<SharedList<QString>> To;
    std::optional<QString> User;

    // A webhook address, or the SMTP password of a mail channel with a user.
    bool NeedsSecret() const;
    // The secret as messages name it: "Teams webhook address",
    // "SMTP password for <user>".
    QString SecretWords() const;

    bool operator==(const AlertChannel&) const = default;
    static constexpr QStringView TypeName = u"AlertChannel";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &AlertChannel::Name),
            Member(u"Kind", &AlertChannel::Kind),
            Member(u"MinimumState", &AlertChannel::MinimumState),
            Member(u"SmtpServer", &AlertChannel::SmtpServer),
            Member(u"Port", &AlertChannel::Port),
            Member(u"Security", &AlertChannel::Security),
            Member(u"From", &AlertChannel::From),
            Member(u"To", &AlertChannel::To),
            Member(u"User", &AlertChannel::User)};
    }
    static constexpr auto Shown() {
        return std::tuple{
            Computed(u"NeedsSecret", &AlertChannel::NeedsSecret),
            Computed(u"SecretWords", &AlertChannel::SecretWords)};
    }
    QString ToString() const { return TextOf(*this); }
};

// A project's alert settings; the defaults are those of a file without "alerts".
struct AlertSettings {
    int RepeatMinutes = 60;
    bool SendResolved = true;
    // One entry per rule the file names, in the order first named.
    SharedList<AlertRuleLevel> Levels;
    SharedList<AlertChannel> Channels;

    // The level the file gives the rule, none when it names it not.
    std::optional<AlertLevel> LevelOf(store::AlertRule rule) const;

    bool operator==(const AlertSettings&) const = default;
    static constexpr QStringView TypeName = u"AlertSettings";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"RepeatMinutes", &AlertSettings::RepeatMinutes),
            Member(u"SendResolved", &AlertSettings::SendResolved),
            Member(u"Levels", &AlertSettings::Levels),
            Member(u"Channels", &AlertSettings::Channels)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::alerts
