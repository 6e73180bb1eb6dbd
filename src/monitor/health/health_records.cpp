#include "monitor/health/health_records.h"

#include "monitor/health/record_text.h"

#include <tuple>
#include <utility>

namespace quillmar::health {

SharedList<DeadlockInfo> DeadlockHealth::Latest() const {
    return Recent ? *Recent : SharedList<DeadlockInfo>();
}

bool WaitInfo::operator==(const WaitInfo& other) const {
    const auto members = [](const WaitInfo& r) {
        return std::tie(r.Type, r.Meaning, r.WaitMs, r.Waits, r.Percent);
    };
    return SameMembers(members(*this), members(other));
}

QString WaitInfo::ToString() const {
    return RecordText(TypeName)
        .Add(u"Type", Type)
        .Add(u"Meaning", Meaning)
        .Add(u"WaitMs", WaitMs)
        .Add(u"Waits", Waits)
        .Add(u"Percent", Percent)
        .Done();
}

bool BlockedSession::operator==(const BlockedSession& other) const {
    const auto members = [](const BlockedSession& r) {
        return std::tie(r.SessionId, r.BlockedBy, r.HeadBlocker, r.WaitSeconds, r.WaitType, r.Database, r.Login,
                        r.Host, r.Program, r.Statement);
    };
    return SameMembers(members(*this), members(other));
}

QString BlockedSession::ToString() const {
    return RecordText(TypeName)
        .Add(u"SessionId", SessionId)
        .Add(u"BlockedBy", BlockedBy)
        .Add(u"HeadBlocker", HeadBlocker)
        .Add(u"WaitSeconds", WaitSeconds)
        .Add(u"WaitType", WaitType)
        .Add(u"Database", Database)
        .Add(u"Login", Login)
        .Add(u"Host", Host)
        .Add(u"Program", Program)
        .Add(u"Statement", Statement)
        .Done();
}

QString BlockingSession::ToString() const {
    return RecordText(TypeName)
        .Add(u"SessionId", SessionId)
        .Add(u"Status", Status)
        .Add(u"Login", Login)
        .Add(u"Host", Host)
        .Add(u"Program", Program)
        .Add(u"LastStatement", LastStatement)
        .Add(u"Blocked", Blocked)
        .Add(u"OpenTransactions", OpenTransactions)
        .Done();
}

QString DeadlockProcess::ToString() const {
    return RecordText(TypeName)
        .Add(u"Id", Id)
        .Add(u"Victim", Victim)
        .Add(u"Database", Database)
        .Add(u"Login", Login)
        .Add(u"Host", Host)
        .Add(u"Program", Program)
        .Add(u"Statement", Statement)
        .Done();
}

QString DeadlockInfo::ToString() const {
    return RecordText(TypeName).Add(u"TimeUtc", TimeUtc).Add(u"Processes", Processes).Done();
}

bool RunningQuery::operator==(const RunningQuery& other) const {
    const auto members = [](const RunningQuery& r) {
        return std::tie(r.SessionId, r.Seconds, r.Status, r.Command, r.Database, r.Login, r.Host, r.Program,
                        r.WaitType, r.CpuMs, r.Reads, r.Statement);
    };
    return SameMembers(members(*this), members(other));
}

QString RunningQuery::ToString() const {
    return RecordText(TypeName)
        .Add(u"SessionId", SessionId)
        .Add(u"Seconds", Seconds)
        .Add(u"Status", Status)
        .Add(u"Command", Command)
        .Add(u"Database", Database)
        .Add(u"Login", Login)
        .Add(u"Host", Host)
        .Add(u"Program", Program)
        .Add(u"WaitType", WaitType)
        .Add(u"CpuMs", CpuMs)
        .Add(u"Reads", Reads)
        .Add(u"Statement", Statement)
        .Done();
}

bool VolumeSpace::operator==(const VolumeSpace& other) const {
    const auto members = [](const VolumeSpace& r) {
        return std::tie(r.Volume, r.TotalMb, r.FreeMb, r.FreePercent, r.State, r.Databases);
    };
    return SameMembers(members(*this), members(other));
}

QString VolumeSpace::ToString() const {
    return RecordText(TypeName)
        .Add(u"Volume", Volume)
        .Add(u"TotalMb", TotalMb)
        .Add(u"FreeMb", FreeMb)
        .Add(u"FreePercent", FreePercent)
        .Add(u"State", State)
        .Add(u"Databases", Databases)
        .Done();
}

bool LogSpace::operator==(const LogSpace& other) const {
    const auto members = [](const LogSpace& r) {
        return std::tie(r.Database, r.SizeMb, r.UsedPercent, r.ReuseWait, r.State);
    };
    return SameMembers(members(*this), members(other));
}

QString LogSpace::ToString() const {
    return RecordText(TypeName)
        .Add(u"Database", Database)
        .Add(u"SizeMb", SizeMb)
        .Add(u"UsedPercent", UsedPercent)
        .Add(u"ReuseWait", ReuseWait)
        .Add(u"State", State)
        .Done();
}

QString DatabaseBackup::ToString() const {
    return RecordText(TypeName)
        .Add(u"Database", Database)
        .Add(u"RecoveryModel", RecoveryModel)
        .Add(u"LastFullUtc", LastFullUtc)
        .Add(u"LastDifferentialUtc", LastDifferentialUtc)
        .Add(u"LastLogUtc", LastLogUtc)
        .Add(u"State", State)
        .Add(u"Note", Note)
        .Done();
}

QString FailedJob::ToString() const {
    return RecordText(TypeName).Add(u"Job", Job).Add(u"RunUtc", RunUtc).Add(u"Message", Message).Done();
}

QString AvailabilityReplica::ToString() const {
    return RecordText(TypeName)
        .Add(u"Group", Group)
        .Add(u"Replica", Replica)
        .Add(u"Role", Role)
        .Add(u"Connected", Connected)
        .Add(u"Health", Health)
        .Add(u"State", State)
        .Done();
}

QString AvailabilityDatabase::ToString() const {
    return RecordText(TypeName)
        .Add(u"Group", Group)
        .Add(u"Database", Database)
        .Add(u"Replica", Replica)
        .Add(u"Synchronization", Synchronization)
        .Add(u"Health", Health)
        .Add(u"Suspended", Suspended)
        .Add(u"SuspendReason", SuspendReason)
        .Add(u"State", State)
        .Done();
}

QString CpuHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"SqlPercent", SqlPercent)
        .Add(u"AverageSqlPercent", AverageSqlPercent)
        .Add(u"MachinePercent", MachinePercent)
        .Add(u"Minutes", Minutes)
        .Add(u"Area", Area)
        .Done();
}

QString MemoryHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"TotalMb", TotalMb)
        .Add(u"AvailableMb", AvailableMb)
        .Add(u"SqlUsedMb", SqlUsedMb)
        .Add(u"SqlTargetMb", SqlTargetMb)
        .Add(u"PageLifeSeconds", PageLifeSeconds)
        .Add(u"GrantsPending", GrantsPending)
        .Add(u"UsedPercent", UsedPercent)
        .Add(u"Area", Area)
        .Done();
}

QString WaitsHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Top", Top)
        .Add(u"Area", Area)
        .Done();
}

QString BlockingHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Blocked", Blocked)
        .Add(u"Heads", Heads)
        .Add(u"Area", Area)
        .Done();
}

QString DeadlockHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Count", Count)
        .Add(u"Hours", Hours)
        .Add(u"Recent", Recent)
        .Add(u"Area", Area)
        .Add(u"Latest", Latest())
        .Done();
}

QString LongQueryHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Queries", Queries)
        .Add(u"Area", Area)
        .Done();
}

QString DiskHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Volumes", Volumes)
        .Add(u"Area", Area)
        .Done();
}

QString LogSpaceHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Databases", Databases)
        .Add(u"Area", Area)
        .Done();
}

QString BackupHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Databases", Databases)
        .Add(u"Area", Area)
        .Done();
}

QString JobHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Jobs", Jobs)
        .Add(u"AgentRunning", AgentRunning)
        .Add(u"Hours", Hours)
        .Add(u"Area", Area)
        .Done();
}

QString AvailabilityHealth::ToString() const {
    return RecordText(TypeName)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Add(u"Replicas", Replicas)
        .Add(u"Databases", Databases)
        .Add(u"Area", Area)
        .Done();
}

} // namespace quillmar::health
