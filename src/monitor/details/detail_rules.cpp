#include "monitor/details/detail_rules.h"

#include "base/format.h"
#include "monitor/health/health_rules.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace quillmar::details::DetailRules {

namespace {

using health::HealthState;

constexpr qint64 kOperationsFloor = 100;
constexpr double kWarningMs = 20;
constexpr double kCriticalMs = 50;
constexpr int kFullLimitHours = 168;
constexpr int kLogLimitHours = 24;

int Severity(HealthState state) { return health::HealthRules::Severity(state); }

struct IgnoreCaseLess {
    bool operator()(const QString& a, const QString& b) const { return format::CompareOrdinalIgnoreCase(a, b) < 0; }
};

} // namespace

std::optional<double> LatencyMs(qint64 stallMs, qint64 operations) {
    if (operations <= 0) return std::nullopt;
    return format::Round(static_cast<double>(stallMs) / static_cast<double>(operations), 1);
}

HealthState LatencyState(std::optional<double> readLatencyMs, qint64 reads, std::optional<double> writeLatencyMs,
                         qint64 writes) {
    const double read = reads >= kOperationsFloor ? readLatencyMs.value_or(0) : 0;
    const double write = writes >= kOperationsFloor ? writeLatencyMs.value_or(0) : 0;
    const double worst = std::max(read, write);
    if (worst >= kCriticalMs) return HealthState::Critical;
    if (worst >= kWarningMs) return HealthState::Warning;
    return HealthState::Ok;
}

std::vector<FileLatency> OrderFiles(std::vector<FileLatency> files) {
    const auto worst = [](const FileLatency& f) {
        return std::max(f.ReadLatencyMs.value_or(0), f.WriteLatencyMs.value_or(0));
    };
    std::stable_sort(files.begin(), files.end(), [&worst](const FileLatency& a, const FileLatency& b) {
        if (Severity(a.State) != Severity(b.State)) return Severity(a.State) > Severity(b.State);
        if (worst(a) != worst(b)) return worst(a) > worst(b);
        return format::CompareOrdinalIgnoreCase(a.Database, b.Database) < 0;
    });
    return files;
}

SharedList<SessionInfo> Sessions(std::span<const SessionInfo> sessions) {
    std::unordered_map<int, int> blocking;
    for (const SessionInfo& session : sessions) {
        if (session.BlockedBy) ++blocking[*session.BlockedBy];
    }
    std::vector<SessionInfo> copies;
    copies.reserve(sessions.size());
    for (const SessionInfo& session : sessions) {
        SessionInfo copy = session;
        const auto found = blocking.find(session.SessionId);
        copy.Blocking = found == blocking.end() ? 0 : found->second;
        copy.State = copy.BlockedBy ? HealthState::Warning
                     : copy.Blocking > 0 ? HealthState::Critical
                                         : HealthState::Ok;
        copies.push_back(std::move(copy));
    }
    const auto rank = [](const SessionInfo& s) {
        if (s.State == HealthState::Critical) return 0;
        if (s.State == HealthState::Warning) return 1;
        return s.Command ? 2 : 3;
    };
    std::stable_sort(copies.begin(), copies.end(), [&rank](const SessionInfo& a, const SessionInfo& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        if (a.CpuMs != b.CpuMs) return a.CpuMs > b.CpuMs;
        return a.SessionId < b.SessionId;
    });
    return SharedList<SessionInfo>(std::move(copies));
}

DatabaseBackups Backups(const QString& database, const QString& recoveryModel, std::span<const BackupDay> days,
                        DateTime from, DateTime to, std::optional<int> hoursSinceFull,
                        std::optional<int> hoursSinceLog) {
    from = from.Date();
    to = to.Date();
    std::map<DateTime, BackupDay> byDate;
    for (const BackupDay& day : days) {
        const DateTime date = day.Date.Date();
        if (date < from || date > to) continue;
        BackupDay& sum = byDate.try_emplace(date, BackupDay{date, 0, 0, 0, 0}).first->second;
        sum.Full += day.Full;
        sum.Differential += day.Differential;
        sum.Log += day.Log;
        sum.SizeMb += day.SizeMb;
    }
    std::vector<BackupDay> calendar;
    for (DateTime date = from; date <= to; date = date.AddDays(1)) {
        const auto found = byDate.find(date);
        calendar.push_back(found != byDate.end() ? found->second : BackupDay{date, 0, 0, 0, 0});
        if (date.Ticks() + TimeSpan::TicksPerDay > DateTime::MaxTicks) break;
    }

    const bool logged =
        format::EqualsIgnoreCase(recoveryModel, u"FULL") || format::EqualsIgnoreCase(recoveryModel, u"BULK_LOGGED");
    const QString model = format::InvariantLower(recoveryModel).replace(u'_', u'-');

    HealthState state = HealthState::Ok;
    QString summary;
    if (!hoursSinceFull) {
        state = HealthState::Critical;
        summary = QStringLiteral("Never had a full backup.");
    } else if (*hoursSinceFull > kFullLimitHours || !logged) {
        state = *hoursSinceFull > kFullLimitHours ? HealthState::Warning : HealthState::Ok;
        summary = "Its last full backup was " + Ago(*hoursSinceFull) + ".";
    } else if (!hoursSinceLog) {
        state = HealthState::Warning;
        summary = "It is in " + model + " recovery but has never had a log backup, so its log keeps growing.";
    } else if (*hoursSinceLog > kLogLimitHours) {
        state = HealthState::Warning;
        summary = "It is in " + model + " recovery but its last log backup was " + Ago(*hoursSinceLog) + ".";
    } else {
        summary = "Its last full backup was " + Ago(*hoursSinceFull) + ", its last log backup " +
                  Ago(*hoursSinceLog) + ".";
    }
    return DatabaseBackups{database,      recoveryModel, SharedList<BackupDay>(std::move(calendar)),
                           hoursSinceFull, hoursSinceLog, state,
                           std::move(summary)};
}

QString Ago(int hours) {
    if (hours <= 0) return QStringLiteral("less than an hour ago");
    return health::HealthRules::Age(TimeSpan(hours * TimeSpan::TicksPerHour)) + " ago";
}

std::vector<DatabaseBackups> Calendar(std::span<const NamedDatabase> databases, std::span<const NamedDay> days,
                                      std::span<const LastBackups> lastBackups, DateTime from, DateTime to) {
    std::map<QString, std::vector<BackupDay>, IgnoreCaseLess> daysByName;
    for (const NamedDay& day : days) daysByName[day.Database].push_back(day.Day);
    std::map<QString, LastBackups, IgnoreCaseLess> lastByName;
    for (const LastBackups& last : lastBackups) lastByName.try_emplace(last.Database, last);

    std::vector<DatabaseBackups> results;
    results.reserve(databases.size());
    for (const NamedDatabase& database : databases) {
        const auto dayRows = daysByName.find(database.Name);
        const auto last = lastByName.find(database.Name);
        results.push_back(Backups(database.Name, database.RecoveryModel,
                                  dayRows != daysByName.end() ? std::span<const BackupDay>(dayRows->second)
                                                              : std::span<const BackupDay>(),
                                  from, to, last != lastByName.end() ? last->second.HoursSinceFull : std::nullopt,
                                  last != lastByName.end() ? last->second.HoursSinceLog : std::nullopt));
    }
    std::stable_sort(results.begin(), results.end(), [](const DatabaseBackups& a, const DatabaseBackups& b) {
        if (Severity(a.State) != Severity(b.State)) return Severity(a.State) > Severity(b.State);
        return format::CompareOrdinalIgnoreCase(a.Database, b.Database) < 0;
    });
    return results;
}

} // namespace quillmar::details::DetailRules
