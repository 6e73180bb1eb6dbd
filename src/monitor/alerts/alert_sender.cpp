#include "monitor/alerts/alert_sender.h"

#include "base/json.h"
#include "core/scrub.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/health/monitor_text.h"

#include <QSysInfo>
#include <QStringList>

namespace quillmar::alerts {

using health::HealthState;
using health::MonitorException;

namespace {

// How much of a failed answer's body is read for its message.
constexpr qint64 kMaxErrorBody = 64 * 1024;

QString KindOf(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("NameResolutionError");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("ConnectionError");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("SecureConnectionError");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("ProxyTunnelError");
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("HttpProtocolError");
    default:
        return QStringLiteral("Unknown");
    }
}

// A text from outside or from the HTTP stack without the webhook's address:
// the whole address, and the path and query that make it a secret, become
// "***"; then the usual secrets are masked.
QString WithoutAddress(const QString& text, const QUrl& address) {
    QString safe = text;
    for (const QString& form : {address.toString(), QString::fromUtf8(address.toEncoded()), address.toDisplayString()})
        if (!form.isEmpty()) safe.replace(form, QStringLiteral("***"));
    for (const QString& part : {address.path(QUrl::FullyEncoded), address.path(QUrl::FullyDecoded),
                                address.query(QUrl::FullyEncoded)}) {
        if (part.size() > 1) safe.replace(part, QStringLiteral("***"));
    }
    return SecretScrubber::Scrub(safe);
}

// An alert's title and lines carry server texts (query and session texts
// among them), so every text is scrubbed before a payload is built from it.
AlertMessage Scrubbed(const AlertMessage& message) {
    std::vector<AlertLine> lines;
    lines.reserve(message.Lines.size());
    for (const auto& line : message.Lines) lines.push_back(AlertLine{line.State, SecretScrubber::Scrub(line.Text)});
    return AlertMessage{SecretScrubber::Scrub(message.Title), SharedList<AlertLine>(std::move(lines))};
}

json::Value TextBlock(const QString& text) {
    json::Value block = json::Value::MakeObject();
    block.Add(QStringLiteral("type"), json::Value("TextBlock"));
    block.Add(QStringLiteral("text"), json::Value(text));
    block.Add(QStringLiteral("wrap"), json::Value(true));
    return block;
}

const char* ColourOf(HealthState state) {
    switch (state) {
    case HealthState::Warning:
        return "Warning";
    case HealthState::Critical:
        return "Attention";
    default:
        return "Good";
    }
}

} // namespace

AlertSender::AlertSender(std::unique_ptr<HttpClient> http, std::shared_ptr<IAlertMailer> mailer)
    : http_(http ? std::move(http) : std::make_unique<HttpClient>(std::chrono::milliseconds(kTimeout))),
      mailer_(mailer ? std::move(mailer) : std::make_shared<SmtpAlertMailer>()) {}

QString AlertSender::EmailBody(const AlertMessage& unsafe) {
    const AlertMessage message = Scrubbed(unsafe);
    QString body = message.Title + QStringLiteral("\r\n\r\n");
    for (const auto& line : message.Lines) body += line.Text + QStringLiteral("\r\n");
    body += QStringLiteral("\r\nSent by Quillmar SQL Keldmoor from ") + QSysInfo::machineHostName() +
            QStringLiteral(".\r\n");
    return body;
}

QString AlertSender::TeamsPayload(const AlertMessage& unsafe) {
    const AlertMessage message = Scrubbed(unsafe);
    json::Value body = json::Value::MakeArray();
    json::Value title = TextBlock(message.Title);
    title.Add(QStringLiteral("weight"), json::Value("Bolder"));
    title.Add(QStringLiteral("size"), json::Value("Medium"));
    body.Append(std::move(title));
    for (const auto& line : message.Lines) {
        json::Value block = TextBlock(line.Text);
        block.Add(QStringLiteral("color"), json::Value(ColourOf(line.State)));
        body.Append(std::move(block));
    }
    json::Value content = json::Value::MakeObject();
    content.Add(QStringLiteral("$schema"), json::Value(kCardSchema));
    content.Add(QStringLiteral("type"), json::Value("AdaptiveCard"));
    content.Add(QStringLiteral("version"), json::Value("1.4"));
    content.Add(QStringLiteral("body"), std::move(body));
    json::Value attachment = json::Value::MakeObject();
    attachment.Add(QStringLiteral("contentType"), json::Value("application/vnd.microsoft.card.adaptive"));
    attachment.Add(QStringLiteral("content"), std::move(content));
    json::Value attachments = json::Value::MakeArray();
    attachments.Append(std::move(attachment));
    json::Value root = json::Value::MakeObject();
    root.Add(QStringLiteral("type"), json::Value("message"));
    root.Add(QStringLiteral("attachments"), std::move(attachments));
    return QString::fromUtf8(json::Write(root));
}

QString AlertSender::SlackEscape(const QString& text) {
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return escaped;
}

QString AlertSender::SlackPayload(const AlertMessage& unsafe) {
    const AlertMessage message = Scrubbed(unsafe);
    QStringList lines;
    for (const auto& line : message.Lines) lines << SlackEscape(line.Text);
    json::Value root = json::Value::MakeObject();
    root.Add(QStringLiteral("text"),
             json::Value(u'*' + SlackEscape(message.Title) + QStringLiteral("*\n") + lines.join(u'\n')));
    return QString::fromUtf8(json::Write(root));
}

QCoro::Task<void> AlertSender::SendAsync(AlertChannel channel, std::optional<QString> secret, AlertMessage message,
                                         std::stop_token token) {
    if (channel.Kind == AlertChannelKind::Email) {
        std::exception_ptr refused;
        try {
            co_await mailer_->SendAsync(channel, secret, SecretScrubber::Scrub(message.Title), EmailBody(message), token);
        } catch (const SmtpError&) {
            refused = std::current_exception();
        } catch (const InvalidOperationError&) {
            refused = std::current_exception();
        } catch (const FormatError&) {
            refused = std::current_exception();
        }
        if (refused) {
            throw MonitorException(channel.SmtpServer.value_or(QString()) + QStringLiteral(" did not take the email: ") +
                                       SecretScrubber::Scrub(MessageOf(refused)),
                                   refused);
        }
        co_return;
    }
    // The address is checked again at every send, whatever was saved.
    const QString address = secret.value_or(QString()).trimmed();
    if (auto problem = AlertSecrets::WebhookProblem(channel, address)) throw MonitorException(*problem);
    const QString payload = channel.Kind == AlertChannelKind::Teams ? TeamsPayload(message) : SlackPayload(message);
    co_await PostAsync(channel, QUrl(address, QUrl::StrictMode), payload, token);
}

QCoro::Task<void> AlertSender::PostAsync(AlertChannel channel, QUrl address, QString json, std::stop_token token) {
    const QString name = channel.Name;
    const QString host = address.host();
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.body = json.toUtf8();
    request.followRedirects = false;
    request.WithHeader("Content-Type", "application/json; charset=utf-8");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        http_->Timeout().value_or(std::chrono::milliseconds(kTimeout)));
    try {
        auto stream = co_await http_->SendForHeadersAsync(std::move(request), token);
        if (stream->IsSuccess()) co_return;
        QByteArray body;
        while (body.size() < kMaxErrorBody) {
            auto some = co_await stream->ReadSomeAsync(token);
            if (!some) break;
            body += *some;
        }
        const QString shortened = health::MonitorText::Shorten(QString::fromUtf8(body).trimmed(), 200);
        QString text = name + QStringLiteral("'s webhook on ") + host + QStringLiteral(" answered ") +
                       QString::number(stream->Status());
        const QString reason = QString::fromUtf8(stream->ReasonPhrase()).trimmed();
        if (!reason.isEmpty()) text += u' ' + reason;
        const QString safeBody = shortened.isEmpty() ? QString() : WithoutAddress(shortened, address);
        text += safeBody.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + safeBody;
        throw MonitorException(text);
    } catch (const TimeoutError&) {
        throw MonitorException(name + QStringLiteral("'s webhook on ") + host +
                                   QStringLiteral(" did not answer within %1 seconds.").arg(seconds.count()),
                               std::make_exception_ptr(TimeoutError()));
    } catch (const HttpRequestError& e) {
        // The inner error keeps the kind and a text without the address.
        throw MonitorException(QStringLiteral("Could not reach ") + name + QStringLiteral("'s webhook on ") + host +
                                   QStringLiteral(" (") + KindOf(e.Code()) + QStringLiteral(")."),
                               std::make_exception_ptr(HttpRequestError(WithoutAddress(e.Message(), address), e.Code())));
    }
}

} // namespace quillmar::alerts
