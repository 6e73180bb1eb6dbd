#pragma once

#include "base/record.h"
#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <tuple>
#include <span>
#include <stop_token>

// The CPU, memory and waits areas of a check. Azure SQL Database reads its
// database-scoped views; every other kind reads the server-wide ones.
namespace quillmar::checks {

struct CheckContext;

namespace ResourceChecks {

// One scheduler-monitor record: the SQL Server process's CPU percent and the
// machine's idle percent (NULL reads as 0).
struct CpuSample {
    int ProcessPercent = 0;
    int IdlePercent = 0;

    bool operator==(const CpuSample&) const = default;
};

// The one row of the server-wide memory statement.
struct MemoryRow {
    std::optional<qint64> TotalMb;
    std::optional<qint64> AvailableMb;
    QString SystemState;
    std::optional<qint64> SqlUsedMb;
    bool ProcessLow = false;
    std::optional<qint64> SqlTargetMb;
    std::optional<qint64> PageLifeSeconds;
    int GrantsPending = 0;

    bool operator==(const MemoryRow&) const = default;
    static constexpr QStringView TypeName = u"MemoryRow";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"TotalMb", &MemoryRow::TotalMb),
            Member(u"AvailableMb", &MemoryRow::AvailableMb),
            Member(u"SystemState", &MemoryRow::SystemState),
            Member(u"SqlUsedMb", &MemoryRow::SqlUsedMb),
            Member(u"ProcessLow", &MemoryRow::ProcessLow),
            Member(u"SqlTargetMb", &MemoryRow::SqlTargetMb),
            Member(u"PageLifeSeconds", &MemoryRow::PageLifeSeconds),
            Member(u"GrantsPending", &MemoryRow::GrantsPending)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One wait type of the waits statement (NULLs read as empty text and 0).
struct WaitRow {
    QString Type;
    qint64 WaitMs = 0;
    qint64 Waits = 0;

    bool operator==(const WaitRow&) const = default;
};

// "1 query is waiting for memory to run." or "{n} queries are waiting for
// memory to run."
QString Waiting(int n);

// The area records from the rows each statement gave, newest row first
// where the rows are a series.
health::CpuHealth ServerCpu(std::span<const CpuSample> rows, const health::ServerFacts& server,
                            const health::HealthOptions& options);
health::CpuHealth DatabaseCpu(std::span<const double> cpuPercents, const health::HealthOptions& options);
health::MemoryHealth ServerMemory(const std::optional<MemoryRow>& row);
health::MemoryHealth DatabaseMemory(std::span<const double> memoryPercents, int waitingGrants);
health::WaitsHealth Waits(std::span<const WaitRow> rows);

QCoro::Task<health::CpuHealth> CpuAsync(const CheckContext& context, std::stop_token token);
QCoro::Task<health::MemoryHealth> MemoryAsync(const CheckContext& context, std::stop_token token);
QCoro::Task<health::WaitsHealth> WaitsAsync(const CheckContext& context, std::stop_token token);

} // namespace ResourceChecks
} // namespace quillmar::checks
