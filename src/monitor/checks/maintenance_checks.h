#pragma once

#include "base/datetime.h"
#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <span>
#include <stop_token>

// The backup and failed-job areas of a check, read from msdb on SQL Server;
// Azure and Amazon RDS take the backups themselves, and Azure SQL Database and
// SQL Server Express have no SQL Server Agent.
namespace quillmar::checks {

struct CheckContext;

namespace MaintenanceChecks {

// One online database with the finish times of its last full, differential
// and log backups, in UTC.
struct BackupRow {
    QString Database;
    QString RecoveryModel;
    bool ReadOnly = false;
    std::optional<DateTime> LastFullUtc;
    std::optional<DateTime> LastDifferentialUtc;
    std::optional<DateTime> LastLogUtc;

    bool operator==(const BackupRow&) const = default;
};

// The look-back window of the job check: FailedJobHours, at least 1.
int JobHours(const health::HealthOptions& options);

// The area records from the rows read. `agentRunning` is absent when the
// agent's state is unknown.
health::BackupHealth Backups(std::span<const BackupRow> rows, DateTime nowUtc, const health::HealthOptions& options);
health::JobHealth Jobs(std::span<const health::FailedJob> jobs, std::optional<bool> agentRunning, int hours);

QCoro::Task<health::BackupHealth> BackupsAsync(const CheckContext& context, std::stop_token token);
QCoro::Task<health::JobHealth> JobsAsync(const CheckContext& context, std::stop_token token);
// Whether SQL Server Agent runs: none when the server does not say, or
// answers with an error (unless the check is being cancelled).
QCoro::Task<std::optional<bool>> AgentRunningAsync(const CheckContext& context, std::stop_token token);

} // namespace MaintenanceChecks
} // namespace quillmar::checks
