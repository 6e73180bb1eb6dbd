#pragma once

// What each simulated server of the demo estate is: one set of facts per
// kind (its build and update, CPUs, memory, when it started, its databases
// with their files, recovery models and backups, its sessions and who blocks
// whom, the statements in its plan cache and their plans). Every answer of a
// server's script that names one of these is made from them, and so is the
// history store's week of that server, so every tab tells the same story.

#include "demo_scripts.h"

#include "base/datetime.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace quillmar::demo {

// A disk as the server sees it.
struct DemoVolume {
    QString Mount;
    QString Label;
    qint64 TotalMb = 0;
    qint64 FreeMb = 0;
};

struct DemoFile {
    QString Name;
    QString Path;
    bool Log = false;
    double SizeMb = 0;
    // Index into the server's volumes.
    int Volume = 0;
};

// Backups of one kind taken every `EveryHours`, the newest `LastAgoHours`
// before the moment described; none when `EveryHours` is 0.
struct DemoSchedule {
    double EveryHours = 0;
    double LastAgoHours = 0;
    double SizeMb = 0;

    bool Any() const { return EveryHours > 0; }
    // The newest backup at or before `at`, for a server described at `now`.
    std::optional<DateTime> LastAt(const DateTime& now, const DateTime& at) const;
};

struct DemoDatabase {
    QString Name;
    QString Recovery = QStringLiteral("SIMPLE");
    bool ReadOnly = false;
    bool System = false;
    QString LogWait = QStringLiteral("NOTHING");
    double LogUsedPercent = 10;
    std::vector<DemoFile> Files;
    DemoSchedule Full;
    DemoSchedule Differential;
    DemoSchedule Log;

    double DataMb() const;
    double LogMb() const;
};

// A user session; `BlockedBy` 0 when nothing blocks it. A session without a
// request (sleeping) has no command, wait or statement of its own.
struct DemoSession {
    int Id = 0;
    QString Login;
    QString Host;
    QString Program;
    QString Database;
    QString Status;
    std::optional<QString> Command;
    qint64 CpuMs = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;
    double LoginAgoMinutes = 0;
    double LastRequestAgoMinutes = 0;
    std::optional<QString> WaitType;
    qint64 WaitMs = 0;
    int BlockedBy = 0;
    int OpenTransactions = 0;
    // The running statement, or for a sleeping head of a chain its last batch.
    QString Statement;
};

// A statement of the plan cache (and of Query Store on the kinds that keep one).
struct DemoQuery {
    QString Hash;
    QString Database;
    QString Text;
    qint64 Executions = 0;
    double CpuMs = 0;
    double DurationMs = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;
    int Plans = 1;
    double LastRunAgoHours = 0;
};

// A run of a SQL Server Agent job that failed, `AgoHours` before the
// moment described.
struct DemoJob {
    QString Name;
    double AgoHours = 0;
    QString Message;
};

struct DemoFacts {
    QString ServerName;
    QString Version;
    QString Level = QStringLiteral("RTM");
    std::optional<QString> Update;
    std::optional<QString> UpdateReference;
    QString Edition;
    QString Platform = QStringLiteral("Windows");
    int Cpus = 0;
    qint64 MemoryMb = 0;
    double StartedAgoHours = 0;
    std::vector<DemoVolume> Volumes;
    std::vector<DemoDatabase> Databases;
    std::vector<DemoSession> Sessions;
    std::vector<DemoQuery> Queries;
    // Memory: what the machine has free, what SQL Server uses and aims at,
    // and its max server memory setting, which neither goes above.
    qint64 FreeMemoryMb = 0;
    qint64 SqlMemoryMb = 0;
    qint64 SqlTargetMb = 0;
    qint64 MaxServerMemoryMb = 2147483647;
    // User sessions in all: the listed ones and idle connections of the
    // applications' pools, which the Sessions tab lists too.
    int Connections = 0;
    bool AgentRunning = true;
    std::vector<DemoJob> FailedJobs;
    // Deadlocks happen every `DeadlockEveryHours` (a divisor of 24) from
    // `DeadlockAtHour` hours after midnight UTC, each at its own moment
    // whenever the server is asked; none when 0.
    double DeadlockEveryHours = 0;
    double DeadlockAtHour = 0;

    const DemoDatabase* Database(const QString& name) const;
    // Every user session: the listed ones, then the idle pooled ones up to
    // `Connections`.
    std::vector<DemoSession> AllSessions() const;
    // The deadlocks of the day before `now`, newest first.
    std::vector<DateTime> DeadlocksBefore(const DateTime& now) const;
    // The sessions that block others and wait on none themselves (in a
    // cycle, every session of it).
    std::vector<int> HeadBlockers() const;
};

// The facts of an answering kind (the refusing server has the Windows one's).
const DemoFacts& FactsOf(DemoKind kind);

// Makes every answer of `script` that tells one of the facts tell them as
// `facts` has them, for a server described at `now`.
void ApplyFacts(const DemoFacts& facts, DemoKind kind, QJsonObject& script, const DateTime& now);

// A number in [0, 1) drawn from a text and a salt alone, so that every run
// of the demo gives each server and file the same figures of its own.
double Drawn(const QString& of, int salt);

// The query plan shown for a query: its own statement in the plan's text.
QString PlanOf(const DemoQuery& query, const QString& build);

} // namespace quillmar::demo
