#pragma once

#include "base/errors.h"
#include "base/json.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

// The project file's objects member for member, as read (leniently) and
// written (in the one canonical form). Every member is optional; what the
// members mean and how they are checked is the project reader's business.
namespace quillmar::project {

struct MonitorProjectServer {
    std::optional<QString> Name;
    std::optional<QString> Server;
    std::optional<QString> Database;
    std::optional<QString> SignIn;
    std::optional<QString> User;
    std::optional<bool> TrustServerCertificate;
    std::optional<QString> ClientId;
    std::optional<QString> Group;
    bool operator==(const MonitorProjectServer&) const = default;
};

struct MonitorProjectLimits {
    std::optional<int> CpuWarningPercent;
    std::optional<int> CpuCriticalPercent;
    std::optional<int> BlockingWarningSeconds;
    std::optional<int> BlockingCriticalSeconds;
    std::optional<int> DeadlockHours;
    std::optional<int> LongQueryWarningSeconds;
    std::optional<int> LongQueryCriticalSeconds;
    std::optional<int> DiskWarningFreePercent;
    std::optional<int> DiskCriticalFreePercent;
    std::optional<int> LogWarningPercent;
    std::optional<int> LogCriticalPercent;
    std::optional<int> FullBackupHours;
    std::optional<int> LogBackupWarningMinutes;
    std::optional<int> LogBackupCriticalMinutes;
    std::optional<int> FailedJobHours;
    std::optional<int> MaxRows;
    std::optional<int> TimeoutSeconds;
    bool operator==(const MonitorProjectLimits&) const = default;
};

struct MonitorProjectChannel {
    std::optional<QString> Name;
    std::optional<QString> Type;
    std::optional<QString> MinimumState;
    std::optional<QString> SmtpServer;
    std::optional<int> Port;
    std::optional<QString> Security;
    std::optional<QString> From;
    // Entries that are JSON null stay as none.
    std::optional<std::vector<std::optional<QString>>> To;
    std::optional<QString> User;
    bool operator==(const MonitorProjectChannel&) const = default;
};

struct MonitorProjectAlerts {
    std::optional<int> RepeatMinutes;
    std::optional<bool> SendResolved;
    // Rule word to level word, in file order; a JSON null level is none.
    std::optional<std::vector<std::pair<QString, std::optional<QString>>>> Rules;
    // A JSON null entry is none.
    std::optional<std::vector<std::optional<MonitorProjectChannel>>> Channels;
    bool operator==(const MonitorProjectAlerts&) const = default;
};

struct MonitorProjectFile {
    std::optional<QString> Name;
    std::optional<MonitorProjectServer> Store;
    std::optional<int> IntervalSeconds;
    std::optional<int> RetentionDays;
    std::optional<int> AtATime;
    std::optional<int> TopQueries;
    std::optional<int> InventoryHours;
    // A JSON null entry is none.
    std::optional<std::vector<std::optional<MonitorProjectServer>>> Servers;
    std::optional<MonitorProjectLimits> Limits;
    std::optional<MonitorProjectAlerts> Alerts;
    bool operator==(const MonitorProjectFile&) const = default;
};

// What is wrong with a project file, its "alerts" or a server form. The
// message is the file name (no folder), ": " and the problem. Line is the
// 1-based line of a JSON error, 1 for an empty text or one that does not
// start with a JSON value, and 0 for every other problem. Not a kind of
// MonitorException.
class MonitorProjectException : public Error {
public:
    MonitorProjectException(const QString& path, QString problem, int line = 0, std::exception_ptr inner = nullptr);
    const QString& Problem() const noexcept { return problem_; }
    int Line() const noexcept { return line_; }
    QString TypeName() const override { return QStringLiteral("MonitorProjectException"); }

private:
    QString problem_;
    int line_;
};

// The file name of a path: what follows its last "/".
QString FileNameOf(const QString& path);

// Reads and writes the records with the file's settings: member names in any
// letter case, JSON null as absent, undefined members ignored, integers only
// as whole numbers within 32 bits; written with two spaces per level and CR LF.
class MonitorProjectJsonContext {
public:
    // Files larger than this are refused before they are read.
    static constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;

    // The root may be JSON null (none). Raises json::SyntaxError for text that
    // is not JSON and JsonError for a value of the wrong type.
    static std::optional<MonitorProjectFile> Read(const QByteArray& utf8);
    // Without the final line ending, which the project writer appends.
    static QByteArray Write(const MonitorProjectFile& file);

    static json::Value ToValue(const MonitorProjectFile& file);
};

} // namespace quillmar::project
