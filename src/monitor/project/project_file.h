#pragma once

#include "base/errors.h"
#include "base/file_members.h"
#include "base/json.h"
#include "base/record.h"
#include "monitor/health/server_records.h"

#include <QString>

#include <exception>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

// The project file's objects member for member, as read (leniently) and
// written (in the one canonical form), through their member tables. Every
// member is optional; what the members mean and how they are checked is the
// project reader's business.
namespace quillmar::project {

// The collector's schedule; bounds are checked when a project is read.
struct CollectorSettings {
    int IntervalSeconds = 300;
    int RetentionDays = 30;
    int AtATime = 4;
    int TopQueries = 20;
    int InventoryHours = 24;

    bool operator==(const CollectorSettings&) const = default;
    static constexpr QStringView TypeName = u"CollectorSettings";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"IntervalSeconds", &CollectorSettings::IntervalSeconds),
            Member(u"RetentionDays", &CollectorSettings::RetentionDays),
            Member(u"AtATime", &CollectorSettings::AtATime),
            Member(u"TopQueries", &CollectorSettings::TopQueries),
            Member(u"InventoryHours", &CollectorSettings::InventoryHours)};
    }
    QString ToString() const { return TextOf(*this); }
};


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
    static constexpr QStringView TypeName = u"MonitorProjectServer";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &MonitorProjectServer::Name),
            Member(u"Server", &MonitorProjectServer::Server),
            Member(u"Database", &MonitorProjectServer::Database),
            Member(u"SignIn", &MonitorProjectServer::SignIn),
            Member(u"User", &MonitorProjectServer::User),
            Member(u"TrustServerCertificate", &MonitorProjectServer::TrustServerCertificate),
            Member(u"ClientId", &MonitorProjectServer::ClientId),
            Member(u"Group", &MonitorProjectServer::Group)};
    }
};

// The "limits" object: the check's limits, each one given or not.
using MonitorProjectLimits = FileMembers<health::HealthOptions>;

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
    static constexpr QStringView TypeName = u"MonitorProjectChannel";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &MonitorProjectChannel::Name),
            Member(u"Type", &MonitorProjectChannel::Type),
            Member(u"MinimumState", &MonitorProjectChannel::MinimumState),
            Member(u"SmtpServer", &MonitorProjectChannel::SmtpServer),
            Member(u"Port", &MonitorProjectChannel::Port),
            Member(u"Security", &MonitorProjectChannel::Security),
            Member(u"From", &MonitorProjectChannel::From),
            Member(u"To", &MonitorProjectChannel::To),
            Member(u"User", &MonitorProjectChannel::User)};
    }
};

struct MonitorProjectAlerts {
    std::optional<int> RepeatMinutes;
    std::optional<bool> SendResolved;
    // Rule word to level word, in file order; a JSON null level is none.
    std::optional<std::vector<std::pair<QString, std::optional<QString>>>> Rules;
    // A JSON null entry is none.
    std::optional<std::vector<std::optional<MonitorProjectChannel>>> Channels;
    bool operator==(const MonitorProjectAlerts&) const = default;
    static constexpr QStringView TypeName = u"MonitorProjectAlerts";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"RepeatMinutes", &MonitorProjectAlerts::RepeatMinutes),
            Member(u"SendResolved", &MonitorProjectAlerts::SendResolved),
            Member(u"Rules", &MonitorProjectAlerts::Rules),
            Member(u"Channels", &MonitorProjectAlerts::Channels)};
    }
};

struct MonitorProjectFile {
    std::optional<QString> Name;
    std::optional<MonitorProjectServer> Store;
    // The collector's schedule, its members at the top level of the file.
    FileMembers<CollectorSettings> Collector;
    // A JSON null entry is none.
    std::optional<std::vector<std::optional<MonitorProjectServer>>> Servers;
    std::optional<MonitorProjectLimits> Limits;
    std::optional<MonitorProjectAlerts> Alerts;
    bool operator==(const MonitorProjectFile&) const = default;
    static constexpr QStringView TypeName = u"MonitorProjectFile";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &MonitorProjectFile::Name),
            Member(u"Store", &MonitorProjectFile::Store),
            Member(u"Collector", &MonitorProjectFile::Collector),
            Member(u"Servers", &MonitorProjectFile::Servers),
            Member(u"Limits", &MonitorProjectFile::Limits),
            Member(u"Alerts", &MonitorProjectFile::Alerts)};
    }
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
