#include "monitor/alerts/alert_settings.h"

#include "base/record.h"

namespace quillmar::alerts {

bool AlertChannel::NeedsSecret() const {
    return Kind == AlertChannelKind::Teams || Kind == AlertChannelKind::Slack ||
           (Kind == AlertChannelKind::Email && User.has_value());
}

QString AlertChannel::SecretWords() const {
    if (Kind == AlertChannelKind::Teams || Kind == AlertChannelKind::Slack)
        return quillmar::NameOf(Kind) + QStringLiteral(" webhook address");
    return QStringLiteral("SMTP password for ") + User.value_or(QString());
}

std::optional<AlertLevel> AlertSettings::LevelOf(store::AlertRule rule) const {
    for (const auto& entry : Levels) {
        if (entry.Rule == rule) return entry.Level;
    }
    return std::nullopt;
}

} // namespace quillmar::alerts
