#include "monitor/queries/top_query.h"

namespace quillmar::queries {

namespace {

double PerRun(double total, qint64 executions) {
    return executions == 0 ? 0.0 : total / static_cast<double>(executions);
}

} // namespace

double TopQuery::AverageCpuMs() const { return PerRun(CpuMs, Executions); }
double TopQuery::AverageDurationMs() const { return PerRun(DurationMs, Executions); }
double TopQuery::AverageReads() const { return PerRun(static_cast<double>(Reads), Executions); }
double TopQuery::AverageWrites() const { return PerRun(static_cast<double>(Writes), Executions); }

} // namespace quillmar::queries
