#include "monitor/details/detail_records.h"

#include "monitor/health/record_text.h"

#include <tuple>

namespace quillmar::details {

using health::RecordText;
using health::SameMembers;

namespace {

QString DateText(const DateTime& date) { return date.ToString(u"MM/dd/yyyy"); }

} // namespace

bool FileLatency::operator==(const FileLatency& other) const {
    const auto members = [](const FileLatency& r) {
        return std::tie(r.Database, r.File, r.Path, r.Type, r.SizeMb, r.Reads, r.Writes, r.ReadMb, r.WrittenMb,
                        r.ReadLatencyMs, r.WriteLatencyMs, r.State);
    };
    return SameMembers(members(*this), members(other));
}

QString FileLatency::ToString() const {
    return RecordText(TypeName)
        .Add(u"Database", Database)
        .Add(u"File", File)
        .Add(u"Path", Path)
        .Add(u"Type", Type)
        .Add(u"SizeMb", SizeMb)
        .Add(u"Reads", Reads)
        .Add(u"Writes", Writes)
        .Add(u"ReadMb", ReadMb)
        .Add(u"WrittenMb", WrittenMb)
        .Add(u"ReadLatencyMs", ReadLatencyMs)
        .Add(u"WriteLatencyMs", WriteLatencyMs)
        .Add(u"State", State)
        .Done();
}

QString FileIoReport::ToString() const {
    return RecordText(TypeName)
        .Add(u"ReadUtc", ReadUtc)
        .Add(u"SinceUtc", SinceUtc)
        .Add(u"Files", Files)
        .Add(u"Note", Note)
        .Done();
}

QString SessionInfo::ToString() const {
    return RecordText(TypeName)
        .Add(u"SessionId", SessionId)
        .Add(u"Login", Login)
        .Add(u"Host", Host)
        .Add(u"Program", Program)
        .Add(u"Database", Database)
        .Add(u"Status", Status)
        .Add(u"Command", Command)
        .Add(u"CpuMs", CpuMs)
        .Add(u"Reads", Reads)
        .Add(u"Writes", Writes)
        .Add(u"LoginUtc", LoginUtc)
        .Add(u"LastBatchUtc", LastBatchUtc)
        .Add(u"WaitType", WaitType)
        .Add(u"WaitMs", WaitMs)
        .Add(u"BlockedBy", BlockedBy)
        .Add(u"Blocking", Blocking)
        .Add(u"OpenTransactions", OpenTransactions)
        .Add(u"Statement", Statement)
        .Add(u"State", State)
        .Done();
}

QString SessionsReport::ToString() const {
    return RecordText(TypeName).Add(u"ReadUtc", ReadUtc).Add(u"Sessions", Sessions).Add(u"Note", Note).Done();
}

BackupDayKind BackupDay::Kind() const {
    if (Full > 0) return BackupDayKind::Full;
    if (Differential > 0) return BackupDayKind::Differential;
    if (Log > 0) return BackupDayKind::Log;
    return BackupDayKind::None;
}

bool BackupDay::operator==(const BackupDay& other) const {
    const auto members = [](const BackupDay& r) { return std::tie(r.Date, r.Full, r.Differential, r.Log, r.SizeMb); };
    return SameMembers(members(*this), members(other));
}

QString BackupDay::ToString() const {
    return RecordText(TypeName)
        .Add(u"Date", DateText(Date))
        .Add(u"Full", Full)
        .Add(u"Differential", Differential)
        .Add(u"Log", Log)
        .Add(u"SizeMb", SizeMb)
        .Add(u"Kind", Kind())
        .Done();
}

QString DatabaseBackups::ToString() const {
    return RecordText(TypeName)
        .Add(u"Database", Database)
        .Add(u"RecoveryModel", RecoveryModel)
        .Add(u"Days", Days)
        .Add(u"HoursSinceFull", HoursSinceFull)
        .Add(u"HoursSinceLog", HoursSinceLog)
        .Add(u"State", State)
        .Add(u"Summary", Summary)
        .Done();
}

QString BackupCalendar::ToString() const {
    return RecordText(TypeName)
        .Add(u"ReadUtc", ReadUtc)
        .Add(u"From", DateText(From))
        .Add(u"To", DateText(To))
        .Add(u"Databases", Databases)
        .Add(u"Note", Note)
        .Done();
}

} // namespace quillmar::details
