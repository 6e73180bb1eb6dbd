#include "monitor/checks/activity_sampler.h"

#include "monitor/health/health_rules.h"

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
