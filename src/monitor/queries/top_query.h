#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "base/shared_list.h"
#include "sql/sql_target.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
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
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"OrderBy", &TopQueryRequest::OrderBy),
            Member(u"Count", &TopQueryRequest::Count),
            Member(u"Source", &TopQueryRequest::Source),
            Member(u"Database", &TopQueryRequest::Database),
            Member(u"Hours", &TopQueryRequest::Hours),
            Member(u"PerRun", &TopQueryRequest::PerRun),
            Member(u"FullText", &TopQueryRequest::FullText)};
    }

    TopQueryOrder OrderBy = TopQueryOrder::Cpu;
    int Count = 0;
    TopQuerySource Source = TopQuerySource::PlanCache;
    std::optional<QString> Database;
    int Hours = 0;
    bool PerRun = false;
    bool FullText = false;

    bool operator==(const TopQueryRequest&) const = default;
    QString ToString() const { return TextOf(*this); }
};

// The time one query waited in one of Query Store's wait categories over the
// window.
struct QueryWait {
    static constexpr QStringView TypeName = u"QueryWait";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Category", &QueryWait::Category), Member(u"WaitMs", &QueryWait::WaitMs)};
    }

    QString Category;
    Real WaitMs = 0;

    bool operator==(const QueryWait&) const = default;
    QString ToString() const { return TextOf(*this); }
};

// The figures of one query hash. Times are in milliseconds, reads and writes
// in pages. Waits are absent for the plan cache, and a list (maybe empty) for
// Query Store, largest first.
struct TopQuery {
    static constexpr QStringView TypeName = u"TopQuery";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"QueryHash", &TopQuery::QueryHash),
            Member(u"Database", &TopQuery::Database),
            Member(u"Text", &TopQuery::Text),
            Member(u"Executions", &TopQuery::Executions),
            Member(u"CpuMs", &TopQuery::CpuMs),
            Member(u"DurationMs", &TopQuery::DurationMs),
            Member(u"Reads", &TopQuery::Reads),
            Member(u"Writes", &TopQuery::Writes),
            Member(u"Plans", &TopQuery::Plans),
            Member(u"LastRunUtc", &TopQuery::LastRunUtc),
            Member(u"Waits", &TopQuery::Waits)};
    }
    static constexpr auto Shown() {
        return std::tuple{Computed(u"AverageCpuMs", &TopQuery::AverageCpuMs),
                          Computed(u"AverageDurationMs", &TopQuery::AverageDurationMs),
                          Computed(u"AverageReads", &TopQuery::AverageReads),
                          Computed(u"AverageWrites", &TopQuery::AverageWrites)};
    }

    QString QueryHash;
    QString Database;
    QString Text;
    qint64 Executions = 0;
    Real CpuMs = 0;
    Real DurationMs = 0;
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
    QString ToString() const { return TextOf(*this); }
};

// The heaviest queries of one server, in the order the server gave them.
// The note says why there is nothing to show (Query Store off).
struct TopQueryReport {
    static constexpr QStringView TypeName = u"TopQueryReport";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Target", &TopQueryReport::Target),
            Member(u"ReadUtc", &TopQueryReport::ReadUtc),
            Member(u"Source", &TopQueryReport::Source),
            Member(u"OrderBy", &TopQueryReport::OrderBy),
            Member(u"Queries", &TopQueryReport::Queries),
            Member(u"Note", &TopQueryReport::Note),
            Member(u"PerRun", &TopQueryReport::PerRun)};
    }

    sql::SqlTarget Target;
    DateTime ReadUtc;
    TopQuerySource Source = TopQuerySource::PlanCache;
    TopQueryOrder OrderBy = TopQueryOrder::Cpu;
    SharedList<TopQuery> Queries;
    std::optional<QString> Note;
    bool PerRun = false;

    bool operator==(const TopQueryReport&) const = default;
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::queries
