#include "monitor/health/health_metrics.h"

#include "base/format.h"
#include "monitor/health/health_report.h"

#include <cmath>

namespace quillmar::health {

namespace HealthMetrics {
namespace {

namespace N = MetricNames;

template <typename T>
std::optional<double> AsDouble(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

// The largest (or smallest) of the rows' values, not-a-number left aside;
// none when no row has a number.
template <typename Rows, typename Member>
std::optional<double> Extreme(const Rows& rows, Member member, bool largest) {
    std::optional<double> result;
    for (const auto& row : rows) {
        const double value = row.*member;
        if (std::isnan(value)) continue;
        if (!result || (largest ? value > *result : value < *result)) result = value;
    }
    return result;
}

template <typename Rows>
double CountNotOk(const Rows& rows) {
    double count = 0;
    for (const auto& row : rows) {
        if (row.State != HealthState::Ok) ++count;
    }
    return count;
}

} // namespace

bool IsChecked(const IHealthCheck& area) {
    return area.State != HealthState::Failed && area.State != HealthState::NotAvailable;
}

std::optional<double> MachineUsedPercent(const MemoryHealth& memory) {
    if (!memory.TotalMb || *memory.TotalMb <= 0 || !memory.AvailableMb) return std::nullopt;
    const auto used =
        static_cast<qint64>(static_cast<quint64>(*memory.TotalMb) - static_cast<quint64>(*memory.AvailableMb));
    return format::Round(static_cast<double>(used) * 100 / static_cast<double>(*memory.TotalMb), 1);
}

// `name` is one of MetricNames, whose text lives as long as the program: the
// metric's name refers to it rather than copying it, as a row of every
// server keeps its samples by these names.
void Add(std::vector<HealthMetric>& list, QStringView name, std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return;
    list.push_back(HealthMetric{QString::fromRawData(name.constData(), name.size()), *value});
}

SharedList<HealthMetric> From(const HealthReport& report) {
    std::vector<HealthMetric> list;
    if (IsChecked(report.Cpu)) {
        Add(list, N::CpuSqlPercent, AsDouble(report.Cpu.SqlPercent));
        Add(list, N::CpuAveragePercent, AsDouble(report.Cpu.AverageSqlPercent));
        Add(list, N::CpuMachinePercent, AsDouble(report.Cpu.MachinePercent));
    }
    if (const MemoryHealth& memory = report.Memory; IsChecked(memory)) {
        Add(list, N::MemorySqlUsedMb, AsDouble(memory.SqlUsedMb));
        Add(list, N::MemoryAvailableMb, AsDouble(memory.AvailableMb));
        Add(list, N::MemoryPageLifeSeconds, AsDouble(memory.PageLifeSeconds));
        Add(list, N::MemoryGrantsPending, memory.GrantsPending);
        Add(list, N::MemoryUsedPercent,
            memory.UsedPercent ? AsDouble(memory.UsedPercent) : MachineUsedPercent(memory));
    }
    if (const BlockingHealth& blocking = report.Blocking; IsChecked(blocking)) {
        Add(list, N::BlockingSessions, static_cast<double>(blocking.Blocked.size()));
        Add(list, N::BlockingLongestSeconds,
            blocking.Blocked.empty() ? 0.0 : Extreme(blocking.Blocked, &BlockedSession::WaitSeconds, true));
    }
    if (IsChecked(report.Deadlocks)) Add(list, N::DeadlocksCount, report.Deadlocks.Count);
    if (const LongQueryHealth& queries = report.LongQueries; IsChecked(queries)) {
        Add(list, N::LongQueriesCount, static_cast<double>(queries.Queries.size()));
        Add(list, N::LongQueriesLongestSeconds,
            queries.Queries.empty() ? 0.0 : Extreme(queries.Queries, &RunningQuery::Seconds, true));
    }
    if (IsChecked(report.Disk) && !report.Disk.Volumes.empty())
        Add(list, N::DiskMinFreePercent, Extreme(report.Disk.Volumes, &VolumeSpace::FreePercent, false));
    if (IsChecked(report.LogSpace) && !report.LogSpace.Databases.empty())
        Add(list, N::LogMaxUsedPercent, Extreme(report.LogSpace.Databases, &LogSpace::UsedPercent, true));
    if (IsChecked(report.Backups)) Add(list, N::BackupsNeeded, CountNotOk(report.Backups.Databases));
    if (IsChecked(report.FailedJobs)) Add(list, N::JobsFailed, static_cast<double>(report.FailedJobs.Jobs.size()));
    if (report.AvailabilityGroups && IsChecked(*report.AvailabilityGroups)) {
        Add(list, N::AvailabilityUnhealthy,
            CountNotOk(report.AvailabilityGroups->Replicas) + CountNotOk(report.AvailabilityGroups->Databases));
    }
    if (const auto& activity = report.Activity) {
        Add(list, N::BatchRequestsPerSec, activity->BatchRequestsPerSecond);
        Add(list, N::TransactionsPerSec, activity->TransactionsPerSecond);
        Add(list, N::CompilationsPerSec, activity->CompilationsPerSecond);
        Add(list, N::RecompilationsPerSec, activity->RecompilationsPerSecond);
        Add(list, N::PageSplitsPerSec, activity->PageSplitsPerSecond);
        Add(list, N::FullScansPerSec, activity->FullScansPerSecond);
        Add(list, N::LoginsPerSec, activity->LoginsPerSecond);
        Add(list, N::UserConnections, AsDouble(activity->UserConnections));
        Add(list, N::WaitingTasks, AsDouble(activity->WaitingTasks));
        Add(list, N::WaitsMsPerSec, activity->WaitMsPerSecond);
        Add(list, N::IoReadMbPerSec, activity->ReadMbPerSecond);
        Add(list, N::IoWriteMbPerSec, activity->WriteMbPerSecond);
        if (activity->ReadMbPerSecond && activity->WriteMbPerSecond)
            Add(list, N::IoMbPerSec, *activity->ReadMbPerSecond + *activity->WriteMbPerSecond);
        Add(list, N::IoReadsPerSec, activity->ReadsPerSecond);
        Add(list, N::IoWritesPerSec, activity->WritesPerSecond);
    }
    return SharedList<HealthMetric>(std::move(list));
}

const QStringList& OverviewNames() {
    static const QStringList names{N::WaitsMsPerSec.toString(), N::CpuSqlPercent.toString(),
                                   N::IoMbPerSec.toString()};
    return names;
}

const QStringList& HistoryNames() {
    static const QStringList names{N::CpuSqlPercent.toString(), N::MemoryUsedPercent.toString(),
                                   N::BatchRequestsPerSec.toString()};
    return names;
}

} // namespace HealthMetrics
} // namespace quillmar::health
