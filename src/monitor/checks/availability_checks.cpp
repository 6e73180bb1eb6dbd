#include "monitor/checks/availability_checks.h"

#include "monitor/health/health_rules.h"

#include <algorithm>
#include <vector>

namespace quillmar::checks::AvailabilityChecks {

using health::AvailabilityHealth;
using health::HealthState;

namespace {

template <typename T>
SharedList<T> FirstOf(const SharedList<T>& list, int maxRows) {
    const std::size_t cap = static_cast<std::size_t>(std::max(1, maxRows));
    if (list.size() <= cap) return list;
    return SharedList<T>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(cap));
}

AvailabilityHealth Unavailable(QString summary) {
    return {HealthState::NotAvailable, std::move(summary), {}, {}};
}

} // namespace

std::optional<AvailabilityHealth> ManagedByPlatform(health::ServerKind kind) {
    switch (kind) {
    case health::ServerKind::AzureSqlDatabase:
        return Unavailable(QStringLiteral("Azure SQL Database keeps its own replicas."));
    case health::ServerKind::AzureSqlManagedInstance:
        return Unavailable(QStringLiteral("Managed Instance keeps its own replicas."));
    case health::ServerKind::AmazonRds:
        return Unavailable(QStringLiteral("Amazon RDS keeps its own standby when the DB instance is Multi-AZ."));
    case health::ServerKind::SqlServer:
        break;
    }
    return std::nullopt;
}

AvailabilityHealth NotTurnedOn() {
    return {HealthState::Ok, QStringLiteral("Always On availability groups are not turned on."), {}, {}};
}

AvailabilityHealth Evaluate(std::span<const health::AvailabilityReplica> replicas,
                            std::span<const health::AvailabilityDatabase> databases, int maxRows) {
    AvailabilityHealth all = health::HealthRules::Availability(replicas, databases);
    return {all.State, all.Summary, FirstOf(all.Replicas, maxRows), FirstOf(all.Databases, maxRows)};
}

} // namespace quillmar::checks::AvailabilityChecks
