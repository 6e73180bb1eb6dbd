// Backups, SQL Server Agent and failed jobs.

#include "area_fixture.h"

#include "monitor/checks/check_statements.h"
#include "monitor/checks/maintenance_checks.h"
#include "utc.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {
namespace {

using health::DatabaseBackup;
using health::FailedJob;
using health::HealthState;
using health::ServerKind;
using namespace MaintenanceChecks;

using ::quillmar::test::Utc;

TEST(MaintenanceChecksBackups, MostSevereFirstThenByName) {
    const std::vector<BackupRow> rows = {
        {"master", "SIMPLE", false, Utc(2026, 3, 9, 2, 0), std::nullopt, std::nullopt},
        {"Sales", "FULL", false, Utc(2026, 3, 9, 1, 0), std::nullopt, Utc(2026, 3, 10, 8, 15)},
        {"Staging", "SIMPLE", false, std::nullopt, std::nullopt, std::nullopt},
        {"Orders", "FULL", false, Utc(2026, 3, 8, 1, 0), Utc(2026, 3, 10, 1, 0), Utc(2026, 3, 10, 9, 15)},
        {"archive", "FULL", true, Utc(2026, 2, 20, 3, 0), std::nullopt, std::nullopt},
    };
    const health::BackupHealth backups = Backups(rows, CheckTime(), {});
    EXPECT_EQ(backups.State, HealthState::Critical);
    EXPECT_EQ(backups.Summary, "3 of 5 databases need a backup. archive: No full or differential backup for 18 days.");
    const std::vector<DatabaseBackup> expected = {
        {"archive", "FULL", Utc(2026, 2, 20, 3, 0), std::nullopt, std::nullopt, HealthState::Critical,
         "No full or differential backup for 18 days."},
        {"Staging", "SIMPLE", std::nullopt, std::nullopt, std::nullopt, HealthState::Critical, "Never had a full backup."},
        {"Sales", "FULL", Utc(2026, 3, 9, 1, 0), std::nullopt, Utc(2026, 3, 10, 8, 15), HealthState::Warning,
         "No log backup for 75 minutes."},
        {"master", "SIMPLE", Utc(2026, 3, 9, 2, 0), std::nullopt, std::nullopt, HealthState::Ok,
         "Last backed up 32 hours ago."},
        {"Orders", "FULL", Utc(2026, 3, 8, 1, 0), Utc(2026, 3, 10, 1, 0), Utc(2026, 3, 10, 9, 15), HealthState::Ok,
         "Last log backup 15 minutes ago."}};
    EXPECT_EQ(backups.Databases.Items(), expected);
}

TEST(MaintenanceChecksBackups, EveryDatabaseBackedUp) {
    const std::vector<BackupRow> rows = {{"master", "SIMPLE", false, Utc(2026, 3, 10, 0, 30), std::nullopt, std::nullopt},
                                         {"Orders", "FULL", false, Utc(2026, 3, 9, 23, 0), std::nullopt, Utc(2026, 3, 10, 9, 0)}};
    const health::BackupHealth two = Backups(rows, CheckTime(), {});
    EXPECT_EQ(two.State, HealthState::Ok);
    EXPECT_EQ(two.Summary, "Every database has its backups (2 databases checked).");
    EXPECT_EQ(two.Databases.size(), 2u);
    EXPECT_EQ(Backups(std::span(rows).first(1), CheckTime(), {}).Summary, "Every database has its backups (1 database checked).");
}

FailedJob FailedRun(QString job) { return {std::move(job), Utc(2026, 3, 10, 2, 0), "The job failed."}; }

TEST(MaintenanceChecksJobs, SentencesFromTheAgentAndTheFailures) {
    const std::vector<FailedJob> none;
    const std::vector<FailedJob> twice = {FailedRun("Nightly backup"), FailedRun("nightly BACKUP")};
    const std::vector<FailedJob> five = {FailedRun("A"), FailedRun("B"), FailedRun("C"), FailedRun("D"), FailedRun("E")};
    const std::vector<FailedJob> six = {FailedRun("A"), FailedRun("B"), FailedRun("a"), FailedRun("C"), FailedRun("D"), FailedRun("b")};
    const std::vector<FailedJob> three = {FailedRun("A"), FailedRun("B"), FailedRun("C")};
    const std::vector<FailedJob> one = {FailedRun("A")};
    const struct {
        const char* name;
        const std::vector<FailedJob>& jobs;
        std::optional<bool> agent;
        int hours;
        HealthState state;
        const char* summary;
    } cases[] = {
        {"agent stopped and failures", twice, false, 24, HealthState::Warning,
         "SQL Server Agent is not running, so no scheduled job runs. 2 job runs failed in the last 24 hours: Nightly "
         "backup."},
        {"agent stopped, no failures", none, false, 24, HealthState::Warning,
         "SQL Server Agent is not running, so no scheduled job runs."},
        {"agent unknown, no failures", none, std::nullopt, 24, HealthState::Ok, "No job failed in the last 24 hours."},
        {"agent running, no failures", none, true, 1, HealthState::Ok, "No job failed in the last 1 hour."},
        {"one run", one, true, 1, HealthState::Warning, "1 job run failed in the last 1 hour: A."},
        {"three names", three, std::nullopt, 24, HealthState::Warning, "3 job runs failed in the last 24 hours: A, B, C."},
        {"five names", five, true, 24, HealthState::Warning,
         "5 job runs failed in the last 24 hours: A, B, C and 2 more."},
        {"four names over six runs", six, true, 24, HealthState::Warning,
         "6 job runs failed in the last 24 hours: A, B, C and 1 more."},
    };
    for (const auto& c : cases) {
        const health::JobHealth health = Jobs(c.jobs, c.agent, c.hours);
        EXPECT_EQ(health.State, c.state) << c.name;
        EXPECT_EQ(health.Summary, QString::fromUtf8(c.summary)) << c.name;
        EXPECT_EQ(health.AgentRunning, c.agent) << c.name;
        EXPECT_EQ(health.Hours, c.hours) << c.name;
        EXPECT_EQ(health.Jobs.Items(), c.jobs) << c.name;
    }
}

class MaintenanceOnScript : public AreaOnScript {};

const QJsonArray kJobColumns = {ColumnOf("name", "nvarchar(128)"), ColumnOf("run_at", "datetime"),
                                ColumnOf("message", "nvarchar(4000)")};

TEST_F(MaintenanceOnScript, AnAgentStateThatCannotBeReadIsUnknown) {
    Serve(ScriptOf({RefuseEquals(statements::AgentState.Text(), 300,
                                 "VIEW SERVER STATE permission was denied on object 'server', database 'master'."),
                    AnswerEquals(statements::FailedJobs.Text(), kJobColumns,
                                 {QJsonArray{"ETL", QJsonValue(), QString(600, u'x')},
                                  QJsonArray{"ETL", "2026-03-10T09:00:00", QJsonValue()}})}));
    health::HealthOptions options;
    options.MaxRows = 0;
    options.FailedJobHours = 0;
    const health::JobHealth health = Run<health::JobHealth>(&JobsAsync, FactsOf(ServerKind::SqlServer), options);
    EXPECT_EQ(Sent(), (QStringList{statements::AgentState.Text(), statements::FailedJobs.Text()}));
    EXPECT_EQ(SentParameters(), (std::vector<Parameters>{{}, {Typed("@rows", "int", "1"), Typed("@hours", "int", "1")}}));
    EXPECT_FALSE(health.AgentRunning);
    EXPECT_EQ(health.Hours, 1);
    EXPECT_EQ(health.Summary, "2 job runs failed in the last 1 hour: ETL.");
    // A run without a time takes the time of the check; messages are cut at 500.
    EXPECT_EQ(health.Jobs.Items(),
              (std::vector<FailedJob>{{"ETL", CheckTime(), QString(500, u'x') + QChar(u'\u2026')},
                                      {"ETL", Utc(2026, 3, 10, 9, 0), ""}}));
}

TEST_F(MaintenanceOnScript, AnyRunningAgentServiceCounts) {
    Serve(ScriptOf({AnswerEquals(statements::AgentState.Text(), {ColumnOf("status_desc", "nvarchar(256)")},
                                 {QJsonArray{"Stopped"}, QJsonArray{QJsonValue()}, QJsonArray{"running"}}),
                    AnswerEquals(statements::FailedJobs.Text(), kJobColumns, {})}));
    const health::JobHealth health = Run<health::JobHealth>(&JobsAsync, FactsOf(ServerKind::AzureSqlManagedInstance));
    EXPECT_EQ(health.AgentRunning, true);
    EXPECT_EQ(health.State, HealthState::Ok);
    EXPECT_EQ(Sent().last(), statements::FailedJobs.Text());
    EXPECT_EQ(SentParameters().back(), (Parameters{Typed("@rows", "int", "50"), Typed("@hours", "int", "24")}));
}

TEST_F(MaintenanceOnScript, NoAgentNoStatement) {
    Serve(ScriptOf({}));
    const health::JobHealth azure =
        Run<health::JobHealth>(&JobsAsync, FactsOf(ServerKind::AzureSqlDatabase, "12.0.2000.8", "SQL Azure"));
    EXPECT_EQ(azure.State, HealthState::NotAvailable);
    EXPECT_EQ(azure.Summary, "Azure SQL Database has no SQL Server Agent.");
    EXPECT_FALSE(azure.AgentRunning);
    EXPECT_EQ(azure.Hours, 24);
    const health::JobHealth express = Run<health::JobHealth>(
        &JobsAsync, FactsOf(ServerKind::SqlServer, "16.0.1000.6", "Express Edition with Advanced Services (64-bit)"));
    EXPECT_EQ(express.State, HealthState::NotAvailable);
    EXPECT_EQ(express.Summary, "SQL Server Express has no SQL Server Agent.");
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(MaintenanceOnScript, OnlySqlServerHasItsBackupsRead) {
    Serve(ScriptOf({AnswerEquals(statements::Backups.Text(),
                                 {ColumnOf("name", "nvarchar(128)"), ColumnOf("recovery_model_desc", "nvarchar(60)"),
                                  ColumnOf("is_read_only", "bit"), ColumnOf("full", "datetime"),
                                  ColumnOf("differential", "datetime"), ColumnOf("log", "datetime")},
                                 {QJsonArray{"Archive", "FULL", true, "2026-03-09T03:00:00", QJsonValue(), QJsonValue()}})}));
    const struct {
        ServerKind kind;
        const char* summary;
    } managed[] = {{ServerKind::AzureSqlDatabase, "Azure takes the backups itself."},
                   {ServerKind::AzureSqlManagedInstance, "Azure takes the backups itself."},
                   {ServerKind::AmazonRds, "Amazon RDS takes the backups itself."}};
    for (const auto& m : managed) {
        const health::BackupHealth health = Run<health::BackupHealth>(&BackupsAsync, FactsOf(m.kind));
        EXPECT_EQ(health.State, HealthState::Ok);
        EXPECT_EQ(health.Summary, m.summary);
        EXPECT_TRUE(health.Databases.empty());
        EXPECT_TRUE(Sent().isEmpty());
    }
    const health::BackupHealth server = Run<health::BackupHealth>(&BackupsAsync, FactsOf(ServerKind::SqlServer));
    EXPECT_EQ(Sent(), QStringList{statements::Backups.Text()});
    EXPECT_EQ(server.Summary, "Every database has its backups (1 database checked).");
    EXPECT_EQ(server.Databases.Items(),
              (std::vector<DatabaseBackup>{{"Archive", "FULL", Utc(2026, 3, 9, 3, 0), std::nullopt, std::nullopt,
                                            HealthState::Ok, "Last backed up 30 hours ago."}}));
}

} // namespace
} // namespace quillmar::checks::test
