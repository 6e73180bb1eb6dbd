#pragma once

#include "monitor/alerts/alert_messages.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/alerts/alert_sender.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace quillmar::alerts {

// Delivers one project's alerts; the program itself sends only the test alert.
struct MonitorAlerts {
    QString Project;
    // The project file's name, without folder.
    QString ProjectFile;
    QString Source = QStringLiteral("Quillmar SQL Keldmoor");
    QString SecretCommand = QStringLiteral("quillmar monitor secret");
    std::shared_ptr<AlertSecrets> Secrets;
    std::shared_ptr<AlertSender> Sender;
    std::optional<QString> ServiceName;

    // "<Source>, <Project>: test" with one line that says where alerts will come.
    QCoro::Task<AlertDelivery> TestAsync(AlertChannel channel, std::stop_token token) const;
    // Reads the channel's secret and sends. A missing or unreadable secret and
    // a refused message become the delivery's error; a cancellation and
    // failures the sender does not explain pass on.
    QCoro::Task<AlertDelivery> DeliverAsync(AlertChannel channel, AlertMessage message, int alerts,
                                            std::stop_token token) const;
};

} // namespace quillmar::alerts
