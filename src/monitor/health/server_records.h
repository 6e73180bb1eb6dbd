#pragma once

#include "base/record.h"
#include "base/datetime.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <tuple>

#include <compare>
#include <map>
#include <optional>

// What a server is, how busy it is, and the limits a check judges it by.
namespace quillmar::health {

// The facts of the checked server, read once at the start of a check.
struct ServerFacts {
    QString Name{};
    QString Version{};
    QString Edition{};
    ServerKind Kind = ServerKind::SqlServer;
    // When the service started, in UTC; absent when it could not be read.
    std::optional<DateTime> StartedUtc{};
    // Logical CPUs that SQL Server sees.
    std::optional<int> Cpus{};
    // The machine's physical memory in whole megabytes.
    std::optional<qint64> MemoryMb{};
    // The host's operating system family ("Windows", "Linux"); empty when the
    // server gives NULL, absent when it could not be read.
    std::optional<QString> HostPlatform{};

    bool operator==(const ServerFacts&) const = default;
    static constexpr QStringView TypeName = u"ServerFacts";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &ServerFacts::Name),
            Member(u"Version", &ServerFacts::Version),
            Member(u"Edition", &ServerFacts::Edition),
            Member(u"Kind", &ServerFacts::Kind),
            Member(u"StartedUtc", &ServerFacts::StartedUtc),
            Member(u"Cpus", &ServerFacts::Cpus),
            Member(u"MemoryMb", &ServerFacts::MemoryMb),
            Member(u"HostPlatform", &ServerFacts::HostPlatform)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One sample of SQL Server's cumulative counters; a member is absent when
// that part of the sample could not be read. The four file members are
// filled by HealthRules::SameFiles over the files both samples hold.
struct ActivityTotals {
    std::optional<qint64> BatchRequests{};
    std::optional<qint64> Transactions{};
    std::optional<qint64> Compilations{};
    std::optional<qint64> Recompilations{};
    std::optional<qint64> PageSplits{};
    std::optional<qint64> FullScans{};
    std::optional<qint64> Logins{};
    // Total wait time (ms) of the waits that are not harmless.
    std::optional<qint64> WaitMs{};
    std::optional<qint64> BytesRead{};
    std::optional<qint64> BytesWritten{};
    std::optional<qint64> Reads{};
    std::optional<qint64> Writes{};

    bool operator==(const ActivityTotals&) const = default;
    static constexpr QStringView TypeName = u"ActivityTotals";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"BatchRequests", &ActivityTotals::BatchRequests),
            Member(u"Transactions", &ActivityTotals::Transactions),
            Member(u"Compilations", &ActivityTotals::Compilations),
            Member(u"Recompilations", &ActivityTotals::Recompilations),
            Member(u"PageSplits", &ActivityTotals::PageSplits),
            Member(u"FullScans", &ActivityTotals::FullScans),
            Member(u"Logins", &ActivityTotals::Logins),
            Member(u"WaitMs", &ActivityTotals::WaitMs),
            Member(u"BytesRead", &ActivityTotals::BytesRead),
            Member(u"BytesWritten", &ActivityTotals::BytesWritten),
            Member(u"Reads", &ActivityTotals::Reads),
            Member(u"Writes", &ActivityTotals::Writes)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The cumulative I/O of one database file in one sample.
struct FileIo {
    qint64 BytesRead = 0;
    qint64 BytesWritten = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;

    bool operator==(const FileIo&) const = default;
    static constexpr QStringView TypeName = u"FileIo";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"BytesRead", &FileIo::BytesRead),
            Member(u"BytesWritten", &FileIo::BytesWritten),
            Member(u"Reads", &FileIo::Reads),
            Member(u"Writes", &FileIo::Writes)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The key of a database file in a sample: its database id and file id.
struct FileKey {
    int DatabaseId = 0;
    int FileId = 0;

    auto operator<=>(const FileKey&) const = default;
};

// The files of one sample; absent where the file statistics could not be read.
using FileMap = std::map<FileKey, FileIo>;

// The per-second activity between two samples. A rate is absent when either
// sample lacks its counter or the counter went backwards; rates are not
// rounded.
struct ServerActivity {
    // Seconds between the samples, rounded to 3 decimals.
    Real SampleSeconds = 0;
    std::optional<Real> BatchRequestsPerSecond{};
    std::optional<Real> TransactionsPerSecond{};
    std::optional<Real> CompilationsPerSecond{};
    std::optional<Real> RecompilationsPerSecond{};
    std::optional<Real> PageSplitsPerSecond{};
    std::optional<Real> FullScansPerSecond{};
    std::optional<Real> LoginsPerSecond{};
    std::optional<Real> WaitMsPerSecond{};
    // Megabytes of 1,048,576 bytes.
    std::optional<Real> ReadMbPerSecond{};
    std::optional<Real> WriteMbPerSecond{};
    std::optional<Real> ReadsPerSecond{};
    std::optional<Real> WritesPerSecond{};
    std::optional<int> UserConnections{};
    std::optional<int> WaitingTasks{};
    // Why nothing could be read; absent otherwise.
    std::optional<QString> Note{};

    bool operator==(const ServerActivity&) const = default;
    static constexpr QStringView TypeName = u"ServerActivity";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"SampleSeconds", &ServerActivity::SampleSeconds),
            Member(u"BatchRequestsPerSecond", &ServerActivity::BatchRequestsPerSecond),
            Member(u"TransactionsPerSecond", &ServerActivity::TransactionsPerSecond),
            Member(u"CompilationsPerSecond", &ServerActivity::CompilationsPerSecond),
            Member(u"RecompilationsPerSecond", &ServerActivity::RecompilationsPerSecond),
            Member(u"PageSplitsPerSecond", &ServerActivity::PageSplitsPerSecond),
            Member(u"FullScansPerSecond", &ServerActivity::FullScansPerSecond),
            Member(u"LoginsPerSecond", &ServerActivity::LoginsPerSecond),
            Member(u"WaitMsPerSecond", &ServerActivity::WaitMsPerSecond),
            Member(u"ReadMbPerSecond", &ServerActivity::ReadMbPerSecond),
            Member(u"WriteMbPerSecond", &ServerActivity::WriteMbPerSecond),
            Member(u"ReadsPerSecond", &ServerActivity::ReadsPerSecond),
            Member(u"WritesPerSecond", &ServerActivity::WritesPerSecond),
            Member(u"UserConnections", &ServerActivity::UserConnections),
            Member(u"WaitingTasks", &ServerActivity::WaitingTasks),
            Member(u"Note", &ServerActivity::Note)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The limits of a check. Made without values it holds the defaults; the
// record itself checks nothing (the project file's reader does). For the disk
// the critical limit lies below the warning one, as free space falls.
struct HealthOptions {
    int CpuWarningPercent = 80;
    int CpuCriticalPercent = 95;
    int BlockingWarningSeconds = 30;
    int BlockingCriticalSeconds = 300;
    int DeadlockHours = 24;
    int LongQueryWarningSeconds = 60;
    int LongQueryCriticalSeconds = 1800;
    int DiskWarningFreePercent = 15;
    int DiskCriticalFreePercent = 5;
    int LogWarningPercent = 75;
    int LogCriticalPercent = 90;
    int FullBackupHours = 168;
    int LogBackupWarningMinutes = 60;
    int LogBackupCriticalMinutes = 240;
    int FailedJobHours = 24;
    int MaxRows = 50;
    int TimeoutSeconds = 30;

    bool operator==(const HealthOptions&) const = default;
    static constexpr QStringView TypeName = u"HealthOptions";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"CpuWarningPercent", &HealthOptions::CpuWarningPercent),
            Member(u"CpuCriticalPercent", &HealthOptions::CpuCriticalPercent),
            Member(u"BlockingWarningSeconds", &HealthOptions::BlockingWarningSeconds),
            Member(u"BlockingCriticalSeconds", &HealthOptions::BlockingCriticalSeconds),
            Member(u"DeadlockHours", &HealthOptions::DeadlockHours),
            Member(u"LongQueryWarningSeconds", &HealthOptions::LongQueryWarningSeconds),
            Member(u"LongQueryCriticalSeconds", &HealthOptions::LongQueryCriticalSeconds),
            Member(u"DiskWarningFreePercent", &HealthOptions::DiskWarningFreePercent),
            Member(u"DiskCriticalFreePercent", &HealthOptions::DiskCriticalFreePercent),
            Member(u"LogWarningPercent", &HealthOptions::LogWarningPercent),
            Member(u"LogCriticalPercent", &HealthOptions::LogCriticalPercent),
            Member(u"FullBackupHours", &HealthOptions::FullBackupHours),
            Member(u"LogBackupWarningMinutes", &HealthOptions::LogBackupWarningMinutes),
            Member(u"LogBackupCriticalMinutes", &HealthOptions::LogBackupCriticalMinutes),
            Member(u"FailedJobHours", &HealthOptions::FailedJobHours),
            Member(u"MaxRows", &HealthOptions::MaxRows),
            Member(u"TimeoutSeconds", &HealthOptions::TimeoutSeconds)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::health
