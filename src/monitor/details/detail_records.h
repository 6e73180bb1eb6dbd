#pragma once

#include "base/datetime.h"
#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/health/health_state.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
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
    Real SizeMb = 0;
    qint64 Reads = 0;
    qint64 Writes = 0;
    Real ReadMb = 0;
    Real WrittenMb = 0;
    // Average stall per operation in milliseconds, one decimal; none without
    // operations.
    std::optional<Real> ReadLatencyMs{};
    std::optional<Real> WriteLatencyMs{};
    health::HealthState State = health::HealthState::Ok;

    bool operator==(const FileLatency&) const = default;
    static constexpr QStringView TypeName = u"FileLatency";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Database", &FileLatency::Database),
            Member(u"File", &FileLatency::File),
            Member(u"Path", &FileLatency::Path),
            Member(u"Type", &FileLatency::Type),
            Member(u"SizeMb", &FileLatency::SizeMb),
            Member(u"Reads", &FileLatency::Reads),
            Member(u"Writes", &FileLatency::Writes),
            Member(u"ReadMb", &FileLatency::ReadMb),
            Member(u"WrittenMb", &FileLatency::WrittenMb),
            Member(u"ReadLatencyMs", &FileLatency::ReadLatencyMs),
            Member(u"WriteLatencyMs", &FileLatency::WriteLatencyMs),
            Member(u"State", &FileLatency::State)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"FileIoReport";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"ReadUtc", &FileIoReport::ReadUtc),
            Member(u"SinceUtc", &FileIoReport::SinceUtc),
            Member(u"Files", &FileIoReport::Files),
            Member(u"Note", &FileIoReport::Note)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"SessionInfo";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"SessionId", &SessionInfo::SessionId),
            Member(u"Login", &SessionInfo::Login),
            Member(u"Host", &SessionInfo::Host),
            Member(u"Program", &SessionInfo::Program),
            Member(u"Database", &SessionInfo::Database),
            Member(u"Status", &SessionInfo::Status),
            Member(u"Command", &SessionInfo::Command),
            Member(u"CpuMs", &SessionInfo::CpuMs),
            Member(u"Reads", &SessionInfo::Reads),
            Member(u"Writes", &SessionInfo::Writes),
            Member(u"LoginUtc", &SessionInfo::LoginUtc),
            Member(u"LastBatchUtc", &SessionInfo::LastBatchUtc),
            Member(u"WaitType", &SessionInfo::WaitType),
            Member(u"WaitMs", &SessionInfo::WaitMs),
            Member(u"BlockedBy", &SessionInfo::BlockedBy),
            Member(u"Blocking", &SessionInfo::Blocking),
            Member(u"OpenTransactions", &SessionInfo::OpenTransactions),
            Member(u"Statement", &SessionInfo::Statement),
            Member(u"State", &SessionInfo::State)};
    }
    QString ToString() const { return TextOf(*this); }
};

struct SessionsReport {
    DateTime ReadUtc{};
    SharedList<SessionInfo> Sessions{};
    std::optional<QString> Note{};

    bool operator==(const SessionsReport&) const = default;
    static constexpr QStringView TypeName = u"SessionsReport";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"ReadUtc", &SessionsReport::ReadUtc),
            Member(u"Sessions", &SessionsReport::Sessions),
            Member(u"Note", &SessionsReport::Note)};
    }
    QString ToString() const { return TextOf(*this); }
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
    Real SizeMb = 0;

    // Computed: Full, else Differential, else Log, else None. Takes no part
    // in equality.
    BackupDayKind Kind() const;

    bool operator==(const BackupDay&) const = default;
    static constexpr QStringView TypeName = u"BackupDay";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Date", &BackupDay::Date, &DayText),
            Member(u"Full", &BackupDay::Full),
            Member(u"Differential", &BackupDay::Differential),
            Member(u"Log", &BackupDay::Log),
            Member(u"SizeMb", &BackupDay::SizeMb)};
    }
    static constexpr auto Shown() { return std::tuple{Computed(u"Kind", &BackupDay::Kind)}; }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"DatabaseBackups";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Database", &DatabaseBackups::Database),
            Member(u"RecoveryModel", &DatabaseBackups::RecoveryModel),
            Member(u"Days", &DatabaseBackups::Days),
            Member(u"HoursSinceFull", &DatabaseBackups::HoursSinceFull),
            Member(u"HoursSinceLog", &DatabaseBackups::HoursSinceLog),
            Member(u"State", &DatabaseBackups::State),
            Member(u"Summary", &DatabaseBackups::Summary)};
    }
    QString ToString() const { return TextOf(*this); }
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
    static constexpr QStringView TypeName = u"BackupCalendar";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"ReadUtc", &BackupCalendar::ReadUtc),
            Member(u"From", &BackupCalendar::From, &DayText),
            Member(u"To", &BackupCalendar::To, &DayText),
            Member(u"Databases", &BackupCalendar::Databases),
            Member(u"Note", &BackupCalendar::Note)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::details
