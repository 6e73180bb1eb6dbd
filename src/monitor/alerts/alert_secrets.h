#pragma once

#include "core/secrets.h"
#include "monitor/alerts/alert_settings.h"

#include <QString>

#include <memory>
#include <optional>

namespace quillmar::alerts {

// The channels' secrets (webhook addresses, SMTP passwords) in the per-user
// secret store, each under "monitor-alert:" and the channel's trimmed,
// lower-cased name.
class AlertSecrets {
public:
    explicit AlertSecrets(std::shared_ptr<ISecretStore> store);

    const std::shared_ptr<ISecretStore>& Store() const { return store_; }

    static QString Key(const QString& channelName);
    std::optional<QString> Get(const AlertChannel& channel) const;
    // Checks and saves: a webhook address must be an absolute https address
    // (saved trimmed); a password is saved as typed. MonitorException for a
    // bad secret; the store's own failure passes on.
    void Set(const AlertChannel& channel, const QString& secret) const;

    // The check of a webhook address, made again before every send: none when
    // it is an absolute https address, else the message that says so.
    static std::optional<QString> WebhookProblem(const AlertChannel& channel, const QString& address);

private:
    std::shared_ptr<ISecretStore> store_;
};

} // namespace quillmar::alerts
