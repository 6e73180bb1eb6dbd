#include "monitor/health/health_rules.h"

#include "base/format.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace quillmar::health::HealthRules {
namespace {

using format::CompareOrdinalIgnoreCase;
using format::EqualsIgnoreCase;
using format::StartsWithIgnoreCase;

// Waits that say nothing about the server's health: idle and background
// tasks waiting for work. Every "SLEEP_" wait counts too.
constexpr std::array<QStringView, 86> kBenignWaits{
    u"BROKER_EVENTHANDLER",
    u"BROKER_RECEIVE_WAITFOR",
    u"BROKER_TASK_STOP",
    u"BROKER_TO_FLUSH",
    u"BROKER_TRANSMITTER",
    u"CHECKPOINT_QUEUE",
    u"CHKPT",
    u"CLR_AUTO_EVENT",
    u"CLR_MANUAL_EVENT",
    u"CLR_SEMAPHORE",
    u"CXCONSUMER",
    u"DBMIRROR_DBM_EVENT",
    u"DBMIRROR_EVENTS_QUEUE",
    u"DBMIRROR_WORKER_QUEUE",
    u"DBMIRRORING_CMD",
    u"DIRTY_PAGE_POLL",
    u"DISPATCHER_QUEUE_SEMAPHORE",
    u"EXECSYNC",
    u"FSAGENT",
    u"FT_IFTS_SCHEDULER_IDLE_WAIT",
    u"FT_IFTSHC_MUTEX",
    u"HADR_CLUSAPI_CALL",
    u"HADR_FILESTREAM_IOMGR_IOCOMPLETION",
    u"HADR_LOGCAPTURE_WAIT",
    u"HADR_NOTIFICATION_DEQUEUE",
    u"HADR_TIMER_TASK",
    u"HADR_WORK_QUEUE",
    u"KSOURCE_WAKEUP",
    u"LAZYWRITER_SLEEP",
    u"LOGMGR_QUEUE",
    u"MEMORY_ALLOCATION_EXT",
    u"ONDEMAND_TASK_QUEUE",
    u"PARALLEL_REDO_DRAIN_WORKER",
    u"PARALLEL_REDO_LOG_CACHE",
    u"PARALLEL_REDO_TRAN_LIST",
    u"PARALLEL_REDO_WORKER_SYNC",
    u"PARALLEL_REDO_WORKER_WAIT_WORK",
    u"PREEMPTIVE_OS_FLUSHFILEBUFFERS",
    u"PREEMPTIVE_XE_GETTARGETSTATE",
    u"PREEMPTIVE_HADR_LEASE_MECHANISM",
    u"PREEMPTIVE_SP_SERVER_DIAGNOSTICS",
    u"PVS_PREALLOCATE",
    u"PWAIT_ALL_COMPONENTS_INITIALIZED",
    u"PWAIT_DIRECTLOGCONSUMER_GETNEXT",
    u"PWAIT_EXTENSIBILITY_CLEANUP_TASK",
    u"QDS_ASYNC_QUEUE",
    u"QDS_CLEANUP_STALE_QUERIES_TASK_MAIN_LOOP_SLEEP",
    u"QDS_PERSIST_TASK_MAIN_LOOP_SLEEP",
    u"QDS_SHUTDOWN_QUEUE",
    u"REDO_THREAD_PENDING_WORK",
    u"REQUEST_FOR_DEADLOCK_SEARCH",
    u"RESOURCE_QUEUE",
    u"SERVER_IDLE_CHECK",
    u"SLEEP_BPOOL_FLUSH",
    u"SLEEP_DBSTARTUP",
    u"SLEEP_DCOMSTARTUP",
    u"SLEEP_MASTERDBREADY",
    u"SLEEP_MASTERMDREADY",
    u"SLEEP_MASTERUPGRADED",
    u"SLEEP_MSDBSTARTUP",
    u"SLEEP_SYSTEMTASK",
    u"SLEEP_TASK",
    u"SLEEP_TEMPDBSTARTUP",
    u"SNI_HTTP_ACCEPT",
    u"SOS_WORK_DISPATCHER",
    u"SP_SERVER_DIAGNOSTICS_SLEEP",
    u"SQLTRACE_BUFFER_FLUSH",
    u"SQLTRACE_INCREMENTAL_FLUSH_SLEEP",
    u"SQLTRACE_WAIT_ENTRIES",
    u"STARTUP_DEPENDENCY_MANAGER",
    u"UCS_SESSION_REGISTRATION",
    u"VDI_CLIENT_OTHER",
    u"WAIT_FOR_RESULTS",
    u"WAITFOR",
    u"WAITFOR_TASKSHUTDOWN",
    u"WAIT_XTP_RECOVERY",
    u"WAIT_XTP_HOST_WAIT",
    u"WAIT_XTP_OFFLINE_CKPT_NEW_LOG",
    u"WAIT_XTP_CKPT_CLOSE",
    u"XE_DISPATCHER_JOIN",
    u"XE_DISPATCHER_WAIT",
    u"XE_LIVE_TARGET_TVF",
    u"XE_TIMER_EVENT",
    u"HADR_FABRIC_CALLBACK",
    u"BROKER_SHUTDOWN",
    u"SOS_SYNC_TASK_ENQUEUE_EVENT",
};

struct WaitMeaningRow {
    QStringView Prefix;
    QStringView Meaning;
};

// The first row whose prefix begins the wait type gives its meaning, so the
// page latches stand before the other latches.
constexpr std::array<WaitMeaningRow, 18> kWaitMeanings{{
    {u"LCK_M_", u"waiting for a lock another session holds"},
    {u"PAGEIOLATCH_", u"reading data pages from disk into memory"},
    {u"PAGELATCH_", u"sessions queuing for the same pages in memory, often in tempdb"},
    {u"WRITELOG", u"writing the transaction log to disk"},
    {u"CXPACKET", u"parallel queries waiting for their threads"},
    {u"CXSYNC_", u"parallel queries waiting for their threads"},
    {u"SOS_SCHEDULER_YIELD", u"queries taking turns on busy CPUs"},
    {u"THREADPOOL", u"no free worker threads to start new requests"},
    {u"RESOURCE_SEMAPHORE", u"queries waiting for memory to run"},
    {u"ASYNC_NETWORK_IO", u"applications reading their results slowly"},
    {u"ASYNC_IO_COMPLETION", u"large disk work, such as backups"},
    {u"IO_COMPLETION", u"disk work such as sorts that spill to tempdb"},
    {u"BACKUP", u"backups reading or writing"},
    {u"HADR_SYNC_COMMIT", u"an availability group replica writing the log"},
    {u"PREEMPTIVE_", u"calls out to the operating system"},
    {u"OLEDB", u"linked servers or reading internal views"},
    {u"CMEMTHREAD", u"sessions queuing for the same memory"},
    {u"LATCH_", u"sessions queuing for the same internal structures"},
}};

const QSet<QString>& BenignWaits() {
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (QStringView name : kBenignWaits) names.insert(format::InvariantUpper(name));
        return names;
    }();
    return set;
}

// A rounded count for an age: halves to even, never below 0, saturated.
int WholeCount(double value) {
    return std::max(0, format::RoundToInt(value));
}

// 64-bit differences and sums wrap around rather than overflow.
qint64 Minus(qint64 a, qint64 b) {
    return static_cast<qint64>(static_cast<quint64>(a) - static_cast<quint64>(b));
}
qint64 Plus(qint64 a, qint64 b) {
    return static_cast<qint64>(static_cast<quint64>(a) + static_cast<quint64>(b));
}

std::optional<double> PerMegabyte(std::optional<double> bytesPerSecond) {
    if (!bytesPerSecond) return std::nullopt;
    return *bytesPerSecond / 1'048'576.0;
}

} // namespace

int Severity(HealthState state) {
    switch (state) {
        case HealthState::NotAvailable:
            return 0;
        case HealthState::Ok:
            return 1;
        case HealthState::Warning:
            return 2;
        case HealthState::Failed:
            return 3;
        case HealthState::Critical:
            return 4;
    }
    return 0;
}

ServerKind KindOf(int engineEdition, bool isRds) {
    if (engineEdition == 5) return ServerKind::AzureSqlDatabase;
    if (engineEdition == 8) return ServerKind::AzureSqlManagedInstance;
    return isRds ? ServerKind::AmazonRds : ServerKind::SqlServer;
}

QString Age(TimeSpan span) {
    const double minutes = span.TotalMinutes();
    if (minutes < 90) return Plural(WholeCount(minutes), u"minute");
    const double hours = span.TotalHours();
    if (hours < 48) return Plural(WholeCount(hours), u"hour");
    return Plural(WholeCount(span.TotalDays()), u"day");
}

QString Plural(int n, QStringView word) {
    if (n == 1) return QStringLiteral("1 ") + word.toString();
    return format::Format(n, u"N0") + u' ' + word.toString() + u's';
}

std::optional<double> Rate(std::optional<qint64> first, std::optional<qint64> second, double seconds) {
    if (!first || !second || seconds <= 0 || *second < *first) return std::nullopt;
    return static_cast<double>(Minus(*second, *first)) / seconds;
}

ServerActivity Activity(const ActivityTotals& first, const ActivityTotals& second, double seconds,
                        std::optional<int> userConnections, std::optional<int> waitingTasks) {
    return ServerActivity{
        .SampleSeconds = format::Round(seconds, 3),
        .BatchRequestsPerSecond = Rate(first.BatchRequests, second.BatchRequests, seconds),
        .TransactionsPerSecond = Rate(first.Transactions, second.Transactions, seconds),
        .CompilationsPerSecond = Rate(first.Compilations, second.Compilations, seconds),
        .RecompilationsPerSecond = Rate(first.Recompilations, second.Recompilations, seconds),
        .PageSplitsPerSecond = Rate(first.PageSplits, second.PageSplits, seconds),
        .FullScansPerSecond = Rate(first.FullScans, second.FullScans, seconds),
        .LoginsPerSecond = Rate(first.Logins, second.Logins, seconds),
        .WaitMsPerSecond = Rate(first.WaitMs, second.WaitMs, seconds),
        .ReadMbPerSecond = PerMegabyte(Rate(first.BytesRead, second.BytesRead, seconds)),
        .WriteMbPerSecond = PerMegabyte(Rate(first.BytesWritten, second.BytesWritten, seconds)),
        .ReadsPerSecond = Rate(first.Reads, second.Reads, seconds),
        .WritesPerSecond = Rate(first.Writes, second.Writes, seconds),
        .UserConnections = userConnections,
        .WaitingTasks = waitingTasks,
        .Note = std::nullopt,
    };
}

std::pair<ActivityTotals, ActivityTotals> SameFiles(const ActivityTotals& first, const ActivityTotals& second,
                                                    const std::optional<FileMap>& firstFiles,
                                                    const std::optional<FileMap>& secondFiles) {
    if (!firstFiles || !secondFiles) return {first, second};
    // A file added or dropped between the samples counts in neither.
    std::vector<FileIo> before;
    std::vector<FileIo> after;
    for (const auto& [key, io] : *firstFiles) {
        const auto match = secondFiles->find(key);
        if (match == secondFiles->end()) continue;
        before.push_back(io);
        after.push_back(match->second);
    }
    return {WithFiles(first, before), WithFiles(second, after)};
}

ActivityTotals WithFiles(const ActivityTotals& totals, std::span<const FileIo> files) {
    FileIo sum;
    for (const FileIo& io : files) {
        sum.BytesRead = Plus(sum.BytesRead, io.BytesRead);
        sum.BytesWritten = Plus(sum.BytesWritten, io.BytesWritten);
        sum.Reads = Plus(sum.Reads, io.Reads);
        sum.Writes = Plus(sum.Writes, io.Writes);
    }
    ActivityTotals result = totals;
    result.BytesRead = sum.BytesRead;
    result.BytesWritten = sum.BytesWritten;
    result.Reads = sum.Reads;
    result.Writes = sum.Writes;
    return result;
}

bool IsBenignWait(QStringView waitType) {
    return StartsWithIgnoreCase(waitType, u"SLEEP_") || BenignWaits().contains(format::InvariantUpper(waitType));
}

QString WaitMeaning(QStringView waitType) {
    for (const WaitMeaningRow& row : kWaitMeanings) {
        if (StartsWithIgnoreCase(waitType, row.Prefix)) return row.Meaning.toString();
    }
    return QStringLiteral("other waits");
}

bool IsPressureWait(QStringView waitType) {
    return StartsWithIgnoreCase(waitType, u"THREADPOOL") || StartsWithIgnoreCase(waitType, u"RESOURCE_SEMAPHORE");
}

bool NeedsLogBackups(QStringView database, QStringView recoveryModel) {
    if (EqualsIgnoreCase(database, u"model") || EqualsIgnoreCase(database, u"tempdb")) return false;
    return EqualsIgnoreCase(recoveryModel, u"FULL") || EqualsIgnoreCase(recoveryModel, u"BULK_LOGGED");
}

bool LogFreesItself(QStringView logReuseWait) {
    return logReuseWait.trimmed().isEmpty() || EqualsIgnoreCase(logReuseWait, u"NOTHING") ||
           EqualsIgnoreCase(logReuseWait, u"CHECKPOINT");
}

QString LogReuseMeaning(QStringView logReuseWait) {
    const QString value = format::InvariantUpper(logReuseWait);
    if (value.isEmpty() || value == u"NOTHING" || value == u"CHECKPOINT")
        return QStringLiteral("about to free its space");
    if (value == u"LOG_BACKUP") return QStringLiteral("waiting for a log backup");
    if (value == u"ACTIVE_BACKUP_OR_RESTORE") return QStringLiteral("held by a backup or restore that is running");
    if (value == u"ACTIVE_TRANSACTION") return QStringLiteral("held by a transaction that is still open");
    if (value == u"DATABASE_MIRRORING") return QStringLiteral("waiting for the mirror");
    if (value == u"REPLICATION") return QStringLiteral("waiting for replication to read it");
    if (value == u"AVAILABILITY_REPLICA") return QStringLiteral("waiting for an availability group replica");
    if (value == u"XTP_CHECKPOINT") return QStringLiteral("waiting for an in-memory OLTP checkpoint");
    return QStringLiteral("waiting for ") + format::InvariantLower(logReuseWait).replace(u'_', u' ');
}

BackupVerdict Backup(QStringView database, QStringView recoveryModel, bool isReadOnly,
                     std::optional<DateTime> lastFull, std::optional<DateTime> lastDifferential,
                     std::optional<DateTime> lastLog, DateTime nowUtc, const HealthOptions& options) {
    if (!lastFull) return {HealthState::Critical, QStringLiteral("Never had a full backup.")};

    // A database restores from its last full backup plus its last
    // differential, when that is newer.
    const DateTime restoreBase = lastDifferential && *lastDifferential > *lastFull ? *lastDifferential : *lastFull;
    const TimeSpan sinceBase = nowUtc - restoreBase;
    if (sinceBase.TotalHours() > options.FullBackupHours) {
        return {HealthState::Critical,
                QStringLiteral("No full or differential backup for ") + Age(sinceBase) + u'.'};
    }
    if (isReadOnly || !NeedsLogBackups(database, recoveryModel)) {
        return {HealthState::Ok, QStringLiteral("Last backed up ") + Age(sinceBase) + QStringLiteral(" ago.")};
    }
    // Log backups older than the full backup do not cover it, whatever the
    // differential.
    if (!lastLog || *lastLog < *lastFull) {
        return {HealthState::Critical,
                QStringLiteral("No log backup since the full backup, and the database is in the ") +
                    format::InvariantLower(recoveryModel) +
                    QStringLiteral(" recovery model, so its log keeps growing.")};
    }
    const TimeSpan sinceLog = nowUtc - *lastLog;
    const double minutes = sinceLog.TotalMinutes();
    const HealthState state = minutes >= options.LogBackupCriticalMinutes  ? HealthState::Critical
                              : minutes >= options.LogBackupWarningMinutes ? HealthState::Warning
                                                                           : HealthState::Ok;
    if (state == HealthState::Ok)
        return {state, QStringLiteral("Last log backup ") + Age(sinceLog) + QStringLiteral(" ago.")};
    return {state, QStringLiteral("No log backup for ") + Age(sinceLog) + u'.'};
}

HealthState Replica(QStringView connectedState, QStringView health) {
    if (EqualsIgnoreCase(connectedState, u"DISCONNECTED") || EqualsIgnoreCase(health, u"NOT_HEALTHY"))
        return HealthState::Critical;
    if (EqualsIgnoreCase(health, u"PARTIALLY_HEALTHY")) return HealthState::Warning;
    return HealthState::Ok;
}

HealthState ReplicaDatabase(QStringView health, bool isSuspended) {
    if (isSuspended || EqualsIgnoreCase(health, u"NOT_HEALTHY")) return HealthState::Critical;
    if (EqualsIgnoreCase(health, u"PARTIALLY_HEALTHY")) return HealthState::Warning;
    return HealthState::Ok;
}

QString ReplicaProblem(const AvailabilityReplica& replica) {
    const QString how = EqualsIgnoreCase(replica.Connected, u"DISCONNECTED") ? QStringLiteral(" is disconnected.")
                        : replica.State == HealthState::Critical             ? QStringLiteral(" is not healthy.")
                                                                 : QStringLiteral(" is partly healthy.");
    return replica.Group + QStringLiteral(": replica ") + replica.Replica + how;
}

QString DatabaseProblem(const AvailabilityDatabase& database) {
    if (!database.Suspended) {
        const QString how = database.State == HealthState::Critical ? QStringLiteral("not healthy")
                                                                    : QStringLiteral("partly healthy");
        return database.Group + QStringLiteral(": ") + database.Database + QStringLiteral(" on ") +
               database.Replica + QStringLiteral(" is ") + how + QStringLiteral(" (") + database.Synchronization +
               QStringLiteral(").");
    }
    const QString start = database.Group + QStringLiteral(": data movement for ") + database.Database +
                          QStringLiteral(" on ") + database.Replica + QStringLiteral(" is suspended");
    if (database.SuspendReason.isEmpty()) return start + u'.';
    return start + QStringLiteral(" (") + database.SuspendReason + QStringLiteral(").");
}

AvailabilityHealth Availability(std::span<const AvailabilityReplica> replicas,
                                std::span<const AvailabilityDatabase> databases) {
    QSet<QString> groups;
    for (const AvailabilityReplica& replica : replicas) groups.insert(format::InvariantUpper(replica.Group));
    for (const AvailabilityDatabase& database : databases) groups.insert(format::InvariantUpper(database.Group));
    if (groups.isEmpty()) {
        return AvailabilityHealth{HealthState::Ok, QStringLiteral("No availability groups."),
                                  SharedList<AvailabilityReplica>(), SharedList<AvailabilityDatabase>()};
    }

    // Most severe first, then by group and name; equal ones keep their order.
    std::vector<AvailabilityReplica> orderedReplicas(replicas.begin(), replicas.end());
    std::stable_sort(orderedReplicas.begin(), orderedReplicas.end(),
                     [](const AvailabilityReplica& a, const AvailabilityReplica& b) {
                         if (Severity(a.State) != Severity(b.State)) return Severity(a.State) > Severity(b.State);
                         if (const int c = CompareOrdinalIgnoreCase(a.Group, b.Group); c != 0) return c < 0;
                         return CompareOrdinalIgnoreCase(a.Replica, b.Replica) < 0;
                     });
    std::vector<AvailabilityDatabase> orderedDatabases(databases.begin(), databases.end());
    std::stable_sort(orderedDatabases.begin(), orderedDatabases.end(),
                     [](const AvailabilityDatabase& a, const AvailabilityDatabase& b) {
                         if (Severity(a.State) != Severity(b.State)) return Severity(a.State) > Severity(b.State);
                         if (const int c = CompareOrdinalIgnoreCase(a.Group, b.Group); c != 0) return c < 0;
                         return CompareOrdinalIgnoreCase(a.Database, b.Database) < 0;
                     });

    QStringList problems;
    std::vector<HealthState> states;
    for (const AvailabilityReplica& replica : orderedReplicas) {
        states.push_back(replica.State);
        if (replica.State != HealthState::Ok) problems.append(ReplicaProblem(replica));
    }
    for (const AvailabilityDatabase& database : orderedDatabases) {
        states.push_back(database.State);
        if (database.State != HealthState::Ok) problems.append(DatabaseProblem(database));
    }

    const auto count = static_cast<int>(groups.size());
    QString summary;
    HealthState state = HealthState::Ok;
    if (problems.isEmpty()) {
        summary = count == 1 ? QStringLiteral("1 availability group, healthy.")
                             : Plural(count, u"availability group") + QStringLiteral(", all healthy.");
    } else {
        state = Worst(states);
        summary = QStringList(problems.mid(0, 3)).join(u' ');
        if (problems.size() > 3)
            summary += QStringLiteral(" And ") + QString::number(problems.size() - 3) + QStringLiteral(" more.");
    }
    return AvailabilityHealth{state, summary, SharedList<AvailabilityReplica>(std::move(orderedReplicas)),
                              SharedList<AvailabilityDatabase>(std::move(orderedDatabases))};
}

} // namespace quillmar::health::HealthRules
