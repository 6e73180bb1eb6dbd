#pragma once

#include "core/secrets.h"
#include "monitor/alerts/alert_settings.h"
#include "sqlsim/tls.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>

namespace quillmar::alerts::test {

// A certificate authority for "localhost" and 127.0.0.1, and one for another
// host name; both trusted through the file `CaFile()` and, for Qt Network,
// the process's default TLS configuration.
struct TestCertificates {
    TestCertificates();
    QString CaFile() const { return dir.filePath(QStringLiteral("ca.pem")); }
    QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    sqlsim::CertificateAndKey local;
    sqlsim::CertificateAndKey wrongHost;
};
const TestCertificates& Certificates();

// The local mail server (python3-aiosmtpd) in a process of its own.
class SmtpServer {
public:
    struct Options {
        std::optional<sqlsim::CertificateAndKey> identity; // offers STARTTLS when set
        std::optional<QString> user;
        std::optional<QString> password;
        bool hang = false;
    };
    explicit SmtpServer(const Options& options);
    ~SmtpServer();

    quint16 Port() const { return port_; }
    // The n-th accepted mail (1-based): its bytes, and its envelope as JSON.
    QByteArray Mail(int n) const;
    QByteArray Envelope(int n) const;
    int MailCount() const;
    QByteArray AuthLog() const;

private:
    QTemporaryDir out_;
    QProcess process_;
    quint16 port_ = 0;
};

// A mail channel to the local server.
AlertChannel MailChannel(quint16 port, std::optional<QString> user, SmtpSecurity security = SmtpSecurity::StartTls);
AlertChannel WebhookChannel(AlertChannelKind kind, const QString& name = QStringLiteral("ops"));

} // namespace quillmar::alerts::test
