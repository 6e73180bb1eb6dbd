#pragma once

#include "base/errors.h"
#include "monitor/alerts/alert_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>

namespace quillmar::alerts {

// Sends one plain-text mail on a mail channel.
class IAlertMailer {
public:
    virtual ~IAlertMailer() = default;
    // `password` is none for a channel without a user. Completes when the
    // server has taken the message.
    virtual QCoro::Task<void> SendAsync(AlertChannel channel, std::optional<QString> password, QString subject,
                                        QString body, std::stop_token token) = 0;
};

// The SMTP exchange failed or the server refused the message. The text is the
// mail library's, without addresses of ours or the password.
class SmtpError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("SmtpError"); }
};

struct SmtpOptions {
    // Certificate authorities to trust instead of the system's (tests).
    std::optional<QString> caFile;
    std::chrono::milliseconds timeout{30000};
};

// Mail through libcurl's SMTP client, run on a worker thread and awaited.
// With STARTTLS the connection must be upgraded (server certificate and host
// name verified) before any sign-in or message; a server that does not offer
// STARTTLS is refused before a password is sent. Signs in only with the
// channel's user; never with anything of the system's.
class SmtpAlertMailer : public IAlertMailer {
public:
    explicit SmtpAlertMailer(SmtpOptions options = {});

    QCoro::Task<void> SendAsync(AlertChannel channel, std::optional<QString> password, QString subject, QString body,
                                std::stop_token token) override;

    // The message as it goes out: headers, an empty line and the body, with
    // CR LF line ends; ASCII in 7bit, else UTF-8 in base64 with an encoded
    // subject. FormatError for a badly formed sender or recipient address.
    static QByteArray Compose(const AlertChannel& channel, const QString& subject, const QString& body);
    // A bare mailbox address: one "@" with text on both sides, printable
    // ASCII only, nothing a header or an SMTP command could be split at.
    static bool IsMailAddress(const QString& address);
    static QString BadAddressText();

private:
    SmtpOptions options_;
};

} // namespace quillmar::alerts
