#pragma once

#include "base/datetime.h"
#include "monitor/checks/activity_sampler.h"
#include "monitor/checks/check_context.h"
#include "monitor/health/health_records.h"
#include "monitor/health/health_report.h"
#include "monitor/health/server_records.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"
#include "sql/sql_errors.h"
#include "tds/errors.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace quillmar::checks {

// The eleven area checks in the order a check runs them. Each reads through
// the context and lets SQL Server errors out to the runner's guard.
struct AreaChecks {
    template <typename Record>
    using Check = std::function<QCoro::Task<Record>(const CheckContext&, std::stop_token)>;

    Check<health::CpuHealth> Cpu;
    Check<health::MemoryHealth> Memory;
    Check<health::WaitsHealth> Waits;
    Check<health::BlockingHealth> Blocking;
    Check<health::DeadlockHealth> Deadlocks;
    Check<health::LongQueryHealth> LongQueries;
    Check<health::DiskHealth> Disk;
    Check<health::LogSpaceHealth> LogSpace;
    Check<health::BackupHealth> Backups;
    Check<health::JobHealth> FailedJobs;
    Check<health::AvailabilityHealth> AvailabilityGroups;

    // The checks of this program. An area whose check is not built in leaves
    // its slot empty, and a check that reaches it fails with
    // InvalidOperationError rather than report anything for that area.
    static AreaChecks Standard();
};

// What a check takes from its surroundings besides the SQL service: the area
// checks, the sampler's clock and the time of the check. Tests give their own.
struct CheckEnvironment {
    AreaChecks Areas = AreaChecks::Standard();
    SampleClock Clock = SampleClock::System();
    std::function<DateTime()> UtcNow = [] { return DateTime::UtcNow(); };
};

// Checks one SQL Server from end to end on one connection of its own and
// returns its report. A server that cannot be reached gives the unreachable
// report; other failures reach the caller. Several checks may run at once.
class HealthCheckService {
public:
    explicit HealthCheckService(std::shared_ptr<sql::ISqlService> sql, CheckEnvironment environment = {});

    // Never gives an absent report. See the failure table of the runner:
    // SQL Server errors while opening, setting the session options or reading
    // the facts give the unreachable report (message without row values); an
    // invalid-operation failure while opening gives it with its own message;
    // anything else (password needed, argument errors, cancellation) leaves.
    QCoro::Task<health::HealthReport> CheckAsync(sql::SqlTarget target, health::HealthOptions options,
                                                 std::stop_token token) const;

    // The facts of the server on an open connection. The properties statement
    // is not guarded; the system and host statements are optional.
    static QCoro::Task<health::ServerFacts> ReadServerAsync(sql::ISqlSession& session, health::HealthOptions options,
                                                            std::stop_token token);

    // Runs an area check, once more when the first attempt was chosen as a
    // deadlock victim (1205), and turns a SQL Server error into the area's
    // failure record: NotAvailable with `text` when any error of the list is a
    // permission error, else Failed with "Could not check: " and the message
    // without row values. Other failures, and any failure once cancellation
    // is requested, leave.
    template <typename Record>
    static QCoro::Task<Record> GuardAsync(std::function<QCoro::Task<Record>()> check,
                                          std::function<Record(health::HealthState, QString)> fail, QString text,
                                          std::stop_token token);

    static const QString ViewServerStateText;
    static const QString ViewDatabaseStateText;
    static const QString BackupHistoryText;
    static const QString JobHistoryText;

private:
    std::shared_ptr<sql::ISqlService> sql_;
    CheckEnvironment environment_;
};

// "Could not check: " and the message without row values.
QString CouldNotCheck(const tds::SqlServerError& error);
// "Could not check: ", before the reason.
QString CouldNotCheckText();

template <typename Record>
QCoro::Task<Record> HealthCheckService::GuardAsync(std::function<QCoro::Task<Record>()> check,
                                                   std::function<Record(health::HealthState, QString)> fail,
                                                   QString text, std::stop_token token) {
    std::optional<tds::SqlServerError> failure;
    std::optional<QString> unreadable;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        failure.reset();
        try {
            co_return co_await check();
        } catch (const tds::SqlServerError& error) {
            if (token.stop_requested()) throw;
            failure = error;
        } catch (const sql::ResultShapeError& error) {
            if (token.stop_requested()) throw;
            unreadable = error.Message();
            break;
        }
        // Only a first attempt chosen as a deadlock victim is tried again.
        if (attempt > 1 || failure->Number() != 1205) break;
    }
    if (unreadable) co_return fail(health::HealthState::Failed, CouldNotCheckText() + *unreadable);
    if (sql::IsPermissionError(*failure)) co_return fail(health::HealthState::NotAvailable, text);
    co_return fail(health::HealthState::Failed, CouldNotCheck(*failure));
}

} // namespace quillmar::checks
