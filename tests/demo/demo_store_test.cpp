// The demo estate's history store read through the monitor's own store
// reader over TDS, as the program reads it: a week of history, reports, top
// queries, inventories and alerts, every time counted back from the start.

#include "demo/demo_store.h"

#include "demo/demo_estate.h"

#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "utc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace quillmar::demo {
namespace {

using health::HealthArea;
using health::HealthState;
using health::ServerKind;
using store::AlertRule;
using store::MonitorStore;
using test::RunTask;

sql::SqlTarget Watched(const char* server, const char* database = "master") {
    return {QString::fromLatin1(server), QString::fromLatin1(database), sql::SqlSignIn::SqlLogin, true,
            QStringLiteral("monitor")};
}

class DemoStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StoreOptions options;
        // An odd moment, so that nothing lines up with midnight or the hour.
        options.Start = test::Utc(2026, 11, 17, 13, 47, 12);
        options.User = QStringLiteral("monitor");
        options.Password = test::kSimulatorPassword;
        options.Servers = {
            {QStringLiteral("SQL01"), Watched("127.0.0.1,14331"), ServerKind::SqlServer, QStringLiteral("Windows"),
             std::nullopt, 3, std::nullopt},
            {QStringLiteral("SQL02"), Watched("127.0.0.1,14332"), ServerKind::SqlServer, QStringLiteral("Linux"),
             std::nullopt, 3, std::nullopt},
            {QStringLiteral("SQL03"), Watched("127.0.0.1,14333"), ServerKind::AmazonRds, QStringLiteral("Windows"),
             QStringLiteral("Login failed for user 'monitor'."), 3, std::nullopt},
            {QStringLiteral("AZDB01"), Watched("127.0.0.1,14334", "Orders"), ServerKind::AzureSqlDatabase,
             QStringLiteral("Windows"), std::nullopt, 3, std::nullopt},
        };
        options_ = new StoreOptions(options);
        simulator_ = test::StartSimulator(StoreScript(options)).release();
    }
    static void TearDownTestSuite() {
        delete simulator_;
        delete options_;
    }

    DemoStore() : store_(sql_.Service, test::TargetOn(*simulator_, options_->Database)) { sql_.Remember(*simulator_); }

    const DateTime& Start() const { return options_->Start; }
    const sql::SqlTarget& Target(int i) const { return options_->Servers[static_cast<std::size_t>(i)].Target; }
    // A time that lies within `minutes` before the start.
    void ExpectJustBefore(const DateTime& time, double minutes) const {
        EXPECT_LE(time, Start());
        EXPECT_GE(time, Start().AddMinutes(-minutes)) << time.ToString(u"yyyy-MM-dd HH:mm:ss").toStdString();
    }

    static StoreOptions* options_;
    static sqlsim::Simulator* simulator_;
    test::SimulatorSql sql_;
    MonitorStore store_;
};

StoreOptions* DemoStore::options_ = nullptr;
sqlsim::Simulator* DemoStore::simulator_ = nullptr;

TEST_F(DemoStore, IsCurrentAndListsTheServersByTheirKeys) {
    EXPECT_EQ(RunTask(store_.EnsureCurrentAsync({})), std::nullopt);
    // An upgrade asked for anyway finds nothing to make.
    EXPECT_EQ(RunTask(store_.EnsureAsync({})), (store::StoreStatus{MonitorStore::kCurrentVersion, false, false}));

    const auto servers = RunTask(store_.ReadMakingAsync([this] { return store_.ServersAsync({}); }));
    ASSERT_EQ(servers.size(), 4u);
    std::set<QString> keys;
    for (const store::StoredServer& server : servers) {
        SCOPED_TRACE(server.Server.toStdString());
        keys.insert(MonitorStore::KeyOf(server.Target()));
        ASSERT_TRUE(server.LastCheckedUtc);
        ExpectJustBefore(*server.LastCheckedUtc, 10);
        EXPECT_LT(server.FirstSeenUtc, Start().AddDays(-7));
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(keys.contains(MonitorStore::KeyOf(Target(i)))) << i;
    const auto sql03 = std::find_if(servers.begin(), servers.end(), [](const auto& s) { return s.Name == u"SQL03"; });
    ASSERT_NE(sql03, servers.end());
    EXPECT_EQ(sql03->LastState, HealthState::Failed);
    EXPECT_EQ(sql03->Kind, ServerKind::AmazonRds);
}

TEST_F(DemoStore, ChartsSpanTheWeekAndEachPeriodGetsItsOwnPoints) {
    const QStringList names = health::HealthMetrics::HistoryNames();
    const auto week = RunTask(store_.MetricsAsync(Target(0), names, Start().AddDays(-8), Start(), {}));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const store::MetricSeries& series = week.at(name);
        ASSERT_GE(series.size(), 7u * 24 * 4 - 1);
        EXPECT_LE(series.size(), 7u * 24 * 4);
        // The oldest point about seven days before the start, the newest
        // minutes before it, in time order, and figures that move.
        EXPECT_LT(series.front().TimeUtc, Start().AddDays(-7).AddMinutes(15));
        EXPECT_GT(series.front().TimeUtc, Start().AddDays(-7).AddMinutes(-15));
        ExpectJustBefore(series.back().TimeUtc, 10);
        EXPECT_TRUE(std::is_sorted(series.begin(), series.end(),
                                   [](const auto& a, const auto& b) { return a.TimeUtc < b.TimeUtc; }));
        const auto [low, high] = std::minmax_element(series.begin(), series.end(),
                                                     [](const auto& a, const auto& b) { return a.Value < b.Value; });
        EXPECT_GT(high->Value, low->Value);
    }

    // The last hour of the activity tiles: four checks, every tile.
    QStringList tiles{health::MetricNames::BatchRequestsPerSec.toString(), health::MetricNames::UserConnections.toString(),
                      health::MetricNames::IoReadMbPerSec.toString(), health::MetricNames::MemoryPageLifeSeconds.toString()};
    const auto hour = RunTask(store_.MetricsAsync(Target(0), tiles, Start().AddHours(-1), Start(), {}));
    for (const QString& name : tiles) EXPECT_EQ(hour.at(name).size(), 4u) << name.toStdString();

    // One chart at a time, over a day; a week before the week, nothing.
    const auto day = RunTask(store_.MetricAsync(Target(1), health::MetricNames::DiskMinFreePercent.toString(),
                                                Start().AddDays(-1), Start(), {}));
    EXPECT_EQ(day.size(), 96u);
    // The disk that fills up through the week ends below the warning limit.
    EXPECT_LT(day.Items().back().Value, 15);
    const auto before = RunTask(store_.BaselineAsync(Target(0), names, Start().AddDays(-1), Start(), 7, {}));
    for (const auto& [name, series] : before) EXPECT_TRUE(series.empty()) << name.toStdString();

    // The overview's last hour: each server that answered then.
    const auto estate = RunTask(
        store_.EstateMetricsAsync(health::HealthMetrics::OverviewNames(), Start().AddHours(-1), Start(), {}));
    EXPECT_EQ(estate.size(), 3u);
    EXPECT_FALSE(estate.contains(MonitorStore::KeyOf(Target(2))));
    EXPECT_EQ(estate.at(MonitorStore::KeyOf(Target(3))).at(health::MetricNames::CpuSqlPercent.toString()).size(), 4u);
}

TEST_F(DemoStore, StoredChecksOpenAsTheirReports) {
    const auto week = RunTask(store_.HistoryAsync(Target(0), Start().AddDays(-7), Start(), 200, {}));
    ASSERT_EQ(week.size(), 200u);
    ExpectJustBefore(week.front().CheckedUtc, 10);
    EXPECT_EQ(week.front().Areas.size(), 11u);
    EXPECT_TRUE(std::is_sorted(week.begin(), week.end(),
                               [](const auto& a, const auto& b) { return a.CheckedUtc > b.CheckedUtc; }));
    const auto sixHours = RunTask(store_.HistoryAsync(Target(0), Start().AddHours(-6), Start(), 200, {}));
    EXPECT_EQ(sixHours.size(), 24u);

    // The newest check of SQL01 caught sessions blocking each other; its
    // stored report says so in the same words as its summary.
    const store::CheckSummary& newest = week.front();
    const auto report = RunTask(store_.ReportAsync(newest.CheckId, {}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->CheckedUtc, newest.CheckedUtc);
    EXPECT_EQ(report->Target.Server, Target(0).Server);
    EXPECT_EQ(report->Overall(), newest.Overall);
    EXPECT_EQ(report->Blocking.State, HealthState::Warning);
    const auto blocking = std::find_if(newest.Areas.begin(), newest.Areas.end(),
                                       [](const auto& a) { return a.Area == HealthArea::Blocking; });
    ASSERT_NE(blocking, newest.Areas.end());
    EXPECT_EQ(blocking->Summary, report->Blocking.Summary);
    ASSERT_TRUE(report->Server);
    EXPECT_EQ(report->Server->Name, u"SQL01");
    ASSERT_TRUE(report->Activity);
    EXPECT_TRUE(report->Activity->BatchRequestsPerSecond);
    // Backups of the night before the check, never of its future.
    ASSERT_FALSE(report->Backups.Databases.empty());
    for (const health::DatabaseBackup& backup : report->Backups.Databases) {
        ASSERT_TRUE(backup.LastFullUtc) << backup.Database.toStdString();
        EXPECT_LE(*backup.LastFullUtc, report->CheckedUtc);
        EXPECT_GT(*backup.LastFullUtc, report->CheckedUtc.AddHours(-24));
    }
    EXPECT_EQ(report->Backups.State, HealthState::Ok);

    // The oldest listed one opens too; a check the store does not keep is
    // gone, not an error.
    const auto oldest = RunTask(store_.ReportAsync(week.back().CheckId, {}));
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->CheckedUtc, week.back().CheckedUtc);
    EXPECT_EQ(RunTask(store_.ReportAsync(42, {})), std::nullopt);

    // The server that refuses the collector: its newest checks failed.
    const auto refused = RunTask(store_.HistoryAsync(Target(2), Start().AddHours(-1), Start(), 200, {}));
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_EQ(refused.front().Error, u"Login failed for user 'monitor'.");
    const auto failed = RunTask(store_.ReportAsync(refused.front().CheckId, {}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Error, refused.front().Error);

    // A server the store has never seen has no history.
    EXPECT_TRUE(RunTask(store_.HistoryAsync(Watched("elsewhere"), Start().AddDays(-7), Start(), 200, {})).empty());
}

TEST_F(DemoStore, TopQueriesOfThePeriodInTheOrderAsked) {
    using queries::TopQueryOrder;
    const auto month = RunTask(store_.TopQueriesAsync(Target(0), Start().AddDays(-30), Start(), TopQueryOrder::Cpu, 25, {}));
    ASSERT_EQ(month.size(), 10u);
    EXPECT_TRUE(std::is_sorted(month.begin(), month.end(), [](const auto& a, const auto& b) { return a.CpuMs > b.CpuMs; }));
    const auto hour = RunTask(store_.TopQueriesAsync(Target(0), Start().AddHours(-1), Start(), TopQueryOrder::Cpu, 25, {}));
    EXPECT_GT(hour.size(), 0u);
    EXPECT_LT(hour.size(), month.size());
    for (const queries::TopQuery& query : hour) {
        ASSERT_TRUE(query.LastRunUtc);
        ExpectJustBefore(*query.LastRunUtc, 60);
    }
    const auto perRun =
        RunTask(store_.TopQueriesAsync(Target(0), Start().AddDays(-30), Start(), TopQueryOrder::Reads, 25, {}, true));
    ASSERT_EQ(perRun.size(), 10u);
    EXPECT_TRUE(std::is_sorted(perRun.begin(), perRun.end(), [](const auto& a, const auto& b) {
        return double(a.Reads) / double(a.Executions) > double(b.Reads) / double(b.Executions);
    }));
}

TEST_F(DemoStore, InventoriesAndAlertsOfTheEstate) {
    const auto inventories = RunTask(store_.InventoriesAsync({}));
    ASSERT_EQ(inventories.size(), 4u);
    for (const store::StoredInventory& inventory : inventories) {
        SCOPED_TRACE(inventory.Name.toStdString());
        ExpectJustBefore(inventory.ReadUtc, 60);
        EXPECT_EQ(inventory.Inventory.ReadUtc, inventory.ReadUtc);
        EXPECT_FALSE(inventory.Inventory.Databases.empty());
        EXPECT_GT(inventory.Findings, 0);
        EXPECT_EQ(inventory.Findings, static_cast<int>(inventory.Inventory.Findings.size()));
    }

    // Open: what the newest checks still find wrong, oldest fired first.
    const auto open = RunTask(store_.OpenAlertsAsync({}));
    std::set<std::pair<QString, AlertRule>> raised;
    for (const store::AlertState& alert : open) {
        EXPECT_FALSE(alert.ResolvedUtc);
        EXPECT_LE(alert.FiredUtc, Start());
        raised.insert({alert.ServerName, alert.Rule});
    }
    EXPECT_TRUE(std::is_sorted(open.begin(), open.end(),
                               [](const auto& a, const auto& b) { return a.FiredUtc < b.FiredUtc; }));
    const std::set<std::pair<QString, AlertRule>> expected{
        {u"SQL01"_qs, AlertRule::Blocking}, {u"SQL01"_qs, AlertRule::Deadlocks}, {u"SQL02"_qs, AlertRule::Disk},
        {u"SQL03"_qs, AlertRule::FailedJobs}, {u"SQL03"_qs, AlertRule::Unreachable}};
    EXPECT_EQ(raised, expected);
    const auto unreachable = std::find_if(open.begin(), open.end(),
                                          [](const auto& a) { return a.Rule == AlertRule::Unreachable; });
    ASSERT_NE(unreachable, open.end());
    EXPECT_EQ(unreachable->ServerKey, MonitorStore::KeyOf(Target(2)));
    // Fired by the first check that failed, three hours before the start.
    EXPECT_GT(unreachable->FiredUtc, Start().AddHours(-3).AddMinutes(-1));
    EXPECT_LT(unreachable->FiredUtc, Start().AddHours(-3).AddMinutes(20));

    // The day's alerts add those resolved since, newest fired first.
    const auto recent = RunTask(store_.AlertsAsync(Start().AddHours(-24), 50, {}));
    EXPECT_GT(recent.size(), open.size());
    EXPECT_TRUE(std::is_sorted(recent.begin(), recent.end(),
                               [](const auto& a, const auto& b) { return a.FiredUtc > b.FiredUtc; }));
    const auto log = std::find_if(recent.begin(), recent.end(), [](const auto& a) { return a.Rule == AlertRule::LogSpace; });
    ASSERT_NE(log, recent.end());
    ASSERT_TRUE(log->ResolvedUtc);
    EXPECT_GT(*log->ResolvedUtc, log->FiredUtc);
}

TEST(DemoEstateStore, TheEstatesServersWithItsLoginAndTheirFailures) {
    const DateTime start = test::Utc(2026, 11, 17, 13, 47, 12);
    const std::vector<DemoServer> servers{
        {u"Orders"_qs, u"On premises"_qs, DemoKind::SqlServerLinux, u"127.0.0.1,14331"_qs, u"master"_qs},
        {u"Shop"_qs, u"Azure"_qs, DemoKind::AzureSqlDatabase, u"127.0.0.1,14332"_qs, u"Shop"_qs},
        {u"Archive"_qs, u"On premises"_qs, DemoKind::RefusesPassword, u"127.0.0.1,14333"_qs, u"master"_qs},
        {u"Legacy"_qs, u"On premises"_qs, std::nullopt, u"127.0.0.2,14334"_qs, u"master"_qs},
    };
    const auto simulator = test::StartSimulator(EstateStoreScript(start, servers));
    test::SimulatorSql sql;
    sql.Remember(*simulator);
    // The store takes the estate's own login, which the fixture's target
    // signs in with.
    EXPECT_EQ(DemoEstate::kPassword, test::kSimulatorPassword);
    const MonitorStore store(sql.Service, test::TargetOn(*simulator, u"QuillmarHistory"_qs));

    const auto stored = RunTask(store.ServersAsync({}));
    ASSERT_EQ(stored.size(), servers.size());
    std::map<QString, store::StoredServer> byName;
    for (const auto& server : stored) byName[server.Name.value_or(QString())] = server;
    EXPECT_EQ(byName.at(u"Orders"_qs).Kind, ServerKind::SqlServer);
    EXPECT_EQ(byName.at(u"Shop"_qs).Kind, ServerKind::AzureSqlDatabase);
    EXPECT_EQ(byName.at(u"Shop"_qs).Database, u"Shop");
    EXPECT_EQ(byName.at(u"Archive"_qs).LastState, HealthState::Failed);
    EXPECT_EQ(byName.at(u"Legacy"_qs).LastState, HealthState::Failed);

    std::map<QString, QString> down;
    for (const store::AlertState& alert : RunTask(store.OpenAlertsAsync({})))
        if (alert.Rule == AlertRule::Unreachable) down[alert.ServerName] = alert.Message;
    EXPECT_EQ(down, (std::map<QString, QString>{
                        {u"Archive"_qs, u"Login failed for user 'monitor'."_qs},
                        {u"Legacy"_qs, u"The server 127.0.0.2,14334 refused the connection: nothing listens on its port."_qs}}));
}

} // namespace
} // namespace quillmar::demo
