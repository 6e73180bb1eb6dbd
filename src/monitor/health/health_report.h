#pragma once

#include "base/record.h"
#include "base/datetime.h"
#include "base/shared_list.h"
#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"
#include "sql/sql_target.h"

#include <QString>
#include <QStringView>

#include <tuple>

#include <optional>

namespace quillmar::health {

// One check of one server. The ten fixed areas are always present; the
// availability groups may be absent in a report read back from the history
// store. A report of a reachable server has Server, AvailabilityGroups and
// Activity and no Error; an unreachable one has Error and AvailabilityGroups
// and neither Server nor Activity.
struct HealthReport {
    sql::SqlTarget Target{};
    std::optional<ServerFacts> Server{};
    // When the check started (UTC).
    DateTime CheckedUtc{};
    CpuHealth Cpu{};
    MemoryHealth Memory{};
    WaitsHealth Waits{};
    BlockingHealth Blocking{};
    DeadlockHealth Deadlocks{};
    LongQueryHealth LongQueries{};
    DiskHealth Disk{};
    LogSpaceHealth LogSpace{};
    BackupHealth Backups{};
    JobHealth FailedJobs{};
    // Why the server could not be reached.
    std::optional<QString> Error{};
    std::optional<AvailabilityHealth> AvailabilityGroups{};
    std::optional<ServerActivity> Activity{};

    // The areas in their order, the availability groups last when present
    // (ten or eleven entries); a new list on every call.
    SharedList<IHealthCheck> Checks() const;
    // The most severe state of Checks (HealthRules::Worst).
    HealthState Overall() const;

    // The report of a server that could not be reached: every area Failed
    // with "Not checked: the server could not be reached." in its failure
    // form, and `error` as the reason.
    static HealthReport Unreachable(sql::SqlTarget target, DateTime checkedUtc, QString error);

    bool operator==(const HealthReport&) const = default;
    static constexpr QStringView TypeName = u"HealthReport";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Target", &HealthReport::Target),
            Member(u"Server", &HealthReport::Server),
            Member(u"CheckedUtc", &HealthReport::CheckedUtc),
            Member(u"Cpu", &HealthReport::Cpu),
            Member(u"Memory", &HealthReport::Memory),
            Member(u"Waits", &HealthReport::Waits),
            Member(u"Blocking", &HealthReport::Blocking),
            Member(u"Deadlocks", &HealthReport::Deadlocks),
            Member(u"LongQueries", &HealthReport::LongQueries),
            Member(u"Disk", &HealthReport::Disk),
            Member(u"LogSpace", &HealthReport::LogSpace),
            Member(u"Backups", &HealthReport::Backups),
            Member(u"FailedJobs", &HealthReport::FailedJobs),
            Member(u"Error", &HealthReport::Error),
            Member(u"AvailabilityGroups", &HealthReport::AvailabilityGroups),
            Member(u"Activity", &HealthReport::Activity)};
    }
    static constexpr auto Shown() {
        return std::tuple{Computed(u"Checks", &HealthReport::Checks),
                          Computed(u"Overall", &HealthReport::Overall)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::health
