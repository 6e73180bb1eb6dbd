#include "alert_fixtures.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/alerts/alert_sender.h"
#include "monitor/alerts/shell_words.h"
#include "monitor/health/monitor_text.h"
#include "record_printers.h"
#include "memory_secret_store.h"

#include <gtest/gtest.h>

namespace quillmar::alerts {
namespace {

using health::HealthState;
using ::quillmar::test::MemorySecretStore;
using test::WebhookChannel;

TEST(AlertSecretsTest, KeysAndChecks) {
    EXPECT_EQ(AlertSecrets::Key(u" Ops "_qs), u"monitor-alert:ops"_qs);
    auto store = std::make_shared<MemorySecretStore>();
    const AlertSecrets secrets(store);
    const auto teams = WebhookChannel(AlertChannelKind::Teams);
    secrets.Set(teams, u"  HTTPS://hooks.example/x  "_qs);
    EXPECT_EQ(store->secrets.at(u"monitor-alert:ops"_qs), u"HTTPS://hooks.example/x"_qs);
    EXPECT_EQ(secrets.Get(teams), u"HTTPS://hooks.example/x"_qs);

    const auto refused = [&](const AlertChannel& channel, const QString& secret) {
        try {
            secrets.Set(channel, secret);
        } catch (const health::MonitorException& e) {
            return e.Message();
        }
        return QString();
    };
    const QString teamsText = u"A Teams webhook address starts with https://. Copy it from the Teams workflow or connector."_qs;
    EXPECT_EQ(refused(teams, u"http://hooks.example/x"_qs), teamsText);
    EXPECT_EQ(refused(teams, u"hooks.example/x"_qs), teamsText);
    EXPECT_EQ(refused(WebhookChannel(AlertChannelKind::Slack, u"other"_qs), u"ftp://x/"_qs),
              u"A Slack webhook address starts with https://. Copy it from the Slack app's Incoming Webhooks page."_qs);
    EXPECT_EQ(store->secrets.size(), 1u);

    AlertChannel mail;
    mail.Name = u"Mail"_qs;
    mail.User = u"joe"_qs;
    EXPECT_EQ(refused(mail, u"   "_qs), u"Give the SMTP password for joe."_qs);
    secrets.Set(mail, u" pass word "_qs);
    EXPECT_EQ(store->secrets.at(u"monitor-alert:mail"_qs), u" pass word "_qs);
}

AlertMessage Message() {
    return {u"Prod: <b>&\"x\""_qs,
            {AlertLine{HealthState::Warning, u"w"_qs}, AlertLine{HealthState::Critical, u"c & <d>"_qs},
             AlertLine{HealthState::Failed, u"f"_qs}, AlertLine{HealthState::NotAvailable, u""_qs}}};
}

TEST(AlertPayloadTest, TeamsCard) {
    EXPECT_EQ(AlertSender::TeamsPayload(Message()).toStdString(),
              R"({"type":"message","attachments":[{"contentType":"application/vnd.microsoft.card.adaptive",)"
              R"("content":{"$schema":"http://adaptivecards.io/schemas/adaptive-card.json","type":"AdaptiveCard",)"
              R"("version":"1.4","body":[{"type":"TextBlock","text":"Prod: <b>&\"x\"","wrap":true,"weight":"Bolder",)"
              R"("size":"Medium"},{"type":"TextBlock","text":"w","wrap":true,"color":"Warning"},)"
              R"({"type":"TextBlock","text":"c & <d>","wrap":true,"color":"Attention"},)"
              R"({"type":"TextBlock","text":"f","wrap":true,"color":"Good"},)"
              R"({"type":"TextBlock","text":"","wrap":true,"color":"Good"}]}}]})");
}

TEST(AlertPayloadTest, SlackTextAndMailBody) {
    EXPECT_EQ(AlertSender::SlackPayload(Message()).toStdString(),
              R"({"text":"*Prod: &lt;b&gt;&amp;\"x\"*\nw\nc &amp; &lt;d&gt;\nf\n"})");
    EXPECT_EQ(AlertSender::SlackPayload({u"T"_qs, {}}).toStdString(), R"({"text":"*T*\n"})");
    EXPECT_EQ(AlertSender::SlackEscape(u"&amp;<>"_qs), u"&amp;amp;&lt;&gt;"_qs);
    const QString body = AlertSender::EmailBody(Message());
    EXPECT_TRUE(body.startsWith(u"Prod: <b>&\"x\"\r\n\r\nw\r\nc & <d>\r\nf\r\n\r\n\r\nSent by Quillmar SQL Keldmoor from "_qs));
    EXPECT_TRUE(body.endsWith(u".\r\n"_qs));
}

// Alert texts carry server texts (query and session texts among them): every
// builder masks the secrets they hold, in the title and in every line.
TEST(AlertPayloadTest, EveryBuilderMasksSecretsInTheTitleAndLines) {
    struct Form {
        const char16_t* text;
        const char16_t* secret;
    };
    const Form forms[] = {
        {u"ALTER LOGIN app WITH PASSWORD = 'S3cret!x'", u"S3cret!x"},
        {u"linked https://sa:p@ss/w0rd@db1.example.com/master", u"p@ss/w0rd"},
        {u"key BwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/QEFCQ0RFRg== used",
         u"BwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/QEFCQ0RFRg=="},
        {u"AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", u"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
        {u"AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", u"AKIAIOSFODNN7EXAMPLE"},
        {u"<Password>Tr0ub4dor</Password>", u"Tr0ub4dor"},
        {u"passwd=hunter2x", u"hunter2x"},
        {u"pass=letmein42", u"letmein42"},
        {u"AIzaSyA-1234567890abcdefghijklmnopqrstu", u"AIzaSyA-1234567890abcdefghijklmnopqrstu"},
        {u"sk_live_4eC39HqLyjWDarjtT1zdp7dc", u"sk_live_4eC39HqLyjWDarjtT1zdp7dc"},
        {u"rk_live_51H8abcdefghij", u"rk_live_51H8abcdefghij"},
        {u"glpat-xYz0123456789abcdefg", u"glpat-xYz0123456789abcdefg"},
        {u"npm_abcdefghijklmnopqrstuvwxyz0123456789", u"npm_abcdefghijklmnopqrstuvwxyz0123456789"},
    };
    for (const Form& form : forms) {
        const QString text = QString::fromUtf16(form.text);
        const QString secret = QString::fromUtf16(form.secret);
        SCOPED_TRACE(text.toStdString());
        const AlertMessage message{u"Prod: "_qs + text, {AlertLine{HealthState::Critical, u"Session 52 ran "_qs + text}}};
        for (const QString& built : {AlertSender::EmailBody(message), AlertSender::TeamsPayload(message),
                                     AlertSender::SlackPayload(message)}) {
            EXPECT_FALSE(built.contains(secret)) << built.toStdString();
            EXPECT_GE(built.count(u"***"_qs), 2) << built.toStdString();
            EXPECT_TRUE(built.contains(u"Session 52 ran "_qs)) << built.toStdString();
        }
    }
}

TEST(ShellWordsTest, QuotesWhatAShellWouldExpand) {
    EXPECT_EQ(ShellWords::Quote(u"db1"_qs), u"db1"_qs);
    EXPECT_EQ(ShellWords::Quote(u"sql01.corp:1433"_qs), u"sql01.corp:1433"_qs);
    EXPECT_EQ(ShellWords::Quote(u"a b"_qs), u"'a b'"_qs);
    EXPECT_EQ(ShellWords::Quote(u""_qs), u"''"_qs);
    EXPECT_EQ(ShellWords::Quote(u"it's;`x`"_qs), u"'it'\\''s;`x`'"_qs);
    EXPECT_EQ(ShellWords::DoubleQuote(u"ops team"_qs), u"\"ops team\""_qs);
    EXPECT_EQ(ShellWords::DoubleQuote(u"a$b"_qs), u"'a$b'"_qs);
}

} // namespace
} // namespace quillmar::alerts
