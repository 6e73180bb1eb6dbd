#include "monitor/alerts/monitor_alerts.h"

#include "monitor/alerts/shell_words.h"
#include "monitor/health/monitor_text.h"

namespace quillmar::alerts {

namespace {

QCoro::Task<AlertDelivery> Deliver(MonitorAlerts self, AlertChannel channel, AlertMessage message, int alerts,
                                   std::stop_token token) {
    const QString name = channel.Name;
    std::optional<QString> secret;
    if (channel.NeedsSecret()) {
        try {
            secret = self.Secrets->Get(channel);
        } catch (const OperationCanceledError&) {
            throw;
        } catch (const std::exception& e) {
            co_return AlertDelivery{name, alerts,
                                    QStringLiteral("Could not read the ") + channel.SecretWords() +
                                        QStringLiteral(" for ") + name + QStringLiteral(": ") + MessageOf(e)};
        }
        if (!secret) {
            QString error = QStringLiteral("The ") + channel.SecretWords() + QStringLiteral(" for ") + name +
                            QStringLiteral(" is not saved. Save it with: ") + self.SecretCommand;
            if (self.ServiceName) error += QStringLiteral(" --service ") + ShellWords::Quote(*self.ServiceName);
            error += QStringLiteral(" --project ") + ShellWords::Quote(self.ProjectFile) + QStringLiteral(" --channel ") +
                     ShellWords::DoubleQuote(name);
            co_return AlertDelivery{name, alerts, error};
        }
    }
    try {
        co_await self.Sender->SendAsync(channel, secret, message, token);
    } catch (const health::MonitorException& e) {
        co_return AlertDelivery{name, alerts, e.Message()};
    }
    co_return AlertDelivery{name, alerts, std::nullopt};
}

} // namespace

QCoro::Task<AlertDelivery> MonitorAlerts::TestAsync(AlertChannel channel, std::stop_token token) const {
    AlertMessage message;
    message.Title = Source + QStringLiteral(", ") + Project + QStringLiteral(": test");
    message.Lines = SharedList<AlertLine>({AlertLine{health::HealthState::Ok,
                                                     QStringLiteral("This is a test from ") + Source +
                                                         QStringLiteral(". Alerts for ") + Project +
                                                         QStringLiteral(" will come here.")}});
    return Deliver(*this, std::move(channel), std::move(message), 1, std::move(token));
}

QCoro::Task<AlertDelivery> MonitorAlerts::DeliverAsync(AlertChannel channel, AlertMessage message, int alerts,
                                                       std::stop_token token) const {
    return Deliver(*this, std::move(channel), std::move(message), alerts, std::move(token));
}

} // namespace quillmar::alerts
