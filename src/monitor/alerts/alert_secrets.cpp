#include "monitor/alerts/alert_secrets.h"

#include "base/format.h"
#include "monitor/health/monitor_text.h"

#include <QUrl>

namespace quillmar::alerts {

AlertSecrets::AlertSecrets(std::shared_ptr<ISecretStore> store) : store_(std::move(store)) {
    if (!store_) throw ArgumentMissingError(QStringLiteral("store"));
}

QString AlertSecrets::Key(const QString& channelName) {
    return QStringLiteral("monitor-alert:") + format::InvariantLower(channelName.trimmed());
}

std::optional<QString> AlertSecrets::Get(const AlertChannel& channel) const { return store_->Get(Key(channel.Name)); }

std::optional<QString> AlertSecrets::WebhookProblem(const AlertChannel& channel, const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
        format::EqualsIgnoreCase(url.scheme(), u"https")) {
        return std::nullopt;
    }
    const QString from = channel.Kind == AlertChannelKind::Teams ? QStringLiteral("the Teams workflow or connector")
                                                                 : QStringLiteral("the Slack app's Incoming Webhooks page");
    return QStringLiteral("A ") + channel.SecretWords() + QStringLiteral(" starts with https://. Copy it from ") + from +
           u'.';
}

void AlertSecrets::Set(const AlertChannel& channel, const QString& secret) const {
    if (secret.trimmed().isEmpty())
        throw health::MonitorException(QStringLiteral("Give the ") + channel.SecretWords() + u'.');
    QString value = secret;
    if (channel.Kind == AlertChannelKind::Teams || channel.Kind == AlertChannelKind::Slack) {
        if (auto problem = WebhookProblem(channel, secret)) throw health::MonitorException(*problem);
        value = secret.trimmed();
    }
    store_->Set(Key(channel.Name), value);
}

} // namespace quillmar::alerts
