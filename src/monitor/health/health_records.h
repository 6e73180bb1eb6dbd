#pragma once

#include "base/datetime.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// The result record of each of the eleven areas of a check and the rows they
// carry. Members are in the order records are made and printed; texts that
// SQL Server does not give are empty, never absent; a list is never absent
// unless it is optional, and an empty list means nothing was found.
// `Area` (and `DeadlockHealth::Latest`) are computed: they take no part in
// equality and come last in the text form.
namespace quillmar::health {

// The failure form of an area record: the given state and summary, every
// number 0, every optional member absent and every list empty (the default
// of each member).
template <typename R>
R FailureForm(HealthState state, QString summary) {
    R record;
    record.State = state;
    record.Summary = std::move(summary);
    return record;
}

// One wait type: its meaning, total wait (ms), number of waits and share of the
// total wait time of the waits that are not harmless (percent, 1 decimal).
struct WaitInfo {
    QString Type{};
    QString Meaning{};
    qint64 WaitMs = 0;
    qint64 Waits = 0;
    double Percent = 0;

    bool operator==(const WaitInfo& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"WaitInfo";
};

// One request waiting for another session.
struct BlockedSession {
    int SessionId = 0;
    int BlockedBy = 0;
    int HeadBlocker = 0;
    double WaitSeconds = 0;
    QString WaitType{};
    QString Database{};
    QString Login{};
    QString Host{};
    QString Program{};
    QString Statement{};

    bool operator==(const BlockedSession& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BlockedSession";
};

// One session at the head of a blocking chain.
struct BlockingSession {
    int SessionId = 0;
    QString Status{};
    QString Login{};
    QString Host{};
    QString Program{};
    QString LastStatement{};
    int Blocked = 0;
    int OpenTransactions = 0;

    bool operator==(const BlockingSession&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BlockingSession";
};

// One process of a deadlock graph.
struct DeadlockProcess {
    QString Id{};
    bool Victim = false;
    QString Database{};
    QString Login{};
    QString Host{};
    QString Program{};
    QString Statement{};

    bool operator==(const DeadlockProcess&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DeadlockProcess";
};

// One deadlock: when it was reported (UTC) and its processes in report order.
struct DeadlockInfo {
    DateTime TimeUtc{};
    SharedList<DeadlockProcess> Processes{};

    bool operator==(const DeadlockInfo&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DeadlockInfo";
};

// One request running longer than the limit.
struct RunningQuery {
    int SessionId = 0;
    double Seconds = 0;
    QString Status{};
    QString Command{};
    QString Database{};
    QString Login{};
    QString Host{};
    QString Program{};
    QString WaitType{};
    qint64 CpuMs = 0;
    qint64 Reads = 0;
    QString Statement{};

    bool operator==(const RunningQuery& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"RunningQuery";
};

// One volume holding database files.
struct VolumeSpace {
    QString Volume{};
    qint64 TotalMb = 0;
    qint64 FreeMb = 0;
    double FreePercent = 0;
    HealthState State = HealthState::Ok;
    SharedList<QString> Databases{};

    bool operator==(const VolumeSpace& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"VolumeSpace";
};

// One database's transaction log.
struct LogSpace {
    QString Database{};
    double SizeMb = 0;
    double UsedPercent = 0;
    QString ReuseWait{};
    HealthState State = HealthState::Ok;

    bool operator==(const LogSpace& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"LogSpace";
};

// One database's backups.
struct DatabaseBackup {
    QString Database{};
    QString RecoveryModel{};
    std::optional<DateTime> LastFullUtc{};
    std::optional<DateTime> LastDifferentialUtc{};
    std::optional<DateTime> LastLogUtc{};
    HealthState State = HealthState::Ok;
    QString Note{};

    bool operator==(const DatabaseBackup&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DatabaseBackup";
};

// One failed job run.
struct FailedJob {
    QString Job{};
    DateTime RunUtc{};
    QString Message{};

    bool operator==(const FailedJob&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"FailedJob";
};

// One replica of an availability group, in SQL Server's own words.
struct AvailabilityReplica {
    QString Group{};
    QString Replica{};
    QString Role{};
    QString Connected{};
    QString Health{};
    HealthState State = HealthState::Ok;

    bool operator==(const AvailabilityReplica&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AvailabilityReplica";
};

// One database on one availability replica.
struct AvailabilityDatabase {
    QString Group{};
    QString Database{};
    QString Replica{};
    QString Synchronization{};
    QString Health{};
    bool Suspended = false;
    QString SuspendReason{};
    HealthState State = HealthState::Ok;

    bool operator==(const AvailabilityDatabase&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AvailabilityDatabase";
};

// CPU: the percent SQL Server used in the newest sample and on average, the
// whole machine's busy percent (Windows hosts only), and the minutes covered.
struct CpuHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    std::optional<int> SqlPercent{};
    std::optional<int> AverageSqlPercent{};
    std::optional<int> MachinePercent{};
    int Minutes = 0;

    static constexpr HealthArea Area = HealthArea::Cpu;
    // The failure form (FailureForm).
    static CpuHealth Failure(HealthState state, QString summary) {
        return FailureForm<CpuHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const CpuHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"CpuHealth";
};

// Memory in megabytes, page life in seconds, queries waiting for a memory
// grant, and the percent of its limit an Azure SQL database uses.
struct MemoryHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    std::optional<qint64> TotalMb{};
    std::optional<qint64> AvailableMb{};
    std::optional<qint64> SqlUsedMb{};
    std::optional<qint64> SqlTargetMb{};
    std::optional<qint64> PageLifeSeconds{};
    int GrantsPending = 0;
    std::optional<int> UsedPercent{};

    static constexpr HealthArea Area = HealthArea::Memory;
    // The failure form (FailureForm).
    static MemoryHealth Failure(HealthState state, QString summary) {
        return FailureForm<MemoryHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const MemoryHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"MemoryHealth";
};

// The waits that are not harmless with the most wait time since start-up.
struct WaitsHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<WaitInfo> Top{};

    static constexpr HealthArea Area = HealthArea::Waits;
    // The failure form (FailureForm).
    static WaitsHealth Failure(HealthState state, QString summary) {
        return FailureForm<WaitsHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const WaitsHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"WaitsHealth";
};

// The blocked requests and the sessions at the heads of their chains.
struct BlockingHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<BlockedSession> Blocked{};
    SharedList<BlockingSession> Heads{};

    static constexpr HealthArea Area = HealthArea::Blocking;
    // The failure form (FailureForm).
    static BlockingHealth Failure(HealthState state, QString summary) {
        return FailureForm<BlockingHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const BlockingHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BlockingHealth";
};

// Deadlocks within the look-back window of `Hours`; `Recent` holds the latest
// read, newest first, and is absent where none are read (Azure SQL Database).
struct DeadlockHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    int Count = 0;
    int Hours = 0;
    std::optional<SharedList<DeadlockInfo>> Recent{};

    static constexpr HealthArea Area = HealthArea::Deadlocks;
    // Recent, or an empty list when it is absent.
    SharedList<DeadlockInfo> Latest() const;
    // The failure form (FailureForm).
    static DeadlockHealth Failure(HealthState state, QString summary) {
        return FailureForm<DeadlockHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const DeadlockHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DeadlockHealth";
};

// Requests running longer than the limit, longest first.
struct LongQueryHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<RunningQuery> Queries{};

    static constexpr HealthArea Area = HealthArea::LongQueries;
    // The failure form (FailureForm).
    static LongQueryHealth Failure(HealthState state, QString summary) {
        return FailureForm<LongQueryHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const LongQueryHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"LongQueryHealth";
};

// The volumes holding database files.
struct DiskHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<VolumeSpace> Volumes{};

    static constexpr HealthArea Area = HealthArea::Disk;
    // The failure form (FailureForm).
    static DiskHealth Failure(HealthState state, QString summary) {
        return FailureForm<DiskHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const DiskHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DiskHealth";
};

// The transaction logs, most severe and fullest first.
struct LogSpaceHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<LogSpace> Databases{};

    static constexpr HealthArea Area = HealthArea::LogSpace;
    // The failure form (FailureForm).
    static LogSpaceHealth Failure(HealthState state, QString summary) {
        return FailureForm<LogSpaceHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const LogSpaceHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"LogSpaceHealth";
};

// Each database's backups.
struct BackupHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<DatabaseBackup> Databases{};

    static constexpr HealthArea Area = HealthArea::Backups;
    // The failure form (FailureForm).
    static BackupHealth Failure(HealthState state, QString summary) {
        return FailureForm<BackupHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const BackupHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BackupHealth";
};

// Failed job runs within the look-back window of `Hours`; `AgentRunning` is
// absent when the check could not tell.
struct JobHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<FailedJob> Jobs{};
    std::optional<bool> AgentRunning{};
    int Hours = 0;

    static constexpr HealthArea Area = HealthArea::FailedJobs;
    // The failure form (FailureForm).
    static JobHealth Failure(HealthState state, QString summary) {
        return FailureForm<JobHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const JobHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"JobHealth";
};

// The availability replicas and database replicas, most severe first.
struct AvailabilityHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<AvailabilityReplica> Replicas{};
    SharedList<AvailabilityDatabase> Databases{};

    static constexpr HealthArea Area = HealthArea::AvailabilityGroups;
    // The failure form (FailureForm).
    static AvailabilityHealth Failure(HealthState state, QString summary) {
        return FailureForm<AvailabilityHealth>(state, std::move(summary));
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const AvailabilityHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AvailabilityHealth";
};

} // namespace quillmar::health
