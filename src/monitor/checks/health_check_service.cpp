#include "monitor/checks/health_check_service.h"

#include "base/errors.h"
#include "monitor/checks/activity_checks.h"
#include "monitor/checks/availability_checks.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
#include "monitor/checks/maintenance_checks.h"

#include "monitor/checks/resource_checks.h"
#include "sql/sql_errors.h"
#include "monitor/checks/storage_checks.h"
#include "monitor/health/health_rules.h"

#include <tuple>

namespace quillmar::checks {

using health::HealthState;
using health::ServerFacts;

const QString HealthCheckService::ViewServerStateText = QStringLiteral("Needs the VIEW SERVER STATE permission.");
const QString HealthCheckService::ViewDatabaseStateText = QStringLiteral("Needs the VIEW DATABASE STATE permission.");
const QString HealthCheckService::BackupHistoryText =
    QStringLiteral("Needs read access to msdb, where SQL Server keeps its backup history.");
const QString HealthCheckService::JobHistoryText =
    QStringLiteral("Needs read access to msdb, where SQL Server Agent keeps its job history.");

namespace {

template <typename Record>
QCoro::Task<Record> NotBuiltIn() {
    throw InvalidOperationError(QStringLiteral("The ") + quillmar::NameOf(Record::Area) +
                                QStringLiteral(" check is not built into this program."));
    co_return Record{};
}

// One area check through the guard, with the check's context; an empty slot
// fails.
template <typename Record>
QCoro::Task<Record> Guarded(const AreaChecks::Check<Record>& check, const CheckContext& context, QString text,
                            std::stop_token token) {
    std::function<QCoro::Task<Record>()> start = [] { return NotBuiltIn<Record>(); };
    if (check) start = [check, &context, token] { return check(context, token); };
    return HealthCheckService::GuardAsync<Record>(std::move(start), &Record::Failure, std::move(text), token);
}

} // namespace

QString CouldNotCheckText() { return QStringLiteral("Could not check: "); }

QString CouldNotCheck(const tds::SqlServerError& error) { return CouldNotCheckText() + sql::MessageWithoutValues(error); }

AreaChecks AreaChecks::Standard() {
    AreaChecks checks;
    checks.Cpu = &ResourceChecks::CpuAsync;
    checks.Memory = &ResourceChecks::MemoryAsync;
    checks.Waits = &ResourceChecks::WaitsAsync;
    checks.Blocking = &ActivityChecks::BlockingAsync;
    checks.Deadlocks = &ActivityChecks::DeadlocksAsync;
    checks.LongQueries = &ActivityChecks::LongQueriesAsync;
    checks.Disk = &StorageChecks::DiskAsync;
    checks.LogSpace = &StorageChecks::LogSpaceAsync;
    checks.Backups = &MaintenanceChecks::BackupsAsync;
    checks.FailedJobs = &MaintenanceChecks::JobsAsync;
    checks.AvailabilityGroups = &AvailabilityChecks::AvailabilityAsync;
    return checks;
}

HealthCheckService::HealthCheckService(std::shared_ptr<sql::ISqlService> sql, CheckEnvironment environment)
    : sql_(std::move(sql)), environment_(std::move(environment)) {
    if (!sql_) throw ArgumentMissingError(QStringLiteral("sql"));
}

QCoro::Task<health::HealthReport> HealthCheckService::CheckAsync(sql::SqlTarget target, health::HealthOptions options,
                                                                 std::stop_token token) const {
    // Everything the check needs from the service is copied before the first
    // suspension, so that the check does not depend on the service object.
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const CheckEnvironment environment = environment_;
    const DateTime checkedUtc = environment.UtcNow();

    std::unique_ptr<sql::ISqlSession> session;
    std::optional<QString> unreachable;
    try {
        session = co_await sql->OpenAsync(target, token);
    } catch (const tds::SqlServerError& error) {
        unreachable = sql::MessageWithoutValues(error);
    } catch (const InvalidOperationError& error) {
        unreachable = error.Message();
    }
    if (unreachable) co_return health::HealthReport::Unreachable(target, checkedUtc, *unreachable);

    std::optional<ServerFacts> facts;
    try {
        co_await session->ExecuteAsync(sql::SqlCommand(statements::SessionOptions.toString()), token);
        facts = co_await ReadServerAsync(*session, options, token);
    } catch (const tds::SqlServerError& error) {
        if (token.stop_requested()) throw;
        unreachable = sql::MessageWithoutValues(error);
    } catch (const sql::ResultShapeError& error) {
        // Without its facts no area of the server can be checked.
        if (token.stop_requested()) throw;
        unreachable = error.Message();
    }
    if (unreachable) co_return health::HealthReport::Unreachable(target, checkedUtc, *unreachable);

    const CheckContext context{session.get(), *facts, options, checkedUtc};
    const QString permission = context.IsAzureDatabase() ? ViewDatabaseStateText : ViewServerStateText;
    const health::ServerActivity activity =
        co_await ActivitySampler::ReadAsync(context, permission, token, environment.Clock);

    const AreaChecks& areas = environment.Areas;
    const auto cpu = co_await Guarded(areas.Cpu, context, permission, token);
    const auto memory = co_await Guarded(areas.Memory, context, permission, token);
    const auto waits = co_await Guarded(areas.Waits, context, permission, token);
    const auto blocking = co_await Guarded(areas.Blocking, context, permission, token);
    const auto deadlocks = co_await Guarded(areas.Deadlocks, context, permission, token);
    const auto longQueries = co_await Guarded(areas.LongQueries, context, permission, token);
    const auto disk = co_await Guarded(areas.Disk, context, permission, token);
    const auto logSpace = co_await Guarded(areas.LogSpace, context, permission, token);
    const auto backups = co_await Guarded(areas.Backups, context, BackupHistoryText, token);
    const auto jobs = co_await Guarded(areas.FailedJobs, context, JobHistoryText, token);
    const auto availability = co_await Guarded(areas.AvailabilityGroups, context, permission, token);

    co_return health::HealthReport{target, *facts,  checkedUtc, cpu,          memory,      waits,
                                   blocking, deadlocks, longQueries, disk,    logSpace,    backups,
                                   jobs,     std::nullopt, availability, activity};
}

QCoro::Task<ServerFacts> HealthCheckService::ReadServerAsync(sql::ISqlSession& session, health::HealthOptions options,
                                                             std::stop_token token) {
    const std::chrono::seconds timeout(CheckContext::TimeoutOf(options));
    const auto command = [timeout](const sql::Statement& statement) { return sql::SqlCommand(statement, {}, timeout); };

    const std::vector<ServerFacts> properties = co_await sql::ListAsync<ServerFacts>(
        session, command(statements::ServerProperties),
        [](const Row& row) {
            ServerFacts facts;
            facts.Name = Column::Text(row, 0);
            facts.Version = Column::Text(row, 1);
            facts.Edition = Column::Text(row, 2);
            facts.Kind = health::HealthRules::KindOf(Column::Int(row, 3).value_or(0), Column::Int(row, 4) == 1);
            return facts;
        },
        token);
    if (properties.empty()) throw InvalidOperationError(QStringLiteral("The server did not give its properties."));
    ServerFacts facts = properties.front();

    using SystemRow = std::tuple<std::optional<DateTime>, std::optional<int>, std::optional<qint64>>;
    try {
        const std::vector<SystemRow> system = co_await sql::ListAsync<SystemRow>(
            session, command(statements::SystemInfo),
            [](const Row& row) { return SystemRow{Column::Utc(row, 0), Column::Int(row, 1), Column::Long(row, 2)}; },
            token);
        if (!system.empty()) std::tie(facts.StartedUtc, facts.Cpus, facts.MemoryMb) = system.front();
    } catch (const tds::SqlServerError&) {
        if (token.stop_requested()) throw;
    } catch (const sql::ResultShapeError&) {
        // Other columns than these are as good as none: the facts stay absent.
        if (token.stop_requested()) throw;
    }

    try {
        const std::vector<QString> hosts = co_await sql::ListAsync<QString>(
            session, command(statements::HostInfo), [](const Row& row) { return Column::Text(row, 0); }, token);
        if (!hosts.empty()) facts.HostPlatform = hosts.front();
    } catch (const tds::SqlServerError&) {
        // Servers without the view answer with an error; the platform stays absent.
        if (token.stop_requested()) throw;
    } catch (const sql::ResultShapeError&) {
        if (token.stop_requested()) throw;
    }
    co_return facts;
}

} // namespace quillmar::checks
