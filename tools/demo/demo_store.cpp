#include "demo/demo_store.h"

#include "demo/demo_estate.h"
#include "demo/demo_facts.h"

#include "monitor/alerts/alert_rules.h"
#include "monitor/checks/activity_checks.h"
#include "monitor/checks/activity_sampler.h"
#include "monitor/checks/deadlock_report.h"
#include "monitor/checks/availability_checks.h"
#include "monitor/checks/maintenance_checks.h"
#include "monitor/checks/resource_checks.h"
#include "monitor/checks/storage_checks.h"
#include "monitor/health/health_metrics.h"
#include "monitor/health/health_report.h"
#include "monitor/health/health_rules.h"
#include "monitor/inventory/inventory_rules.h"
#include "monitor/store/document_writer.h"
#include "monitor/store/monitor_store.h"
#include "monitor/store/server_key.h"
#include "monitor/store/store_statements.h"
#include "tds/errors.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace quillmar::demo {
namespace {

using health::HealthArea;
using health::HealthReport;
using health::HealthState;
using health::ServerKind;
namespace M = health::MetricNames;

// ---------------------------------------------------------------- figures

// What each server of the estate went through; picked by its place in the
// list, so that a few servers tell different stories.
enum class Story { Blocking, DiskFilling, FailedJob, BusyAfternoon };

struct Server {
    int index = 0;
    StoreServer given;
    QString key;
    health::ServerFacts facts;
    Story story = Story::Blocking;
    double baseCpu = 20;
    double phase = 0;
    // The simulated server's facts, and the highest figures its checks give
    // over their cycle; none for a server the store alone knows.
    const DemoFacts* demo = nullptr;
    std::optional<health::ServerActivity> ceiling;
    std::optional<qint64> pageLife;
    int deadlocks = 0;
    // The deadlocks the server reports now; the checks before saw those
    // that had happened by then.
    std::vector<health::DeadlockInfo> liveDeadlocks;
    // The CPU its checks say it uses now, and for a database its memory.
    std::optional<double> liveCpu;
    std::optional<double> liveMemoryPercent;
};

// One check of one server.
struct Check {
    qint64 id = 0;
    DateTime time;
    double hoursAgo = 0;
    HealthReport report;
};

// The build of a server the store alone knows, and for SQL Server the
// cumulative update and article that build is: a build names one update
// wherever it is shown, so these are builds no simulated server runs.
struct StoredBuild {
    QString version;
    QString update;
    QString reference;
};

StoredBuild BuildOf(ServerKind kind, const QString& platform) {
    switch (kind) {
    case ServerKind::AzureSqlDatabase:
    case ServerKind::AzureSqlManagedInstance: return {QStringLiteral("12.0.2000.8"), {}, {}};
    case ServerKind::AmazonRds: return {QStringLiteral("15.0.4382.1"), {}, {}};
    case ServerKind::SqlServer: break;
    }
    if (platform.compare(u"Linux", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("15.0.4153.1"), QStringLiteral("CU12"), QStringLiteral("KB5004524")};
    return {QStringLiteral("16.0.4115.5"), QStringLiteral("CU12"), QStringLiteral("KB5033663")};
}

QString EditionOf(ServerKind kind) {
    switch (kind) {
    case ServerKind::AzureSqlDatabase: return QStringLiteral("SQL Azure");
    case ServerKind::AzureSqlManagedInstance: return QStringLiteral("SQL Azure");
    case ServerKind::AmazonRds: return QStringLiteral("Standard Edition (64-bit)");
    case ServerKind::SqlServer: break;
    }
    return QStringLiteral("Enterprise Edition: Core-based Licensing (64-bit)");
}

bool IsSqlServer(const Server& server) { return server.given.Kind == ServerKind::SqlServer; }
bool IsAzureDatabase(const Server& server) { return server.given.Kind == ServerKind::AzureSqlDatabase; }

QString DataVolume(const Server& server) {
    return server.facts.HostPlatform.value_or(QString()) == u"Linux" ? QStringLiteral("/var/opt/mssql")
                                                                      : QStringLiteral("D:\\");
}

QStringList UserDatabases(const Server& server) {
    if (server.demo) {
        QStringList names;
        for (const DemoDatabase& database : server.demo->Databases)
            if (!database.System) names << database.Name;
        return names;
    }
    if (IsAzureDatabase(server)) return {server.given.Target.Database};
    return {QStringLiteral("Sales"), QStringLiteral("Reporting"), QStringLiteral("Staging")};
}

// How busy the server is, 0 to 1: a day's swing with a little jitter.
double Load(const Server& server, qint64 step, double hoursAgo) {
    const double day = std::sin(2 * std::numbers::pi * (hoursAgo + server.phase) / 24.0);
    return std::clamp(0.45 + 0.35 * day + 0.15 * (Noise(server.index, step, 1) - 0.5), 0.0, 1.0);
}

bool Within(double hoursAgo, double newest, double oldest) { return hoursAgo >= newest && hoursAgo <= oldest; }

health::HealthOptions Limits() { return health::HealthOptions{}; }

health::CpuHealth CpuOf(const Server& server, qint64 step, double hoursAgo, double load) {
    double cpu = server.baseCpu + 45 * load;
    // Around what the server uses now, near it in the newest hour, and the
    // newest check at it: the overview's figure is what its checks say.
    if (server.liveCpu)
        cpu = hoursAgo < 1 ? *server.liveCpu * (0.88 + 0.24 * Noise(server.index, step, 5)) : *server.liveCpu * (0.55 + 0.6 * load);
    const double now = step == 0 && server.liveCpu ? *server.liveCpu : -1;
    // An afternoon of a heavy report a day ago.
    if (server.story == Story::BusyAfternoon && Within(hoursAgo, 28, 30)) cpu = 88;
    if (IsAzureDatabase(server)) {
        std::vector<double> percents;
        for (int i = 0; i < 8; ++i)
            percents.push_back(std::clamp(cpu + 6 * (Noise(step * 64 + server.index, i, 2) - 0.5), 0.0, 100.0));
        if (now >= 0) percents.front() = now;
        return checks::ResourceChecks::DatabaseCpu(percents, Limits());
    }
    std::vector<checks::ResourceChecks::CpuSample> samples;
    for (int i = 0; i < 10; ++i) {
        int sql = static_cast<int>(std::clamp(cpu + 8 * (Noise(step * 64 + server.index, i, 3) - 0.5), 0.0, 100.0));
        if (i == 0 && now >= 0) sql = static_cast<int>(std::lround(now));
        samples.push_back({sql, std::clamp(100 - sql - 6, 0, 100)});
    }
    return checks::ResourceChecks::ServerCpu(samples, server.facts, Limits());
}

health::MemoryHealth MemoryOf(const Server& server, double load, bool highest, double hoursAgo) {
    if (IsAzureDatabase(server)) {
        std::vector<double> percents{55 + 20 * load, 54 + 20 * load};
        if (server.liveMemoryPercent) {
            percents = {*server.liveMemoryPercent * (hoursAgo < 1 ? 1 : 0.8 + 0.25 * load), *server.liveMemoryPercent};
        }
        return checks::ResourceChecks::DatabaseMemory(percents, 0);
    }
    const qint64 total = server.facts.MemoryMb.value_or(32768);
    checks::ResourceChecks::MemoryRow row;
    row.TotalMb = total;
    row.AvailableMb = static_cast<qint64>(total * (0.22 - 0.08 * load));
    row.SystemState = QStringLiteral("Available physical memory is high");
    row.SqlTargetMb = total * 3 / 4;
    row.SqlUsedMb = static_cast<qint64>(*row.SqlTargetMb * (0.92 + 0.06 * load));
    if (server.demo && server.demo->SqlMemoryMb > 0) {
        // What the server shows now in the newest hour, a little less
        // settled before; never above its max server memory.
        const DemoFacts& facts = *server.demo;
        const double before = hoursAgo < 1 ? 1 : 0.95 + 0.05 * load;
        row.SqlTargetMb = facts.SqlTargetMb;
        row.SqlUsedMb = static_cast<qint64>(static_cast<double>(facts.SqlMemoryMb) * before);
        row.AvailableMb = hoursAgo < 1 ? facts.FreeMemoryMb
                                       : facts.FreeMemoryMb + static_cast<qint64>(static_cast<double>(facts.SqlMemoryMb) * (1 - before));
    }
    row.PageLifeSeconds = static_cast<qint64>(5200 - 3800 * load);
    // Around what the server shows now, at its highest once in the last hour.
    if (server.pageLife) row.PageLifeSeconds = static_cast<qint64>(*server.pageLife * (highest ? 1.15 : 0.55 + 0.5 * (1 - load)));
    return checks::ResourceChecks::ServerMemory(row);
}

health::WaitsHealth WaitsOf(qint64 step, double load) {
    const double scale = 1e6 * (1 + load);
    const std::vector<checks::ResourceChecks::WaitRow> rows{
        {QStringLiteral("PAGEIOLATCH_SH"), static_cast<qint64>(scale * 4.1), 812'000 + step * 40},
        {QStringLiteral("CXPACKET"), static_cast<qint64>(scale * 2.7), 455'000 + step * 25},
        {QStringLiteral("WRITELOG"), static_cast<qint64>(scale * 1.6), 1'304'000 + step * 90},
        {QStringLiteral("LCK_M_U"), static_cast<qint64>(scale * 0.7), 9'100 + step},
        {QStringLiteral("SOS_SCHEDULER_YIELD"), static_cast<qint64>(scale * 0.5), 2'210'000 + step * 120},
    };
    return checks::ResourceChecks::Waits(rows);
}

health::BlockingHealth BlockingOf(const Server& server, double hoursAgo) {
    if (server.demo) {
        // The chain the server shows now began a few minutes ago.
        if (hoursAgo > 0.4 || server.demo->HeadBlockers().empty()) return checks::ActivityChecks::Blocking({}, {}, Limits());
        std::vector<checks::ActivityChecks::BlockedRow> rows;
        std::vector<checks::ActivityChecks::HeadRow> heads;
        for (const DemoSession& s : server.demo->Sessions) {
            if (s.BlockedBy != 0)
                rows.push_back({s.Id, s.BlockedBy, static_cast<double>(s.WaitMs) / 1000, s.WaitType.value_or(QString()), s.Database,
                                s.Login, s.Host, s.Program, s.Statement});
        }
        for (int head : server.demo->HeadBlockers()) {
            for (const DemoSession& s : server.demo->Sessions)
                if (s.Id == head) heads.push_back({s.Id, s.Status, s.Login, s.Host, s.Program, s.OpenTransactions, s.Statement});
        }
        return checks::ActivityChecks::Blocking(checks::ActivityChecks::Blocked(rows), heads, Limits());
    }
    const bool blocking = server.story == Story::Blocking && (Within(hoursAgo, 0, 0.4) || Within(hoursAgo, 25.5, 26));
    if (!blocking) return checks::ActivityChecks::Blocking({}, {}, Limits());
    const double waited = 40 + 60 * (0.4 - std::fmod(hoursAgo, 1.0));
    const std::vector<checks::ActivityChecks::BlockedRow> rows{
        {87, 64, waited, QStringLiteral("LCK_M_U"), QStringLiteral("Sales"), QStringLiteral("app_orders"),
         QStringLiteral("WEB02"), QStringLiteral("Orders API"),
         QStringLiteral("UPDATE dbo.Orders SET Status = @status WHERE OrderId = @id")},
        {93, 87, waited / 2, QStringLiteral("LCK_M_S"), QStringLiteral("Sales"), QStringLiteral("report_reader"),
         QStringLiteral("BI01"), QStringLiteral("Report Server"),
         QStringLiteral("SELECT SUM(Total) FROM dbo.Orders WHERE OrderDate >= @from")},
    };
    const std::vector<health::BlockedSession> blocked = checks::ActivityChecks::Blocked(rows);
    const std::vector<checks::ActivityChecks::HeadRow> heads{
        {64, QStringLiteral("sleeping"), QStringLiteral("etl_loader"), QStringLiteral("ETL01"),
         QStringLiteral("SSIS Nightly Load"), 1, QStringLiteral("BEGIN TRAN; UPDATE dbo.Orders SET Archived = 1 WHERE ...")}};
    return checks::ActivityChecks::Blocking(blocked, heads, Limits());
}

health::DeadlockHealth DeadlocksOf(const Server& server, const DateTime& start, double hoursAgo) {
    const int hours = checks::ActivityChecks::DeadlockHours(Limits());
    if (server.demo) {
        const DateTime at = start.AddHours(-hoursAgo);
        std::vector<health::DeadlockInfo> recent;
        for (const health::DeadlockInfo& deadlock : server.liveDeadlocks)
            if (deadlock.TimeUtc <= at && deadlock.TimeUtc > at.AddHours(-hours)) recent.push_back(deadlock);
        int count = static_cast<int>(recent.size());
        // The newest checks count what the server counts now.
        if (hoursAgo < 1) count = std::max(count, server.deadlocks);
        return checks::ActivityChecks::Deadlocks(count, hours, std::move(recent));
    }
    // One deadlock three hours before the start, seen by the checks of the
    // day that follows it.
    constexpr double kDeadlockAgo = 3.2;
    if (IsAzureDatabase(server) || server.story != Story::Blocking || hoursAgo > kDeadlockAgo ||
        hoursAgo < kDeadlockAgo - hours) {
        return checks::ActivityChecks::Deadlocks(0, hours, {});
    }
    health::DeadlockInfo deadlock;
    deadlock.TimeUtc = start.AddHours(-kDeadlockAgo);
    deadlock.Processes = SharedList<health::DeadlockProcess>(std::vector<health::DeadlockProcess>{
        {QStringLiteral("process1f2a"), true, QStringLiteral("Sales"), QStringLiteral("app_orders"),
         QStringLiteral("WEB01"), QStringLiteral("Orders API"),
         QStringLiteral("UPDATE dbo.Stock SET Quantity = Quantity - @n WHERE ProductId = @p")},
        {QStringLiteral("process2b7c"), false, QStringLiteral("Sales"), QStringLiteral("etl_loader"),
         QStringLiteral("ETL01"), QStringLiteral("SSIS Nightly Load"),
         QStringLiteral("UPDATE dbo.Orders SET Status = 'Shipped' WHERE ShipmentId = @s")}});
    return checks::ActivityChecks::Deadlocks(1, hours, {deadlock});
}

health::LongQueryHealth LongQueriesOf(const Server& server, double hoursAgo) {
    if (server.demo) {
        // The requests the server runs now, from the moment each ran past the limit.
        std::vector<health::RunningQuery> running;
        for (const DemoSession& s : server.demo->Sessions) {
            const double seconds = s.LastRequestAgoMinutes * 60 - hoursAgo * 3600;
            if (!s.Command || seconds < Limits().LongQueryWarningSeconds) continue;
            running.push_back({s.Id, std::round(seconds * 10) / 10, s.Status, *s.Command, s.Database, s.Login, s.Host,
                               s.Program, s.WaitType.value_or(QString()), s.CpuMs, s.Reads, s.Statement});
        }
        std::stable_sort(running.begin(), running.end(), [](const health::RunningQuery& a, const health::RunningQuery& b) {
            return static_cast<double>(a.Seconds) > static_cast<double>(b.Seconds);
        });
        if (!running.empty()) return checks::ActivityChecks::LongQueries(running, Limits());
    }
    if (server.story != Story::BusyAfternoon || !Within(hoursAgo, 28, 29)) return checks::ActivityChecks::LongQueries({}, Limits());
    health::RunningQuery query;
    query.SessionId = 112;
    query.Seconds = 60 + (29 - hoursAgo) * 3600 / 4;
    query.Status = QStringLiteral("running");
    query.Command = QStringLiteral("SELECT");
    query.Database = QStringLiteral("Reporting");
    query.Login = QStringLiteral("report_reader");
    query.Host = QStringLiteral("BI01");
    query.Program = QStringLiteral("Report Server");
    query.WaitType = QStringLiteral("CXPACKET");
    query.CpuMs = static_cast<qint64>(query.Seconds * 3100);
    query.Reads = static_cast<qint64>(query.Seconds * 52000);
    query.Statement = QStringLiteral("SELECT c.Region, SUM(o.Total) FROM dbo.Orders AS o JOIN dbo.Customers AS c ON "
                                     "c.CustomerId = o.CustomerId GROUP BY c.Region");
    return checks::ActivityChecks::LongQueries(std::vector<health::RunningQuery>{query}, Limits());
}

health::DiskHealth DiskOf(const Server& server, double hoursAgo, double days) {
    if (server.demo && !IsAzureDatabase(server)) {
        // The disks fill slowly towards what they hold now.
        std::vector<checks::StorageChecks::VolumeRow> rows;
        for (const DemoDatabase& database : server.demo->Databases) {
            for (const DemoFile& file : database.Files) {
                const DemoVolume& volume = server.demo->Volumes[static_cast<std::size_t>(file.Volume)];
                const qint64 free = std::min(volume.TotalMb, static_cast<qint64>(volume.FreeMb + volume.TotalMb * 0.04 * hoursAgo / (days * 24)));
                rows.push_back({database.Name, file.Path, volume.Mount, volume.Label, volume.TotalMb, free});
            }
        }
        return checks::StorageChecks::Disk(rows, Limits());
    }
    if (IsAzureDatabase(server)) {
        const checks::StorageChecks::DatabaseSizeRow row{static_cast<qint64>(61'000 + 40 * (days * 24 - hoursAgo)),
                                                         102'400, server.given.Target.Database};
        return checks::StorageChecks::DatabaseSize(row, Limits());
    }
    // The data volume of the disk-filling server runs from 24% free a week
    // ago to 13% now.
    double freePercent = 41 - 3 * server.index % 7;
    if (server.story == Story::DiskFilling) freePercent = 13 + 11 * hoursAgo / (days * 24);
    const qint64 total = 512'000;
    const QString volume = DataVolume(server);
    std::vector<checks::StorageChecks::VolumeRow> rows;
    for (const QString& database : UserDatabases(server)) {
        rows.push_back({database, volume + database + QStringLiteral(".mdf"), volume, QStringLiteral("Data"), total,
                        static_cast<qint64>(total * freePercent / 100)});
    }
    return checks::StorageChecks::Disk(rows, Limits());
}

health::LogSpaceHealth LogsOf(const Server& server, double hoursAgo, double load) {
    std::vector<checks::StorageChecks::LogRow> rows;
    if (server.demo) {
        // Each log as full as it is now in the newest checks, lower before.
        for (const DemoDatabase& database : server.demo->Databases) {
            const bool now = hoursAgo < 1;
            const double used = now ? database.LogUsedPercent : database.LogUsedPercent * (0.35 + 0.4 * load);
            rows.push_back({database.Name, now ? database.LogWait : QStringLiteral("NOTHING"), database.LogMb(), used});
        }
        return checks::StorageChecks::Logs(rows, Limits());
    }
    for (const QString& database : UserDatabases(server)) {
        double used = 12 + 25 * load;
        QString wait = QStringLiteral("NOTHING");
        // A long load held the staging log between 8 and 10 hours ago.
        if (server.story == Story::FailedJob && database == u"Staging" && Within(hoursAgo, 8, 10)) {
            used = 81;
            wait = QStringLiteral("ACTIVE_TRANSACTION");
        }
        rows.push_back({database, wait, 2048, used});
    }
    return checks::StorageChecks::Logs(rows, Limits());
}

health::BackupHealth BackupsOf(const Server& server, const DateTime& start, const DateTime& time) {
    switch (server.given.Kind) {
    case ServerKind::AzureSqlDatabase:
    case ServerKind::AzureSqlManagedInstance:
        return health::BackupHealth{HealthState::Ok, QStringLiteral("Azure takes the backups itself."), {}};
    case ServerKind::AmazonRds:
        return health::BackupHealth{HealthState::Ok, QStringLiteral("Amazon RDS takes the backups itself."), {}};
    case ServerKind::SqlServer: break;
    }
    if (server.demo) {
        std::vector<checks::MaintenanceChecks::BackupRow> rows;
        for (const DemoDatabase& d : server.demo->Databases) {
            if (d.Name == u"tempdb") continue;
            rows.push_back({d.Name, d.Recovery, d.ReadOnly, d.Full.LastAt(start, time), d.Differential.LastAt(start, time),
                            d.Log.LastAt(start, time)});
        }
        return checks::MaintenanceChecks::Backups(rows, time, Limits());
    }
    // Full backups every 24 hours, the newest two hours before the start:
    // the check sees the last one taken before it. Log backups every quarter
    // of an hour.
    const double fullAgo = 2 + 24 * std::ceil(((start - time).TotalHours() - 2) / 24);
    const DateTime lastFull = start.AddHours(-fullAgo);
    const DateTime lastLog = time.AddMinutes(-(7 + server.index % 5));
    std::vector<checks::MaintenanceChecks::BackupRow> rows{
        {QStringLiteral("master"), QStringLiteral("SIMPLE"), false, lastFull, std::nullopt, std::nullopt},
        {QStringLiteral("msdb"), QStringLiteral("SIMPLE"), false, lastFull, std::nullopt, std::nullopt},
        {QStringLiteral("Reporting"), QStringLiteral("SIMPLE"), false, lastFull, std::nullopt, std::nullopt},
        {QStringLiteral("Sales"), QStringLiteral("FULL"), false, lastFull, std::nullopt, lastLog},
        {QStringLiteral("Staging"), QStringLiteral("SIMPLE"), false, lastFull, std::nullopt, std::nullopt},
    };
    return checks::MaintenanceChecks::Backups(rows, time, Limits());
}

health::JobHealth JobsOf(const Server& server, const DateTime& start, double hoursAgo) {
    const int hours = checks::MaintenanceChecks::JobHours(Limits());
    if (IsAzureDatabase(server)) {
        return health::JobHealth{HealthState::NotAvailable, QStringLiteral("Azure SQL Database has no SQL Server Agent."),
                                 {}, std::nullopt, hours};
    }
    if (server.demo) {
        // The runs the server lists now, each seen for the hours a check looks back.
        const DateTime at = start.AddHours(-hoursAgo);
        std::vector<health::FailedJob> failed;
        for (const DemoJob& job : server.demo->FailedJobs) {
            const DateTime run = start.AddHours(-job.AgoHours);
            if (run <= at && run > at.AddHours(-hours)) failed.push_back({job.Name, run, job.Message});
        }
        return checks::MaintenanceChecks::Jobs(failed, server.demo->AgentRunning, hours);
    }
    // The nightly load failed five hours before the start.
    constexpr double kFailedAgo = 5.1;
    std::vector<health::FailedJob> jobs;
    if (server.story == Story::FailedJob && hoursAgo <= kFailedAgo && hoursAgo >= kFailedAgo - hours) {
        jobs.push_back({QStringLiteral("Nightly Sales Load"), start.AddHours(-kFailedAgo),
                        QStringLiteral("The job failed. The Job was invoked by Schedule 7 (Nightly). The last step "
                                       "to run was step 3 (Merge staging).")});
    }
    return checks::MaintenanceChecks::Jobs(jobs, true, hours);
}

health::AvailabilityHealth AvailabilityOf(const Server& server) {
    if (auto managed = checks::AvailabilityChecks::ManagedByPlatform(server.given.Kind)) return *managed;
    return checks::AvailabilityChecks::NotTurnedOn();
}

// The per-second rates of an activity.
std::array<std::optional<Real>*, 12> RatesOf(health::ServerActivity& activity) {
    return {&activity.BatchRequestsPerSecond, &activity.TransactionsPerSecond, &activity.CompilationsPerSecond,
            &activity.RecompilationsPerSecond, &activity.PageSplitsPerSecond, &activity.FullScansPerSecond,
            &activity.LoginsPerSecond, &activity.WaitMsPerSecond, &activity.ReadMbPerSecond, &activity.WriteMbPerSecond,
            &activity.ReadsPerSecond, &activity.WritesPerSecond};
}

health::ServerActivity ActivityOf(const Server& server, qint64 step, double load, double hoursAgo, double interval) {
    if (server.ceiling) {
        // What the server does now, each figure at its highest once in the
        // last hour, at a check of its own: no figure it shows now is above
        // the stored hour's high. Otherwise each follows the day's load its
        // own way, below the high.
        health::ServerActivity activity = *server.ceiling;
        const auto f = [&](int figure) {
            const double peak = 0.25 * (1 + (server.index + figure) % 3);
            if (hoursAgo >= peak && hoursAgo < peak + interval) return 1.0;
            return 0.45 + 0.5 * std::clamp(0.6 * load + 0.4 * Noise(quint64(step) * 16 + quint64(figure), quint64(server.index), 9), 0.0, 1.0);
        };
        int figure = 0;
        for (std::optional<Real>* value : RatesOf(activity)) {
            const double by = f(figure++);
            if (*value) **value = std::round(static_cast<double>(**value) * by * 100) / 100;
        }
        if (activity.UserConnections) {
            const double by = f(12);
            *activity.UserConnections = static_cast<int>(*activity.UserConnections * (by == 1.0 ? 1.0 : 0.55 + 0.4 * by));
        }
        if (activity.WaitingTasks) *activity.WaitingTasks = static_cast<int>(*activity.WaitingTasks * f(13));
        return activity;
    }
    const double seconds = 5.0;
    health::ActivityTotals first;
    first.BatchRequests = 90'000'000 + step * 1000;
    first.Transactions = 40'000'000;
    first.Compilations = 3'000'000;
    first.Recompilations = 120'000;
    first.PageSplits = 800'000;
    first.FullScans = 2'000'000;
    first.Logins = 700'000;
    first.WaitMs = 500'000'000;
    first.BytesRead = 9'000'000'000'000;
    first.BytesWritten = 3'000'000'000'000;
    first.Reads = 700'000'000;
    first.Writes = 250'000'000;
    const double busy = 0.3 + load + 0.1 * server.index;
    auto plus = [&](const std::optional<qint64>& total, double perSecond) {
        return std::optional<qint64>(*total + static_cast<qint64>(perSecond * busy * seconds));
    };
    health::ActivityTotals second = first;
    second.BatchRequests = plus(first.BatchRequests, 1400);
    second.Transactions = plus(first.Transactions, 520);
    second.Compilations = plus(first.Compilations, 48);
    second.Recompilations = plus(first.Recompilations, 3);
    second.PageSplits = plus(first.PageSplits, 22);
    second.FullScans = plus(first.FullScans, 35);
    second.Logins = plus(first.Logins, 6);
    second.WaitMs = plus(first.WaitMs, 900);
    second.BytesRead = plus(first.BytesRead, 38.0 * 1048576);
    second.BytesWritten = plus(first.BytesWritten, 9.0 * 1048576);
    second.Reads = plus(first.Reads, 4200);
    second.Writes = plus(first.Writes, 1100);
    return health::HealthRules::Activity(first, second, seconds, static_cast<int>(120 + 260 * load),
                                         static_cast<int>(8 * load));
}

HealthReport ReportOf(const Server& server, const StoreOptions& options, qint64 step, const DateTime& time,
                      double hoursAgo) {
    if (server.given.Error && hoursAgo < server.given.FailingHours)
        return HealthReport::Unreachable(server.given.Target, time, *server.given.Error);
    const double load = Load(server, step, hoursAgo);
    HealthReport report;
    report.Target = server.given.Target;
    report.Server = server.facts;
    report.CheckedUtc = time;
    report.Cpu = CpuOf(server, step, hoursAgo, load);
    // One check of the last hour holds the highest figures, at a time of
    // its own for each server.
    const double highestAgo = 0.25 * (1 + server.index % 3);
    const bool highest = hoursAgo >= highestAgo && hoursAgo < highestAgo + options.MinutesBetweenChecks / 60.0;
    report.Memory = MemoryOf(server, load, highest, hoursAgo);
    report.Waits = WaitsOf(step, load);
    report.Blocking = BlockingOf(server, hoursAgo);
    report.Deadlocks = DeadlocksOf(server, options.Start, hoursAgo);
    report.LongQueries = LongQueriesOf(server, hoursAgo);
    report.Disk = DiskOf(server, hoursAgo, options.Days);
    report.LogSpace = LogsOf(server, hoursAgo, load);
    report.Backups = BackupsOf(server, options.Start, time);
    report.FailedJobs = JobsOf(server, options.Start, hoursAgo);
    report.AvailabilityGroups = AvailabilityOf(server);
    report.Activity = ActivityOf(server, step, load, hoursAgo, options.MinutesBetweenChecks / 60.0);
    return report;
}

// ---------------------------------------------------------------- the script

QString StoreTimeText(const DateTime& time) { return time.ToString(u"yyyy-MM-ddTHH:mm:ss.fff"); }

QJsonObject Column(const char* name, const char* type) {
    QJsonObject column{{QStringLiteral("type"), QString::fromLatin1(type)}};
    if (*name != '\0') column.insert(QStringLiteral("name"), QString::fromLatin1(name));
    return column;
}

QJsonArray Columns(std::initializer_list<std::pair<const char*, const char*>> columns) {
    QJsonArray out;
    for (const auto& [name, type] : columns) out.append(Column(name, type));
    return out;
}

// Rows kept only where the checks' time lies within the read's window.
QJsonObject Window(const QJsonValue& column) {
    return {{QStringLiteral("column"), column}, {QStringLiteral("from"), QStringLiteral("@from")},
            {QStringLiteral("to"), QStringLiteral("@to")}};
}

QJsonObject Rows(const QJsonArray& columns, const QJsonArray& rows, std::optional<QJsonObject> window = std::nullopt) {
    QJsonObject response{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
    if (window) response.insert(QStringLiteral("between"), *window);
    return response;
}

QJsonObject StoreStatement(const QJsonObject& match, const QJsonObject& response) {
    return {{QStringLiteral("match"), match}, {QStringLiteral("responses"), QJsonArray{response}}};
}

QJsonObject Equals(const QString& text, const QJsonObject& parameters = {}) {
    QJsonObject match{{QStringLiteral("equals"), text}};
    if (!parameters.isEmpty()) match.insert(QStringLiteral("parameters"), parameters);
    return match;
}

// A statement whose "(...)" stands for any number of name parameters.
QJsonObject AnyNames(const QString& text, const QJsonObject& parameters = {}) {
    const QStringList parts = text.split(QStringLiteral("(...)"));
    QStringList escaped;
    for (const QString& part : parts) escaped << QRegularExpression::escape(part);
    QJsonObject match{{QStringLiteral("regex"),
                       QStringLiteral("^\\s*") + escaped.join(QStringLiteral("\\((?:@n\\d+, )*@n\\d+\\)")) +
                           QStringLiteral("\\s*$")}};
    if (!parameters.isEmpty()) match.insert(QStringLiteral("parameters"), parameters);
    return match;
}

QString Base64(const QByteArray& bytes) { return QStringLiteral("base64:") + QString::fromLatin1(bytes.toBase64()); }

QJsonObject KeyIs(const QString& key) { return {{QStringLiteral("@key"), key}}; }

int Number(auto value) { return static_cast<int>(value); }

double Rounded(double value) { return std::round(value * 100) / 100; }

const QJsonArray& MetricColumns() {
    static const QJsonArray columns = Columns({{"Name", "varchar(64)"}, {"CheckedUtc", "datetime2(3)"}, {"Value", "float"}});
    return columns;
}

// The metrics every period of a chart reads; the others are kept for the
// newest hours only, where the activity tiles and the overview read them.
const QSet<QString>& WeekMetrics() {
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const QString& name : health::HealthMetrics::HistoryNames()) set.insert(name);
        for (const QString& name : health::HealthMetrics::OverviewNames()) set.insert(name);
        for (QStringView name : {M::CpuSqlPercent, M::MemoryUsedPercent, M::DiskMinFreePercent, M::BlockingSessions})
            set.insert(name.toString());
        return set;
    }();
    return names;
}
// The names of the charts that read one metric at a time.
const QStringList& ChartMetrics() {
    static const QStringList names{M::CpuSqlPercent.toString(), M::MemoryUsedPercent.toString(),
                                   M::DiskMinFreePercent.toString(), M::BlockingSessions.toString()};
    return names;
}
constexpr double kAllMetricsHours = 2;

// ---------------------------------------------------------------- alerts

// The rule that alerts on an area, as a collector with the default levels
// raises them (none for a rule that is off by default).
std::optional<store::AlertRule> RuleOf(HealthArea area) {
    // The failed-jobs rule covers that area and more, so the table names no
    // area for it.
    if (area == HealthArea::FailedJobs) return store::AlertRule::FailedJobs;
    for (const alerts::AlertRuleEntry& entry : alerts::AlertRules::Table())
        if (entry.Area == area && entry.DefaultLevel != alerts::AlertLevel::Off) return entry.Rule;
    return std::nullopt;
}

QUuid AlertKey(const QString& serverKey, store::AlertRule rule, const DateTime& fired) {
    static const QUuid space(QStringLiteral("{5b0f4f0e-4f0e-4d6f-9a57-0d3a7c1d2e61}"));
    return QUuid::createUuidV5(space, serverKey + u'|' + QString::number(static_cast<int>(rule)) + u'|' +
                                          QString::number(fired.Ticks()));
}

// The alerts the checks raised, oldest check first: one per run of checks in
// which an area (or reaching the server) was not well, resolved by the first
// check after the run.
std::vector<store::AlertState> AlertsOf(const Server& server, const std::vector<Check>& oldestFirst) {
    std::map<int, store::AlertState> open;
    std::vector<store::AlertState> done;
    auto raise = [&](int slot, store::AlertRule rule, HealthState state, const QString& message, const DateTime& at) {
        auto found = open.find(slot);
        if (found == open.end()) {
            store::AlertState alert;
            alert.Key = AlertKey(server.key, rule, at);
            alert.ServerKey = server.key;
            alert.ServerName = server.given.Name;
            alert.Server = server.given.Target.Server;
            alert.Database = server.given.Target.Database;
            alert.Rule = rule;
            alert.State = state;
            alert.WorstState = state;
            alert.Message = message;
            alert.FiredUtc = at;
            alert.UpdatedUtc = at;
            alert.LastSentUtc = at;
            open.emplace(slot, alert);
            return;
        }
        store::AlertState& alert = found->second;
        if (alert.State != state || alert.Message != message) alert.UpdatedUtc = at;
        if (health::HealthRules::Severity(state) > health::HealthRules::Severity(alert.WorstState)) {
            alert.WorstState = state;
            alert.LastSentUtc = at;
        }
        alert.State = state;
        alert.Message = message;
    };
    auto settle = [&](int slot, const DateTime& at) {
        auto found = open.find(slot);
        if (found == open.end()) return;
        found->second.ResolvedUtc = at;
        found->second.UpdatedUtc = at;
        done.push_back(found->second);
        open.erase(found);
    };
    constexpr int kUnreachable = -1;
    for (const Check& check : oldestFirst) {
        const HealthReport& report = check.report;
        if (report.Error) {
            raise(kUnreachable, store::AlertRule::Unreachable, HealthState::Critical, *report.Error, check.time);
            continue;
        }
        settle(kUnreachable, check.time);
        for (const health::IHealthCheck& area : report.Checks()) {
            const int slot = static_cast<int>(area.Area);
            const std::optional<store::AlertRule> rule = RuleOf(area.Area);
            if (rule && (area.State == HealthState::Warning || area.State == HealthState::Critical))
                raise(slot, *rule, area.State, area.Summary, check.time);
            else
                settle(slot, check.time);
        }
    }
    for (auto& [slot, still] : open) done.push_back(still);
    return done;
}

QJsonArray AlertRow(const store::AlertState& alert) {
    auto time = [](const std::optional<DateTime>& at) { return at ? QJsonValue(StoreTimeText(*at)) : QJsonValue(); };
    return {alert.Key.toString(QUuid::WithoutBraces), alert.ServerKey, alert.Server, alert.Database, alert.ServerName,
            Number(alert.Rule), Number(alert.State), Number(alert.WorstState), alert.Message, time(alert.FiredUtc),
            time(alert.UpdatedUtc), time(alert.LastSentUtc), time(alert.ResolvedUtc)};
}

const QJsonArray& AlertColumns() {
    static const QJsonArray columns = Columns({{"AlertKey", "uniqueidentifier"}, {"ServerKey", "nvarchar(400)"},
                                               {"Server", "nvarchar(256)"}, {"Database", "nvarchar(128)"},
                                               {"Name", "nvarchar(256)"}, {"Rule", "tinyint"}, {"State", "tinyint"},
                                               {"WorstState", "tinyint"}, {"Message", "nvarchar(2000)"},
                                               {"FiredUtc", "datetime2(3)"}, {"UpdatedUtc", "datetime2(3)"},
                                               {"LastSentUtc", "datetime2(3)"}, {"ResolvedUtc", "datetime2(3)"}});
    return columns;
}

// ---------------------------------------------------------------- queries

struct StoredQuery {
    const char16_t* text;
    const char16_t* database;
    qint64 executions;
    double cpuMs;
    double durationMs;
    qint64 reads;
    qint64 writes;
    // Hours before the start of its last run.
    double lastRunAgo;
};

const std::vector<StoredQuery>& Queries() {
    static const std::vector<StoredQuery> queries{
        {u"SELECT o.OrderId, o.Total, c.Name FROM dbo.Orders AS o JOIN dbo.Customers AS c ON c.CustomerId = o.CustomerId WHERE o.OrderDate >= @from",
         u"Sales", 184'220, 912'400, 1'480'900, 48'200'000, 0, 0.1},
        {u"UPDATE dbo.Stock SET Quantity = Quantity - @n WHERE ProductId = @p", u"Sales", 1'204'118, 301'700, 655'200,
         6'020'000, 1'204'118, 0.05},
        {u"SELECT c.Region, SUM(o.Total) FROM dbo.Orders AS o JOIN dbo.Customers AS c ON c.CustomerId = o.CustomerId GROUP BY c.Region",
         u"Reporting", 96, 2'880'000, 4'950'000, 310'000'000, 0, 28.2},
        {u"EXEC dbo.MergeStagingOrders @batch = @b", u"Staging", 31, 1'120'000, 3'300'000, 92'000'000, 7'400'000, 5.1},
        {u"INSERT INTO dbo.OrderLines (OrderId, ProductId, Quantity, Price) VALUES (@o, @p, @q, @price)", u"Sales",
         2'950'330, 188'000, 402'000, 11'800'000, 2'950'330, 0.02},
        {u"SELECT TOP (50) * FROM dbo.AuditLog WHERE EventTime >= @since ORDER BY EventTime DESC", u"Sales", 40'118,
         211'000, 260'000, 22'000'000, 0, 0.3},
        {u"DELETE FROM dbo.Sessions WHERE LastSeen < DATEADD(hour, -12, SYSUTCDATETIME())", u"Sales", 672, 88'000,
         190'000, 9'100'000, 420'000, 0.25},
        {u"SELECT p.ProductId, p.Name, s.Quantity FROM dbo.Products AS p JOIN dbo.Stock AS s ON s.ProductId = p.ProductId WHERE p.Category = @category",
         u"Sales", 512'930, 140'500, 230'800, 16'400'000, 0, 0.08},
        {u"UPDATE STATISTICS dbo.Orders WITH FULLSCAN", u"Sales", 7, 402'000, 610'000, 41'000'000, 12'000, 50.0},
        {u"SELECT COUNT(*) FROM dbo.Orders WHERE Status = @status", u"Reporting", 8'840, 66'000, 91'000, 7'900'000, 0,
         1.6},
    };
    return queries;
}

QString HashOf(int server, int query) {
    return QStringLiteral("0x%1").arg(static_cast<quint64>(Noise(server, query, 7) * 9e18), 16, 16, QLatin1Char('0')).toUpper().replace(
        QStringLiteral("0X"), QStringLiteral("0x"));
}

double OrderValue(const StoredQuery& q, queries::TopQueryOrder order, bool perRun) {
    using queries::TopQueryOrder;
    double total = q.cpuMs;
    switch (order) {
    case TopQueryOrder::Duration: total = q.durationMs; break;
    case TopQueryOrder::Reads: total = static_cast<double>(q.reads); break;
    case TopQueryOrder::Writes: total = static_cast<double>(q.writes); break;
    case TopQueryOrder::Executions: return static_cast<double>(q.executions);
    default: break;
    }
    return perRun ? total / static_cast<double>(std::max<qint64>(q.executions, 1)) : total;
}

// ---------------------------------------------------------------- inventory

inventory::ServerInventory InventoryOf(const Server& server, const DateTime& readUtc) {
    inventory::ServerInventory inv;
    inv.Target = server.given.Target;
    inv.ReadUtc = readUtc;
    inventory::InventoryServer& s = inv.Server;
    s.Name = server.facts.Name;
    s.Version = server.facts.Version;
    s.Level = QStringLiteral("RTM");
    if (server.demo) {
        s.Level = server.demo->Level;
        s.Update = server.demo->Update.value_or(QString());
        s.UpdateReference = server.demo->UpdateReference.value_or(QString());
    } else if (IsSqlServer(server)) {
        const StoredBuild build = BuildOf(server.given.Kind, server.facts.HostPlatform.value_or(QString()));
        s.Update = build.update;
        s.UpdateReference = build.reference;
    }
    s.Edition = server.facts.Edition;
    s.Kind = server.given.Kind;
    s.Collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    s.Cpus = server.facts.Cpus;
    s.MemoryMb = server.facts.MemoryMb;
    const inventory::InventoryRules::ReleaseInfo release = inventory::InventoryRules::Release(s.Version, s.Kind);
    s.Release = release.Name;
    s.SupportEnds = release.SupportEnds;

    const std::vector<inventory::InventorySetting> settings{
        {QStringLiteral("clr enabled"), 0},
        {QStringLiteral("cost threshold for parallelism"), server.index % 2 == 0 ? 5 : 50},
        {QStringLiteral("max degree of parallelism"), server.index % 2 == 0 ? 0 : 8},
        {QStringLiteral("max server memory (MB)"),
         server.demo ? server.demo->MaxServerMemoryMb : server.index % 2 == 0 ? 2147483647 : 24576},
        {QStringLiteral("xp_cmdshell"), 0},
    };
    std::vector<inventory::InventoryDatabase> databases;
    int n = 0;
    for (const QString& name : UserDatabases(server)) {
        inventory::InventoryDatabase db;
        db.Name = name;
        db.State = QStringLiteral("ONLINE");
        db.RecoveryModel = name == u"Sales" ? QStringLiteral("FULL") : QStringLiteral("SIMPLE");
        db.CompatibilityLevel = 150 + 10 * (n % 2);
        db.Collation = s.Collation;
        db.DataMb = 20'480 * (n + 1);
        db.LogMb = 2'048;
        if (const DemoDatabase* demo = server.demo ? server.demo->Database(name) : nullptr) {
            db.RecoveryModel = demo->Recovery;
            db.DataMb = static_cast<qint64>(demo->DataMb());
            db.LogMb = static_cast<qint64>(demo->LogMb());
        }
        db.Owner = IsAzureDatabase(server) ? QString() : QStringLiteral("sa");
        db.CreatedUtc = readUtc.AddDays(-400 - 30 * n).Date();
        db.PageVerify = QStringLiteral("CHECKSUM");
        // One database left to shrink itself: a finding to show.
        db.AutoShrink = name == u"Staging";
        databases.push_back(db);
        ++n;
    }
    const std::vector<inventory::InventoryLogin> logins{
        {QStringLiteral("sysadmin"), QStringLiteral("CONTOSO\\DBA Team"), QStringLiteral("WINDOWS_GROUP"), false},
        {QStringLiteral("sysadmin"), QStringLiteral("etl_loader"), QStringLiteral("SQL_LOGIN"), false},
        {QStringLiteral("sysadmin"), QStringLiteral("sa"), QStringLiteral("SQL_LOGIN"), true},
    };
    const std::vector<QString> unpoliced{QStringLiteral("etl_loader")};
    inv.Settings = SharedList<inventory::InventorySetting>(settings);
    inv.Databases = SharedList<inventory::InventoryDatabase>(databases);
    inv.Logins = SharedList<inventory::InventoryLogin>(logins);
    inv.UnpolicedLogins = SharedList<QString>(unpoliced);
    inv.Findings = inventory::InventoryRules::Findings(s, settings, databases, logins, unpoliced, false, readUtc);
    return inv;
}

// ---------------------------------------------------------------- servers

qint64 Whole(const QJsonValue& cell) {
    return cell.isString() ? cell.toString().toLongLong() : static_cast<qint64>(cell.toDouble());
}

// Rows of a name and a whole number.
std::vector<std::pair<QString, qint64>> Named(const QJsonArray& rows) {
    std::vector<std::pair<QString, qint64>> pairs;
    for (const QJsonValue& row : rows) pairs.emplace_back(row[0].toString(), Whole(row[1]));
    return pairs;
}

// The highest figures the simulated server's checks give over their cycle
// (each pair of samples taken a second apart, as the checks wait), its page
// life and its deadlocks, read from the answers of its script.
void ReadLiveFigures(Server& server, DemoKind kind, const DateTime& start) {
    using checks::ActivitySampler::CounterMap;
    const QJsonObject script = ServerScript(kind, start);
    std::vector<CounterMap> counters;
    std::vector<qint64> waits;
    std::vector<health::FileMap> files;
    int waiting = 0;
    for (const QJsonValue& value : script.value(QStringLiteral("statements")).toArray()) {
        const QJsonArray responses = value.toObject().value(QStringLiteral("responses")).toArray();
        if (responses.isEmpty()) continue;
        const QStringList names = ColumnNames(responses.first().toObject());
        for (const QJsonValue& r : responses) {
            const QJsonArray rows = r.toObject().value(QStringLiteral("rows")).toArray();
            if (names == QStringList{QStringLiteral("counter_name"), QStringLiteral("cntr_value")}) {
                counters.push_back(checks::ActivitySampler::Counters(Named(rows)));
            } else if (names == QStringList{QStringLiteral("wait_type"), QStringLiteral("wait_time_ms")}) {
                waits.push_back(checks::ActivitySampler::WaitTime(Named(rows)));
            } else if (names.size() == 6 && names[0] == u"database_id" && names[1] == u"file_id") {
                std::vector<std::pair<health::FileKey, health::FileIo>> pairs;
                for (const QJsonValue& row : rows) {
                    pairs.push_back({{static_cast<int>(Whole(row[0])), static_cast<int>(Whole(row[1]))},
                                     {Whole(row[2]), Whole(row[3]), Whole(row[4]), Whole(row[5])}});
                }
                files.push_back(checks::ActivitySampler::Files(pairs));
            } else if (names == QStringList{QStringLiteral("waiting")} && !rows.isEmpty()) {
                waiting = std::max(waiting, static_cast<int>(Whole(rows[0][0])));
            } else if (names.size() > 6 && names[6] == u"page_life" && !rows.isEmpty()) {
                server.pageLife = Whole(rows[0][6]);
            } else if (names == QStringList{QStringLiteral("count")} && !rows.isEmpty()) {
                server.deadlocks = std::max(server.deadlocks, static_cast<int>(Whole(rows[0][0])));
            } else if (names == QStringList{QStringLiteral("target_data")} && !rows.isEmpty()) {
                // The ring buffer of a managed instance: its deadlocks of the last day.
                const std::vector<QString> texts{rows[0][0].toString()};
                server.liveDeadlocks = checks::ActivityChecks::RingBufferDeadlocks(
                    texts, start.AddHours(-checks::ActivityChecks::DeadlockHours(Limits())));
                server.deadlocks = std::max(server.deadlocks, static_cast<int>(server.liveDeadlocks.size()));
            } else if (names == QStringList{QStringLiteral("process"), QStringLiteral("idle")} ||
                       (!names.isEmpty() && names[0] == u"avg_cpu_percent")) {
                // The newest record: what the server uses now, the same at every check.
                const auto number = [](const QJsonValue& cell) {
                    return cell.isString() ? cell.toString().toDouble() : cell.toDouble();
                };
                if (!rows.isEmpty() && !server.liveCpu) {
                    server.liveCpu = number(rows[0][0]);
                    if (names[0] == u"avg_cpu_percent" && names.size() > 1) server.liveMemoryPercent = number(rows[0][1]);
                }
            } else if (names == QStringList{QStringLiteral("timestamp_utc"), QStringLiteral("event_data")}) {
                for (const QJsonValue& row : rows) {
                    const std::optional<DateTime> time = DateTime::ParseIso(row[0].toString());
                    if (!time) continue;
                    if (auto deadlock = checks::DeadlockReport::Parse(time->WithKind(DateTimeKind::Utc), row[1].toString()))
                        server.liveDeadlocks.push_back(std::move(*deadlock));
                }
            }
        }
    }
    if (counters.size() < 2) return;
    auto sample = [&](std::size_t i) {
        return checks::ActivitySampler::MakeSample(
            counters[i], i < waits.size() ? std::optional<qint64>(waits[i]) : std::nullopt,
            i < files.size() ? std::optional<health::FileMap>(files[i]) : std::nullopt);
    };
    health::ServerActivity high;
    for (std::size_t i = 0; i + 1 < counters.size(); i += 2) {
        health::ServerActivity one = checks::ActivitySampler::Combine(sample(i), sample(i + 1), 1.0, waiting, {}, QString());
        if (i == 0) {
            high = one;
            continue;
        }
        auto most = [](auto& into, const auto& from) {
            if (from && (!into || *from > *into)) into = from;
        };
        const auto highs = RatesOf(high);
        const auto rates = RatesOf(one);
        for (std::size_t r = 0; r < highs.size(); ++r) most(*highs[r], *rates[r]);
        most(high.UserConnections, one.UserConnections);
    }
    server.ceiling = high;
}

std::vector<Server> ServersOf(const StoreOptions& options) {
    std::vector<Server> servers;
    for (std::size_t i = 0; i < options.Servers.size(); ++i) {
        Server server;
        server.index = static_cast<int>(i);
        server.given = options.Servers[i];
        server.key = store::KeyOf(server.given.Target);
        server.story = static_cast<Story>(i % 4);
        server.baseCpu = 8 + 6 * static_cast<double>(i % 3);
        server.phase = 3.0 * static_cast<double>(i % 5);
        health::ServerFacts& facts = server.facts;
        facts.Name = server.given.Name;
        facts.Kind = server.given.Kind;
        facts.Edition = EditionOf(facts.Kind);
        facts.HostPlatform = server.given.Kind == ServerKind::SqlServer ? server.given.HostPlatform
                                                                        : QStringLiteral("Windows");
        facts.Version = BuildOf(facts.Kind, *facts.HostPlatform).version;
        facts.StartedUtc = options.Start.AddDays(-(20 + static_cast<double>(i)));
        facts.Cpus = 8 << (i % 2);
        facts.MemoryMb = 32768 << (i % 2);
        if (server.given.Simulated && server.given.Simulated != DemoKind::RefusesPassword) {
            const DemoFacts& demo = FactsOf(*server.given.Simulated);
            server.demo = &demo;
            facts.Name = demo.ServerName;
            facts.Version = demo.Version;
            facts.Edition = demo.Edition;
            facts.HostPlatform = demo.Platform;
            facts.StartedUtc = options.Start.AddHours(-demo.StartedAgoHours);
            facts.Cpus = demo.Cpus;
            facts.MemoryMb = demo.MemoryMb;
            ReadLiveFigures(server, *server.given.Simulated, options.Start);
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

} // namespace

QJsonObject StoreScript(const StoreOptions& options) {
    using store::MonitorStore;
    const std::vector<Server> servers = ServersOf(options);
    const int interval = std::max(1, options.MinutesBetweenChecks);
    const qint64 checks = static_cast<qint64>(std::max(1, options.Days)) * 24 * 60 / interval;

    QJsonArray statements;
    QJsonArray serverRows;
    QJsonArray estateRows;
    QJsonArray inventoryRows;
    std::vector<store::AlertState> alerts;
    const QJsonArray pointColumns = Columns({{"CheckedUtc", "datetime2(3)"}, {"Value", "float"}});
    const QJsonArray historyColumns =
        Columns({{"CheckId", "bigint"}, {"CheckedUtc", "datetime2(3)"}, {"Overall", "tinyint"},
                 {"Error", "nvarchar(2000)"}, {"Area", "tinyint"}, {"State", "tinyint"}, {"Summary", "nvarchar(2000)"}});
    const QJsonArray reportColumns = Columns({{"Report", "varbinary(max)"}});
    const QJsonArray queryColumns =
        Columns({{"QueryHash", "varchar(18)"}, {"", "nvarchar(128)"}, {"", "nvarchar(4000)"}, {"", "bigint"},
                 {"", "float"}, {"", "float"}, {"", "bigint"}, {"", "bigint"}, {"", "datetime2(3)"}});

    for (const Server& server : servers) {
        // The checks, oldest first; the newest a few minutes before the start.
        std::vector<Check> made;
        made.reserve(static_cast<std::size_t>(checks));
        const double newestAgo = 3 + server.index % 5;
        for (qint64 k = checks - 1; k >= 0; --k) {
            Check check;
            const double minutesAgo = newestAgo + static_cast<double>(k * interval);
            check.id = (server.index + 1) * 1'000'000 + (checks - k);
            check.time = options.Start.AddMinutes(-minutesAgo);
            check.hoursAgo = minutesAgo / 60;
            check.report = ReportOf(server, options, k, check.time, check.hoursAgo);
            made.push_back(std::move(check));
        }
        const Check& newest = made.back();

        // Metrics, oldest first, as the store orders them by name then time;
        // the overview's for the last day, which is all it reads.
        std::map<QString, QJsonArray> byName;
        std::map<QString, QJsonArray> overview;
        for (const Check& check : made) {
            for (const health::HealthMetric& metric : health::HealthMetrics::From(check.report)) {
                if (check.hoursAgo > kAllMetricsHours && !WeekMetrics().contains(metric.Name)) continue;
                const QJsonArray point{StoreTimeText(check.time), Rounded(static_cast<double>(metric.Value))};
                byName[metric.Name].append(point);
                if (check.hoursAgo <= 24 && health::HealthMetrics::OverviewNames().contains(metric.Name))
                    overview[metric.Name].append(point);
            }
        }
        QJsonArray namedRows;
        for (const auto& [name, points] : byName) {
            for (const QJsonValue& point : points)
                namedRows.append(QJsonArray{name, point.toArray()[0], point.toArray()[1]});
        }
        for (const auto& [name, points] : overview) {
            for (const QJsonValue& point : points)
                estateRows.append(QJsonArray{server.key, name, point.toArray()[0], point.toArray()[1]});
        }
        statements.append(StoreStatement(AnyNames(store::statements::Metrics.toString(), KeyIs(server.key)),
                                    Rows(MetricColumns(), namedRows, Window(QStringLiteral("CheckedUtc")))));
        for (const QString& name : ChartMetrics()) {
            QJsonObject parameters = KeyIs(server.key);
            parameters.insert(QStringLiteral("@name"), name);
            statements.append(StoreStatement(Equals(MonitorStore::MetricStatement(), parameters),
                                        Rows(pointColumns, byName[name], Window(QStringLiteral("CheckedUtc")))));
        }

        // The newest checks with their areas and reports, newest first.
        QJsonArray historyRows;
        const qsizetype listed = std::min<qsizetype>(std::max(1, options.ChecksListed), made.size());
        for (qsizetype i = 0; i < listed; ++i) {
            const Check& check = made[made.size() - 1 - static_cast<std::size_t>(i)];
            const QJsonValue error = check.report.Error ? QJsonValue(*check.report.Error) : QJsonValue();
            const int overall = Number(check.report.Overall());
            for (const health::IHealthCheck& area : check.report.Checks()) {
                historyRows.append(QJsonArray{check.id, StoreTimeText(check.time), overall, error, Number(area.Area),
                                              Number(area.State), area.Summary});
            }
            const QJsonArray report{QJsonArray{Base64(store::document::Pack(check.report))}};
            statements.append(StoreStatement(Equals(MonitorStore::ReportStatement(), {{QStringLiteral("@id"), check.id}}),
                                        Rows(reportColumns, report)));
        }
        statements.append(StoreStatement(Equals(MonitorStore::HistoryStatement(), KeyIs(server.key)),
                                    Rows(historyColumns, historyRows, Window(QStringLiteral("CheckedUtc")))));

        // Top queries, one statement for each order the page offers.
        std::vector<std::pair<queries::TopQueryOrder, bool>> orders;
        for (int order = 0; order <= static_cast<int>(queries::TopQueryOrder::Executions); ++order) {
            orders.emplace_back(static_cast<queries::TopQueryOrder>(order), false);
            if (static_cast<queries::TopQueryOrder>(order) != queries::TopQueryOrder::Executions)
                orders.emplace_back(static_cast<queries::TopQueryOrder>(order), true);
        }
        if (!server.given.Error) {
            // The simulated server's own statements (by their hashes, so a
            // stored query opens its plan from the server), else the store's.
            struct Listed {
                QString hash;
                QString database;
                QString text;
                StoredQuery figures;
            };
            std::vector<Listed> listedQueries;
            if (server.demo) {
                for (const DemoQuery& q : server.demo->Queries) {
                    listedQueries.push_back({q.Hash, q.Database, q.Text,
                                             StoredQuery{nullptr, nullptr, q.Executions, q.CpuMs, q.DurationMs, q.Reads,
                                                         q.Writes, q.LastRunAgoHours}});
                }
            } else {
                for (std::size_t q = 0; q < Queries().size(); ++q) {
                    const StoredQuery& query = Queries()[q];
                    if (IsAzureDatabase(server) && QStringView(query.database) != u"Sales") continue;
                    listedQueries.push_back({HashOf(server.index, static_cast<int>(q)),
                                             IsAzureDatabase(server) ? server.given.Target.Database
                                                                     : QString::fromUtf16(query.database),
                                             QString::fromUtf16(query.text), query});
                }
            }
            for (const auto& [order, perRun] : orders) {
                std::vector<const Listed*> ranked;
                for (const Listed& listed : listedQueries) ranked.push_back(&listed);
                std::stable_sort(ranked.begin(), ranked.end(), [order = order, perRun = perRun](const Listed* a, const Listed* b) {
                    return OrderValue(a->figures, order, perRun) > OrderValue(b->figures, order, perRun);
                });
                QJsonArray rows;
                const double scale = server.demo ? 0.9 : 0.6 + 0.2 * server.index;
                for (const Listed* listed : ranked) {
                    const StoredQuery& query = listed->figures;
                    rows.append(QJsonArray{
                        listed->hash, listed->database, listed->text,
                        QString::number(static_cast<qint64>(query.executions * scale)),
                        Rounded(query.cpuMs * scale), Rounded(query.durationMs * scale),
                        QString::number(static_cast<qint64>(query.reads * scale)),
                        QString::number(static_cast<qint64>(query.writes * scale)),
                        StoreTimeText(options.Start.AddHours(-query.lastRunAgo).AddMinutes(-newestAgo))});
                }
                statements.append(StoreStatement(Equals(MonitorStore::TopQueriesStatement(order, perRun), KeyIs(server.key)),
                                            Rows(queryColumns, rows, Window(8))));
            }
        }

        serverRows.append(QJsonArray{server.index + 1, server.given.Target.Server, server.given.Target.Database,
                                     server.given.Name, Number(server.given.Kind), server.facts.Version,
                                     StoreTimeText(options.Start.AddDays(-options.Days - 30).Date()),
                                     StoreTimeText(newest.time), Number(newest.report.Overall())});

        const DateTime readUtc = options.Start.AddMinutes(-(40 + server.index));
        const inventory::ServerInventory inventory = InventoryOf(server, readUtc);
        inventoryRows.append(QJsonArray{server.given.Name, StoreTimeText(readUtc),
                                        static_cast<int>(inventory.Findings.size()),
                                        Base64(store::document::Pack(inventory))});

        for (store::AlertState& alert : AlertsOf(server, made)) alerts.push_back(std::move(alert));
    }

    // Reads for servers the store does not know, or of other metrics: no rows.
    statements.append(StoreStatement(Equals(MonitorStore::MetricStatement()), Rows(pointColumns, {})));
    statements.append(StoreStatement(AnyNames(store::statements::Metrics.toString()),
                                Rows(MetricColumns(), {})));
    statements.append(StoreStatement(Equals(MonitorStore::HistoryStatement()), Rows(historyColumns, {})));
    statements.append(StoreStatement(Equals(MonitorStore::ReportStatement()), Rows(reportColumns, {})));
    for (int order = 0; order <= static_cast<int>(queries::TopQueryOrder::Executions); ++order) {
        for (bool perRun : {false, true}) {
            statements.append(StoreStatement(
                Equals(MonitorStore::TopQueriesStatement(static_cast<queries::TopQueryOrder>(order), perRun)),
                Rows(queryColumns, {})));
        }
    }

    statements.append(StoreStatement(
        AnyNames(store::statements::EstateMetrics.toString()),
        Rows(Columns({{"ServerKey", "nvarchar(400)"}, {"Name", "varchar(64)"}, {"CheckedUtc", "datetime2(3)"},
                      {"Value", "float"}}),
             estateRows, Window(QStringLiteral("CheckedUtc")))));
    statements.append(StoreStatement(
        Equals(MonitorStore::ServersStatement()),
        Rows(Columns({{"ServerId", "int"}, {"Server", "nvarchar(256)"}, {"Database", "nvarchar(128)"},
                      {"Name", "nvarchar(256)"}, {"Kind", "tinyint"}, {"Version", "nvarchar(128)"},
                      {"FirstSeenUtc", "datetime2(0)"}, {"LastCheckedUtc", "datetime2(3)"}, {"LastState", "tinyint"}}),
             serverRows)));
    statements.append(StoreStatement(Equals(MonitorStore::InventoriesStatement()),
                                Rows(Columns({{"Name", "nvarchar(256)"}, {"ReadUtc", "datetime2(3)"},
                                              {"Findings", "int"}, {"Inventory", "varbinary(max)"}}),
                                     inventoryRows)));

    // The open alerts oldest fired first; the recent ones (fired within a
    // day before the start, and every open one) newest fired first.
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const store::AlertState& a, const store::AlertState& b) { return a.FiredUtc < b.FiredUtc; });
    QJsonArray openRows;
    QJsonArray recentRows;
    const DateTime dayAgo = options.Start.AddHours(-24);
    for (const store::AlertState& alert : alerts)
        if (!alert.ResolvedUtc) openRows.append(AlertRow(alert));
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
        if (!it->ResolvedUtc || it->FiredUtc >= dayAgo) recentRows.append(AlertRow(*it));
    statements.append(StoreStatement(Equals(MonitorStore::OpenAlertsStatement()), Rows(AlertColumns(), openRows)));
    statements.append(StoreStatement(Equals(MonitorStore::AlertsStatement()), Rows(AlertColumns(), recentRows)));

    // The store is at the current version: nothing is made or upgraded. Were
    // an upgrade asked for anyway, its lock is granted and it finds nothing
    // to do.
    const QJsonArray number = Columns({{"", "int"}});
    statements.append(StoreStatement(Equals(MonitorStore::VersionStatement()),
                                Rows(number, QJsonArray{QJsonValue(QJsonArray{MonitorStore::kCurrentVersion})})));
    statements.append(StoreStatement(Equals(MonitorStore::LockStatement()), Rows(number, QJsonArray{QJsonValue(QJsonArray{0})})));
    statements.append(StoreStatement(Equals(MonitorStore::kSetVersionStatement.toString()),
                                QJsonObject{{QStringLiteral("rowsAffected"), 1}}));

    QJsonObject script{{QStringLiteral("serverName"), QStringLiteral("HISTORY01")},
                       {QStringLiteral("database"), options.Database},
                       {QStringLiteral("statements"), statements}};
    if (options.User || options.Password) {
        script.insert(QStringLiteral("logins"),
                      QJsonArray{QJsonObject{{QStringLiteral("user"), options.User.value_or(QString())},
                                             {QStringLiteral("password"), options.Password.value_or(QString())}}});
    }
    return script;
}

QJsonObject EstateStoreScript(const DateTime& start, const std::vector<DemoServer>& servers) {
    StoreOptions options;
    options.Start = start;
    options.User = DemoEstate::kUser;
    options.Password = DemoEstate::kPassword;
    for (const DemoServer& demo : servers) {
        StoreServer server;
        server.Name = demo.Name;
        server.Simulated = demo.Kind;
        server.Target = sql::SqlTarget{demo.Server, demo.Database, sql::SqlSignIn::SqlLogin, true, DemoEstate::kUser};
        if (!demo.Kind) {
            server.Error = tds::ClientText::ConnectionRefused(demo.Server);
        } else {
            switch (*demo.Kind) {
            case DemoKind::SqlServerLinux: server.HostPlatform = QStringLiteral("Linux"); break;
            case DemoKind::AzureSqlDatabase: server.Kind = ServerKind::AzureSqlDatabase; break;
            case DemoKind::AzureSqlManagedInstance: server.Kind = ServerKind::AzureSqlManagedInstance; break;
            case DemoKind::AmazonRds: server.Kind = ServerKind::AmazonRds; break;
            case DemoKind::RefusesPassword:
                server.Error = QStringLiteral("Login failed for user '") + DemoEstate::kUser + QStringLiteral("'.");
                break;
            case DemoKind::SqlServerWindows: break;
            }
        }
        options.Servers.push_back(std::move(server));
    }
    return StoreScript(options);
}

} // namespace quillmar::demo
