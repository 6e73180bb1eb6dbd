#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <tuple>
#include <utility>

// The result record of each of the eleven areas of a check and the rows they
// carry. Members are in the order records are made and printed; texts that
// SQL Server does not give are empty, never absent; a list is never absent
// unless it is optional, and an empty list means nothing was found.
// `Area` (and `DeadlockHealth::Latest`) are worked out: they take no part in
// equality or storage and come last in the text form.
namespace quillmar::health {

// What the eleven area results share: their state and summary come first,
// their area is a constant of the type (shown last in the text form, never
// compared or stored), and they convert to IHealthCheck.
template <typename R, HealthArea A>
struct AreaResult {
    HealthState State = HealthState::Ok;
    QString Summary{};

    static constexpr HealthArea Area = A;

    // The failure form: the given state and summary, every number 0, every
    // optional member absent and every list empty (the default of each member).
    static R Failure(HealthState state, QString summary) {
        R record;
        record.State = state;
        record.Summary = std::move(summary);
        return record;
    }
    operator IHealthCheck() const { return {State, Summary, Area}; }
    QString ToString() const { return TextOf(static_cast<const R&>(*this)); }
    bool operator==(const AreaResult&) const = default;

    // The member table of an area result: State, Summary, then its own.
    template <typename... M>
    static constexpr auto AreaFields(M... own) {
        return std::tuple{Member(u"State", &AreaResult::State), Member(u"Summary", &AreaResult::Summary), own...};
    }
    static constexpr auto AreaShown() { return Computed(u"Area", [](const R&) { return A; }); }
    static constexpr auto Shown() { return std::tuple{AreaShown()}; }
};

// One wait type: its meaning, total wait (ms), number of waits and share of the
// total wait time of the waits that are not harmless (percent, 1 decimal).
struct WaitInfo {
    QString Type{};
    QString Meaning{};
    qint64 WaitMs = 0;
    qint64 Waits = 0;
    Real Percent = 0;

    bool operator==(const WaitInfo&) const = default;
    static constexpr QStringView TypeName = u"WaitInfo";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Type", &WaitInfo::Type),
            Member(u"Meaning", &WaitInfo::Meaning),
            Member(u"WaitMs", &WaitInfo::WaitMs),
            Member(u"Waits", &WaitInfo::Waits),
            Member(u"Percent", &WaitInfo::Percent)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One request waiting for another session.
struct BlockedSession {
    int SessionId = 0;
    int BlockedBy = 0;
    int HeadBlocker = 0;
    Real WaitSeconds = 0;
    QString WaitType{};
    QString Database{};
    QString Login{};
    QString Host{};
    QString Program{};
    QString Statement{};

    bool operator==(const BlockedSession&) const = default;
    static constexpr QStringView TypeName = u"BlockedSession";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"SessionId", &BlockedSession::SessionId),
            Member(u"BlockedBy", &BlockedSession::BlockedBy),
            Member(u"HeadBlocker", &BlockedSession::HeadBlocker),
            Member(u"WaitSeconds", &BlockedSession::WaitSeconds),
            Member(u"WaitType", &BlockedSession::WaitType),
            Member(u"Database", &BlockedSession::Database),
            Member(u"Login", &BlockedSession::Login),
            Member(u"Host", &BlockedSession::Host),
            Member(u"Program", &BlockedSession::Program),
            Member(u"Statement", &BlockedSession::Statement)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"BlockingSession";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"SessionId", &BlockingSession::SessionId),
            Member(u"Status", &BlockingSession::Status),
            Member(u"Login", &BlockingSession::Login),
            Member(u"Host", &BlockingSession::Host),
            Member(u"Program", &BlockingSession::Program),
            Member(u"LastStatement", &BlockingSession::LastStatement),
            Member(u"Blocked", &BlockingSession::Blocked),
            Member(u"OpenTransactions", &BlockingSession::OpenTransactions)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"DeadlockProcess";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Id", &DeadlockProcess::Id),
            Member(u"Victim", &DeadlockProcess::Victim),
            Member(u"Database", &DeadlockProcess::Database),
            Member(u"Login", &DeadlockProcess::Login),
            Member(u"Host", &DeadlockProcess::Host),
            Member(u"Program", &DeadlockProcess::Program),
            Member(u"Statement", &DeadlockProcess::Statement)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One deadlock: when it was reported (UTC) and its processes in report order.
struct DeadlockInfo {
    DateTime TimeUtc{};
    SharedList<DeadlockProcess> Processes{};

    bool operator==(const DeadlockInfo&) const = default;
    static constexpr QStringView TypeName = u"DeadlockInfo";
    static constexpr auto Fields() {
        return std::tuple{Member(u"TimeUtc", &DeadlockInfo::TimeUtc), Member(u"Processes", &DeadlockInfo::Processes)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One request running longer than the limit.
struct RunningQuery {
    int SessionId = 0;
    Real Seconds = 0;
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

    bool operator==(const RunningQuery&) const = default;
    static constexpr QStringView TypeName = u"RunningQuery";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"SessionId", &RunningQuery::SessionId),
            Member(u"Seconds", &RunningQuery::Seconds),
            Member(u"Status", &RunningQuery::Status),
            Member(u"Command", &RunningQuery::Command),
            Member(u"Database", &RunningQuery::Database),
            Member(u"Login", &RunningQuery::Login),
            Member(u"Host", &RunningQuery::Host),
            Member(u"Program", &RunningQuery::Program),
            Member(u"WaitType", &RunningQuery::WaitType),
            Member(u"CpuMs", &RunningQuery::CpuMs),
            Member(u"Reads", &RunningQuery::Reads),
            Member(u"Statement", &RunningQuery::Statement)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One volume holding database files.
struct VolumeSpace {
    QString Volume{};
    qint64 TotalMb = 0;
    qint64 FreeMb = 0;
    Real FreePercent = 0;
    HealthState State = HealthState::Ok;
    SharedList<QString> Databases{};

    bool operator==(const VolumeSpace&) const = default;
    static constexpr QStringView TypeName = u"VolumeSpace";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Volume", &VolumeSpace::Volume),
            Member(u"TotalMb", &VolumeSpace::TotalMb),
            Member(u"FreeMb", &VolumeSpace::FreeMb),
            Member(u"FreePercent", &VolumeSpace::FreePercent),
            Member(u"State", &VolumeSpace::State),
            Member(u"Databases", &VolumeSpace::Databases)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One database's transaction log.
struct LogSpace {
    QString Database{};
    Real SizeMb = 0;
    Real UsedPercent = 0;
    QString ReuseWait{};
    HealthState State = HealthState::Ok;

    bool operator==(const LogSpace&) const = default;
    static constexpr QStringView TypeName = u"LogSpace";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Database", &LogSpace::Database),
            Member(u"SizeMb", &LogSpace::SizeMb),
            Member(u"UsedPercent", &LogSpace::UsedPercent),
            Member(u"ReuseWait", &LogSpace::ReuseWait),
            Member(u"State", &LogSpace::State)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"DatabaseBackup";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Database", &DatabaseBackup::Database),
            Member(u"RecoveryModel", &DatabaseBackup::RecoveryModel),
            Member(u"LastFullUtc", &DatabaseBackup::LastFullUtc),
            Member(u"LastDifferentialUtc", &DatabaseBackup::LastDifferentialUtc),
            Member(u"LastLogUtc", &DatabaseBackup::LastLogUtc),
            Member(u"State", &DatabaseBackup::State),
            Member(u"Note", &DatabaseBackup::Note)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One failed job run.
struct FailedJob {
    QString Job{};
    DateTime RunUtc{};
    QString Message{};

    bool operator==(const FailedJob&) const = default;
    static constexpr QStringView TypeName = u"FailedJob";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Job", &FailedJob::Job),
            Member(u"RunUtc", &FailedJob::RunUtc),
            Member(u"Message", &FailedJob::Message)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"AvailabilityReplica";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Group", &AvailabilityReplica::Group),
            Member(u"Replica", &AvailabilityReplica::Replica),
            Member(u"Role", &AvailabilityReplica::Role),
            Member(u"Connected", &AvailabilityReplica::Connected),
            Member(u"Health", &AvailabilityReplica::Health),
            Member(u"State", &AvailabilityReplica::State)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"AvailabilityDatabase";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Group", &AvailabilityDatabase::Group),
            Member(u"Database", &AvailabilityDatabase::Database),
            Member(u"Replica", &AvailabilityDatabase::Replica),
            Member(u"Synchronization", &AvailabilityDatabase::Synchronization),
            Member(u"Health", &AvailabilityDatabase::Health),
            Member(u"Suspended", &AvailabilityDatabase::Suspended),
            Member(u"SuspendReason", &AvailabilityDatabase::SuspendReason),
            Member(u"State", &AvailabilityDatabase::State)};
    }
    QString ToString() const { return TextOf(*this); }
};

// CPU: the percent SQL Server used in the newest sample and on average, the
// whole machine's busy percent (Windows hosts only), and the minutes covered.
struct CpuHealth : AreaResult<CpuHealth, HealthArea::Cpu> {
    std::optional<int> SqlPercent{};
    std::optional<int> AverageSqlPercent{};
    std::optional<int> MachinePercent{};
    int Minutes = 0;

    bool operator==(const CpuHealth&) const = default;
    static constexpr QStringView TypeName = u"CpuHealth";
    static constexpr auto Fields() {
        return AreaFields(
            Member(u"SqlPercent", &CpuHealth::SqlPercent),
            Member(u"AverageSqlPercent", &CpuHealth::AverageSqlPercent),
            Member(u"MachinePercent", &CpuHealth::MachinePercent),
            Member(u"Minutes", &CpuHealth::Minutes));
    }
};

// Memory in megabytes, page life in seconds, queries waiting for a memory
// grant, and the percent of its limit an Azure SQL database uses.
struct MemoryHealth : AreaResult<MemoryHealth, HealthArea::Memory> {
    std::optional<qint64> TotalMb{};
    std::optional<qint64> AvailableMb{};
    std::optional<qint64> SqlUsedMb{};
    std::optional<qint64> SqlTargetMb{};
    std::optional<qint64> PageLifeSeconds{};
    int GrantsPending = 0;
    std::optional<int> UsedPercent{};

    bool operator==(const MemoryHealth&) const = default;
    static constexpr QStringView TypeName = u"MemoryHealth";
    static constexpr auto Fields() {
        return AreaFields(
            Member(u"TotalMb", &MemoryHealth::TotalMb),
            Member(u"AvailableMb", &MemoryHealth::AvailableMb),
            Member(u"SqlUsedMb", &MemoryHealth::SqlUsedMb),
            Member(u"SqlTargetMb", &MemoryHealth::SqlTargetMb),
            Member(u"PageLifeSeconds", &MemoryHealth::PageLifeSeconds),
            Member(u"GrantsPending", &MemoryHealth::GrantsPending),
            Member(u"UsedPercent", &MemoryHealth::UsedPercent));
    }
};

// The waits that are not harmless with the most wait time since start-up.
struct WaitsHealth : AreaResult<WaitsHealth, HealthArea::Waits> {
    SharedList<WaitInfo> Top{};

    bool operator==(const WaitsHealth&) const = default;
    static constexpr QStringView TypeName = u"WaitsHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Top", &WaitsHealth::Top));
    }
};

// The blocked requests and the sessions at the heads of their chains.
struct BlockingHealth : AreaResult<BlockingHealth, HealthArea::Blocking> {
    SharedList<BlockedSession> Blocked{};
    SharedList<BlockingSession> Heads{};

    bool operator==(const BlockingHealth&) const = default;
    static constexpr QStringView TypeName = u"BlockingHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Blocked", &BlockingHealth::Blocked), Member(u"Heads", &BlockingHealth::Heads));
    }
};

// Deadlocks within the look-back window of `Hours`; `Recent` holds the latest
// read, newest first, and is absent where none are read (Azure SQL Database).
struct DeadlockHealth : AreaResult<DeadlockHealth, HealthArea::Deadlocks> {
    int Count = 0;
    int Hours = 0;
    std::optional<SharedList<DeadlockInfo>> Recent{};

    // Recent, or an empty list when it is absent.
    SharedList<DeadlockInfo> Latest() const;

    bool operator==(const DeadlockHealth&) const = default;
    static constexpr QStringView TypeName = u"DeadlockHealth";
    static constexpr auto Fields() {
        return AreaFields(
            Member(u"Count", &DeadlockHealth::Count),
            Member(u"Hours", &DeadlockHealth::Hours),
            Member(u"Recent", &DeadlockHealth::Recent));
    }
    static constexpr auto Shown() { return std::tuple{AreaShown(), Computed(u"Latest", &DeadlockHealth::Latest)}; }
};

// Requests running longer than the limit, longest first.
struct LongQueryHealth : AreaResult<LongQueryHealth, HealthArea::LongQueries> {
    SharedList<RunningQuery> Queries{};

    bool operator==(const LongQueryHealth&) const = default;
    static constexpr QStringView TypeName = u"LongQueryHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Queries", &LongQueryHealth::Queries));
    }
};

// The volumes holding database files.
struct DiskHealth : AreaResult<DiskHealth, HealthArea::Disk> {
    SharedList<VolumeSpace> Volumes{};

    bool operator==(const DiskHealth&) const = default;
    static constexpr QStringView TypeName = u"DiskHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Volumes", &DiskHealth::Volumes));
    }
};

// The transaction logs, most severe and fullest first.
struct LogSpaceHealth : AreaResult<LogSpaceHealth, HealthArea::LogSpace> {
    SharedList<LogSpace> Databases{};

    bool operator==(const LogSpaceHealth&) const = default;
    static constexpr QStringView TypeName = u"LogSpaceHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Databases", &LogSpaceHealth::Databases));
    }
};

// Each database's backups.
struct BackupHealth : AreaResult<BackupHealth, HealthArea::Backups> {
    SharedList<DatabaseBackup> Databases{};

    bool operator==(const BackupHealth&) const = default;
    static constexpr QStringView TypeName = u"BackupHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Databases", &BackupHealth::Databases));
    }
};

// Failed job runs within the look-back window of `Hours`; `AgentRunning` is
// absent when the check could not tell.
struct JobHealth : AreaResult<JobHealth, HealthArea::FailedJobs> {
    SharedList<FailedJob> Jobs{};
    std::optional<bool> AgentRunning{};
    int Hours = 0;

    bool operator==(const JobHealth&) const = default;
    static constexpr QStringView TypeName = u"JobHealth";
    static constexpr auto Fields() {
        return AreaFields(
            Member(u"Jobs", &JobHealth::Jobs),
            Member(u"AgentRunning", &JobHealth::AgentRunning),
            Member(u"Hours", &JobHealth::Hours));
    }
};

// The availability replicas and database replicas, most severe first.
struct AvailabilityHealth : AreaResult<AvailabilityHealth, HealthArea::AvailabilityGroups> {
    SharedList<AvailabilityReplica> Replicas{};
    SharedList<AvailabilityDatabase> Databases{};

    bool operator==(const AvailabilityHealth&) const = default;
    static constexpr QStringView TypeName = u"AvailabilityHealth";
    static constexpr auto Fields() {
        return AreaFields(Member(u"Replicas", &AvailabilityHealth::Replicas),
                          Member(u"Databases", &AvailabilityHealth::Databases));
    }
};

} // namespace quillmar::health
