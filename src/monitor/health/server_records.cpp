#include "monitor/health/server_records.h"

#include "monitor/health/record_text.h"

#include <tuple>

namespace quillmar::health {

QString ServerFacts::ToString() const {
    return RecordText(TypeName)
        .Add(u"Name", Name)
        .Add(u"Version", Version)
        .Add(u"Edition", Edition)
        .Add(u"Kind", Kind)
        .Add(u"StartedUtc", StartedUtc)
        .Add(u"Cpus", Cpus)
        .Add(u"MemoryMb", MemoryMb)
        .Add(u"HostPlatform", HostPlatform)
        .Done();
}

QString ActivityTotals::ToString() const {
    return RecordText(TypeName)
        .Add(u"BatchRequests", BatchRequests)
        .Add(u"Transactions", Transactions)
        .Add(u"Compilations", Compilations)
        .Add(u"Recompilations", Recompilations)
        .Add(u"PageSplits", PageSplits)
        .Add(u"FullScans", FullScans)
        .Add(u"Logins", Logins)
        .Add(u"WaitMs", WaitMs)
        .Add(u"BytesRead", BytesRead)
        .Add(u"BytesWritten", BytesWritten)
        .Add(u"Reads", Reads)
        .Add(u"Writes", Writes)
        .Done();
}

QString FileIo::ToString() const {
    return RecordText(TypeName)
        .Add(u"BytesRead", BytesRead)
        .Add(u"BytesWritten", BytesWritten)
        .Add(u"Reads", Reads)
        .Add(u"Writes", Writes)
        .Done();
}

bool ServerActivity::operator==(const ServerActivity& other) const {
    const auto members = [](const ServerActivity& a) {
        return std::tie(a.SampleSeconds, a.BatchRequestsPerSecond, a.TransactionsPerSecond,
                        a.CompilationsPerSecond, a.RecompilationsPerSecond, a.PageSplitsPerSecond,
                        a.FullScansPerSecond, a.LoginsPerSecond, a.WaitMsPerSecond, a.ReadMbPerSecond,
                        a.WriteMbPerSecond, a.ReadsPerSecond, a.WritesPerSecond, a.UserConnections, a.WaitingTasks,
                        a.Note);
    };
    return SameMembers(members(*this), members(other));
}

QString ServerActivity::ToString() const {
    return RecordText(TypeName)
        .Add(u"SampleSeconds", SampleSeconds)
        .Add(u"BatchRequestsPerSecond", BatchRequestsPerSecond)
        .Add(u"TransactionsPerSecond", TransactionsPerSecond)
        .Add(u"CompilationsPerSecond", CompilationsPerSecond)
        .Add(u"RecompilationsPerSecond", RecompilationsPerSecond)
        .Add(u"PageSplitsPerSecond", PageSplitsPerSecond)
        .Add(u"FullScansPerSecond", FullScansPerSecond)
        .Add(u"LoginsPerSecond", LoginsPerSecond)
        .Add(u"WaitMsPerSecond", WaitMsPerSecond)
        .Add(u"ReadMbPerSecond", ReadMbPerSecond)
        .Add(u"WriteMbPerSecond", WriteMbPerSecond)
        .Add(u"ReadsPerSecond", ReadsPerSecond)
        .Add(u"WritesPerSecond", WritesPerSecond)
        .Add(u"UserConnections", UserConnections)
        .Add(u"WaitingTasks", WaitingTasks)
        .Add(u"Note", Note)
        .Done();
}

QString HealthOptions::ToString() const {
    return RecordText(TypeName)
        .Add(u"CpuWarningPercent", CpuWarningPercent)
        .Add(u"CpuCriticalPercent", CpuCriticalPercent)
        .Add(u"BlockingWarningSeconds", BlockingWarningSeconds)
        .Add(u"BlockingCriticalSeconds", BlockingCriticalSeconds)
        .Add(u"DeadlockHours", DeadlockHours)
        .Add(u"LongQueryWarningSeconds", LongQueryWarningSeconds)
        .Add(u"LongQueryCriticalSeconds", LongQueryCriticalSeconds)
        .Add(u"DiskWarningFreePercent", DiskWarningFreePercent)
        .Add(u"DiskCriticalFreePercent", DiskCriticalFreePercent)
        .Add(u"LogWarningPercent", LogWarningPercent)
        .Add(u"LogCriticalPercent", LogCriticalPercent)
        .Add(u"FullBackupHours", FullBackupHours)
        .Add(u"LogBackupWarningMinutes", LogBackupWarningMinutes)
        .Add(u"LogBackupCriticalMinutes", LogBackupCriticalMinutes)
        .Add(u"FailedJobHours", FailedJobHours)
        .Add(u"MaxRows", MaxRows)
        .Add(u"TimeoutSeconds", TimeoutSeconds)
        .Done();
}

} // namespace quillmar::health
