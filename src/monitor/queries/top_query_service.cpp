#include "monitor/queries/top_query_service.h"

#include "base/errors.h"
#include "base/format.h"
#include "sql/column.h"

#include "monitor/details/detail_frame.h"
#include "monitor/health/monitor_text.h"
#include "monitor/queries/query_statements.h"
#include "tds/errors.h"
#include "tds/rpc.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar::queries {

namespace Column = sql::Column;
using sql::Row;

const QString TopQueryService::QueryStoreNeedsDatabase =
    QStringLiteral("Query Store is kept per database, so name the database to read it from.");

namespace {

// Longest statement text kept whole, and the one-line form's limit.
constexpr int kFullTextLength = 65536;
constexpr int kShortTextLength = 4000;

// Invalid object name: the server has no wait statistics view.
constexpr int kInvalidObjectName = 208;

using WaitMap = QHash<QString, std::vector<QueryWait>>;

sql::SqlParameter Parameter(const QString& name, int value) { return sql::SqlParameter::Int(name, value); }

bool IsOff(const std::optional<QString>& state) {
    return !state || format::EqualsIgnoreCase(*state, u"OFF") || format::EqualsIgnoreCase(*state, u"ERROR");
}

TopQuery ReadQuery(const Row& row, bool fullText) {
    TopQuery query;
    query.QueryHash = Column::Text(row, 0);
    query.Database = Column::Text(row, 1);
    const QString text = Column::Text(row, 2);
    query.Text = fullText ? health::MonitorText::Cut(text, kFullTextLength)
                          : health::MonitorText::Shorten(text, kShortTextLength);
    query.Executions = Column::Long(row, 3).value_or(0);
    query.CpuMs = Column::Double(row, 4).value_or(0);
    query.DurationMs = Column::Double(row, 5).value_or(0);
    query.Reads = Column::Long(row, 6).value_or(0);
    query.Writes = Column::Long(row, 7).value_or(0);
    query.Plans = Column::Int(row, 8).value_or(0);
    query.LastRunUtc = Column::Utc(row, 9);
    return query;
}

QString Completed(QStringView statement, const QString& part) {
    return statement.toString().replace(QStringLiteral("{0}"), part);
}

// The queries of one statement of this shape, their waits left absent.
QCoro::Task<std::vector<TopQuery>> ListAsync(sql::ISqlSession& session, sql::ResultShape shape, QString statement,
                                             QList<sql::SqlParameter> parameters, bool fullText,
                                             std::stop_token token) {
    co_return co_await sql::ListAsync<TopQuery>(
        session, details::Command(shape, std::move(statement), std::move(parameters)),
        [fullText](const Row& row) { return ReadQuery(row, fullText); }, token);
}

// The first column of the first row as text; none for no row or NULL.
QCoro::Task<std::optional<QString>> ScalarAsync(sql::ISqlSession& session, const sql::Statement& statement,
                                                std::stop_token token) {
    const std::optional<sql::SqlValue> value = co_await details::ScalarAsync(session, statement, token);
    if (!value || tds::IsNull(*value)) co_return std::nullopt;
    co_return Column::Text(*value);
}

// The waits of the queries by hash (ordinal), each list largest first. A
// server without Query Store's wait statistics gives an empty map.
QCoro::Task<WaitMap> WaitsAsync(sql::ISqlSession& session, const std::vector<TopQuery>& queries, int hours,
                                std::stop_token token) {
    WaitMap waits;
    if (queries.empty()) co_return waits;

    QStringList names;
    QList<sql::SqlParameter> parameters;
    parameters.reserve(static_cast<qsizetype>(queries.size()) + 1);
    parameters.append(Parameter(QStringLiteral("@hours"), hours));
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const QString name = QStringLiteral("@h") + QString::number(i);
        names.append(name);
        parameters.append(sql::SqlParameter::VarChar(name, 18, queries[i].QueryHash));
    }
    const QString statement = Completed(statements::QueryStoreWaits, names.join(QStringLiteral(", ")));

    using WaitRow = std::pair<QString, QueryWait>;
    std::vector<WaitRow> rows;
    try {
        rows = co_await sql::ListAsync<WaitRow>(
            session, details::Command(statements::QueryStoreWaitsShape, statement, std::move(parameters)),
            [](const Row& row) {
                return WaitRow{Column::Text(row, 0), QueryWait{Column::Text(row, 1), Column::Double(row, 2).value_or(0)}};
            },
            token);
    } catch (const tds::SqlServerError& error) {
        if (error.Number() != kInvalidObjectName || token.stop_requested()) throw;
        co_return waits;
    }
    for (WaitRow& row : rows) waits[row.first].push_back(std::move(row.second));
    for (std::vector<QueryWait>& list : waits) {
        std::stable_sort(list.begin(), list.end(),
                         [](const QueryWait& a, const QueryWait& b) { return a.WaitMs > b.WaitMs; });
    }
    co_return waits;
}

} // namespace

TopQueryService::TopQueryService(std::shared_ptr<sql::ISqlService> sql, std::function<DateTime()> utcNow)
    : sql_(std::move(sql)), utcNow_(std::move(utcNow)) {
    if (!sql_) throw ArgumentMissingError(QStringLiteral("sql"));
    if (!utcNow_) throw ArgumentMissingError(QStringLiteral("utcNow"));
}

QString TopQueryService::PerRunOf(const QString& total, const QString& executions) {
    return QStringLiteral("CONVERT(float, ") + total + QStringLiteral(") / NULLIF(") + executions +
           QStringLiteral(", 0)");
}

QString TopQueryService::OrderColumn(TopQueryOrder order, bool fromQueryStore, bool perRun) {
    struct Columns {
        QStringView planCache;
        QStringView queryStore;
    };
    static constexpr Columns kCpu{u"q.cpu", u"SUM(rs.avg_cpu_time * rs.count_executions)"};
    static constexpr Columns kDuration{u"q.duration", u"SUM(rs.avg_duration * rs.count_executions)"};
    static constexpr Columns kReads{u"q.reads", u"SUM(rs.avg_logical_io_reads * rs.count_executions)"};
    static constexpr Columns kWrites{u"q.writes", u"SUM(rs.avg_logical_io_writes * rs.count_executions)"};
    static constexpr Columns kExecutions{u"q.execs", u"SUM(rs.count_executions)"};

    const auto pick = [fromQueryStore](const Columns& columns) {
        return (fromQueryStore ? columns.queryStore : columns.planCache).toString();
    };
    Columns columns = kCpu;
    switch (order) {
    case TopQueryOrder::Duration: columns = kDuration; break;
    case TopQueryOrder::Reads: columns = kReads; break;
    case TopQueryOrder::Writes: columns = kWrites; break;
    case TopQueryOrder::Executions: return pick(kExecutions);
    default: break;
    }
    return perRun ? PerRunOf(pick(columns), pick(kExecutions)) : pick(columns);
}

QString TopQueryService::QueryStoreOffNote(const QString& database) {
    QString bracketed = database;
    bracketed.replace(u']', QStringLiteral("]]"));
    return QStringLiteral("Query Store is off in ") + database +
           QStringLiteral(". Turn it on with: ALTER DATABASE [") + bracketed + QStringLiteral("] SET QUERY_STORE = ON;");
}

QCoro::Task<TopQueryReport> TopQueryService::ReadAsync(sql::SqlTarget target, TopQueryRequest request,
                                                       std::stop_token token) const {
    // Nothing of the service is touched after the first wait.
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const int count = std::clamp(request.Count, 1, kMaxCount);
    TopQueryReport report{target, utcNow_(), request.Source, request.OrderBy, {}, std::nullopt, request.PerRun};

    if (request.Source != TopQuerySource::QueryStore) {
        const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(std::move(target), token);
        const QString statement =
            Completed(statements::PlanCacheQueries, OrderColumn(request.OrderBy, false, request.PerRun));
        const QList<sql::SqlParameter> parameters{Parameter(QStringLiteral("@count"), count)};
        report.Queries = co_await ListAsync(*session, statements::PlanCacheQueriesShape, statement, parameters,
                                            request.FullText, token);
        co_return report;
    }

    const QString database = request.Database.value_or(QString()).trimmed();
    if (database.isEmpty()) throw health::MonitorException(QueryStoreNeedsDatabase);
    sql::SqlTarget inDatabase = std::move(target);
    inDatabase.Database = database;
    const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(std::move(inDatabase), token);

    const std::optional<QString> state =
        co_await ScalarAsync(*session, statements::QueryStoreState, token);
    if (IsOff(state)) {
        report.Note = QueryStoreOffNote(database);
        co_return report;
    }

    const int hours = std::max(1, request.Hours);
    const QString statement =
        Completed(statements::QueryStoreQueries, OrderColumn(request.OrderBy, true, request.PerRun));
    const QList<sql::SqlParameter> parameters{Parameter(QStringLiteral("@count"), count),
                                              Parameter(QStringLiteral("@hours"), hours)};
    std::vector<TopQuery> queries = co_await ListAsync(*session, statements::QueryStoreQueriesShape, statement,
                                                       parameters, request.FullText, token);
    const WaitMap waits = co_await WaitsAsync(*session, queries, hours, token);
    for (TopQuery& query : queries) {
        const auto found = waits.constFind(query.QueryHash);
        query.Waits = found == waits.cend() ? SharedList<QueryWait>() : SharedList<QueryWait>(*found);
    }
    report.Queries = std::move(queries);
    co_return report;
}

} // namespace quillmar::queries
