#pragma once

#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_records.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <tuple>

#include <optional>
#include <vector>

namespace quillmar::health {

struct HealthReport;

// One named figure of a report, always finite.
struct HealthMetric {
    QString Name{};
    Real Value = 0;

    bool operator==(const HealthMetric&) const = default;
    static constexpr QStringView TypeName = u"HealthMetric";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &HealthMetric::Name), Member(u"Value", &HealthMetric::Value)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The names of the metrics, in the order HealthMetrics::From gives them.
namespace MetricNames {
inline constexpr QStringView CpuSqlPercent = u"cpu.sql_percent";
inline constexpr QStringView CpuAveragePercent = u"cpu.average_percent";
inline constexpr QStringView CpuMachinePercent = u"cpu.machine_percent";
inline constexpr QStringView MemorySqlUsedMb = u"memory.sql_used_mb";
inline constexpr QStringView MemoryAvailableMb = u"memory.available_mb";
inline constexpr QStringView MemoryPageLifeSeconds = u"memory.page_life_seconds";
inline constexpr QStringView MemoryGrantsPending = u"memory.grants_pending";
inline constexpr QStringView MemoryUsedPercent = u"memory.used_percent";
inline constexpr QStringView BlockingSessions = u"blocking.sessions";
inline constexpr QStringView BlockingLongestSeconds = u"blocking.longest_seconds";
inline constexpr QStringView DeadlocksCount = u"deadlocks.count";
inline constexpr QStringView LongQueriesCount = u"long_queries.count";
inline constexpr QStringView LongQueriesLongestSeconds = u"long_queries.longest_seconds";
inline constexpr QStringView DiskMinFreePercent = u"disk.min_free_percent";
inline constexpr QStringView LogMaxUsedPercent = u"log.max_used_percent";
inline constexpr QStringView BackupsNeeded = u"backups.needed";
inline constexpr QStringView JobsFailed = u"jobs.failed";
inline constexpr QStringView AvailabilityUnhealthy = u"availability.unhealthy";
inline constexpr QStringView BatchRequestsPerSec = u"activity.batch_requests_per_sec";
inline constexpr QStringView TransactionsPerSec = u"activity.transactions_per_sec";
inline constexpr QStringView CompilationsPerSec = u"activity.compilations_per_sec";
inline constexpr QStringView RecompilationsPerSec = u"activity.recompilations_per_sec";
inline constexpr QStringView PageSplitsPerSec = u"activity.page_splits_per_sec";
inline constexpr QStringView FullScansPerSec = u"activity.full_scans_per_sec";
inline constexpr QStringView LoginsPerSec = u"activity.logins_per_sec";
inline constexpr QStringView UserConnections = u"activity.user_connections";
inline constexpr QStringView WaitingTasks = u"activity.waiting_tasks";
inline constexpr QStringView WaitsMsPerSec = u"waits.ms_per_sec";
inline constexpr QStringView IoReadMbPerSec = u"io.read_mb_per_sec";
inline constexpr QStringView IoWriteMbPerSec = u"io.write_mb_per_sec";
inline constexpr QStringView IoMbPerSec = u"io.mb_per_sec";
inline constexpr QStringView IoReadsPerSec = u"io.reads_per_sec";
inline constexpr QStringView IoWritesPerSec = u"io.writes_per_sec";
} // namespace MetricNames

// A report as a flat list of named numbers worth drawing over time.
namespace HealthMetrics {

// The metrics of the report in their fixed order: each area's group only
// when the area was checked, the activity group when there is activity, and
// no absent or non-finite value. An unreachable report gives none.
SharedList<HealthMetric> From(const HealthReport& report);

// Ok, Warning and Critical areas were checked; NotAvailable and Failed not.
bool IsChecked(const IHealthCheck& area);

// The machine's used memory in percent, 1 decimal; none without a positive
// total and a known free amount.
std::optional<double> MachineUsedPercent(const MemoryHealth& memory);

// Appends the metric when the value is present and finite.
void Add(std::vector<HealthMetric>& list, QStringView name, std::optional<double> value);

// The metrics the estate overview reads from the history store.
const QStringList& OverviewNames();
// The metrics a server page's history reads from the history store.
const QStringList& HistoryNames();

} // namespace HealthMetrics

} // namespace quillmar::health
