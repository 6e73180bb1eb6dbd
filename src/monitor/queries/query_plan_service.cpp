#include "monitor/queries/query_plan_service.h"

#include "base/errors.h"
#include "sql/column.h"

#include "monitor/details/detail_frame.h"
#include "monitor/health/monitor_text.h"
#include "base/record.h"
#include "monitor/queries/query_plan_parser.h"
#include "monitor/queries/query_statements.h"
#include "tds/rpc.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace quillmar::queries {

using quillmar::RecordText;

const QString QueryPlanService::MalformedHash =
    QStringLiteral("A query hash is 0x and 16 hex digits, as top queries give it.");
const QString QueryPlanService::PlanCacheNote =
    QStringLiteral("The plan cache keeps the estimated plan, so the costs are the optimiser's estimates.");
const QString QueryPlanService::PlanCacheMissNote = QStringLiteral(
    "The plan cache no longer holds a plan for this query. Run it again, or read it from Query Store.");

namespace {

constexpr int kHashLength = 18;

bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The plan text, or none when the server has none (no row, NULL, empty).
QCoro::Task<std::optional<QString>> PlanTextAsync(sql::ISqlSession& session, const sql::Statement& statement,
                                                  const QString& hash, std::stop_token token) {
    // Made before the awaited call: GCC 12 cannot keep a braced list alive
    // across a suspension.
    QList<sql::SqlParameter> parameters{sql::SqlParameter::VarChar(QStringLiteral("@hash"), kHashLength, hash)};
    const std::optional<sql::SqlValue> value =
        co_await details::ScalarAsync(session, statement, token, std::move(parameters));
    if (!value) co_return std::nullopt;
    QString text = sql::Column::Text(*value);
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
}

} // namespace

QString QueryPlanService::QueryStoreNote(const QString& database) {
    return QStringLiteral("The latest plan Query Store kept in ") + database +
           QStringLiteral(". The costs are the optimiser's estimates.");
}

QString QueryPlanService::QueryStoreMissNote(const QString& database) {
    return QStringLiteral("Query Store in ") + database + QStringLiteral(" has no plan for this query.");
}

QueryPlanService::QueryPlanService(std::shared_ptr<sql::ISqlService> sql, std::function<DateTime()> utcNow)
    : sql_(std::move(sql)), utcNow_(std::move(utcNow)) {
    if (!sql_) throw ArgumentMissingError(QStringLiteral("sql"));
    if (!utcNow_) throw ArgumentMissingError(QStringLiteral("utcNow"));
}

bool QueryPlanService::IsHash(QStringView text) {
    const QStringView hash = text.trimmed();
    if (hash.size() != kHashLength || hash[0] != u'0' || (hash[1] != u'x' && hash[1] != u'X')) return false;
    return std::all_of(hash.begin() + 2, hash.end(), IsHexDigit);
}

QCoro::Task<QueryPlanReport> QueryPlanService::ReadAsync(sql::SqlTarget target, QueryPlanRequest request,
                                                         std::stop_token token) const {
    // Nothing of the service is touched after the first wait.
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const std::function<DateTime()> utcNow = utcNow_;
    if (!IsHash(request.QueryHash)) throw health::MonitorException(MalformedHash);

    const QString hash = request.QueryHash.trimmed();
    const QString database = request.Database.value_or(QString()).trimmed();
    const bool fromQueryStore = !database.isEmpty();
    if (fromQueryStore) target.Database = database;

    const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(std::move(target), token);
    const std::optional<QString> xml = co_await PlanTextAsync(
        *session, fromQueryStore ? statements::QueryStorePlan : statements::PlanCachePlan, hash, token);

    QueryPlanReport report;
    report.QueryHash = hash;
    report.Source = fromQueryStore ? TopQuerySource::QueryStore : TopQuerySource::PlanCache;
    report.ReadUtc = utcNow();
    if (!xml) {
        report.Note = fromQueryStore ? QueryStoreMissNote(database) : PlanCacheMissNote;
        co_return report;
    }
    report.Xml = xml;
    try {
        report.Plan = QueryPlanParser::Parse(*xml);
        report.Note = fromQueryStore ? QueryStoreNote(database) : PlanCacheNote;
    } catch (const health::MonitorException& error) {
        report.Note = error.Message();
    }
    co_return report;
}

} // namespace quillmar::queries
