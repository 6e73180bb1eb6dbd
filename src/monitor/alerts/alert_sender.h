#pragma once

#include "core/http_client.h"
#include "monitor/alerts/alert_messages.h"
#include "monitor/alerts/alert_settings.h"
#include "monitor/alerts/smtp_alert_mailer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillmar::alerts {

// Sends one alert message on one channel: a plain-text mail, or an HTTPS POST
// of a Teams or Slack payload to the channel's webhook. Failures the user can
// act on are MonitorException with a message that names the channel and, for
// webhooks, the address's host alone.
class AlertSender {
public:
    static constexpr std::chrono::seconds kTimeout{30};

    // None: an HTTP client with the 30-second time-out and an SmtpAlertMailer.
    explicit AlertSender(std::unique_ptr<HttpClient> http = nullptr, std::shared_ptr<IAlertMailer> mailer = nullptr);

    // `secret` is the webhook address, or the SMTP password (none for a mail
    // channel without a user).
    QCoro::Task<void> SendAsync(AlertChannel channel, std::optional<QString> secret, AlertMessage message,
                                std::stop_token token);
    QCoro::Task<void> PostAsync(AlertChannel channel, QUrl address, QString json, std::stop_token token);

    // The mail body and the webhook payloads of a message, its title and
    // lines scrubbed of secrets first; a mail's subject is scrubbed the same.
    static QString EmailBody(const AlertMessage& message);
    static QString TeamsPayload(const AlertMessage& message);
    static QString SlackPayload(const AlertMessage& message);
    static QString SlackEscape(const QString& text);

    static constexpr const char* kCardSchema = "http://adaptivecards.io/schemas/adaptive-card.json";

private:
    std::unique_ptr<HttpClient> http_;
    std::shared_ptr<IAlertMailer> mailer_;
};

} // namespace quillmar::alerts
