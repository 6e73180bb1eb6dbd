#include "monitor/checks/activity_sampler.h"

#include "base/async.h"
#include "base/errors.h"
#include "monitor/checks/check_context.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
#include "sql/sql_errors.h"
#include "monitor/health/health_rules.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace quillmar::checks::ActivitySampler {

namespace HealthRules = health::HealthRules;

namespace {

std::optional<qint64> Lookup(const std::optional<CounterMap>& counters, QStringView name) {
    if (!counters) return std::nullopt;
    const auto found = counters->find(name.toString());
    if (found == counters->end()) return std::nullopt;
    return found->second;
}

} // namespace

CounterMap Counters(std::span<const std::pair<QString, qint64>> rows) {
    CounterMap map;
    for (const auto& [name, value] : rows) map.emplace(name, value);
    return map;
}

qint64 WaitTime(std::span<const std::pair<QString, qint64>> rows) {
    qint64 total = 0;
    for (const auto& [type, ms] : rows) {
        if (!HealthRules::IsBenignWait(type)) total += ms;
    }
    return total;
}

health::FileMap Files(std::span<const std::pair<health::FileKey, health::FileIo>> rows) {
    health::FileMap map;
    for (const auto& [key, io] : rows) map.emplace(key, io);
    return map;
}

Sample MakeSample(const std::optional<CounterMap>& counters, std::optional<qint64> waitMs,
                  std::optional<health::FileMap> files) {
    health::ActivityTotals totals;
    totals.BatchRequests = Lookup(counters, u"Batch Requests/sec");
    totals.Transactions = Lookup(counters, u"Transactions/sec");
    totals.Compilations = Lookup(counters, u"SQL Compilations/sec");
    totals.Recompilations = Lookup(counters, u"SQL Re-Compilations/sec");
    totals.PageSplits = Lookup(counters, u"Page Splits/sec");
    totals.FullScans = Lookup(counters, u"Full Scans/sec");
    totals.Logins = Lookup(counters, u"Logins/sec");
    totals.WaitMs = waitMs;

    std::optional<int> userConnections;
    if (const auto value = Lookup(counters, u"User Connections")) {
        // The counter as a 32-bit integer: its low 32 bits.
        userConnections = static_cast<int>(static_cast<quint32>(static_cast<quint64>(*value)));
    }
    return {totals, std::move(files), userConnections};
}

health::ServerActivity Combine(const Sample& first, const Sample& second, double seconds,
                               std::optional<int> waitingTasks, const QStringList& notes,
                               const QString& permissionText) {
    const auto [firstTotals, secondTotals] =
        HealthRules::SameFiles(first.Totals, second.Totals, first.Files, second.Files);
    health::ServerActivity activity =
        HealthRules::Activity(firstTotals, secondTotals, seconds, second.UserConnections, waitingTasks);
    const bool nothingRead = firstTotals == health::ActivityTotals{};
    if (nothingRead && !waitingTasks && !notes.isEmpty()) {
        activity.Note = notes.contains(permissionText, Qt::CaseSensitive) ? permissionText : notes.front();
    }
    return activity;
}

} // namespace quillmar::checks::ActivitySampler

namespace quillmar::checks {

namespace {

QCoro::Task<void> TimerDelay(TimeSpan span, std::stop_token token) {
    co_await async::Delay(std::chrono::milliseconds(span.Ticks() / TimeSpan::TicksPerMillisecond), token);
}

} // namespace

SampleClock SampleClock::System() {
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    return {&TimerDelay, [stopwatch] { return stopwatch->nsecsElapsed() / 100; }};
}

namespace ActivitySampler {

namespace {

// One read, or none when SQL Server refused it or answered with other
// columns; the refusal is noted.
template <typename T>
QCoro::Task<std::optional<T>> TryAsync(QCoro::Task<T> read, QStringList& notes, const QString& permissionText,
                                       std::stop_token token) {
    QString note;
    try {
        co_return co_await std::move(read);
    } catch (const tds::SqlServerError& error) {
        if (token.stop_requested()) throw;
        note = sql::IsPermissionError(error) ? permissionText
                                             : QStringLiteral("Could not read: ") + sql::MessageWithoutValues(error);
    } catch (const sql::ResultShapeError& error) {
        // The server answered with columns this program cannot read.
        if (token.stop_requested()) throw;
        note = QStringLiteral("Could not read: ") + error.Message();
    }
    notes.append(note);
    co_return std::nullopt;
}

QCoro::Task<CounterMap> ReadCountersAsync(const CheckContext& context, std::stop_token token) {
    const std::vector<std::pair<QString, qint64>> rows = co_await context.ListAsync<std::pair<QString, qint64>>(
        statements::ActivityCounters,
        [](const Row& row) { return std::pair{Column::Text(row, 0), Column::Long(row, 1).value_or(0)}; }, token);
    co_return Counters(rows);
}

QCoro::Task<qint64> ReadWaitTimeAsync(const CheckContext& context, std::stop_token token) {
    const std::vector<std::pair<QString, qint64>> rows = co_await context.ListAsync<std::pair<QString, qint64>>(
        statements::ActivityWaitsShape, statements::ActivityWaits(context.IsAzureDatabase()),
        [](const Row& row) { return std::pair{Column::Text(row, 0), Column::Long(row, 1).value_or(0)}; }, token);
    co_return WaitTime(rows);
}

QCoro::Task<health::FileMap> ReadFilesAsync(const CheckContext& context, std::stop_token token) {
    using FileRow = std::pair<health::FileKey, health::FileIo>;
    const std::vector<FileRow> rows = co_await context.ListAsync<FileRow>(
        statements::ActivityFiles,
        [](const Row& row) {
            return FileRow{{Column::Int(row, 0).value_or(0), Column::Int(row, 1).value_or(0)},
                           {Column::Long(row, 2).value_or(0), Column::Long(row, 3).value_or(0),
                            Column::Long(row, 4).value_or(0), Column::Long(row, 5).value_or(0)}};
        },
        token);
    co_return Files(rows);
}

QCoro::Task<std::optional<int>> ReadWaitingTasksAsync(const CheckContext& context, std::stop_token token) {
    const std::vector<std::optional<int>> rows = co_await context.ListAsync<std::optional<int>>(
        statements::WaitingTasks, [](const Row& row) { return Column::Int(row, 0); }, token);
    co_return rows.empty() ? std::nullopt : rows.front();
}

QCoro::Task<Sample> TotalsAsync(const CheckContext& context, QStringList& notes, const QString& permissionText,
                                std::stop_token token) {
    const std::optional<CounterMap> counters =
        co_await TryAsync(ReadCountersAsync(context, token), notes, permissionText, token);
    const std::optional<qint64> waitMs = co_await TryAsync(ReadWaitTimeAsync(context, token), notes, permissionText, token);
    std::optional<health::FileMap> files = co_await TryAsync(ReadFilesAsync(context, token), notes, permissionText, token);
    co_return MakeSample(counters, waitMs, std::move(files));
}

} // namespace

QCoro::Task<health::ServerActivity> ReadAsync(const CheckContext& context, QString permissionText,
                                              std::stop_token token, SampleClock clock) {
    QStringList notes;
    const Sample first = co_await TotalsAsync(context, notes, permissionText, token);
    const qint64 firstDone = clock.ElapsedTicks();
    co_await clock.Delay(SampleDelay, token);
    const Sample second = co_await TotalsAsync(context, notes, permissionText, token);
    const qint64 secondDone = clock.ElapsedTicks();
    // From the end of the first sample to the end of the second: the delay and
    // the second sample's own time.
    const double seconds = static_cast<double>(secondDone - firstDone) / static_cast<double>(TimeSpan::TicksPerSecond);

    const std::optional<std::optional<int>> waiting =
        co_await TryAsync(ReadWaitingTasksAsync(context, token), notes, permissionText, token);
    co_return Combine(first, second, seconds, waiting.value_or(std::nullopt), notes, permissionText);
}

} // namespace ActivitySampler
} // namespace quillmar::checks
