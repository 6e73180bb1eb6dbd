#include "monitor/alerts/alert_settings.h"

#include "base/record.h"

namespace quillmar::alerts {

QString AlertRuleLevel::ToString() const {
    return quillmar::RecordText(TypeName).Add(u"Rule", Rule).Add(u"Level", Level).Done();
}

bool AlertChannel::NeedsSecret() const {
    return Kind == AlertChannelKind::Teams || Kind == AlertChannelKind::Slack ||
           (Kind == AlertChannelKind::Email && User.has_value());
}

QString AlertChannel::SecretWords() const {
    if (Kind == AlertChannelKind::Teams || Kind == AlertChannelKind::Slack)
        return quillmar::NameOf(Kind) + QStringLiteral(" webhook address");
    return QStringLiteral("SMTP password for ") + User.value_or(QString());
}

QString AlertChannel::ToString() const {
    return quillmar::RecordText(TypeName)
        .Add(u"Name", Name)
        .Add(u"Kind", Kind)
        .Add(u"MinimumState", MinimumState)
        .Add(u"SmtpServer", SmtpServer)
        .Add(u"Port", Port)
        .Add(u"Security", Security)
        .Add(u"From", From)
        .Add(u"To", To)
        .Add(u"User", User)
        .Add(u"NeedsSecret", NeedsSecret())
        .Add(u"SecretWords", SecretWords())
        .Done();
}

std::optional<AlertLevel> AlertSettings::LevelOf(store::AlertRule rule) const {
    for (const auto& entry : Levels) {
        if (entry.Rule == rule) return entry.Level;
    }
    return std::nullopt;
}

QString AlertSettings::ToString() const {
    return quillmar::RecordText(TypeName)
        .Add(u"RepeatMinutes", RepeatMinutes)
        .Add(u"SendResolved", SendResolved)
        .Add(u"Levels", Levels)
        .Add(u"Channels", Channels)
        .Done();
}

} // namespace quillmar::alerts
