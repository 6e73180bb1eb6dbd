#include "monitor/queries/top_query.h"

#include "monitor/health/record_text.h"

namespace quillmar::queries {

using health::RecordText;

namespace {

double PerRun(double total, qint64 executions) {
    return executions == 0 ? 0.0 : total / static_cast<double>(executions);
}

} // namespace

QString TopQueryRequest::ToString() const {
    return RecordText(TypeName)
        .Add(u"OrderBy", OrderBy)
        .Add(u"Count", Count)
        .Add(u"Source", Source)
        .Add(u"Database", Database)
        .Add(u"Hours", Hours)
        .Add(u"PerRun", PerRun)
        .Add(u"FullText", FullText)
        .Done();
}

QString QueryWait::ToString() const {
    return RecordText(TypeName).Add(u"Category", Category).Add(u"WaitMs", WaitMs).Done();
}

double TopQuery::AverageCpuMs() const { return PerRun(CpuMs, Executions); }
double TopQuery::AverageDurationMs() const { return PerRun(DurationMs, Executions); }
double TopQuery::AverageReads() const { return PerRun(static_cast<double>(Reads), Executions); }
double TopQuery::AverageWrites() const { return PerRun(static_cast<double>(Writes), Executions); }

QString TopQuery::ToString() const {
    return RecordText(TypeName)
        .Add(u"QueryHash", QueryHash)
        .Add(u"Database", Database)
        .Add(u"Text", Text)
        .Add(u"Executions", Executions)
        .Add(u"CpuMs", CpuMs)
        .Add(u"DurationMs", DurationMs)
        .Add(u"Reads", Reads)
        .Add(u"Writes", Writes)
        .Add(u"Plans", Plans)
        .Add(u"LastRunUtc", LastRunUtc)
        .Add(u"Waits", Waits)
        .Add(u"AverageCpuMs", AverageCpuMs())
        .Add(u"AverageDurationMs", AverageDurationMs())
        .Add(u"AverageReads", AverageReads())
        .Add(u"AverageWrites", AverageWrites())
        .Done();
}

QString TopQueryReport::ToString() const {
    return RecordText(TypeName)
        .Add(u"Target", Target)
        .Add(u"ReadUtc", ReadUtc)
        .Add(u"Source", Source)
        .Add(u"OrderBy", OrderBy)
        .Add(u"Queries", Queries)
        .Add(u"Note", Note)
        .Add(u"PerRun", PerRun)
        .Done();
}

} // namespace quillmar::queries
