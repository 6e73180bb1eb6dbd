#include "alert_fixtures.h"
#include "local_http_server.h"
#include "monitor/alerts/monitor_alerts.h"
#include "monitor/health/monitor_text.h"
#include "record_printers.h"
#include "run_task.h"
#include "tls_front.h"
#include "memory_secret_store.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillmar::alerts {
namespace {

using quillmar::test::HttpAnswer;
using quillmar::test::LocalHttpServer;
using quillmar::test::RunTask;
using quillmar::test::TlsFront;
using test::Certificates;
using ::quillmar::test::MemorySecretStore;
using test::WebhookChannel;

// The secret part of a webhook address.
constexpr auto kHookPath = "/services/T0001/B0002/XyZsecretToken";

class WebhookDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override { (void)Certificates(); }

    MonitorAlerts Alerts(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        MonitorAlerts alerts;
        alerts.Project = QStringLiteral("Prod");
        alerts.ProjectFile = QStringLiteral("prod.monitor.json");
        alerts.Secrets = std::make_shared<AlertSecrets>(store);
        alerts.Sender = std::make_shared<AlertSender>(std::make_unique<HttpClient>(timeout));
        return alerts;
    }

    // Saves `address` for the channel, sends the test and checks that nothing
    // the program says carries the address's secret part.
    AlertDelivery Test(const AlertChannel& channel, const QString& address,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        store->secrets[AlertSecrets::Key(channel.Name)] = address;
        const AlertDelivery delivery = RunTask(Alerts(timeout).TestAsync(channel, {}));
        if (delivery.Error) {
            EXPECT_FALSE(delivery.Error->contains(u"XyZsecretToken"_qs)) << delivery.Error->toStdString();
        }
        // The sender's own failure and its inner error.
        try {
            AlertMessage message{u"t"_qs, {}};
            RunTask(AlertSender(std::make_unique<HttpClient>(timeout)).SendAsync(channel, address, message, {}));
        } catch (const health::MonitorException& e) {
            EXPECT_FALSE(e.Message().contains(u"XyZsecretToken"_qs));
            if (e.Inner()) {
                EXPECT_FALSE(MessageOf(e.Inner()).contains(u"XyZsecretToken"_qs)) << MessageOf(e.Inner()).toStdString();
            }
        }
        return delivery;
    }

    QString Hook() const { return front.Url(QString::fromLatin1(kHookPath)).toString(); }

    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    LocalHttpServer http;
    TlsFront front{http.Port(), Certificates().local.certificatePem, Certificates().local.keyPem};
};

TEST_F(WebhookDeliveryTest, TeamsTakesThePayload) {
    http.Route(QString::fromLatin1(kHookPath), HttpAnswer::Status(202));
    const auto delivery = Test(WebhookChannel(AlertChannelKind::Teams), u"  "_qs + Hook() + u" "_qs);
    EXPECT_EQ(delivery, (AlertDelivery{u"ops"_qs, 1, std::nullopt}));
    ASSERT_GE(http.Requests().size(), 1u);
    const auto& request = http.Requests().front();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.Header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_EQ(QString::fromUtf8(request.body),
              AlertSender::TeamsPayload({u"Quillmar SQL Keldmoor, Prod: test"_qs,
                                         {AlertLine{health::HealthState::Ok,
                                                    u"This is a test from Quillmar SQL Keldmoor. Alerts for Prod will "
                                                    "come here."_qs}}}));
}

TEST_F(WebhookDeliveryTest, RefusedAnswersBecomeTheError) {
    const QString path = QString::fromLatin1(kHookPath);
    const auto slack = WebhookChannel(AlertChannelKind::Slack);
    // The answer repeats the address and a password; neither may show.
    http.Queue(path, {HttpAnswer::Status(400, "  invalid_payload   for " + Hook().toUtf8() + " password=hunter2  "),
                      HttpAnswer::Status(400, "again"), HttpAnswer::Status(500), HttpAnswer::Status(500),
                      HttpAnswer::Status(400, QByteArray(300, 'x')), HttpAnswer::Status(400, "x"),
                      HttpAnswer::Redirect(QUrl(u"https://127.0.0.1:1/elsewhere"_qs)),
                      HttpAnswer::Redirect(QUrl(u"https://127.0.0.1:1/elsewhere"_qs))});
    auto delivery = Test(slack, Hook());
    EXPECT_EQ(delivery.Error, u"ops's webhook on 127.0.0.1 answered 400 Bad Request: invalid_payload for *** password=***"_qs);
    delivery = Test(slack, Hook());
    EXPECT_EQ(delivery.Error, u"ops's webhook on 127.0.0.1 answered 500 Internal Server Error."_qs);
    delivery = Test(slack, Hook());
    EXPECT_EQ(delivery.Error, u"ops's webhook on 127.0.0.1 answered 400 Bad Request: "_qs + QString(200, u'x') + u"…"_qs);
    delivery = Test(slack, Hook());
    EXPECT_EQ(delivery.Error, u"ops's webhook on 127.0.0.1 answered 302 Found."_qs);
}

TEST_F(WebhookDeliveryTest, NoAnswerInTime) {
    http.Route(QString::fromLatin1(kHookPath), HttpAnswer::Status(200).After(std::chrono::seconds(5)));
    const auto delivery = Test(WebhookChannel(AlertChannelKind::Slack), Hook(), std::chrono::seconds(1));
    EXPECT_EQ(delivery.Error, u"ops's webhook on 127.0.0.1 did not answer within 1 seconds."_qs);
}

TEST_F(WebhookDeliveryTest, NoConnection) {
    TlsFront wrong{http.Port(), Certificates().wrongHost.certificatePem, Certificates().wrongHost.keyPem};
    http.Route(QString::fromLatin1(kHookPath), HttpAnswer::Status(200));
    auto delivery = Test(WebhookChannel(AlertChannelKind::Teams), wrong.Url(QString::fromLatin1(kHookPath)).toString());
    EXPECT_EQ(delivery.Error, u"Could not reach ops's webhook on 127.0.0.1 (SecureConnectionError)."_qs);

    quint16 closed = 0;
    {
        TlsFront gone{http.Port(), Certificates().local.certificatePem, Certificates().local.keyPem};
        closed = gone.Port();
    }
    delivery = Test(WebhookChannel(AlertChannelKind::Teams),
                    u"https://127.0.0.1:%1%2"_qs.arg(closed).arg(QString::fromLatin1(kHookPath)));
    EXPECT_EQ(delivery.Error, u"Could not reach ops's webhook on 127.0.0.1 (ConnectionError)."_qs);
    EXPECT_EQ(http.Requests().size(), 0u);
}

TEST_F(WebhookDeliveryTest, AddressIsCheckedBeforeEverySend) {
    // Saved around the checks of Set: plain http is refused before anything goes out.
    http.Route(QString::fromLatin1(kHookPath), HttpAnswer::Status(200));
    const auto delivery = Test(WebhookChannel(AlertChannelKind::Slack), http.Url(QString::fromLatin1(kHookPath)).toString());
    EXPECT_EQ(delivery.Error, u"A Slack webhook address starts with https://. Copy it from the Slack app's Incoming "
                              "Webhooks page."_qs);
    EXPECT_EQ(http.Requests().size(), 0u);
}

TEST_F(WebhookDeliveryTest, MissingOrUnreadableSecret) {
    MonitorAlerts alerts = Alerts();
    auto delivery = RunTask(alerts.TestAsync(WebhookChannel(AlertChannelKind::Teams), {}));
    EXPECT_EQ(delivery.Error, u"The Teams webhook address for ops is not saved. Save it with: quillmar monitor secret "
                              "--project prod.monitor.json --channel \"ops\""_qs);
    // Names from a project file stay one shell word with nothing expanded.
    alerts.ServiceName = u"quillmar monitor"_qs;
    alerts.ProjectFile = u"my prod.monitor.json"_qs;
    delivery = RunTask(alerts.TestAsync(WebhookChannel(AlertChannelKind::Slack, u"$(rm -rf ~)'x"_qs), {}));
    EXPECT_EQ(delivery.Error, u"The Slack webhook address for $(rm -rf ~)'x is not saved. Save it with: quillmar "
                              "monitor secret --service 'quillmar monitor' --project 'my prod.monitor.json' "
                              "--channel '$(rm -rf ~)'\\''x'"_qs);
    store->locked = true;
    delivery = RunTask(alerts.TestAsync(WebhookChannel(AlertChannelKind::Slack), {}));
    EXPECT_EQ(delivery.Error, u"Could not read the Slack webhook address for ops: The keyring is locked."_qs);
}

} // namespace
} // namespace quillmar::alerts
