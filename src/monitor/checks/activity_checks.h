#pragma once

#include "base/datetime.h"
#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"
#include "tds/rpc.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <span>
#include <stop_token>
#include <vector>

// The blocking, deadlock and long-running-query areas of a check. Each reads
// its rows through the context and leaves SQL Server errors to the runner's
// guard.
namespace quillmar::checks {

struct CheckContext;

namespace ActivityChecks {

// One row of the blocked-requests statement: NULL numbers read as 0, NULL
// texts as the empty text; the wait is in seconds, unrounded, and the
// statement is already shortened.
struct BlockedRow {
    int SessionId = 0;
    int BlockedBy = 0;
    double WaitSeconds = 0;
    QString WaitType;
    QString Database;
    QString Login;
    QString Host;
    QString Program;
    QString Statement;

    bool operator==(const BlockedRow&) const = default;
};

// One row of the blocking-heads statement, its last statement shortened.
struct HeadRow {
    int SessionId = 0;
    QString Status;
    QString Login;
    QString Host;
    QString Program;
    int OpenTransactions = 0;
    QString LastStatement;

    bool operator==(const HeadRow&) const = default;
};

// Each blocked session and the session that blocks it directly.
using BlockedByMap = QHash<int, int>;

// The session at the head of the chain that `sessionId` is in: the walk
// follows the map until it reaches a session that is not blocked, or, in a
// cycle, the session at which it came round again.
int HeadOf(int sessionId, const BlockedByMap& blockedBy);

// The blocked sessions of the rows: of each session its longest wait (the
// first of equal ones), longest first, each with the head of its chain.
std::vector<health::BlockedSession> Blocked(std::span<const BlockedRow> rows);
// The distinct heads of the blocked list, in its order.
std::vector<int> HeadIds(std::span<const health::BlockedSession> blocked);
// The area record from the blocked list and the rows of its heads.
health::BlockingHealth Blocking(std::span<const health::BlockedSession> blocked, std::span<const HeadRow> heads,
                                const health::HealthOptions& options);

// The area record from the requests read, longest first.
health::LongQueryHealth LongQueries(std::span<const health::RunningQuery> queries,
                                    const health::HealthOptions& options);

// The "@since" statement parameter: a datetime2 holding the clock time of
// `utc`.
tds::SqlParameter Since(DateTime utc);

// The look-back window of the deadlock check: DeadlockHours, at least 1.
int DeadlockHours(const health::HealthOptions& options);
// The deadlocks of ring-buffer texts at or after `since`, newest first.
std::vector<health::DeadlockInfo> RingBufferDeadlocks(std::span<const QString> texts, DateTime since);
// The area record from the number of deadlocks and the recent ones read.
health::DeadlockHealth Deadlocks(int count, int hours, std::vector<health::DeadlockInfo> recent);

QCoro::Task<health::BlockingHealth> BlockingAsync(const CheckContext& context, std::stop_token token);
QCoro::Task<health::DeadlockHealth> DeadlocksAsync(const CheckContext& context, std::stop_token token);
QCoro::Task<health::LongQueryHealth> LongQueriesAsync(const CheckContext& context, std::stop_token token);

} // namespace ActivityChecks
} // namespace quillmar::checks
