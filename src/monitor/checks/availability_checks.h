#pragma once

#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <span>
#include <stop_token>

// The availability-groups area: the Always On replicas and database replicas
// that the instance can see. The cloud kinds keep their own replicas.
namespace quillmar::checks {

struct CheckContext;

namespace AvailabilityChecks {

// The result for a kind that keeps its own replicas, sent nothing; none for
// SQL Server, which is asked.
std::optional<health::AvailabilityHealth> ManagedByPlatform(health::ServerKind kind);

// The result when Always On is not turned on (IsHadrEnabled 0, NULL or no row).
health::AvailabilityHealth NotTurnedOn();

// The result over every replica and database replica read, each list cut to
// its first `maxRows` entries (at least 1); the state and summary count all.
health::AvailabilityHealth Evaluate(std::span<const health::AvailabilityReplica> replicas,
                                    std::span<const health::AvailabilityDatabase> databases, int maxRows);

QCoro::Task<health::AvailabilityHealth> AvailabilityAsync(const CheckContext& context, std::stop_token token);

} // namespace AvailabilityChecks
} // namespace quillmar::checks
