#include "monitor/checks/maintenance_checks.h"

#include "base/format.h"
#include "monitor/checks/check_context.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/monitor_text.h"
#include "tds/errors.h"
#include "tds/rpc.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace quillmar::checks::MaintenanceChecks {

using health::HealthState;
namespace HealthRules = health::HealthRules;

namespace {

constexpr int kMessageLength = 500;
// Job names listed in the summary before " and N more".
constexpr qsizetype kNamedJobs = 3;

} // namespace

int JobHours(const health::HealthOptions& options) { return std::max(1, options.FailedJobHours); }

health::BackupHealth Backups(std::span<const BackupRow> rows, DateTime nowUtc, const health::HealthOptions& options) {
    std::vector<health::DatabaseBackup> databases;
    databases.reserve(rows.size());
    for (const BackupRow& row : rows) {
        const HealthRules::BackupVerdict verdict =
            HealthRules::Backup(row.Database, row.RecoveryModel, row.ReadOnly, row.LastFullUtc, row.LastDifferentialUtc,
                                row.LastLogUtc, nowUtc, options);
        databases.push_back({row.Database, row.RecoveryModel, row.LastFullUtc, row.LastDifferentialUtc, row.LastLogUtc,
                             verdict.State, verdict.Note});
    }
    std::stable_sort(databases.begin(), databases.end(),
                     [](const health::DatabaseBackup& a, const health::DatabaseBackup& b) {
                         const int severityA = HealthRules::Severity(a.State);
                         const int severityB = HealthRules::Severity(b.State);
                         if (severityA != severityB) return severityA > severityB;
                         return format::CompareOrdinalIgnoreCase(a.Database, b.Database) < 0;
                     });

    const auto needing = std::count_if(databases.begin(), databases.end(),
                                       [](const health::DatabaseBackup& d) { return d.State != HealthState::Ok; });
    const QString all = HealthRules::Plural(static_cast<int>(databases.size()), u"database");
    if (needing == 0) {
        return {HealthState::Ok, QStringLiteral("Every database has its backups (") + all + QStringLiteral(" checked)."),
                SharedList<health::DatabaseBackup>(std::move(databases))};
    }
    const HealthState state = HealthRules::Worst(databases, &health::DatabaseBackup::State);
    const health::DatabaseBackup& first = databases.front();
    const QString summary = QString::number(needing) + QStringLiteral(" of ") + all +
                            QStringLiteral(" need a backup. ") + first.Database + QStringLiteral(": ") + first.Note;
    return {state, summary, SharedList<health::DatabaseBackup>(std::move(databases))};
}

health::JobHealth Jobs(std::span<const health::FailedJob> jobs, std::optional<bool> agentRunning, int hours) {
    const QString window = HealthRules::Plural(hours, u"hour");
    QStringList sentences;
    if (agentRunning == false) sentences.append(QStringLiteral("SQL Server Agent is not running, so no scheduled job runs."));
    if (!jobs.empty()) {
        QStringList names;
        for (const health::FailedJob& job : jobs) {
            const bool known = std::any_of(names.begin(), names.end(),
                                           [&](const QString& name) { return format::EqualsIgnoreCase(name, job.Job); });
            if (!known) names.append(job.Job);
        }
        QString listed = names.mid(0, kNamedJobs).join(QStringLiteral(", "));
        if (names.size() > kNamedJobs)
            listed += QStringLiteral(" and ") + QString::number(names.size() - kNamedJobs) + QStringLiteral(" more");
        const QString runs = jobs.size() == 1 ? QStringLiteral("1 job run")
                                              : QString::number(jobs.size()) + QStringLiteral(" job runs");
        sentences.append(runs + QStringLiteral(" failed in the last ") + window + QStringLiteral(": ") + listed +
                         QStringLiteral("."));
    }
    if (sentences.isEmpty()) {
        return {HealthState::Ok, QStringLiteral("No job failed in the last ") + window + QStringLiteral("."), {},
                agentRunning, hours};
    }
    return {HealthState::Warning, sentences.join(u' '), SharedList<health::FailedJob>(jobs.begin(), jobs.end()),
            agentRunning, hours};
}

QCoro::Task<health::BackupHealth> BackupsAsync(const CheckContext& context, std::stop_token token) {
    switch (context.Server.Kind) {
    case health::ServerKind::AzureSqlDatabase:
    case health::ServerKind::AzureSqlManagedInstance:
        co_return health::BackupHealth{HealthState::Ok, QStringLiteral("Azure takes the backups itself."), {}};
    case health::ServerKind::AmazonRds:
        co_return health::BackupHealth{HealthState::Ok, QStringLiteral("Amazon RDS takes the backups itself."), {}};
    default:
        break;
    }
    const std::vector<BackupRow> rows = co_await context.ListAsync<BackupRow>(
        statements::Backups,
        [](const Row& row) {
            return BackupRow{Column::Text(row, 0),  Column::Text(row, 1), Column::Int(row, 2) == 1,
                             Column::Utc(row, 3), Column::Utc(row, 4),  Column::Utc(row, 5)};
        },
        token);
    co_return Backups(rows, context.NowUtc, context.Options);
}

QCoro::Task<std::optional<bool>> AgentRunningAsync(const CheckContext& context, std::stop_token token) {
    std::vector<QString> states;
    try {
        states = co_await context.ListAsync<QString>(
            statements::AgentState, [](const Row& row) { return Column::Text(row, 0); }, token);
    } catch (const tds::SqlServerError&) {
        if (token.stop_requested()) throw;
        co_return std::nullopt;
    }
    if (states.empty()) co_return std::nullopt;
    co_return std::any_of(states.begin(), states.end(),
                          [](const QString& state) { return format::EqualsIgnoreCase(state, u"Running"); });
}

QCoro::Task<health::JobHealth> JobsAsync(const CheckContext& context, std::stop_token token) {
    const int hours = JobHours(context.Options);
    if (context.IsAzureDatabase()) {
        co_return health::JobHealth{HealthState::NotAvailable, QStringLiteral("Azure SQL Database has no SQL Server Agent."),
                                    {}, std::nullopt, hours};
    }
    if (format::ContainsIgnoreCase(context.Server.Edition, u"Express")) {
        co_return health::JobHealth{HealthState::NotAvailable, QStringLiteral("SQL Server Express has no SQL Server Agent."),
                                    {}, std::nullopt, hours};
    }
    const std::optional<bool> agentRunning = co_await AgentRunningAsync(context, token);
    const DateTime now = context.NowUtc;
    // Made before the awaited call: GCC 12 cannot keep a braced list alive
    // across a suspension.
    QList<tds::SqlParameter> limits{
        tds::SqlParameter::Int(QStringLiteral("@rows"), std::max(1, context.Options.MaxRows)),
        tds::SqlParameter::Int(QStringLiteral("@hours"), hours)};
    const std::vector<health::FailedJob> jobs = co_await context.ListAsync<health::FailedJob>(
        statements::FailedJobs,
        [now](const Row& row) {
            return health::FailedJob{Column::Text(row, 0), Column::Utc(row, 1).value_or(now),
                                     health::MonitorText::Shorten(Column::Text(row, 2), kMessageLength)};
        },
        token, std::move(limits));
    co_return Jobs(jobs, agentRunning, hours);
}

} // namespace quillmar::checks::MaintenanceChecks
