#include "alert_fixtures.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <stdexcept>

namespace quillmar::alerts::test {

using ::quillmar::test::ReadFile;
using ::quillmar::test::WriteFile;

TestCertificates::TestCertificates()
    : local(sqlsim::MakeSelfSignedCertificate(QStringLiteral("localhost"))),
      wrongHost(sqlsim::MakeSelfSignedCertificate(QStringLiteral("wrong.example"))) {
    WriteFile(CaFile(), local.certificatePem + wrongHost.certificatePem);
    WriteFile(File("local.pem"), local.certificatePem);
    WriteFile(File("local.key"), local.keyPem);
    WriteFile(File("wrong.pem"), wrongHost.certificatePem);
    WriteFile(File("wrong.key"), wrongHost.keyPem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(local.certificatePem + wrongHost.certificatePem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

const TestCertificates& Certificates() {
    static const TestCertificates certificates;
    return certificates;
}

SmtpServer::SmtpServer(const Options& options) {
    QStringList arguments{QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/alerts/smtp_server.py"), out_.path()};
    if (options.identity) {
        const bool local = options.identity->certificatePem == Certificates().local.certificatePem;
        arguments << QStringLiteral("--cert") << Certificates().File(local ? "local.pem" : "wrong.pem")
                  << QStringLiteral("--key") << Certificates().File(local ? "local.key" : "wrong.key");
    }
    if (options.user) arguments << QStringLiteral("--user") << *options.user;
    if (options.password) arguments << QStringLiteral("--password") << *options.password;
    if (options.hang) arguments << QStringLiteral("--hang");
    // Debian's interpreter, which has python3-aiosmtpd.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process_.waitForStarted(10000)) throw std::runtime_error("the mail server did not start");
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(20000)) throw std::runtime_error("the mail server gave no port");
    }
    port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt());
    if (port_ == 0) throw std::runtime_error("the mail server gave no port");
}

SmtpServer::~SmtpServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QByteArray SmtpServer::Mail(int n) const { return ReadFile(out_.filePath(QStringLiteral("mail-%1.eml").arg(n))); }
QByteArray SmtpServer::Envelope(int n) const { return ReadFile(out_.filePath(QStringLiteral("mail-%1.json").arg(n))); }
int SmtpServer::MailCount() const {
    return static_cast<int>(QDir(out_.path()).entryList({QStringLiteral("mail-*.eml")}, QDir::Files).size());
}
QByteArray SmtpServer::AuthLog() const { return ReadFile(out_.filePath(QStringLiteral("auth.log"))); }

AlertChannel MailChannel(quint16 port, std::optional<QString> user, SmtpSecurity security) {
    AlertChannel channel;
    channel.Name = QStringLiteral("mail");
    channel.Kind = AlertChannelKind::Email;
    channel.SmtpServer = QStringLiteral("127.0.0.1");
    channel.Port = port;
    channel.Security = security;
    channel.From = QStringLiteral("monitor@example.test");
    channel.To = SharedList<QString>({QStringLiteral("ops@example.test"), QStringLiteral("dba@example.test")});
    channel.User = std::move(user);
    return channel;
}

AlertChannel WebhookChannel(AlertChannelKind kind, const QString& name) {
    AlertChannel channel;
    channel.Name = name;
    channel.Kind = kind;
    return channel;
}

} // namespace quillmar::alerts::test
