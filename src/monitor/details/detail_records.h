#pragma once

#include "base/datetime.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The reports of the server details: data-file latency, sessions and the
// backup calendar. Texts SQL Server does not give are empty; calendar dates
// are DateTime values at midnight, written "MM/dd/yyyy" in the text forms.
namespace quillmar::details {

// How fast one data or log file answers, averaged since SQL Server started.
struct FileLatency {
    QString Database{};
    QString File{};
    QString Path{};
    QString Type{};
    // Megabytes, one decimal.
    double SizeMb = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;
    double ReadMb = 0;
    double WrittenMb = 0;
    // Average stall per operation in milliseconds, one decimal; none without
    // operations.
    std::optional<double> ReadLatencyMs{};
    std::optional<double> WriteLatencyMs{};
    health::HealthState State = health::HealthState::Ok;

    bool operator==(const FileLatency& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"FileLatency";
};

struct FileIoReport {
    // When the read began.
    DateTime ReadUtc{};
    // When SQL Server last started (the counters run from then); none when
    // it could not be read.
    std::optional<DateTime> SinceUtc{};
    SharedList<FileLatency> Files{};
    // None on success; why the files are missing otherwise.
    std::optional<QString> Note{};

    bool operator==(const FileIoReport&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"FileIoReport";
};

// One user session. The request's figures where it has a current request,
// else the session's totals.
struct SessionInfo {
    int SessionId = 0;
    QString Login{};
    QString Host{};
    QString Program{};
    QString Database{};
    QString Status{};
    // The current request's command, trimmed; none without a request.
    std::optional<QString> Command{};
    qint64 CpuMs = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;
    std::optional<DateTime> LoginUtc{};
    std::optional<DateTime> LastBatchUtc{};
    std::optional<QString> WaitType{};
    std::optional<qint64> WaitMs{};
    // The session that blocks this one's request.
    std::optional<int> BlockedBy{};
    // How many listed sessions name this one in BlockedBy (DetailRules::Sessions).
    int Blocking = 0;
    int OpenTransactions = 0;
    // The current statement, white space collapsed, at most 2000 characters
    // and an ellipsis; none when the server gives no statement.
    std::optional<QString> Statement{};
    // Critical for the head of a blocking chain, Warning when blocked.
    health::HealthState State = health::HealthState::Ok;

    bool operator==(const SessionInfo&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"SessionInfo";
};

struct SessionsReport {
    DateTime ReadUtc{};
    SharedList<SessionInfo> Sessions{};
    std::optional<QString> Note{};

    bool operator==(const SessionsReport&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"SessionsReport";
};

// The strongest backup of a day.
enum class BackupDayKind : std::int32_t {
    None = 0,
    Log = 1,
    Differential = 2,
    Full = 3,
};

inline constexpr std::array<QStringView, 4> kBackupDayKindNames{u"None", u"Log", u"Differential", u"Full"};
constexpr std::span<const QStringView> EnumNames(BackupDayKind) { return kBackupDayKindNames; }

// The backups of one database that finished on one of the server's dates.
struct BackupDay {
    DateTime Date{};
    int Full = 0;
    int Differential = 0;
    int Log = 0;
    double SizeMb = 0;

    // Computed: Full, else Differential, else Log, else None. Takes no part
    // in equality.
    BackupDayKind Kind() const;

    bool operator==(const BackupDay& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BackupDay";
};

// One database's last 31 days of backups and whether its backups are recent.
struct DatabaseBackups {
    QString Database{};
    QString RecoveryModel{};
    // One day per date of the calendar, ascending.
    SharedList<BackupDay> Days{};
    std::optional<int> HoursSinceFull{};
    std::optional<int> HoursSinceLog{};
    health::HealthState State = health::HealthState::Ok;
    QString Summary{};

    bool operator==(const DatabaseBackups&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"DatabaseBackups";
};

struct BackupCalendar {
    DateTime ReadUtc{};
    // To minus 30 days.
    DateTime From{};
    // The server's local date when read.
    DateTime To{};
    SharedList<DatabaseBackups> Databases{};
    std::optional<QString> Note{};

    bool operator==(const BackupCalendar&) const = default;
    QString ToString() const;
    static constexpr QStringView TypeName = u"BackupCalendar";
};

} // namespace quillmar::details
