#include "bench_figures.h"

#include <QFile>
#include <QList>

#include <ctime>

#include <sys/resource.h>

namespace quillmar::bench {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::pair<double, double> ThreadSchedule() {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly)) return {0, 0};
    const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
    if (fields.size() < 2) return {0, 0};
    return {fields[0].toDouble() / 1e9, fields[1].toDouble() / 1e9};
}

namespace {

// A figure in kB of /proc/self/status, in megabytes.
double StatusMb(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

double PeakMemoryMb() { return StatusMb("VmHWM"); }

double ResidentMemoryMb() { return StatusMb("VmRSS"); }

double ResidentFileMb() { return StatusMb("RssFile"); }

double ResidentAnonymousMb() { return StatusMb("RssAnon"); }

QByteArray LoadAverages() {
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly)) return "unknown";
    const QList<QByteArray> fields = load.readAll().split(' ');
    return fields.size() < 3 ? QByteArray("unknown") : fields[0] + ' ' + fields[1] + ' ' + fields[2];
}

std::optional<QString> MemorySecrets::Get(const QString& key) {
    std::lock_guard guard(lock_);
    const auto found = secrets_.find(key);
    return found == secrets_.end() ? std::nullopt : std::optional<QString>(found->second);
}

void MemorySecrets::Set(const QString& key, const QString& value) {
    std::lock_guard guard(lock_);
    secrets_[key] = value;
}

bool MemorySecrets::Remove(const QString& key) {
    std::lock_guard guard(lock_);
    return secrets_.erase(key) > 0;
}

} // namespace quillmar::bench
