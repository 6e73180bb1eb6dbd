#include "monitor/checks/availability_checks.h"

#include "monitor/checks/check_context.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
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

namespace quillmar::checks::AvailabilityChecks {

QCoro::Task<AvailabilityHealth> AvailabilityAsync(const CheckContext& context, std::stop_token token) {
    if (auto managed = ManagedByPlatform(context.Server.Kind)) co_return *managed;

    const std::vector<std::optional<int>> enabled = co_await context.ListAsync<std::optional<int>>(
        statements::HadrEnabled, [](const Row& row) { return Column::Int(row, 0); }, token);
    if (enabled.empty() || enabled.front().value_or(0) == 0) co_return NotTurnedOn();

    const std::vector<health::AvailabilityReplica> replicas = co_await context.ListAsync<health::AvailabilityReplica>(
        statements::AvailabilityReplicas,
        [](const Row& row) {
            health::AvailabilityReplica replica{Column::Text(row, 0), Column::Text(row, 1), Column::Text(row, 2),
                                                Column::Text(row, 3), Column::Text(row, 4), HealthState::Ok};
            replica.State = health::HealthRules::Replica(replica.Connected, replica.Health);
            return replica;
        },
        token);
    const std::vector<health::AvailabilityDatabase> databases =
        co_await context.ListAsync<health::AvailabilityDatabase>(
            statements::AvailabilityDatabases,
            [](const Row& row) {
                health::AvailabilityDatabase database{Column::Text(row, 0), Column::Text(row, 1),
                                                      Column::Text(row, 2), Column::Text(row, 3),
                                                      Column::Text(row, 4), Column::Int(row, 5) == 1,
                                                      Column::Text(row, 6), HealthState::Ok};
                database.State = health::HealthRules::ReplicaDatabase(database.Health, database.Suspended);
                return database;
            },
            token);
    co_return Evaluate(replicas, databases, context.Options.MaxRows);
}

} // namespace quillmar::checks::AvailabilityChecks
