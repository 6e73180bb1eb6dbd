#pragma once

#include "base/datetime.h"
#include "monitor/queries/top_query.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace quillmar::queries {

// Reads the heaviest queries of one server on demand, grouped by query hash:
// from the plan cache of the instance, or from Query Store of one database
// with each query's waits by category. Each read opens a connection of its
// own and closes it before it returns; several reads may run at once.
class TopQueryService {
public:
    // The most queries one read asks for.
    static constexpr int kMaxCount = 200;

    // `utcNow` gives the time each read begins.
    explicit TopQueryService(std::shared_ptr<sql::ISqlService> sql,
                             std::function<DateTime()> utcNow = [] { return DateTime::UtcNow(); });

    // Query Store without a database raises MonitorException before
    // connecting. Query Store off, in error or without a state gives a
    // report with no queries and a note saying how to turn it on. A server
    // without Query Store's wait statistics (error 208 on the waits) gives
    // every query an empty wait list. Every other failure reaches the caller.
    QCoro::Task<TopQueryReport> ReadAsync(sql::SqlTarget target, TopQueryRequest request,
                                          std::stop_token token) const;

    // The ORDER BY expression of a measure: the total, or with `perRun` its
    // per-run average (executions are never averaged). An order without a
    // member counts as Cpu.
    static QString OrderColumn(TopQueryOrder order, bool fromQueryStore, bool perRun);

    // "CONVERT(float, total) / NULLIF(executions, 0)": no value for a query
    // without executions, so that it sorts after all others.
    static QString PerRunOf(const QString& total, const QString& executions);

    // The note of a database whose Query Store is off.
    static QString QueryStoreOffNote(const QString& database);

    static const QString QueryStoreNeedsDatabase;

private:
    std::shared_ptr<sql::ISqlService> sql_;
    std::function<DateTime()> utcNow_;
};

} // namespace quillmar::queries
