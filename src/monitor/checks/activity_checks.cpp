#include "monitor/checks/activity_checks.h"

#include "base/format.h"
#include "monitor/checks/check_context.h"
#include "monitor/checks/check_limits.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
#include "monitor/checks/deadlock_report.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/monitor_text.h"
#include "tds/rpc.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <optional>

namespace quillmar::checks::ActivityChecks {

using health::HealthState;
namespace HealthRules = health::HealthRules;
namespace MonitorText = health::MonitorText;

namespace {

constexpr int kStatementLength = 2000;
// The deadlocks a check lists, whatever MaxRows says.
constexpr int kRecentDeadlocks = 10;

// The first `maxRows` items (none for 0 or less).
template <typename T>
SharedList<T> FirstRows(std::vector<T> items, int maxRows) {
    items.resize(std::min(items.size(), static_cast<std::size_t>(std::max(0, maxRows))));
    return SharedList<T>(std::move(items));
}

QString Shortened(const QString& text) { return MonitorText::Shorten(text, kStatementLength); }

} // namespace

tds::SqlParameter Since(DateTime utc) {
    return tds::SqlParameter::DateTime2(QStringLiteral("@since"), 7, tds::SqlDateTime{utc.Ticks()});
}

int HeadOf(int sessionId, const BlockedByMap& blockedBy) {
    QSet<int> visited;
    int current = sessionId;
    for (auto next = blockedBy.constFind(current); next != blockedBy.constEnd(); next = blockedBy.constFind(current)) {
        if (visited.contains(current)) break;
        visited.insert(current);
        current = *next;
    }
    return current;
}

std::vector<health::BlockedSession> Blocked(std::span<const BlockedRow> rows) {
    // Of each session the row with the longest wait, in the order the
    // sessions first appear.
    std::vector<BlockedRow> kept;
    QHash<int, std::size_t> slot;
    for (const BlockedRow& row : rows) {
        const auto found = slot.constFind(row.SessionId);
        if (found == slot.constEnd()) {
            slot.insert(row.SessionId, kept.size());
            kept.push_back(row);
        } else if (row.WaitSeconds > kept[*found].WaitSeconds) {
            kept[*found] = row;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const BlockedRow& a, const BlockedRow& b) { return a.WaitSeconds > b.WaitSeconds; });

    BlockedByMap blockedBy;
    for (const BlockedRow& row : kept) blockedBy.insert(row.SessionId, row.BlockedBy);

    std::vector<health::BlockedSession> blocked;
    blocked.reserve(kept.size());
    for (const BlockedRow& row : kept) {
        blocked.push_back({row.SessionId, row.BlockedBy, HeadOf(row.SessionId, blockedBy),
                           format::Round(row.WaitSeconds, 1), row.WaitType, row.Database, row.Login, row.Host,
                           row.Program, row.Statement});
    }
    return blocked;
}

std::vector<int> HeadIds(std::span<const health::BlockedSession> blocked) {
    std::vector<int> heads;
    for (const health::BlockedSession& session : blocked) {
        if (std::find(heads.begin(), heads.end(), session.HeadBlocker) == heads.end())
            heads.push_back(session.HeadBlocker);
    }
    return heads;
}

health::BlockingHealth Blocking(std::span<const health::BlockedSession> blocked, std::span<const HeadRow> heads,
                                const health::HealthOptions& options) {
    if (blocked.empty()) return {HealthState::Ok, QStringLiteral("No session is waiting for another."), {}, {}};

    // A session with several connections gives several rows: the first counts.
    std::vector<health::BlockingSession> sessions;
    for (const HeadRow& row : heads) {
        const bool seen = std::any_of(sessions.begin(), sessions.end(), [&](const health::BlockingSession& session) {
            return session.SessionId == row.SessionId;
        });
        if (seen) continue;
        const auto count = std::count_if(blocked.begin(), blocked.end(), [&](const health::BlockedSession& session) {
            return session.HeadBlocker == row.SessionId;
        });
        sessions.push_back({row.SessionId, row.Status, row.Login, row.Host, row.Program, row.LastStatement,
                            static_cast<int>(count), row.OpenTransactions});
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const health::BlockingSession& a, const health::BlockingSession& b) { return a.Blocked > b.Blocked; });

    const health::BlockedSession& longest = blocked.front();
    const HealthState state =
        StateAtOrAbove(longest.WaitSeconds, options.BlockingWarningSeconds, options.BlockingCriticalSeconds);
    const QString waiting = blocked.size() == 1 ? QStringLiteral("1 session is")
                                                : QString::number(blocked.size()) + QStringLiteral(" sessions are");
    const QString summary = waiting + QStringLiteral(" waiting for another, the longest for ") +
                            MonitorText::Seconds(longest.WaitSeconds) + QStringLiteral(". Session ") +
                            QString::number(longest.HeadBlocker) + QStringLiteral(" is at the head of that chain.");
    return {state, summary,
            FirstRows(std::vector<health::BlockedSession>(blocked.begin(), blocked.end()), options.MaxRows),
            FirstRows(std::move(sessions), options.MaxRows)};
}

health::LongQueryHealth LongQueries(std::span<const health::RunningQuery> queries,
                                    const health::HealthOptions& options) {
    const QString limit = MonitorText::Seconds(options.LongQueryWarningSeconds);
    if (queries.empty()) {
        return {HealthState::Ok, QStringLiteral("No query has run for longer than ") + limit + QStringLiteral("."), {}};
    }
    const health::RunningQuery& longest = queries.front();
    const HealthState state =
        StateAtOrAbove(longest.Seconds, options.LongQueryWarningSeconds, options.LongQueryCriticalSeconds);
    const QString running = queries.size() == 1 ? QStringLiteral("1 query has")
                                                : QString::number(queries.size()) + QStringLiteral(" queries have");
    const QString summary = running + QStringLiteral(" run for longer than ") + limit +
                            QStringLiteral(", the longest for ") + MonitorText::Seconds(longest.Seconds) +
                            QStringLiteral(" (session ") + QString::number(longest.SessionId) + QStringLiteral(").");
    return {state, summary, SharedList<health::RunningQuery>(queries.begin(), queries.end())};
}

int DeadlockHours(const health::HealthOptions& options) { return std::max(1, options.DeadlockHours); }

std::vector<health::DeadlockInfo> RingBufferDeadlocks(std::span<const QString> texts, DateTime since) {
    std::vector<health::DeadlockInfo> all;
    for (const QString& text : texts) {
        std::vector<health::DeadlockInfo> found = DeadlockReport::ReadRingBuffer(text, since);
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const health::DeadlockInfo& a, const health::DeadlockInfo& b) { return a.TimeUtc > b.TimeUtc; });
    return all;
}

health::DeadlockHealth Deadlocks(int count, int hours, std::vector<health::DeadlockInfo> recent) {
    const QString window = QStringLiteral(" in the last ") + HealthRules::Plural(hours, u"hour");
    if (count == 0) {
        return {HealthState::Ok, QStringLiteral("No deadlocks") + window + QStringLiteral("."), 0, hours,
                SharedList<health::DeadlockInfo>(std::vector<health::DeadlockInfo>{})};
    }
    QString summary = HealthRules::Plural(count, u"deadlock") + window;
    if (!recent.empty()) {
        summary += QStringLiteral(", the latest at ") + recent.front().TimeUtc.ToString(u"yyyy-MM-dd HH:mm") +
                   QStringLiteral(" UTC");
    }
    summary += QStringLiteral(".");
    return {HealthState::Warning, summary, count, hours, SharedList<health::DeadlockInfo>(std::move(recent))};
}

QCoro::Task<health::BlockingHealth> BlockingAsync(const CheckContext& context, std::stop_token token) {
    const std::vector<BlockedRow> rows = co_await context.ListAsync<BlockedRow>(
        statements::BlockedRequestsShape, statements::BlockedRequests(),
        [](const Row& row) {
            return BlockedRow{Column::Int(row, 0).value_or(0),
                              Column::Int(row, 1).value_or(0),
                              Column::Double(row, 2).value_or(0) / 1000,
                              Column::Text(row, 3),
                              Column::Text(row, 4),
                              Column::Text(row, 5),
                              Column::Text(row, 6),
                              Column::Text(row, 7),
                              Shortened(Column::Text(row, 8))};
        },
        token);
    if (rows.empty()) co_return Blocking({}, {}, context.Options);

    const std::vector<health::BlockedSession> blocked = Blocked(rows);
    const std::vector<HeadRow> heads = co_await context.ListAsync<HeadRow>(
        statements::BlockingHeadsShape, statements::BlockingHeads(HeadIds(blocked)),
        [](const Row& row) {
            return HeadRow{Column::Int(row, 0).value_or(0), Column::Text(row, 1),
                           Column::Text(row, 2),           Column::Text(row, 3),
                           Column::Text(row, 4),           Column::Int(row, 5).value_or(0),
                           Shortened(Column::Text(row, 6))};
        },
        token);
    co_return Blocking(blocked, heads, context.Options);
}

QCoro::Task<health::DeadlockHealth> DeadlocksAsync(const CheckContext& context, std::stop_token token) {
    const int hours = DeadlockHours(context.Options);
    const DateTime since = context.NowUtc.AddHours(-hours);

    switch (context.Server.Kind) {
    case health::ServerKind::AzureSqlDatabase:
        co_return health::DeadlockHealth{HealthState::NotAvailable,
                                         QStringLiteral("Deadlocks are not read on Azure SQL Database."), 0, hours,
                                         std::nullopt};
    case health::ServerKind::AzureSqlManagedInstance: {
        const std::vector<QString> texts = co_await context.ListAsync<QString>(
            statements::DeadlockRingBuffer, [](const Row& row) { return Column::Text(row, 0); }, token);
        std::vector<health::DeadlockInfo> all = RingBufferDeadlocks(texts, since);
        const int count = static_cast<int>(all.size());
        all.resize(std::min<std::size_t>(all.size(), kRecentDeadlocks));
        co_return Deadlocks(count, hours, std::move(all));
    }
    default:
        break;
    }

    const bool timestampColumn = statements::FileTargetHasTimestamp(context.Server.Version);
    // Parameter lists are made before the awaited call: GCC 12 cannot keep a
    // braced list alive across a suspension.
    QList<tds::SqlParameter> countParameters{Since(since)};
    QList<tds::SqlParameter> recentParameters{Since(since),
                                              tds::SqlParameter::Int(QStringLiteral("@rows"), kRecentDeadlocks)};
    const std::vector<int> counts = co_await context.ListAsync<int>(
        statements::DeadlockCountShape, statements::DeadlockCount(timestampColumn), [](const Row& row) { return Column::Int(row, 0).value_or(0); },
        token, std::move(countParameters));
    const std::vector<std::optional<health::DeadlockInfo>> read =
        co_await context.ListAsync<std::optional<health::DeadlockInfo>>(
            statements::RecentDeadlocksShape, statements::RecentDeadlocks(timestampColumn),
            [](const Row& row) -> std::optional<health::DeadlockInfo> {
                const std::optional<DateTime> time = Column::Utc(row, 0);
                if (!time) return std::nullopt;
                return DeadlockReport::Parse(*time, Column::Text(row, 1));
            },
            token, std::move(recentParameters));
    std::vector<health::DeadlockInfo> recent;
    for (const std::optional<health::DeadlockInfo>& info : read) {
        if (info) recent.push_back(*info);
    }
    co_return Deadlocks(counts.empty() ? 0 : counts.front(), hours, std::move(recent));
}

QCoro::Task<health::LongQueryHealth> LongQueriesAsync(const CheckContext& context, std::stop_token token) {
    const int rows = std::max(1, context.Options.MaxRows);
    const qint64 ms = std::max<qint64>(0, qint64{context.Options.LongQueryWarningSeconds} * 1000);
    QList<tds::SqlParameter> limits{tds::SqlParameter::Int(QStringLiteral("@rows"), rows),
                                    tds::SqlParameter::BigInt(QStringLiteral("@ms"), ms)};
    const std::vector<health::RunningQuery> queries = co_await context.ListAsync<health::RunningQuery>(
        statements::LongRunningRequestsShape, statements::LongRunningRequests(),
        [](const Row& row) {
            return health::RunningQuery{Column::Int(row, 0).value_or(0),
                                        format::Round(Column::Double(row, 1).value_or(0) / 1000, 1),
                                        Column::Text(row, 2),
                                        Column::Text(row, 3),
                                        Column::Text(row, 4),
                                        Column::Text(row, 5),
                                        Column::Text(row, 6),
                                        Column::Text(row, 7),
                                        Column::Text(row, 8),
                                        Column::Long(row, 9).value_or(0),
                                        Column::Long(row, 10).value_or(0),
                                        Shortened(Column::Text(row, 11))};
        },
        token, std::move(limits));
    co_return LongQueries(queries, context.Options);
}

} // namespace quillmar::checks::ActivityChecks
