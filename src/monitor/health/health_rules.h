#pragma once

#include "base/datetime.h"
#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"

#include <QString>
#include <QStringView>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

// The rules every part of the monitor shares: severity and the worst state,
// the kind of server, English ages and counts, per-second activity, the wait
// tables, the backup rule, the log rules and the availability-group rules.
// Pure functions; safe from any thread.
namespace quillmar::health::HealthRules {

// Rank of a state, least severe first: NotAvailable 0, Ok 1, Warning 2,
// Failed 3, Critical 4. A value without a member ranks 0.
int Severity(HealthState state);

// The most severe of the states `state` reads from the items (the items
// themselves by default), starting from NotAvailable; of states of equal
// rank the first seen stays. Empty gives NotAvailable. A plain loop, not a
// view pipe, so that every compiler we build with takes it.
template <typename Items, typename Project = std::identity>
requires std::convertible_to<std::invoke_result_t<Project&, decltype(*std::begin(std::declval<const Items&>()))>,
                             HealthState>
HealthState Worst(const Items& items, Project state = {}) {
    HealthState worst = HealthState::NotAvailable;
    for (const auto& item : items) {
        const HealthState candidate = std::invoke(state, item);
        if (Severity(candidate) > Severity(worst)) worst = candidate;
    }
    return worst;
}
inline HealthState Worst(std::initializer_list<HealthState> states) {
    return Worst(std::span<const HealthState>(states.begin(), states.size()));
}

// 5 is AzureSqlDatabase, 8 AzureSqlManagedInstance; any other edition is
// AmazonRds where the rdsadmin database exists, else SqlServer.
ServerKind KindOf(int engineEdition, bool isRds);

// A span in English words: minutes under 90 minutes, hours under 48 hours,
// days beyond, rounded halves to even ("1 minute", "2 hours", "36 days").
QString Age(TimeSpan span);

// "1 day" for 1, else the number in "N0" form and the word with an "s":
// "0 days", "12,345 rows".
QString Plural(int n, QStringView word);

// Per-second rate of a cumulative counter between two samples; none when
// either is unknown, the seconds are not positive, or the counter went back.
std::optional<double> Rate(std::optional<qint64> first, std::optional<qint64> second, double seconds);

// The activity between two samples `seconds` apart (rounded to 3 decimals in
// the result, used unrounded in the rates).
ServerActivity Activity(const ActivityTotals& first, const ActivityTotals& second, double seconds,
                        std::optional<int> userConnections, std::optional<int> waitingTasks);

// The two samples with their file members summed over the files both hold;
// unchanged when either file map is absent.
std::pair<ActivityTotals, ActivityTotals> SameFiles(const ActivityTotals& first, const ActivityTotals& second,
                                                    const std::optional<FileMap>& firstFiles,
                                                    const std::optional<FileMap>& secondFiles);

// A copy of the totals whose file members are the sums over `files`.
ActivityTotals WithFiles(const ActivityTotals& totals, std::span<const FileIo> files);

// A wait type that says nothing about the server's health (idle and
// background waits, and every "SLEEP_" wait); letter case ignored.
bool IsBenignWait(QStringView waitType);

// What a wait type means in words; "other waits" when no prefix matches.
QString WaitMeaning(QStringView waitType);

// THREADPOOL and RESOURCE_SEMAPHORE waits (and the waits they begin).
bool IsPressureWait(QStringView waitType);

// Whether a database's log needs log backups: FULL or BULK_LOGGED, other
// than model and tempdb.
bool NeedsLogBackups(QStringView database, QStringView recoveryModel);

// A log that frees its own space: no reuse wait, NOTHING or CHECKPOINT.
bool LogFreesItself(QStringView logReuseWait);

// `log_reuse_wait_desc` in words.
QString LogReuseMeaning(QStringView logReuseWait);

// The state of one database's backups and the sentence that says why.
struct BackupVerdict {
    HealthState State = HealthState::Ok;
    QString Note;

    bool operator==(const BackupVerdict&) const = default;
};

BackupVerdict Backup(QStringView database, QStringView recoveryModel, bool isReadOnly,
                     std::optional<DateTime> lastFull, std::optional<DateTime> lastDifferential,
                     std::optional<DateTime> lastLog, DateTime nowUtc, const HealthOptions& options);

// The state of one availability replica and of one database replica.
HealthState Replica(QStringView connectedState, QStringView health);
HealthState ReplicaDatabase(QStringView health, bool isSuspended);

// The availability-group result over every replica and database replica:
// the lists ordered most severe first (then by group and name, ignoring
// case; ties keep their order), the worst state and a summary of at most
// three problems.
AvailabilityHealth Availability(std::span<const AvailabilityReplica> replicas,
                                std::span<const AvailabilityDatabase> databases);

// One sentence about a replica or database replica that is not Ok.
QString ReplicaProblem(const AvailabilityReplica& replica);
QString DatabaseProblem(const AvailabilityDatabase& database);

} // namespace quillmar::health::HealthRules
