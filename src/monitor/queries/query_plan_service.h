#pragma once

#include "base/record.h"
#include "base/datetime.h"
#include "monitor/queries/query_plan.h"
#include "monitor/queries/top_query.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <stop_token>

namespace quillmar::queries {

// Which plan to read: a query hash as top queries give it ("0x" and 16
// hexadecimal digits), and the database whose Query Store to read it from
// (none, empty or blank: the plan cache).
struct QueryPlanRequest {
    static constexpr QStringView TypeName = u"QueryPlanRequest";

    QString QueryHash;
    std::optional<QString> Database;

    bool operator==(const QueryPlanRequest&) const = default;
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"QueryHash", &QueryPlanRequest::QueryHash),
            Member(u"Database", &QueryPlanRequest::Database)};
    }
    QString ToString() const { return TextOf(*this); }
};

// The plan of one query: its XML as the server gave it (none when the server
// had none), the parsed plan (none also when it could not be parsed), and a
// sentence saying where it came from or why there is none.
struct QueryPlanReport {
    static constexpr QStringView TypeName = u"QueryPlanReport";

    QString QueryHash;
    TopQuerySource Source = TopQuerySource::PlanCache;
    DateTime ReadUtc;
    std::optional<QString> Xml;
    std::optional<QueryPlan> Plan;
    std::optional<QString> Note;

    bool operator==(const QueryPlanReport&) const = default;
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"QueryHash", &QueryPlanReport::QueryHash),
            Member(u"Source", &QueryPlanReport::Source),
            Member(u"ReadUtc", &QueryPlanReport::ReadUtc),
            Member(u"Xml", &QueryPlanReport::Xml),
            Member(u"Plan", &QueryPlanReport::Plan),
            Member(u"Note", &QueryPlanReport::Note)};
    }
    QString ToString() const { return TextOf(*this); }
};

// Fetches the plan of one query from a server: the plan cache of the
// instance, or Query Store of the named database. Each read opens a
// connection of its own and closes it before it returns.
class QueryPlanService {
public:
    // `utcNow` gives the time each plan was read.
    explicit QueryPlanService(std::shared_ptr<sql::ISqlService> sql,
                              std::function<DateTime()> utcNow = [] { return DateTime::UtcNow(); });

    // A malformed hash raises MonitorException before any connection is
    // opened. No plan, or one that cannot be parsed, gives a report with a
    // note; every other failure reaches the caller.
    QCoro::Task<QueryPlanReport> ReadAsync(sql::SqlTarget target, QueryPlanRequest request,
                                           std::stop_token token) const;

    // The text, trimmed, is "0x" (or "0X") and 16 ASCII hexadecimal digits.
    static bool IsHash(QStringView text);

    static const QString MalformedHash;
    static const QString PlanCacheNote;
    static const QString PlanCacheMissNote;
    static QString QueryStoreNote(const QString& database);
    static QString QueryStoreMissNote(const QString& database);

private:
    std::shared_ptr<sql::ISqlService> sql_;
    std::function<DateTime()> utcNow_;
};

} // namespace quillmar::queries
