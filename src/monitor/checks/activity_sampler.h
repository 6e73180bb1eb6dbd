#pragma once

#include "base/datetime.h"
#include "base/format.h"
#include "monitor/health/server_records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>

// How busy a server is while it is checked: two samples of its cumulative
// counters a second apart, turned into per-second rates. A read that SQL
// Server refuses leaves its part of the sample absent and notes why.
namespace quillmar::checks {

struct CheckContext;

// The wait between the two samples and the stopwatch that times them. Tests
// give their own so that a check does not sleep.
struct SampleClock {
    // Waits the span; cancellation ends the wait with OperationCanceledError.
    std::function<QCoro::Task<void>(TimeSpan, std::stop_token)> Delay;
    // A monotonic reading in 100-ns ticks.
    std::function<qint64()> ElapsedTicks;

    // The real clock: a timer on the event loop and a monotonic stopwatch.
    static SampleClock System();
};

namespace ActivitySampler {

inline constexpr TimeSpan SampleDelay{TimeSpan::TicksPerSecond};

struct IgnoreCaseLess {
    bool operator()(const QString& a, const QString& b) const { return format::CompareOrdinalIgnoreCase(a, b) < 0; }
};

// Performance counters by name, letter case ignored.
using CounterMap = std::map<QString, qint64, IgnoreCaseLess>;

// One sample: the counter and wait totals (file members absent), the I/O of
// each database file (absent when it could not be read) and the "User
// Connections" counter.
struct Sample {
    health::ActivityTotals Totals;
    std::optional<health::FileMap> Files;
    std::optional<int> UserConnections;
};

// The rows of the counter statement as a map; of two names equal but for
// letter case the first counts.
CounterMap Counters(std::span<const std::pair<QString, qint64>> rows);

// The total milliseconds of the waits that are not harmless.
qint64 WaitTime(std::span<const std::pair<QString, qint64>> rows);

// The file rows as a map; of two rows of one file the first counts.
health::FileMap Files(std::span<const std::pair<health::FileKey, health::FileIo>> rows);

// One sample from what its three reads gave (absent where a read failed).
Sample MakeSample(const std::optional<CounterMap>& counters, std::optional<qint64> waitMs,
                  std::optional<health::FileMap> files);

// The activity between two samples `seconds` apart. When nothing of the first
// sample was read, no waiting tasks were counted and something was noted, the
// note says why: the permission text when it was noted, else the first note.
health::ServerActivity Combine(const Sample& first, const Sample& second, double seconds,
                               std::optional<int> waitingTasks, const QStringList& notes,
                               const QString& permissionText);

// Two samples a sample delay apart, then the waiting tasks. `permissionText`
// is noted for a read refused for want of a permission.
QCoro::Task<health::ServerActivity> ReadAsync(const CheckContext& context, QString permissionText,
                                              std::stop_token token, SampleClock clock = SampleClock::System());

} // namespace ActivitySampler
} // namespace quillmar::checks
