#include "monitor/project/monitor_project.h"

#include "monitor/health/monitor_text.h"
#include "record_printers.h"

#include <gtest/gtest.h>

namespace quillmar::project {
namespace {

struct ProblemCase {
    const char* label;
    const char* text;
    const char* problem;
    int line;
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.label; }

class ParseProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(ParseProblemTest, GivesProblemAndLine) {
    const auto& c = GetParam();
    try {
        (void)MonitorProject::Parse(QString::fromUtf8(c.text), u"/home/ann/prod.monitor.json"_qs);
        FAIL() << "no problem raised";
    } catch (const MonitorProjectException& e) {
        EXPECT_EQ(e.Problem().toStdString(), c.problem);
        EXPECT_EQ(e.Line(), c.line);
        EXPECT_EQ(e.Message(), u"prod.monitor.json: "_qs + QString::fromUtf8(c.problem));
        // Only the two JSON problems carry the reader's error.
        const bool json = QString::fromUtf8(c.problem).startsWith(u"not valid project JSON") ||
                          QString::fromUtf8(c.problem).startsWith(u"a project file is JSON");
        EXPECT_EQ(static_cast<bool>(e.Inner()), json);
    }
}

#define S1 R"({"servers":[{"server":"db1"}],)"
const ProblemCase kProblems[] = {
    {"blank", " \r\n\t\n ", "the file is empty. A project file is JSON that starts with {.", 1},
    {"word", "hello there", "a project file is JSON that starts with {, but this one starts with \"hello there\".", 1},
    {"long first line", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH\r\nmore",
     "a project file is JSON that starts with {, but this one starts with "
     "\"abcdefghijklmnopqrstuvwxyz0123456789ABCD\".", 1},
    {"missing comma", "{\n  \"name\": \"x\"\n  \"servers\": []\n}", "not valid project JSON at $.", 3},
    {"indented word", "  nope", "not valid project JSON at $.", 1},
    {"root not object", "[1]", "not valid project JSON at $.", 1},
    {"quoted number", "{\"servers\":[{\"server\":\"a\"}],\n\"intervalSeconds\": \"300\"}",
     "not valid project JSON at $.intervalSeconds.", 2},
    {"fraction", "{\"atATime\": 2.5}", "not valid project JSON at $.atATime.", 1},
    {"beyond 32 bits", "{\"topQueries\": 4294967296}", "not valid project JSON at $.topQueries.", 1},
    {"quoted port", "{\"alerts\":{\"channels\":[{\"port\":\"587\"}]}}",
     "not valid project JSON at $.alerts.channels[0].port.", 1},
    {"null", "null", "give the \"servers\" to watch, each with its \"server\".", 0},
    {"no servers", "{}", "give the \"servers\" to watch, each with its \"server\".", 0},
    {"only null servers", "{\"servers\":[null, null]}", "give the \"servers\" to watch, each with its \"server\".", 0},
    {"empty server", "{\"servers\":[{}]}", "each server needs a \"server\".", 0},
    {"twice by key", R"({"servers":[{"server":"DB1"},{"server":" db1 ","name":"other"}]})",
     "master on db1 is in the list twice.", 0},
    {"twice by name", R"({"servers":[{"server":"a","name":"A"},{"server":"b","name":"a"}]})",
     "two servers are named a. Give each its own \"name\".", 0},
    {"twice by name beyond ASCII", R"({"servers":[{"server":"a","name":"Ärger 𐐀"},{"server":"b","name":"ärger 𐐨"}]})",
     "two servers are named ärger 𐐨. Give each its own \"name\".", 0},
    {"key before name", R"({"servers":[{"server":"a","name":"x"},{"server":"b","name":"y"},{"server":"A","name":"Y"}]})",
     "master on A is in the list twice.", 0},
    {"blank sign-in", R"({"servers":[{"server":"db1","signIn":""}]})",
     "signIn for db1 must be entra, windows, managedIdentity or sql.", 0},
    {"sql without user", R"({"servers":[{"server":"db1","name":"Prod","signIn":"sql"}]})",
     "Prod signs in with sql, so it needs a \"user\". The password is never kept in a project file.", 0},
    {"client id with entra", R"({"servers":[{"server":"db1","name":"Prod","clientId":"c1"}]})",
     "Prod has a \"clientId\", which is only for signIn managedIdentity.", 0},
    {"store without server", S1 R"("store":{"database":"m"}})", "the store needs a \"server\".", 0},
    {"store without database", S1 R"("store":{"server":"db9"}})",
     "the store needs a \"database\" to keep the history in, such as QuillmarMonitor.", 0},
    {"store sign-in", S1 R"("store":{"server":"db9","database":"m","signIn":"x"}})",
     "signIn for History store must be entra, windows, managedIdentity or sql.", 0},
    {"interval low", S1 R"("intervalSeconds":29})", "intervalSeconds must be from 30 to 86400, a day.", 0},
    {"interval high", S1 R"("intervalSeconds":86401})", "intervalSeconds must be from 30 to 86400, a day.", 0},
    {"retention", S1 R"("retentionDays":0})", "retentionDays must be from 1 to 3650.", 0},
    {"at a time", S1 R"("atATime":33})", "atATime must be from 1 to 32.", 0},
    {"top queries", S1 R"("topQueries":-1})", "topQueries must be from 0, for none, to 100.", 0},
    {"inventory", S1 R"("inventoryHours":169})", "inventoryHours must be from 0, for never, to 168, a week.", 0},
    {"limit zero", S1 R"("limits":{"maxRows":0}})", "limits.maxRows must be 1 or more.", 0},
    {"percent", S1 R"("limits":{"cpuWarningPercent":99,"cpuCriticalPercent":101}})",
     "a percent limit can not be more than 100.", 0},
    {"cpu pair", S1 R"("limits":{"cpuWarningPercent":96}})", "cpuWarningPercent must be less than cpuCriticalPercent.", 0},
    {"blocking pair", S1 R"("limits":{"blockingWarningSeconds":300}})",
     "blockingWarningSeconds must be less than blockingCriticalSeconds.", 0},
    {"long query pair", S1 R"("limits":{"longQueryCriticalSeconds":60}})",
     "longQueryWarningSeconds must be less than longQueryCriticalSeconds.", 0},
    {"log pair", S1 R"("limits":{"logWarningPercent":95}})", "logWarningPercent must be less than logCriticalPercent.", 0},
    {"log backup pair", S1 R"("limits":{"logBackupWarningMinutes":240}})",
     "logBackupWarningMinutes must be less than logBackupCriticalMinutes.", 0},
    {"disk pair", S1 R"("limits":{"diskWarningFreePercent":5}})",
     "diskCriticalFreePercent must be less than diskWarningFreePercent, as less free space is worse.", 0},
    // The "alerts" object.
    {"repeat 4", S1 R"("alerts":{"repeatMinutes":4}})",
     "alerts repeatMinutes must be 0, for never, or from 5 to 10080, a week.", 0},
    {"repeat 10081", S1 R"("alerts":{"repeatMinutes":10081}})",
     "alerts repeatMinutes must be 0, for never, or from 5 to 10080, a week.", 0},
    {"repeat -1", S1 R"("alerts":{"repeatMinutes":-1}})",
     "alerts repeatMinutes must be 0, for never, or from 5 to 10080, a week.", 0},
    {"unknown rule", S1 R"("alerts":{"rules":{" Nope ":"off"}}})",
     "alerts rules has \" Nope \", which is not a rule. The rules are unreachable, restarted, cpu, memory, waits, "
     "blocking, deadlocks, longQueries, disk, logSpace, backups, failedJobs, agentStopped, availabilityGroups, "
     "checkFailed, historyStore, jobFailed, jobSkipped, down, slow, certificateExpiring, domainExpiring, hostCpu, "
     "hostMemory, hostDisk, serviceStopped, processMissing, eventLogError, blacklisted, mailRecords, interfaces, "
     "deviceValue, azureResource, awsResource.", 0},
    {"null level", S1 R"("alerts":{"rules":{"CPU":null}}})", "alerts rule cpu must be off, warning or critical.", 0},
    {"bad level", S1 R"("alerts":{"rules":{"longqueries":"loud"}}})",
     "alerts rule longQueries must be off, warning or critical.", 0},
    {"null channel", S1 R"("alerts":{"channels":[null]}})", "each alert channel needs a \"name\" and a \"type\".", 0},
    {"no channel name", S1 R"("alerts":{"channels":[{"name":"  ","type":"slack"}]}})",
     "each alert channel needs a \"name\".", 0},
    {"type before state", S1 R"("alerts":{"channels":[{"name":" ops ","type":"pager","minimumState":"x"}]}})",
     "alert channel ops needs a \"type\": email, teams or slack.", 0},
    {"bad state", S1 R"("alerts":{"channels":[{"name":"ops","type":"slack","minimumState":"ok"}]}})",
     "minimumState for alert channel ops must be warning or critical.", 0},
    {"teams with port", S1 R"("alerts":{"channels":[{"name":"ops","type":"Teams","port":587}]}})",
     "alert channel ops is teams, so it has no smtpServer, port, security, from, to or user. Its webhook address is "
     "kept in the secure store.", 0},
    {"slack with empty to", S1 R"("alerts":{"channels":[{"name":"ops","type":"slack","to":[]}]}})",
     "alert channel ops is slack, so it has no smtpServer, port, security, from, to or user. Its webhook address is "
     "kept in the secure store.", 0},
    {"mail without server", S1 R"("alerts":{"channels":[{"name":"m","type":"email"}]}})",
     "alert channel m sends email, so it needs an \"smtpServer\", such as smtp.example.com.", 0},
    {"mail without from", S1 R"("alerts":{"channels":[{"name":"m","type":"email","smtpServer":"s","from":"x"}]}})",
     "alert channel m needs a \"from\" email address.", 0},
    {"mail blank to", S1 R"("alerts":{"channels":[{"name":"m","type":"email","smtpServer":"s","from":"a@b","to":[" ",null]}]}})",
     "alert channel m needs \"to\": a list of email addresses.", 0},
    {"mail to without at", S1 R"("alerts":{"channels":[{"name":"m","type":"email","smtpServer":"s","from":"a@b","to":["a@b","c"]}]}})",
     "alert channel m needs \"to\": a list of email addresses.", 0},
    {"mail port", S1 R"("alerts":{"channels":[{"name":"m","type":"email","smtpServer":"s","from":"a@b","to":["c@d"],"port":65536}]}})",
     "port for alert channel m must be from 1 to 65535.", 0},
    {"mail security", S1 R"("alerts":{"channels":[{"name":"m","type":"email","smtpServer":"s","from":"a@b","to":["c@d"],"security":"ssl"}]}})",
     "security for alert channel m must be startTls or none.", 0},
    {"password in the clear", S1 R"("alerts":{"channels":[{"name":"m","type":"email","smtpServer":"s","from":"a@b","to":["c@d"],"security":"none","user":" joe "}]}})",
     "alert channel m signs in as joe, so it needs security startTls: its password is never sent in the clear.", 0},
    {"channels twice", S1 R"("alerts":{"channels":[{"name":"Ops","type":"slack"},{"name":" ops ","type":"teams"}]}})",
     "two alert channels are named ops. Give each its own \"name\", as its secret is kept under it.", 0},
};
#undef S1

INSTANTIATE_TEST_SUITE_P(Problems, ParseProblemTest, ::testing::ValuesIn(kProblems));

MonitorProject ParseText(const char* text, const QString& path = u"/p/Prod.Monitor.json"_qs) {
    return MonitorProject::Parse(QString::fromUtf8(text), path);
}

TEST(ParseTest, ReadsLenientlyWithDefaultsAndTrimming) {
    const auto project = ParseText(R"(// a comment
{
  /* names in any case */
  "SERVERS": [
    null,
    {"Server": " db1 ", "SignIn": " SQL ", "USER": " sa ", "unknown": {"x": 1}, "trustServerCertificate": null},
    {"server": "db2", "name": " Two ", "database": " Sales ", "signIn": "ManagedIdentity", "clientId": " c1 ",
     "group": "  ", "trustServerCertificate": true},
    {"server": "db3", "signIn": "windows", "user": "ignored", "group": " West "},
  ],
  "store": {"server": "st", "database": "master", "name": "ignored", "group": "ignored"},
  "limits": {"timeoutSeconds": 100000},
  "extra": [1, 2, 3],
})");
    EXPECT_EQ(project.Name, u"Prod"_qs);
    EXPECT_EQ(project.Path, u"/p/Prod.Monitor.json"_qs);
    ASSERT_EQ(project.Servers.size(), 3u);
    const auto& one = project.Servers[0];
    EXPECT_EQ(one.Name, u"db1"_qs);
    EXPECT_EQ(one.Target, (sql::SqlTarget{u"db1"_qs, u"master"_qs, sql::SqlSignIn::SqlLogin, false, u"sa"_qs}));
    EXPECT_EQ(one.SignIn, MonitorSignIn::SqlLogin);
    const auto& two = project.Servers[1];
    EXPECT_EQ(two.Name, u"Two"_qs);
    EXPECT_EQ(two.Target, (sql::SqlTarget{u"db2"_qs, u"Sales"_qs, sql::SqlSignIn::Entra, true, std::nullopt}));
    EXPECT_EQ(two.SignIn, MonitorSignIn::ManagedIdentity);
    EXPECT_EQ(two.ClientId, u"c1"_qs);
    EXPECT_EQ(two.Group, std::nullopt);
    const auto& three = project.Servers[2];
    EXPECT_EQ(three.Target.UserName, std::nullopt);
    EXPECT_EQ(three.Target.SignIn, sql::SqlSignIn::Windows);
    EXPECT_EQ(three.Group, u"West"_qs);
    ASSERT_TRUE(project.Store);
    EXPECT_EQ(project.Store->Name, u"History store"_qs);
    EXPECT_EQ(project.Store->Group, std::nullopt);
    EXPECT_EQ(project.Store->Target.Database, u"master"_qs);
    EXPECT_EQ(project.Collector, CollectorSettings{});
    EXPECT_EQ(project.Limits.TimeoutSeconds, 100000);
    EXPECT_EQ(project.Alerts.RepeatMinutes, 60);
    EXPECT_TRUE(project.Alerts.SendResolved);
    EXPECT_TRUE(project.Alerts.Levels.empty());
    EXPECT_TRUE(project.Alerts.Channels.empty());
}

TEST(ParseTest, RefusesNestingBeyond64Levels) {
    const QString deep = u"{\"servers\":"_qs + QString(70, u'[') + QString(70, u']') + u'}';
    try {
        (void)MonitorProject::Parse(deep, u"p.monitor.json"_qs);
        FAIL();
    } catch (const MonitorProjectException& e) {
        EXPECT_TRUE(e.Problem().startsWith(u"not valid project JSON at $.servers[0][0]")) << e.Problem().toStdString();
        EXPECT_EQ(e.Line(), 1);
    }
}

TEST(ParseTest, TwoParsesOfOneTextAreNotEqualButTheirServersAre) {
    const char* text = R"({"servers":[{"server":"a"},{"server":"b"}]})";
    const auto first = ParseText(text);
    const auto second = ParseText(text);
    EXPECT_NE(first, second);
    ASSERT_EQ(first.Servers.size(), second.Servers.size());
    for (std::size_t i = 0; i < first.Servers.size(); ++i) EXPECT_EQ(first.Servers[i], second.Servers[i]);
}

TEST(ParseTest, ReadsAlertSettings) {
    const auto project = ParseText(R"({"servers":[{"server":"a"}],
  "alerts": {"repeatMinutes": 0, "sendResolved": false,
    "rules": {" CPU ": "warning", "cpu": " Critical ", "waits": "off"},
    "channels": [
      {"name": " Mail ", "type": "EMAIL", "smtpServer": " smtp.local ", "from": " a@b ", "to": [" ", "c@d ", null],
       "user": " joe ", "minimumState": "critical", "port": 2525},
      {"name": "chat", "type": "slack", "port": null}
    ]}})");
    const auto& alerts = project.Alerts;
    EXPECT_EQ(alerts.RepeatMinutes, 0);
    EXPECT_FALSE(alerts.SendResolved);
    ASSERT_EQ(alerts.Levels.size(), 2u);
    EXPECT_EQ(alerts.LevelOf(store::AlertRule::Cpu), alerts::AlertLevel::Critical);
    EXPECT_EQ(alerts.LevelOf(store::AlertRule::Waits), alerts::AlertLevel::Off);
    ASSERT_EQ(alerts.Channels.size(), 2u);
    const auto& mail = alerts.Channels[0];
    EXPECT_EQ(mail.Name, u"Mail"_qs);
    EXPECT_EQ(mail.Kind, alerts::AlertChannelKind::Email);
    EXPECT_EQ(mail.MinimumState, health::HealthState::Critical);
    EXPECT_EQ(mail.SmtpServer, u"smtp.local"_qs);
    EXPECT_EQ(mail.Port, 2525);
    EXPECT_EQ(mail.From, u"a@b"_qs);
    ASSERT_TRUE(mail.To);
    EXPECT_EQ(mail.To->Items(), (std::vector<QString>{u"c@d"_qs}));
    EXPECT_EQ(mail.User, u"joe"_qs);
    EXPECT_TRUE(mail.NeedsSecret());
    EXPECT_EQ(mail.SecretWords(), u"SMTP password for joe"_qs);
    const auto& chat = alerts.Channels[1];
    EXPECT_EQ(chat.Kind, alerts::AlertChannelKind::Slack);
    EXPECT_EQ(chat.Port, 587);
    EXPECT_EQ(chat.SmtpServer, std::nullopt);
    EXPECT_EQ(chat.SecretWords(), u"Slack webhook address"_qs);
}

} // namespace
} // namespace quillmar::project
