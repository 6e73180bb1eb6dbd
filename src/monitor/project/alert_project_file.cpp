#include "monitor/project/alert_project_file.h"

#include "base/format.h"
#include "monitor/alerts/alert_rules.h"

#include <QStringList>

namespace quillmar::project {

using alerts::AlertChannel;
using alerts::AlertChannelKind;
using alerts::AlertLevel;
using alerts::AlertRuleLevel;
using alerts::AlertRules;
using alerts::AlertSettings;
using alerts::SmtpSecurity;
using health::HealthState;

namespace {

constexpr int kDefaultRepeat = 60;
constexpr int kMinRepeat = 5;
constexpr int kMaxRepeat = 10080;
constexpr int kDefaultPort = 587;

bool IsBlankText(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

QString Word(const std::optional<QString>& text) { return format::InvariantLower(text.value_or(QString()).trimmed()); }

QString Quoted(const QString& text) { return u'"' + text + u'"'; }

} // namespace

AlertSettings AlertProjectFile::Read(const std::optional<MonitorProjectAlerts>& alerts, const QString& path) {
    if (!alerts) return {};
    const auto fail = [&path](const QString& problem) { throw MonitorProjectException(path, problem); };

    const int repeat = alerts->RepeatMinutes.value_or(kDefaultRepeat);
    if (repeat != 0 && (repeat < kMinRepeat || repeat > kMaxRepeat)) {
        fail(QStringLiteral("alerts repeatMinutes must be 0, for never, or from %1 to %2, a week.")
                 .arg(kMinRepeat)
                 .arg(kMaxRepeat));
    }

    std::vector<AlertRuleLevel> levels;
    for (const auto& [key, value] : alerts->Rules.value_or(decltype(alerts->Rules)::value_type{})) {
        const auto rule = AlertRules::Parse(key);
        if (!rule) {
            QStringList names;
            for (const auto& entry : AlertRules::Table()) names << entry.FileName.toString();
            fail(QStringLiteral("alerts rules has ") + Quoted(key) + QStringLiteral(", which is not a rule. The rules are ") +
                 names.join(QStringLiteral(", ")) + u'.');
        }
        const QString word = Word(value);
        AlertLevel level = AlertLevel::Off;
        if (word == u"off") {
            level = AlertLevel::Off;
        } else if (word == u"warning") {
            level = AlertLevel::Warning;
        } else if (word == u"critical") {
            level = AlertLevel::Critical;
        } else {
            fail(QStringLiteral("alerts rule ") + AlertRules::NameOf(*rule) +
                 QStringLiteral(" must be off, warning or critical."));
        }
        const auto same = std::find_if(levels.begin(), levels.end(), [&](const auto& e) { return e.Rule == *rule; });
        if (same != levels.end()) {
            same->Level = level;
        } else {
            levels.push_back({*rule, level});
        }
    }

    std::vector<AlertChannel> channels;
    for (const auto& entry : alerts->Channels.value_or(decltype(alerts->Channels)::value_type{})) {
        if (!entry) fail(QStringLiteral("each alert channel needs a \"name\" and a \"type\"."));
        AlertChannel channel = ReadChannel(*entry, path);
        for (const auto& earlier : channels) {
            if (format::EqualsIgnoreCase(earlier.Name, channel.Name)) {
                fail(QStringLiteral("two alert channels are named ") + channel.Name +
                     QStringLiteral(". Give each its own \"name\", as its secret is kept under it."));
            }
        }
        channels.push_back(std::move(channel));
    }

    AlertSettings settings;
    settings.RepeatMinutes = repeat;
    settings.SendResolved = alerts->SendResolved.value_or(true);
    settings.Levels = SharedList<AlertRuleLevel>(std::move(levels));
    settings.Channels = SharedList<AlertChannel>(std::move(channels));
    return settings;
}

AlertChannel AlertProjectFile::ReadChannel(const MonitorProjectChannel& entry, const QString& path) {
    const auto fail = [&path](const QString& problem) { throw MonitorProjectException(path, problem); };
    if (IsBlankText(entry.Name)) fail(QStringLiteral("each alert channel needs a \"name\"."));
    const QString name = entry.Name->trimmed();
    const QString channelName = QStringLiteral("alert channel ") + name;

    AlertChannel channel;
    channel.Name = name;
    const QString type = Word(entry.Type);
    if (type == u"email") {
        channel.Kind = AlertChannelKind::Email;
    } else if (type == u"teams") {
        channel.Kind = AlertChannelKind::Teams;
    } else if (type == u"slack") {
        channel.Kind = AlertChannelKind::Slack;
    } else {
        fail(channelName + QStringLiteral(" needs a \"type\": email, teams or slack."));
    }

    const QString state = entry.MinimumState ? Word(entry.MinimumState) : QStringLiteral("warning");
    if (state == u"warning") {
        channel.MinimumState = HealthState::Warning;
    } else if (state == u"critical") {
        channel.MinimumState = HealthState::Critical;
    } else {
        fail(QStringLiteral("minimumState for ") + channelName + QStringLiteral(" must be warning or critical."));
    }

    if (channel.Kind != AlertChannelKind::Email) {
        if (entry.SmtpServer || entry.Port || entry.Security || entry.From || entry.To || entry.User) {
            fail(channelName + QStringLiteral(" is ") + format::InvariantLower(quillmar::NameOf(channel.Kind)) +
                 QStringLiteral(", so it has no smtpServer, port, security, from, to or user. Its webhook address is "
                                "kept in the secure store."));
        }
        return channel;
    }

    if (IsBlankText(entry.SmtpServer)) {
        fail(channelName + QStringLiteral(" sends email, so it needs an \"smtpServer\", such as ") +
             QString::fromLatin1(kExampleSmtpHost) + u'.');
    }
    if (IsBlankText(entry.From) || !entry.From->contains(u'@'))
        fail(channelName + QStringLiteral(" needs a \"from\" email address."));
    std::vector<QString> to;
    bool allAddresses = true;
    for (const auto& address : entry.To.value_or(std::vector<std::optional<QString>>{})) {
        if (IsBlankText(address)) continue;
        to.push_back(address->trimmed());
        if (!to.back().contains(u'@')) allAddresses = false;
    }
    if (to.empty() || !allAddresses) fail(channelName + QStringLiteral(" needs \"to\": a list of email addresses."));
    const int port = entry.Port.value_or(kDefaultPort);
    if (port <= 0 || port > 65535)
        fail(QStringLiteral("port for ") + channelName + QStringLiteral(" must be from 1 to 65535."));
    const QString security = entry.Security ? Word(entry.Security) : QStringLiteral("starttls");
    if (security == u"starttls") {
        channel.Security = SmtpSecurity::StartTls;
    } else if (security == u"none") {
        channel.Security = SmtpSecurity::None;
    } else {
        fail(QStringLiteral("security for ") + channelName + QStringLiteral(" must be startTls or none."));
    }
    if (!IsBlankText(entry.User)) channel.User = entry.User->trimmed();
    if (channel.User && channel.Security == SmtpSecurity::None) {
        fail(channelName + QStringLiteral(" signs in as ") + *channel.User +
             QStringLiteral(", so it needs security startTls: its password is never sent in the clear."));
    }
    channel.SmtpServer = entry.SmtpServer->trimmed();
    channel.Port = port;
    channel.From = entry.From->trimmed();
    channel.To = SharedList<QString>(std::move(to));
    return channel;
}

std::optional<MonitorProjectAlerts> AlertProjectFile::ToFile(const AlertSettings& settings) {
    std::vector<AlertRuleLevel> levels;
    for (const auto& entry : settings.Levels) {
        if (entry.Level != AlertRules::DefaultLevelOf(entry.Rule)) levels.push_back(entry);
    }
    std::stable_sort(levels.begin(), levels.end(), [](const auto& a, const auto& b) { return a.Rule < b.Rule; });
    if (settings.RepeatMinutes == kDefaultRepeat && settings.SendResolved && levels.empty() &&
        settings.Channels.empty()) {
        return std::nullopt;
    }
    MonitorProjectAlerts file;
    if (settings.RepeatMinutes != kDefaultRepeat) file.RepeatMinutes = settings.RepeatMinutes;
    if (!settings.SendResolved) file.SendResolved = false;
    if (!levels.empty()) {
        file.Rules.emplace();
        for (const auto& entry : levels)
            file.Rules->emplace_back(AlertRules::NameOf(entry.Rule), format::InvariantLower(quillmar::NameOf(entry.Level)));
    }
    if (!settings.Channels.empty()) {
        file.Channels.emplace();
        for (const auto& channel : settings.Channels) file.Channels->push_back(ToFile(channel));
    }
    return file;
}

MonitorProjectChannel AlertProjectFile::ToFile(const AlertChannel& channel) {
    MonitorProjectChannel file;
    file.Name = channel.Name;
    file.Type = format::InvariantLower(quillmar::NameOf(channel.Kind));
    if (channel.MinimumState == HealthState::Critical) file.MinimumState = QStringLiteral("critical");
    if (channel.Kind == AlertChannelKind::Email) {
        file.SmtpServer = channel.SmtpServer;
        if (channel.Port != kDefaultPort) file.Port = channel.Port;
        if (channel.Security == SmtpSecurity::None) file.Security = QStringLiteral("none");
        file.From = channel.From;
        file.To.emplace();
        if (channel.To) {
            for (const auto& address : *channel.To) file.To->push_back(address);
        }
        file.User = channel.User;
    }
    return file;
}

} // namespace quillmar::project
