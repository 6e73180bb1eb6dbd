#pragma once

// Figures the benchmark programs print alike, measured the same way in each:
// how long the event loop went without coming back to its timers and how
// much of that was this thread's own work, processor and scheduler time,
// the peak memory and the machine's load.

#include "core/secrets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar::bench {

inline double Milliseconds(qint64 nanoseconds) { return double(nanoseconds) / 1e6; }

double Median(std::vector<double> values);
// The value below which the share `q` of the values lie (1: the largest).
double Quantile(std::vector<double> values, double q);

// Processor time of this process so far, user and system, in seconds.
double ProcessorSeconds();
// Processor time of the calling thread so far, in nanoseconds.
qint64 ThreadCpuNs();
// Seconds the calling thread has run, and waited runnable for a processor
// while other work had them (from the scheduler's statistics).
std::pair<double, double> ThreadSchedule();
// The resident set's high-water mark (VmHWM), in megabytes.
double PeakMemoryMb();
// The resident set now (VmRSS), in megabytes.
double ResidentMemoryMb();
// Of it, the pages of files (the program's and the libraries' code and
// data, fonts) and the program's own memory (heap, stacks), in megabytes.
double ResidentFileMb();
double ResidentAnonymousMb();
// The machine's load averages (1, 5 and 15 minutes), as uptime prints them.
QByteArray LoadAverages();

inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Passwords kept in memory for the run: a benchmark touches no keyring.
class MemorySecrets : public ISecretStore {
public:
    std::optional<QString> Get(const QString& key) override;
    void Set(const QString& key, const QString& value) override;
    bool Remove(const QString& key) override;

private:
    std::mutex lock_;
    std::map<QString, QString> secrets_;
};

// A timer that measures its own lateness: re-armed every `interval`, it
// notes how much later than due it fired. The longest lateness is the
// longest stretch the event loop spent without coming back to its timers.
// Beside it, the processor time this thread spent between two ticks: the
// stretch of work of our own, whatever else the machine ran meanwhile. The
// first tick, taken by the turn that starts the measured work, is kept
// apart.
//
// `Work` is what the caller counts as the thread goes (a struct of counters
// with a difference, a - b), so that the stretch of the most own work can say
// what filled it.
template <typename Work>
class LatenessProbe {
public:
    struct Stretch {
        qint64 late = 0;
        qint64 busy = 0;
        // What the stretch of the most own work held.
        Work work{};
        // When it ended, from the start.
        qint64 at = 0;
    };

    // With `notable`, every stretch of more own work than that is kept too.
    LatenessProbe(std::chrono::milliseconds interval, const Work* counted,
                  std::optional<std::chrono::milliseconds> notable = std::nullopt)
        : interval_(interval), counted_(counted), notable_(notable) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 late = now - due_;
            const qint64 busy = ThreadCpuNs() - armedCpu_;
            Stretch& kept = ticks_++ == 0 ? launch_ : after_;
            kept.late = std::max(kept.late, late);
            if (busy > kept.busy) {
                kept.busy = busy;
                kept.work = *counted_ - armedWork_;
                kept.at = now;
            }
            if (notable_ && busy > std::chrono::nanoseconds(*notable_).count())
                notableStretches_.push_back({late, busy, *counted_ - armedWork_, now});
            Arm();
        });
    }
    void Start() {
        clock_.start();
        ticks_ = 0;
        launch_ = after_ = {};
        notableStretches_.clear();
        Arm();
    }
    void Stop() { timer_.stop(); }
    double LongestMs() const { return Milliseconds(std::max(launch_.late, after_.late)); }
    double LongestOwnMs() const { return Milliseconds(std::max(launch_.busy, after_.busy)); }
    const Stretch& Launch() const { return launch_; }
    const Stretch& After() const { return after_; }
    // The stretch of the most own work, in the launch or after it.
    const Stretch& Busiest() const { return launch_.busy >= after_.busy ? launch_ : after_; }
    // The stretches of more own work than `notable`, in the order they came.
    const std::vector<Stretch>& Notable() const { return notableStretches_; }

private:
    void Arm() {
        armedWork_ = *counted_;
        armedCpu_ = ThreadCpuNs();
        due_ = clock_.nsecsElapsed() + std::chrono::nanoseconds(interval_).count();
        timer_.start(interval_);
    }

    std::chrono::milliseconds interval_;
    const Work* counted_;
    std::optional<std::chrono::milliseconds> notable_;
    std::vector<Stretch> notableStretches_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 due_ = 0;
    qint64 armedCpu_ = 0;
    Work armedWork_{};
    qint64 ticks_ = 0;
    Stretch launch_;
    Stretch after_;
};

} // namespace quillmar::bench
