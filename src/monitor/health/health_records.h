#pragma once

#include "core/datetime.h"
#include "core/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <optional>

// The result record of each of the eleven areas of a check and the rows they
// carry. Members are in the order records are made and printed; texts that
// SQL Server does not give are empty, never absent; a list is never absent
// unless it is optional, and an empty list means nothing was found.
// `Area` (and `DeadlockHealth::Latest`) are computed: they take no part in
// equality and come last in the text form.
namespace quillmar::health {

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

struct CpuHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    std::optional<int> SqlPercent{};
    std::optional<int> AverageSqlPercent{};
    std::optional<int> MachinePercent{};
    int Minutes = 0;

    static constexpr HealthArea Area = HealthArea::Cpu;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static CpuHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const CpuHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"CpuHealth";
};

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
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static MemoryHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const MemoryHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"MemoryHealth";
};

struct WaitsHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<WaitInfo> Top{};

    static constexpr HealthArea Area = HealthArea::Waits;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static WaitsHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const WaitsHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"WaitsHealth";
};

struct BlockingHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<BlockedSession> Blocked{};
    SharedList<BlockingSession> Heads{};

    static constexpr HealthArea Area = HealthArea::Blocking;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static BlockingHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const BlockingHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BlockingHealth";
};

struct DeadlockHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    int Count = 0;
    int Hours = 0;
    std::optional<SharedList<DeadlockInfo>> Recent{};

    static constexpr HealthArea Area = HealthArea::Deadlocks;
    // Recent, or an empty list when it is absent.
    SharedList<DeadlockInfo> Latest() const;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty (Recent absent).
    static DeadlockHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const DeadlockHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DeadlockHealth";
};

struct LongQueryHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<RunningQuery> Queries{};

    static constexpr HealthArea Area = HealthArea::LongQueries;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static LongQueryHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const LongQueryHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"LongQueryHealth";
};

struct DiskHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<VolumeSpace> Volumes{};

    static constexpr HealthArea Area = HealthArea::Disk;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static DiskHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const DiskHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DiskHealth";
};

struct LogSpaceHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<LogSpace> Databases{};

    static constexpr HealthArea Area = HealthArea::LogSpace;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static LogSpaceHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const LogSpaceHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"LogSpaceHealth";
};

struct BackupHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<DatabaseBackup> Databases{};

    static constexpr HealthArea Area = HealthArea::Backups;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static BackupHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const BackupHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BackupHealth";
};

struct JobHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<FailedJob> Jobs{};
    std::optional<bool> AgentRunning{};
    int Hours = 0;

    static constexpr HealthArea Area = HealthArea::FailedJobs;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static JobHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const JobHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"JobHealth";
};

struct AvailabilityHealth {
    HealthState State = HealthState::Ok;
    QString Summary{};
    SharedList<AvailabilityReplica> Replicas{};
    SharedList<AvailabilityDatabase> Databases{};

    static constexpr HealthArea Area = HealthArea::AvailabilityGroups;
    // The failure form: this state and summary, numbers 0, optional members
    // absent and lists empty.
    static AvailabilityHealth Failure(HealthState state, QString summary);
    operator IHealthCheck() const { return {State, Summary, Area}; }

    bool operator==(const AvailabilityHealth&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"AvailabilityHealth";
};

} // namespace quillmar::health
