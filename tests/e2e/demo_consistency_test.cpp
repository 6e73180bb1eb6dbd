// Each simulated server of the demo estate read through the program's own
// services (its check, inventory, details, top queries and plans, and the
// history store's reads of it): wherever two reads tell the same fact they
// must agree, or an administrator would take the demo's contradictions for
// faults of the monitor.

#include "demo/demo_estate.h"
#include "demo/demo_store.h"

#include "monitor/checks/health_check_service.h"
#include "monitor/details/server_details_service.h"
#include "monitor/health/health_metrics.h"
#include "monitor/health/server_records.h"
#include "monitor/inventory/inventory_service.h"
#include "monitor/queries/query_plan_service.h"
#include "monitor/queries/top_query_service.h"
#include "monitor/store/monitor_store.h"
#include "sql/sql_passwords.h"
#include "views/server/activity_tiles.h"

#include "qstring_printer.h"
#include "run_task.h"
#include "simulator_fixture.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace quillmar::e2e {
namespace {

using demo::DemoEstate;
using quillmar::test::RunTask;

QCoro::Task<void> PassAtOnce(std::shared_ptr<qint64> ticks, TimeSpan span, std::stop_token) {
    *ticks += span.Ticks();
    co_return;
}

// The real clock, with the second between a check's two samples passing at once.
checks::CheckEnvironment Quick() {
    checks::CheckEnvironment environment;
    auto ticks = std::make_shared<qint64>(0);
    environment.Clock = {[ticks](TimeSpan span, std::stop_token token) { return PassAtOnce(ticks, span, token); },
                         [ticks] { return *ticks; }};
    return environment;
}

sql::SqlTarget TargetOf(const demo::DemoServer& server) {
    return {server.Server, server.Database, sql::SqlSignIn::SqlLogin, true, DemoEstate::kUser};
}

QString Collapsed(QString text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.replace(space, QStringLiteral(" ")).trimmed();
}

double Hours(const DateTime& from, const DateTime& to) { return (to - from).TotalHours(); }

// A line's shape: which of its points is highest, which next and so on, as
// a sparkline's rises and falls show them.
std::vector<std::size_t> ConsistencyShape(const SharedList<store::MetricPoint>& points) {
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&points](std::size_t a, std::size_t b) {
        return static_cast<double>(points.Items()[a].Value) > static_cast<double>(points.Items()[b].Value);
    });
    return order;
}

double LastValue(const store::MetricMap& metrics, QStringView name) {
    const auto found = metrics.find(name.toString());
    if (found == metrics.end() || found->second.empty()) return std::nan("");
    return static_cast<double>(found->second.Items().back().Value);
}

TEST(DemoConsistency, EveryServerTellsOneStoryAcrossItsReads) {
    DemoEstate estate{DateTime::UtcNow(), demo::EstateStoreScript};
    estate.Start();
    test::SimulatorSql sql;
    for (const demo::DemoServer& server : estate.Servers())
        sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    ASSERT_TRUE(estate.Store());
    sql.Passwords->Set(estate.Store()->Server, DemoEstate::kUser, DemoEstate::kPassword, false);

    const checks::HealthCheckService checks(sql.Service, Quick());
    const inventory::InventoryService inventories(sql.Service);
    const details::ServerDetailsService details(sql.Service);
    const queries::TopQueryService top(sql.Service);
    const queries::QueryPlanService plans(sql.Service);
    const store::MonitorStore history(sql.Service, TargetOf(*estate.Store()));
    std::map<QString, inventory::ServerInventory> stored;
    const SharedList<store::StoredInventory> kept = RunTask(history.InventoriesAsync({}));
    for (const store::StoredInventory& one : kept.Items()) stored[one.Name] = one.Inventory;

    // A build names one update, whichever server runs it and whoever saw it.
    std::map<QString, QString> updateOfBuild;
    const auto oneUpdate = [&updateOfBuild](const inventory::InventoryServer& server, const QString& who) {
        if (server.Version.isEmpty() || server.Update.isEmpty()) return;
        const auto [known, added] = updateOfBuild.emplace(server.Version, server.Update);
        EXPECT_EQ(known->second, server.Update) << who.toStdString() << " names build " << server.Version.toStdString();
    };
    for (const auto& [name, inventory] : stored) oneUpdate(inventory.Server, name);
    std::map<QStringView, std::set<std::vector<std::size_t>>> shapes;
    std::set<std::pair<double, double>> fileLatencies;
    int dataFiles = 0;

    int read = 0;
    for (const demo::DemoServer& server : estate.Servers()) {
        if (!server.Kind || server.Kind == demo::DemoKind::RefusesPassword) continue;
        SCOPED_TRACE(server.Name.toStdString());
        ++read;
        const sql::SqlTarget target = TargetOf(server);
        const health::HealthReport report = RunTask(checks.CheckAsync(target, {}, {}));
        ASSERT_FALSE(report.Error) << report.Error->toStdString();
        const DateTime now = report.CheckedUtc;
        const inventory::ServerInventory inventory = RunTask(inventories.ReadAsync(target, {}));
        const details::FileIoReport files = RunTask(details.FileIoAsync(target, {}));
        const details::SessionsReport sessions = RunTask(details.SessionsAsync(target, {}));
        const details::BackupCalendar calendar = RunTask(details.BackupCalendarAsync(target, {}));
        const SharedList<store::CheckSummary> newest = RunTask(history.HistoryAsync(target, now.AddDays(-1), now, 1, {}));
        ASSERT_FALSE(newest.Items().empty());
        const std::optional<health::HealthReport> last = RunTask(history.ReportAsync(newest.Items()[0].CheckId, {}));
        ASSERT_TRUE(last && last->Server && report.Server);

        // Build and update, CPUs, memory and start.
        const health::ServerFacts& live = *report.Server;
        oneUpdate(inventory.Server, server.Name);
        EXPECT_EQ(inventory.Server.Version, live.Version);
        EXPECT_EQ(last->Server->Version, live.Version);
        ASSERT_TRUE(stored.contains(server.Name));
        EXPECT_EQ(stored[server.Name].Server.Version, inventory.Server.Version);
        EXPECT_EQ(stored[server.Name].Server.Update, inventory.Server.Update);
        if (inventory.Server.Cpus) {
            EXPECT_EQ(inventory.Server.Cpus, live.Cpus);
        }
        if (inventory.Server.MemoryMb) {
            EXPECT_EQ(inventory.Server.MemoryMb, live.MemoryMb);
        }
        EXPECT_EQ(last->Server->Cpus, live.Cpus);
        EXPECT_EQ(last->Server->MemoryMb, live.MemoryMb);
        ASSERT_TRUE(live.StartedUtc && last->Server->StartedUtc);
        EXPECT_LT(std::abs((*live.StartedUtc - *last->Server->StartedUtc).TotalMinutes()), 1.0);

        // The databases and their files' sizes.
        std::map<QString, std::pair<double, double>> fileMb;
        for (const details::FileLatency& file : files.Files.Items()) {
            const QString database = file.Database.isEmpty() ? server.Database : file.Database;
            (file.Type == u"LOG" ? fileMb[database].second : fileMb[database].first) += static_cast<double>(file.SizeMb);
        }
        std::set<QString> inventoried;
        for (const inventory::InventoryDatabase& database : inventory.Databases.Items()) {
            inventoried.insert(database.Name);
            ASSERT_TRUE(fileMb.contains(database.Name)) << database.Name.toStdString();
            EXPECT_NEAR(database.DataMb, fileMb[database.Name].first, 1) << database.Name.toStdString();
            EXPECT_NEAR(database.LogMb, fileMb[database.Name].second, 1) << database.Name.toStdString();
        }
        for (const auto& [database, sizes] : fileMb) EXPECT_TRUE(inventoried.contains(database)) << database.toStdString();
        for (const health::LogSpace& log : report.LogSpace.Databases.Items()) {
            ASSERT_TRUE(fileMb.contains(log.Database)) << log.Database.toStdString();
            EXPECT_NEAR(static_cast<double>(log.SizeMb), fileMb[log.Database].second, 1) << log.Database.toStdString();
        }
        for (const details::DatabaseBackups& backups : calendar.Databases.Items())
            EXPECT_TRUE(inventoried.contains(backups.Database)) << backups.Database.toStdString();

        // Each database's last backup, how long ago, and its calendar day.
        EXPECT_EQ(calendar.To, now.Date().WithKind(DateTimeKind::Unspecified));
        for (const health::DatabaseBackup& checked : report.Backups.Databases.Items()) {
            SCOPED_TRACE(checked.Database.toStdString());
            const details::DatabaseBackups* listed = nullptr;
            for (const details::DatabaseBackups& backups : calendar.Databases.Items())
                if (backups.Database == checked.Database) listed = &backups;
            ASSERT_NE(listed, nullptr);
            if (!checked.LastFullUtc) {
                EXPECT_FALSE(listed->HoursSinceFull);
                continue;
            }
            ASSERT_TRUE(listed->HoursSinceFull);
            EXPECT_NEAR(*listed->HoursSinceFull, Hours(*checked.LastFullUtc, now), 1);
            const DateTime day = checked.LastFullUtc->Date().WithKind(DateTimeKind::Unspecified);
            if (day < calendar.From) continue;
            bool drawn = false;
            for (const details::BackupDay& one : listed->Days.Items())
                if (one.Date == day) drawn = one.Full > 0;
            EXPECT_TRUE(drawn) << "no full backup drawn on " << day.ToString(u"yyyy-MM-dd").toStdString();
        }

        // Every data file reads and writes at speeds of its own.
        for (const details::FileLatency& file : files.Files.Items()) {
            if (file.Type == u"LOG" || !file.ReadLatencyMs || !file.WriteLatencyMs) continue;
            ++dataFiles;
            fileLatencies.insert({static_cast<double>(*file.ReadLatencyMs), static_cast<double>(*file.WriteLatencyMs)});
        }

        // The sessions the Sessions tab lists are the ones every card
        // names: the user connections counted, each long query, and no two
        // sessions blocking each other.
        std::set<int> listed;
        for (const details::SessionInfo& session : sessions.Sessions.Items()) listed.insert(session.SessionId);
        ASSERT_TRUE(report.Activity && report.Activity->UserConnections);
        EXPECT_EQ(*report.Activity->UserConnections, static_cast<int>(sessions.Sessions.size()));
        std::set<int> longRunning;
        for (const health::RunningQuery& query : report.LongQueries.Queries.Items()) {
            longRunning.insert(query.SessionId);
            EXPECT_TRUE(listed.contains(query.SessionId)) << "long query of session " << query.SessionId << " not listed";
        }
        const double limit = health::HealthOptions{}.LongQueryWarningSeconds;
        for (const health::BlockedSession& blocked : report.Blocking.Blocked.Items()) {
            if (static_cast<double>(blocked.WaitSeconds) <= limit) continue;
            EXPECT_TRUE(longRunning.contains(blocked.SessionId))
                << "session " << blocked.SessionId << " waits " << static_cast<double>(blocked.WaitSeconds) << " s";
        }

        // Memory: SQL Server within its max server memory; the history's
        // newest point is what Health shows.
        for (const inventory::InventorySetting& setting : inventory.Settings.Items()) {
            if (setting.Name != u"max server memory (MB)" || !report.Memory.SqlUsedMb) continue;
            EXPECT_LE(*report.Memory.SqlUsedMb, setting.Value);
            EXPECT_LE(report.Memory.SqlTargetMb.value_or(0), setting.Value);
        }

        // Jobs: failed on schedule only while the Agent runs, one spelling
        // of each, and each with its message.
        EXPECT_TRUE(report.FailedJobs.Jobs.empty() || report.FailedJobs.AgentRunning != std::optional<bool>(false));
        std::map<QString, QString> jobSpelling;
        for (const health::FailedJob& job : report.FailedJobs.Jobs.Items()) {
            EXPECT_FALSE(job.Message.trimmed().isEmpty()) << job.Job.toStdString();
            const auto [known, added] = jobSpelling.emplace(job.Job.toLower(), job.Job);
            EXPECT_EQ(known->second, job.Job);
        }

        // The disk card's whole percent and its lines' one decimal agree.
        if (!report.Disk.Volumes.empty()) {
            const double free = static_cast<double>(report.Disk.Volumes.Items().front().FreePercent);
            EXPECT_EQ(std::round(free * 10) / 10, std::round(free)) << free << "% free";
        }

        // The store's newest check names the same failed jobs and long queries.
        const auto jobNames = [](const health::HealthReport& one) {
            QStringList names;
            for (const health::FailedJob& job : one.FailedJobs.Jobs.Items()) names << job.Job;
            return names;
        };
        EXPECT_EQ(jobNames(*last), jobNames(report));
        std::set<int> keptLong;
        for (const health::RunningQuery& query : last->LongQueries.Queries.Items()) {
            keptLong.insert(query.SessionId);
            EXPECT_TRUE(longRunning.contains(query.SessionId)) << "stored long query of session " << query.SessionId;
        }
        // Those already past the limit when the store's check ran.
        for (const health::RunningQuery& query : report.LongQueries.Queries.Items()) {
            if (static_cast<double>(query.Seconds) <= limit + (now - last->CheckedUtc).TotalSeconds() + 1) continue;
            EXPECT_TRUE(keptLong.contains(query.SessionId)) << "long query of session " << query.SessionId << " not stored";
        }

        // The head of the blocking chain, in the check, the sessions and the store.
        std::set<int> heads;
        for (const health::BlockingSession& head : report.Blocking.Heads.Items()) heads.insert(head.SessionId);
        std::set<int> blocking;
        std::set<int> blocked;
        for (const details::SessionInfo& session : sessions.Sessions.Items()) {
            if (session.Blocking > 0) blocking.insert(session.SessionId);
            if (session.BlockedBy) blocked.insert(session.SessionId);
        }
        std::set<int> sessionHeads;
        for (int id : blocking)
            if (!blocked.contains(id)) sessionHeads.insert(id);
        if (sessionHeads.empty()) sessionHeads = blocking;
        EXPECT_EQ(heads, sessionHeads);
        for (int head : heads) EXPECT_FALSE(blocked.contains(head)) << "head " << head << " is blocked itself";
        std::set<int> keptHeads;
        for (const health::BlockingSession& head : last->Blocking.Heads.Items()) keptHeads.insert(head.SessionId);
        EXPECT_EQ(keptHeads, heads);

        // Each top query's plan is of its own statement, in the order asked.
        for (auto order : {queries::TopQueryOrder::Cpu, queries::TopQueryOrder::Reads, queries::TopQueryOrder::Executions}) {
            queries::TopQueryRequest request;
            request.OrderBy = order;
            request.Count = 25;
            const queries::TopQueryReport listed = RunTask(top.ReadAsync(target, request, {}));
            const auto rows = listed.Queries.Items();
            ASSERT_FALSE(rows.empty());
            for (std::size_t i = 1; i < rows.size(); ++i) {
                const auto value = [order](const queries::TopQuery& q) {
                    return order == queries::TopQueryOrder::Cpu     ? static_cast<double>(q.CpuMs)
                           : order == queries::TopQueryOrder::Reads ? static_cast<double>(q.Reads)
                                                                    : static_cast<double>(q.Executions);
                };
                EXPECT_GE(value(rows[i - 1]), value(rows[i]));
            }
            if (order != queries::TopQueryOrder::Cpu) continue;
            for (const queries::TopQuery& query : rows) {
                const queries::QueryPlanReport plan = RunTask(plans.ReadAsync(target, {query.QueryHash, std::nullopt}, {}));
                ASSERT_TRUE(plan.Plan) << query.Text.toStdString();
                ASSERT_FALSE(plan.Plan->Statements.Items().empty());
                EXPECT_EQ(Collapsed(plan.Plan->Statements.Items().front().Text), Collapsed(query.Text));
            }
        }

        // The stored last hour's high of each activity tile is at least what
        // the server shows now.
        std::map<QString, double> current;
        const SharedList<health::HealthMetric> metrics = health::HealthMetrics::From(report);
        for (const health::HealthMetric& metric : metrics.Items())
            current[metric.Name] = static_cast<double>(metric.Value);
        QStringList names;
        for (const views::ActivityTiles::Row& row : views::ActivityTiles::Table()) names << row.key.toString();
        const QSet<QString> tiles(names.begin(), names.end());
        namespace M = health::MetricNames;
        for (QStringView name : {M::CpuSqlPercent, M::MemoryUsedPercent, M::WaitsMsPerSec, M::IoMbPerSec}) names << name.toString();
        const store::MetricMap hour = RunTask(history.MetricsAsync(target, names, now.AddHours(-1), now, {}));
        // The overview's card and the history end on what the check shows.
        EXPECT_EQ(LastValue(hour, M::CpuSqlPercent), current[M::CpuSqlPercent.toString()]);
        ASSERT_TRUE(current.contains(M::MemoryUsedPercent.toString()));
        EXPECT_NEAR(LastValue(hour, M::MemoryUsedPercent), current[M::MemoryUsedPercent.toString()], 0.1);
        for (QStringView name : {M::CpuSqlPercent, M::WaitsMsPerSec, M::IoMbPerSec}) {
            const auto found = hour.find(name.toString());
            if (found != hour.end() && found->second.size() > 2) shapes[name].insert(ConsistencyShape(found->second));
        }
        // The Activity tab's lines each rise and fall their own way.
        std::set<std::vector<std::size_t>> tileShapes;
        for (const auto& [name, series] : hour)
            if (tiles.contains(name) && series.size() > 2) tileShapes.insert(ConsistencyShape(series));
        EXPECT_GE(tileShapes.size(), 4u);
        for (const auto& [name, series] : hour) {
            if (series.empty() || !current.contains(name) || !tiles.contains(name)) continue;
            double high = 0;
            for (const store::MetricPoint& point : series.Items()) high = std::max(high, static_cast<double>(point.Value));
            EXPECT_GE(high, current[name]) << name.toStdString();
        }
    }
    EXPECT_EQ(read, 5);
    // Each server's lines have a shape of their own, each data file its speeds.
    for (const auto& [name, seen] : shapes) EXPECT_GE(seen.size(), 3u) << name.toString().toStdString();
    EXPECT_GE(fileLatencies.size(), static_cast<std::size_t>(dataFiles) * 3 / 4);
}

} // namespace
} // namespace quillmar::e2e
