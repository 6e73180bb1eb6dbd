#pragma once

#include "base/datetime.h"
#include "base/shared_list.h"
#include "sql/sql_target.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quillmar::queries {

// Where the heaviest queries are read from.
enum class TopQuerySource : std::int32_t {
    // The cached query statistics of the whole instance.
    PlanCache = 0,
    // The Query Store views of one database.
    QueryStore = 1,
};

// The measure the queries are ordered by.
enum class TopQueryOrder : std::int32_t {
    Cpu = 0,
    Duration = 1,
    Reads = 2,
    Writes = 3,
    Executions = 4,
};

inline constexpr std::array<QStringView, 2> kTopQuerySourceNames{u"PlanCache", u"QueryStore"};
inline constexpr std::array<QStringView, 5> kTopQueryOrderNames{u"Cpu", u"Duration", u"Reads", u"Writes",
                                                                u"Executions"};
constexpr std::span<const QStringView> EnumNames(TopQuerySource) { return kTopQuerySourceNames; }
constexpr std::span<const QStringView> EnumNames(TopQueryOrder) { return kTopQueryOrderNames; }

// What to read: the measure, how many queries (used clamped to 1..200), the
// source, the database whose Query Store to read (ignored for the plan
// cache), the Query Store window in hours back from now (at least 1), the
// per-run average instead of the total, and whole statement texts.
struct TopQueryRequest {
    static constexpr QStringView TypeName = u"TopQueryRequest";

    TopQueryOrder OrderBy = TopQueryOrder::Cpu;
    int Count = 0;
    TopQuerySource Source = TopQuerySource::PlanCache;
    std::optional<QString> Database;
    int Hours = 0;
    bool PerRun = false;
    bool FullText = false;

    bool operator==(const TopQueryRequest&) const = default;
    QString ToString() const;
};

// The time one query waited in one of Query Store's wait categories over the
// window.
struct QueryWait {
    static constexpr QStringView TypeName = u"QueryWait";

    QString Category;
    double WaitMs = 0;

    bool operator==(const QueryWait&) const = default;
    QString ToString() const;
};

// The figures of one query hash. Times are in milliseconds, reads and writes
// in pages. Waits are absent for the plan cache, and a list (maybe empty) for
// Query Store, largest first.
struct TopQuery {
    static constexpr QStringView TypeName = u"TopQuery";

    QString QueryHash;
    QString Database;
    QString Text;
    qint64 Executions = 0;
    double CpuMs = 0;
    double DurationMs = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;
    int Plans = 0;
    std::optional<DateTime> LastRunUtc;
    std::optional<SharedList<QueryWait>> Waits;

    // Per-run averages; 0 when the query has no executions. They take no
    // part in equality.
    double AverageCpuMs() const;
    double AverageDurationMs() const;
    double AverageReads() const;
    double AverageWrites() const;

    bool operator==(const TopQuery&) const = default;
    QString ToString() const;
};

// The heaviest queries of one server, in the order the server gave them.
// The note says why there is nothing to show (Query Store off).
struct TopQueryReport {
    static constexpr QStringView TypeName = u"TopQueryReport";

    sql::SqlTarget Target;
    DateTime ReadUtc;
    TopQuerySource Source = TopQuerySource::PlanCache;
    TopQueryOrder OrderBy = TopQueryOrder::Cpu;
    SharedList<TopQuery> Queries;
    std::optional<QString> Note;
    bool PerRun = false;

    bool operator==(const TopQueryReport&) const = default;
    QString ToString() const;
};

} // namespace quillmar::queries
