#include "alert_fixtures.h"
#include "monitor/alerts/monitor_alerts.h"
#include "record_printers.h"
#include "run_task.h"
#include "memory_secret_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QJsonObject>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <chrono>

namespace quillmar::alerts {
namespace {

using quillmar::test::RunTask;
using test::Certificates;
using test::MailChannel;
using ::quillmar::test::MemorySecretStore;
using test::SmtpServer;

constexpr auto kPassword = "s3cret-Pa55";

class MailDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override { (void)Certificates(); }

    MonitorAlerts Alerts(std::chrono::milliseconds timeout = std::chrono::seconds(30),
                         const QString& project = QStringLiteral("Prod")) {
        auto mailer = std::make_shared<SmtpAlertMailer>(SmtpOptions{Certificates().CaFile(), timeout});
        MonitorAlerts alerts;
        alerts.Project = project;
        alerts.ProjectFile = QStringLiteral("prod.monitor.json");
        alerts.Secrets = std::make_shared<AlertSecrets>(store);
        alerts.Sender = std::make_shared<AlertSender>(nullptr, mailer);
        return alerts;
    }

    AlertDelivery Test(const MonitorAlerts& alerts, const AlertChannel& channel) {
        const AlertDelivery delivery = RunTask(alerts.TestAsync(channel, {}));
        if (delivery.Error) {
            EXPECT_FALSE(delivery.Error->contains(QString::fromLatin1(kPassword)));
        }
        return delivery;
    }

    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
};

QJsonObject EnvelopeOf(const SmtpServer& server, int n) { return QJsonDocument::fromJson(server.Envelope(n)).object(); }

// The mail's headers (up to the empty line) and its body.
std::pair<QByteArray, QByteArray> Split(const QByteArray& mail) {
    const auto end = mail.indexOf("\r\n\r\n");
    return {mail.left(end + 2), mail.mid(end + 4)};
}

TEST_F(MailDeliveryTest, AsciiMailGoesOverStartTlsWithSignInAfterTls) {
    SmtpServer server({Certificates().local, QStringLiteral("joe"), QString::fromLatin1(kPassword)});
    const auto channel = MailChannel(server.Port(), QStringLiteral("joe"));
    AlertSecrets(store).Set(channel, QString::fromLatin1(kPassword));
    const auto delivery = Test(Alerts(), channel);
    EXPECT_EQ(delivery, (AlertDelivery{u"mail"_qs, 1, std::nullopt}));

    ASSERT_EQ(server.MailCount(), 1);
    EXPECT_EQ(server.AuthLog(), QByteArray("PLAIN tls=True ok=True\n"));
    const auto envelope = EnvelopeOf(server, 1);
    EXPECT_EQ(envelope[u"from"_qs].toString(), u"monitor@example.test"_qs);
    EXPECT_EQ(envelope[u"to"_qs].toVariant().toStringList(), (QStringList{u"ops@example.test"_qs, u"dba@example.test"_qs}));
    EXPECT_TRUE(envelope[u"tls"_qs].toBool());
    const auto [headers, body] = Split(server.Mail(1));
    EXPECT_TRUE(headers.contains("\r\nSubject: Quillmar SQL Keldmoor, Prod: test\r\n")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("\r\nFrom: monitor@example.test\r\n"));
    EXPECT_TRUE(headers.contains("\r\nTo: ops@example.test, dba@example.test\r\n"));
    EXPECT_TRUE(headers.contains("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"));
    EXPECT_EQ(body, "Quillmar SQL Keldmoor, Prod: test\r\n\r\nThis is a test from Quillmar SQL Keldmoor. Alerts for Prod "
                    "will come here.\r\n\r\nSent by Quillmar SQL Keldmoor from " +
                        QSysInfo::machineHostName().toUtf8() + ".\r\n");
}

TEST_F(MailDeliveryTest, NonAsciiMailGoesAsUtf8InBase64WithAnEncodedSubject) {
    SmtpServer server({Certificates().local, std::nullopt, std::nullopt});
    const QString project = u"Zürich\r\nBcc: evil@example.test"_qs;
    const auto delivery = Test(Alerts(std::chrono::seconds(30), project), MailChannel(server.Port(), std::nullopt));
    EXPECT_EQ(delivery.Error, std::nullopt);
    ASSERT_EQ(server.MailCount(), 1);
    EXPECT_EQ(server.AuthLog(), QByteArray());
    const auto [headers, body] = Split(server.Mail(1));
    EXPECT_TRUE(headers.contains("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n"));
    // The line break in the name cannot start a header of its own.
    EXPECT_FALSE(headers.contains("\r\nBcc:"));
    const auto subjectAt = headers.indexOf("\r\nSubject: ") + 11;
    QByteArray subject = headers.mid(subjectAt, headers.indexOf("\r\nMIME-Version") - subjectAt);
    QString decoded;
    for (const QByteArray& word : subject.split(' ')) {
        const QByteArray trimmed = word.trimmed();
        ASSERT_TRUE(trimmed.startsWith("=?utf-8?B?") && trimmed.endsWith("?=")) << subject.toStdString();
        decoded += QString::fromUtf8(QByteArray::fromBase64(trimmed.mid(10, trimmed.size() - 12)));
    }
    EXPECT_EQ(decoded, u"Quillmar SQL Keldmoor, Zürich  Bcc: evil@example.test: test"_qs);
    const QString text = QString::fromUtf8(QByteArray::fromBase64(QByteArray(body).replace("\r\n", "")));
    EXPECT_TRUE(text.startsWith(u"Quillmar SQL Keldmoor, Zürich\r\nBcc: evil@example.test: test\r\n\r\n"_qs));
    EXPECT_EQ(EnvelopeOf(server, 1)[u"to"_qs].toArray().size(), 2);
}

TEST_F(MailDeliveryTest, NoPasswordIsSentWithoutTls) {
    // A server that offers no STARTTLS, and one whose certificate names another host.
    SmtpServer plain({std::nullopt, QStringLiteral("joe"), QString::fromLatin1(kPassword)});
    SmtpServer wrong({Certificates().wrongHost, QStringLiteral("joe"), QString::fromLatin1(kPassword)});
    for (const SmtpServer* server : {&plain, &wrong}) {
        const auto channel = MailChannel(server->Port(), QStringLiteral("joe"));
        store->secrets[AlertSecrets::Key(channel.Name)] = QString::fromLatin1(kPassword);
        const auto delivery = Test(Alerts(), channel);
        ASSERT_TRUE(delivery.Error);
        EXPECT_TRUE(delivery.Error->startsWith(u"127.0.0.1 did not take the email: "_qs)) << delivery.Error->toStdString();
        EXPECT_EQ(server->MailCount(), 0);
        EXPECT_EQ(server->AuthLog(), QByteArray());
    }
}

TEST_F(MailDeliveryTest, PlainMailWithoutUserNeedsNoSecret) {
    SmtpServer server({std::nullopt, std::nullopt, std::nullopt});
    store->locked = true; // never read: the channel needs no secret
    const auto delivery = Test(Alerts(), MailChannel(server.Port(), std::nullopt, SmtpSecurity::None));
    EXPECT_EQ(delivery.Error, std::nullopt);
    EXPECT_EQ(store->gets, 0);
    ASSERT_EQ(server.MailCount(), 1);
    EXPECT_FALSE(EnvelopeOf(server, 1)[u"tls"_qs].toBool());
}

// The subject and the body leave scrubbed: a project's name, like every text
// of an alert, may hold a secret.
TEST_F(MailDeliveryTest, SecretsInTheTextsAreMaskedInSubjectAndBody) {
    SmtpServer server({std::nullopt, std::nullopt, std::nullopt});
    const auto delivery = Test(Alerts(std::chrono::seconds(30), u"Prod glpat-xYz0123456789abcdefg"_qs),
                               MailChannel(server.Port(), std::nullopt, SmtpSecurity::None));
    EXPECT_EQ(delivery.Error, std::nullopt);
    ASSERT_EQ(server.MailCount(), 1);
    const auto [headers, body] = Split(server.Mail(1));
    EXPECT_TRUE(headers.contains("\r\nSubject: Quillmar SQL Keldmoor, Prod ***: test\r\n")) << headers.toStdString();
    EXPECT_TRUE(body.startsWith("Quillmar SQL Keldmoor, Prod ***: test\r\n")) << body.toStdString();
    EXPECT_FALSE(server.Mail(1).contains("xYz0123456789")) << server.Mail(1).toStdString();
}

TEST_F(MailDeliveryTest, FailuresBeforeTheServerTakesTheMail) {
    SmtpServer hanging({std::nullopt, std::nullopt, std::nullopt, true});
    const auto start = std::chrono::steady_clock::now();
    auto delivery = Test(Alerts(std::chrono::milliseconds(800)), MailChannel(hanging.Port(), std::nullopt));
    EXPECT_EQ(delivery.Error, u"127.0.0.1 did not take the email: The operation has timed out."_qs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A port where nothing listens any more.
    quint16 closed = 0;
    {
        SmtpServer gone({std::nullopt, std::nullopt, std::nullopt});
        closed = gone.Port();
    }
    delivery = Test(Alerts(), MailChannel(closed, std::nullopt));
    ASSERT_TRUE(delivery.Error);
    EXPECT_TRUE(delivery.Error->startsWith(u"127.0.0.1 did not take the email: "_qs));

    // Addresses that would split a header or a command.
    SmtpServer server({std::nullopt, std::nullopt, std::nullopt});
    auto channel = MailChannel(server.Port(), std::nullopt);
    channel.To = SharedList<QString>({u"ops@example.test>\r\nRCPT TO:<x@y"_qs});
    delivery = Test(Alerts(), channel);
    EXPECT_EQ(delivery.Error, u"127.0.0.1 did not take the email: The specified string is not in the form required for an e-mail address."_qs);
    EXPECT_EQ(server.MailCount(), 0);
}

TEST_F(MailDeliveryTest, CancellationEndsAWaitingSend) {
    SmtpServer hanging({std::nullopt, std::nullopt, std::nullopt, true});
    std::stop_source stop;
    QTimer::singleShot(200, [&stop] { stop.request_stop(); });
    const auto alerts = Alerts();
    EXPECT_THROW(RunTask(alerts.TestAsync(MailChannel(hanging.Port(), std::nullopt), stop.get_token()),
                         std::chrono::seconds(10)),
                 OperationCanceledError);
}

} // namespace
} // namespace quillmar::alerts
