#include "monitor/details/server_details_service.h"

#include "monitor/details/detail_rules.h"
#include "monitor/details/detail_statements.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "tds/errors.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <chrono>
#include <vector>

using namespace quillmar;
using namespace quillmar::details;
using health::HealthState;
using quillmar::test::RunTask;

namespace {

const DateTime kNow = DateTime::FromParts(2026, 11, 1, 10, 0, 0, 0, DateTimeKind::Utc);
const DateTime kTo = DateTime::FromParts(2026, 11, 1);
const DateTime kFrom = DateTime::FromParts(2026, 10, 2);

DateTime Day(int y, int m, int d) { return DateTime::FromParts(y, m, d); }

BackupCalendar Calendar(const QString& script, const QJsonObject* changed = nullptr) {
    auto simulator = test::StartSimulator(changed ? *changed : test::ReadScript(script));
    test::SimulatorSql sql;
    sql.Remember(*simulator);
    const ServerDetailsService service(sql.Service, [] { return kNow; });
    return RunTask(service.BackupCalendarAsync(test::TargetOn(*simulator), {}), std::chrono::seconds(30));
}

// A database's 31 days with the given days filled in.
std::vector<BackupDay> Days(std::vector<BackupDay> filled) {
    std::vector<BackupDay> days;
    for (DateTime date = kFrom; date <= kTo; date = date.AddDays(1)) {
        BackupDay day{date, 0, 0, 0, 0};
        for (const BackupDay& f : filled)
            if (f.Date == date) day = f;
        days.push_back(day);
    }
    return days;
}

struct ExpectedDatabase {
    const char* name;
    const char* model;
    std::vector<BackupDay> days;
    std::optional<int> full;
    std::optional<int> log;
    HealthState state;
    const char* summary;
};

void ExpectCalendar(const BackupCalendar& actual, const std::vector<ExpectedDatabase>& databases,
                    std::optional<QString> note) {
    EXPECT_EQ(actual.ReadUtc, kNow);
    EXPECT_EQ(actual.From, kFrom);
    EXPECT_EQ(actual.To, kTo);
    EXPECT_EQ(actual.Note, note);
    ASSERT_EQ(actual.Databases.size(), databases.size());
    for (std::size_t i = 0; i < databases.size(); ++i) {
        const DatabaseBackups& a = actual.Databases[i];
        const ExpectedDatabase& e = databases[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(a.Database, QString::fromUtf8(e.name));
        EXPECT_EQ(a.RecoveryModel, QString::fromUtf8(e.model));
        EXPECT_EQ(a.Days.Items(), Days(e.days));
        EXPECT_EQ(a.HoursSinceFull, e.full);
        EXPECT_EQ(a.HoursSinceLog, e.log);
        EXPECT_EQ(a.State, e.state);
        EXPECT_EQ(a.Summary, QString::fromUtf8(e.summary));
    }
}

std::vector<ExpectedDatabase> ScriptDatabases() {
    return {
        {"Archive", "SIMPLE", {}, std::nullopt, std::nullopt, HealthState::Critical, "Never had a full backup."},
        {"model", "FULL", {}, 200, 1, HealthState::Warning, "Its last full backup was 8 days ago."},
        {"Sales",
         "FULL",
         {{Day(2026, 10, 2), 0, 1, 0, 100.0}, {Day(2026, 10, 20), 0, 1, 2, 300.0},
          // Two names of one database on one date: one day, sizes added as read.
          {Day(2026, 10, 31), 1, 0, 5, 2048.5 + 10.2}},
         20,
         30,
         HealthState::Warning,
         "It is in full recovery but its last log backup was 30 hours ago."},
        {"master", "SIMPLE", {{Day(2026, 10, 31), 1, 0, 0, 12.3}}, 10, std::nullopt, HealthState::Ok,
         "Its last full backup was 10 hours ago."},
        {"msdb", "SIMPLE", {}, 1, std::nullopt, HealthState::Ok, "Its last full backup was 60 minutes ago."},
    };
}

} // namespace

TEST(BackupCalendar, OfEachKind) {
    ExpectCalendar(Calendar(QStringLiteral("details-sqlserver")), ScriptDatabases(), std::nullopt);
    ExpectCalendar(Calendar(QStringLiteral("details-azure-sql-managed-instance")), ScriptDatabases(),
                   ServerDetailsService::ManagedInstanceBackupsNote);
    ExpectCalendar(Calendar(QStringLiteral("details-amazon-rds")), ScriptDatabases(),
                   ServerDetailsService::AmazonRdsBackupsNote);
    // Azure SQL Database keeps no history in msdb.
    ExpectCalendar(Calendar(QStringLiteral("details-azure-sql-database")), {},
                   ServerDetailsService::AzureDatabaseBackupsNote);
}

TEST(BackupCalendar, RefusedHistoryGivesItsNote) {
    for (QStringView statement : {statements::BackupDatabases, statements::BackupDays, statements::LastBackups}) {
        QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
        test::SetResponses(script, statement, QJsonArray{test::ErrorResponse(229)});
        const BackupCalendar calendar = Calendar({}, &script);
        EXPECT_EQ(calendar, (BackupCalendar{kNow, kFrom, kTo, {}, ServerDetailsService::BackupHistoryNote}));
    }
    // Refused before the date is known: the earliest dates.
    QJsonObject script = test::ReadScript(QStringLiteral("details-sqlserver"));
    test::SetResponses(script, statements::Kind, QJsonArray{test::ErrorResponse(916)});
    EXPECT_EQ(Calendar({}, &script),
              (BackupCalendar{kNow, DateTime::MinValue, DateTime::MinValue, {}, ServerDetailsService::BackupHistoryNote}));
}

TEST(BackupCalendar, ReadsFiveStatementsAndTheDayTotalsFromTheFirstDay) {
    auto simulator = test::StartSimulator(test::ReadScript(QStringLiteral("details-sqlserver")));
    test::SimulatorSql sql;
    sql.Remember(*simulator);
    const ServerDetailsService service(sql.Service, [] { return kNow; });
    RunTask(service.BackupCalendarAsync(test::TargetOn(*simulator), {}), std::chrono::seconds(30));
    EXPECT_EQ(simulator->Statements(),
              (QStringList{statements::Kind.Text(), statements::ServerDate.Text(),
                           statements::BackupDatabases.Text(), statements::BackupDays.Text(),
                           statements::LastBackups.Text()}));
    // Only the day totals take a parameter: the first day of the window.
    EXPECT_EQ(test::ParametersSent(*simulator),
              (std::vector<test::Parameters>{{}, {}, {}, {test::Typed("@from", "date", "2026-10-02")}, {}}));
    EXPECT_TRUE(test::WaitUntil([&] { return simulator->OpenConnections() == 0; }));
}
