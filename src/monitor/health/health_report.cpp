#include "monitor/health/health_report.h"

#include "monitor/health/health_rules.h"

#include <utility>
#include <vector>

namespace quillmar::health {

SharedList<IHealthCheck> HealthReport::Checks() const {
    std::vector<IHealthCheck> checks{Cpu,         Memory, Waits,    Blocking, Deadlocks,
                                     LongQueries, Disk,   LogSpace, Backups,  FailedJobs};
    if (AvailabilityGroups) checks.push_back(*AvailabilityGroups);
    return SharedList<IHealthCheck>(std::move(checks));
}

HealthState HealthReport::Overall() const {
    return HealthRules::Worst(Checks(), &IHealthCheck::State);
}

HealthReport HealthReport::Unreachable(sql::SqlTarget target, DateTime checkedUtc, QString error) {
    const QString summary = QStringLiteral("Not checked: the server could not be reached.");
    constexpr HealthState failed = HealthState::Failed;
    return HealthReport{
        .Target = std::move(target),
        .Server = std::nullopt,
        .CheckedUtc = checkedUtc,
        .Cpu = CpuHealth::Failure(failed, summary),
        .Memory = MemoryHealth::Failure(failed, summary),
        .Waits = WaitsHealth::Failure(failed, summary),
        .Blocking = BlockingHealth::Failure(failed, summary),
        .Deadlocks = DeadlockHealth::Failure(failed, summary),
        .LongQueries = LongQueryHealth::Failure(failed, summary),
        .Disk = DiskHealth::Failure(failed, summary),
        .LogSpace = LogSpaceHealth::Failure(failed, summary),
        .Backups = BackupHealth::Failure(failed, summary),
        .FailedJobs = JobHealth::Failure(failed, summary),
        .Error = std::move(error),
        .AvailabilityGroups = AvailabilityHealth::Failure(failed, summary),
        .Activity = std::nullopt,
    };
}

} // namespace quillmar::health
