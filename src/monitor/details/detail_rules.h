#pragma once

#include "base/datetime.h"
#include "base/shared_list.h"
#include "monitor/details/detail_records.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <vector>

// The pure rules of the server details: file latency and its state, the
// blocking marks and order of sessions, and each database's backup days,
// state and summary. Safe from any thread.
namespace quillmar::details::DetailRules {

// The stall time per operation in milliseconds, rounded to one decimal
// (halves to even); none without operations.
std::optional<double> LatencyMs(qint64 stallMs, qint64 operations);

// The worse of the read and the write latency, each counted only with at
// least 100 operations (a missing latency counts 0): Critical from 50 ms,
// Warning from 20 ms, else Ok.
health::HealthState LatencyState(std::optional<double> readLatencyMs, qint64 reads,
                                 std::optional<double> writeLatencyMs, qint64 writes);

// The files most severe first, then by worst latency (a missing one counting
// 0, without the operations floor) highest first, then by database name
// ignoring case; ties keep their order.
std::vector<FileLatency> OrderFiles(std::vector<FileLatency> files);

// Copies of the sessions with Blocking counted and State set (Warning when
// blocked, else Critical when blocking others, else Ok), ordered: Critical,
// Warning, sessions with a command, idle sessions; then by CPU highest
// first, then by session id.
SharedList<SessionInfo> Sessions(std::span<const SessionInfo> sessions);

// One database's calendar: its day rows summed per date over every date from
// `from` to `to` (other dates left out), and its state and summary from the
// hours since its last full and log backups.
DatabaseBackups Backups(const QString& database, const QString& recoveryModel, std::span<const BackupDay> days,
                        DateTime from, DateTime to, std::optional<int> hoursSinceFull,
                        std::optional<int> hoursSinceLog);

// "60 minutes ago", "30 hours ago", "8 days ago"; "less than an hour ago" for
// 0 or fewer hours.
QString Ago(int hours);

// What the backup statements read: the databases with their recovery model,
// the day totals by database name, and the hours since each name's last
// full and log backups.
struct NamedDatabase {
    QString Name;
    QString RecoveryModel;
};
struct NamedDay {
    QString Database;
    BackupDay Day;
};
struct LastBackups {
    QString Database;
    std::optional<int> HoursSinceFull;
    std::optional<int> HoursSinceLog;
};

// Backups of each database, its history matched by name ignoring case (the
// first last-backups row of a name counts), ordered most severe first and
// then by name ignoring case.
std::vector<DatabaseBackups> Calendar(std::span<const NamedDatabase> databases, std::span<const NamedDay> days,
                                      std::span<const LastBackups> lastBackups, DateTime from, DateTime to);

} // namespace quillmar::details::DetailRules
