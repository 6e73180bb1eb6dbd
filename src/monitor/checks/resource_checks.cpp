#include "monitor/checks/resource_checks.h"

#include "base/format.h"
#include "monitor/checks/check_context.h"
#include "monitor/checks/check_limits.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/monitor_text.h"
#include "base/record.h"

#include <algorithm>
#include <vector>

namespace quillmar::checks::ResourceChecks {

using health::HealthState;
namespace HealthRules = health::HealthRules;
namespace MonitorText = health::MonitorText;

namespace {

HealthState CpuState(int percent, const health::HealthOptions& options) {
    return StateAtOrAbove(percent, options.CpuWarningPercent, options.CpuCriticalPercent);
}

QString Number(qint64 value) { return QString::number(value); }

// value × 100 as the 64-bit product where it fits; as a double beyond.
double Times100(qint64 value) {
    qint64 product = 0;
    if (__builtin_mul_overflow(value, qint64{100}, &product)) return static_cast<double>(value) * 100.0;
    return static_cast<double>(product);
}

// A span of whole seconds, held within what a span can hold.
TimeSpan SecondsSpan(qint64 seconds) {
    constexpr qint64 limit = TimeSpan::MaxValue.Ticks() / TimeSpan::TicksPerSecond;
    if (seconds > limit) return TimeSpan::MaxValue;
    if (seconds < -limit) return TimeSpan::MinValue;
    return TimeSpan(seconds * TimeSpan::TicksPerSecond);
}

} // namespace


QString Waiting(int n) {
    if (n == 1) return QStringLiteral("1 query is waiting for memory to run.");
    return Number(n) + QStringLiteral(" queries are waiting for memory to run.");
}

health::CpuHealth ServerCpu(std::span<const CpuSample> rows, const health::ServerFacts& server,
                            const health::HealthOptions& options) {
    if (rows.empty()) {
        return {HealthState::NotAvailable, QStringLiteral("The server has not recorded its CPU use yet."),
                std::nullopt, std::nullopt, std::nullopt, 0};
    }
    const int current = rows.front().ProcessPercent;
    double sum = 0;
    for (const CpuSample& row : rows) sum += row.ProcessPercent;
    const int average = format::RoundToInt(sum / static_cast<double>(rows.size()));
    const int minutes = static_cast<int>(rows.size());

    std::optional<int> machine;
    if (server.HostPlatform && format::EqualsIgnoreCase(*server.HostPlatform, u"Windows")) {
        const qint64 busy = 100 - static_cast<qint64>(rows.front().IdlePercent);
        machine = static_cast<int>(std::clamp<qint64>(busy, 0, 100));
    }

    const HealthState state = CpuState(std::max(average, machine.value_or(0)), options);
    QString summary = QStringLiteral("SQL Server is using ") + Number(current) + QStringLiteral("% of the CPU, ") +
                      Number(average) + QStringLiteral("% on average over the last ") +
                      HealthRules::Plural(minutes, u"minute") + QStringLiteral(".");
    if (machine) summary += QStringLiteral(" The whole machine is at ") + Number(*machine) + QStringLiteral("%.");
    return {state, summary, current, average, machine, minutes};
}

health::CpuHealth DatabaseCpu(std::span<const double> cpuPercents, const health::HealthOptions& options) {
    if (cpuPercents.empty()) {
        return {HealthState::NotAvailable, QStringLiteral("The database has not recorded its CPU use yet."),
                std::nullopt, std::nullopt, std::nullopt, 0};
    }
    const int current = format::RoundToInt(cpuPercents.front());
    double sum = 0;
    for (double value : cpuPercents) sum += value;
    const int average = format::RoundToInt(sum / static_cast<double>(cpuPercents.size()));
    // The database view keeps one row per 15 seconds.
    const int minutes = std::max(1, static_cast<int>((cpuPercents.size() + 3) / 4));
    QString summary = QStringLiteral("The database is using ") + Number(current) +
                      QStringLiteral("% of its CPU limit, ") + Number(average) +
                      QStringLiteral("% on average over the last ") + HealthRules::Plural(minutes, u"minute") +
                      QStringLiteral(".");
    return {CpuState(average, options), summary, current, average, std::nullopt, minutes};
}

health::MemoryHealth ServerMemory(const std::optional<MemoryRow>& row) {
    if (!row) {
        return {HealthState::NotAvailable, QStringLiteral("The server did not say how its memory is."),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt};
    }
    const auto mb = [](const std::optional<qint64>& value) {
        return MonitorText::Megabytes(static_cast<double>(value.value_or(0)));
    };
    const QString description = QStringLiteral("SQL Server uses ") + mb(row->SqlUsedMb) +
                                QStringLiteral(" of the machine's ") + mb(row->TotalMb) + QStringLiteral(", with ") +
                                mb(row->AvailableMb) + QStringLiteral(" free. Pages stay in memory for ") +
                                HealthRules::Age(SecondsSpan(row->PageLifeSeconds.value_or(0))) + QStringLiteral(".");

    HealthState state = HealthState::Ok;
    QString summary = description;
    if (row->ProcessLow) {
        state = HealthState::Critical;
        summary = QStringLiteral("SQL Server has been told to give memory back, so it is short of memory. ") + description;
    } else if (row->GrantsPending > 0) {
        state = HealthState::Warning;
        summary = Waiting(row->GrantsPending) + QStringLiteral(" ") + description;
    } else if (format::ContainsIgnoreCase(row->SystemState, u"low")) {
        state = HealthState::Warning;
        summary = QStringLiteral("The machine is low on free memory. ") + description;
    }
    return {state,           summary,          row->TotalMb,        row->AvailableMb, row->SqlUsedMb,
            row->SqlTargetMb, row->PageLifeSeconds, row->GrantsPending, std::nullopt};
}

health::MemoryHealth DatabaseMemory(std::span<const double> memoryPercents, int waitingGrants) {
    std::optional<int> used;
    QString description;
    if (!memoryPercents.empty()) {
        used = format::RoundToInt(memoryPercents.front());
        description = QStringLiteral("The database is using ") + Number(*used) + QStringLiteral("% of its memory limit.");
    } else {
        description = QStringLiteral("The database has not recorded its memory use yet.");
    }
    if (waitingGrants > 0) {
        return {HealthState::Warning, Waiting(waitingGrants) + QStringLiteral(" ") + description,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, waitingGrants, used};
    }
    return {HealthState::Ok, description, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, used};
}

health::WaitsHealth Waits(std::span<const WaitRow> rows) {
    std::vector<WaitRow> kept;
    double total = 0;
    for (const WaitRow& row : rows) {
        if (HealthRules::IsBenignWait(row.Type)) continue;
        kept.push_back(row);
        total += static_cast<double>(row.WaitMs);
    }
    if (total <= 0) {
        return {HealthState::Ok, QStringLiteral("No waits worth noting since the server started."), {}};
    }

    qint64 pressureMs = 0;
    for (const WaitRow& row : kept) {
        if (HealthRules::IsPressureWait(row.Type)) pressureMs += row.WaitMs;
    }
    const double pressureShare = Times100(pressureMs) / total;

    // Largest first; rows of equal time keep the server's order.
    std::stable_sort(kept.begin(), kept.end(), [](const WaitRow& a, const WaitRow& b) { return a.WaitMs > b.WaitMs; });
    constexpr std::size_t kTopWaits = 10;
    std::vector<health::WaitInfo> top;
    for (std::size_t i = 0; i < kept.size() && i < kTopWaits; ++i) {
        const WaitRow& row = kept[i];
        top.push_back({row.Type, HealthRules::WaitMeaning(row.Type), row.WaitMs, row.Waits,
                       format::Round(Times100(row.WaitMs) / total, 1)});
    }

    const health::WaitInfo& first = top.front();
    QString summary = QStringLiteral("Most time is spent waiting on ") + first.Type + QStringLiteral(" (") +
                      format::Format(first.Percent, u"0.#") + QStringLiteral("%): ") + first.Meaning +
                      QStringLiteral(".");
    HealthState state = HealthState::Ok;
    if (pressureShare >= 10) {
        state = HealthState::Warning;
        summary = format::Format(pressureShare, u"0") +
                  QStringLiteral("% of waiting is for workers or memory to free up, so the server is short of one of them. ") +
                  summary;
    }
    return {state, summary, SharedList<health::WaitInfo>(std::move(top))};
}

} // namespace quillmar::checks::ResourceChecks

namespace quillmar::checks::ResourceChecks {

namespace {

// The newest database resource rows; column 0 is CPU, column 1 memory.
QCoro::Task<std::vector<double>> ResourceStatsAsync(const CheckContext& context, int column, std::stop_token token) {
    co_return co_await context.ListAsync<double>(
        statements::DatabaseResourceStats,
        [column](const Row& row) { return Column::Double(row, column).value_or(0); }, token);
}

} // namespace

QCoro::Task<health::CpuHealth> CpuAsync(const CheckContext& context, std::stop_token token) {
    if (context.IsAzureDatabase()) {
        const std::vector<double> rows = co_await ResourceStatsAsync(context, 0, token);
        co_return DatabaseCpu(rows, context.Options);
    }
    const std::vector<CpuSample> rows = co_await context.ListAsync<CpuSample>(
        statements::SchedulerMonitor,
        [](const Row& row) { return CpuSample{Column::Int(row, 0).value_or(0), Column::Int(row, 1).value_or(0)}; },
        token);
    co_return ServerCpu(rows, context.Server, context.Options);
}

QCoro::Task<health::MemoryHealth> MemoryAsync(const CheckContext& context, std::stop_token token) {
    if (context.IsAzureDatabase()) {
        const std::vector<double> rows = co_await ResourceStatsAsync(context, 1, token);
        const std::vector<int> waiting = co_await context.ListAsync<int>(
            statements::PendingMemoryGrants, [](const Row& row) { return Column::Int(row, 0).value_or(0); },
            token);
        co_return DatabaseMemory(rows, waiting.empty() ? 0 : waiting.front());
    }
    const std::vector<MemoryRow> rows = co_await context.ListAsync<MemoryRow>(
        statements::ServerMemory,
        [](const Row& row) {
            return MemoryRow{Column::Long(row, 0),      Column::Long(row, 1), Column::Text(row, 2),
                             Column::Long(row, 3),      Column::Int(row, 4) == 1, Column::Long(row, 5),
                             Column::Long(row, 6),      Column::Int(row, 7).value_or(0)};
        },
        token);
    co_return ServerMemory(rows.empty() ? std::nullopt : std::optional<MemoryRow>(rows.front()));
}

QCoro::Task<health::WaitsHealth> WaitsAsync(const CheckContext& context, std::stop_token token) {
    const std::vector<WaitRow> rows = co_await context.ListAsync<WaitRow>(
        statements::WaitsShape, statements::Waits(context.IsAzureDatabase()),
        [](const Row& row) {
            return WaitRow{Column::Text(row, 0), Column::Long(row, 1).value_or(0), Column::Long(row, 2).value_or(0)};
        },
        token);
    co_return Waits(rows);
}

} // namespace quillmar::checks::ResourceChecks
