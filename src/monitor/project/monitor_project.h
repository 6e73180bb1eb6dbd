#pragma once

#include "base/record.h"
#include "base/shared_list.h"
#include "monitor/alerts/alert_settings.h"
#include "monitor/health/server_records.h"
#include "monitor/project/project_file.h"
#include "sql/sql_target.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <span>
#include <stop_token>

namespace quillmar::project {

// How a project signs in to one server. A managed identity signs in to SQL
// Server with an Entra token that the identity's credential gives.
enum class MonitorSignIn : std::int32_t { Entra = 0, Windows = 1, ManagedIdentity = 2, SqlLogin = 3 };
inline constexpr std::array<QStringView, 4> kMonitorSignInNames{u"Entra", u"Windows", u"ManagedIdentity", u"SqlLogin"};
constexpr std::span<const QStringView> EnumNames(MonitorSignIn) { return kMonitorSignInNames; }

// One database to watch, or the history store.
struct WatchedServer {
    QString Name;
    sql::SqlTarget Target;
    MonitorSignIn SignIn = MonitorSignIn::Entra;
    // A user-assigned managed identity's client id.
    std::optional<QString> ClientId;
    std::optional<QString> Group;

    bool operator==(const WatchedServer&) const = default;
    static constexpr QStringView TypeName = u"WatchedServer";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &WatchedServer::Name),
            Member(u"Target", &WatchedServer::Target),
            Member(u"SignIn", &WatchedServer::SignIn),
            Member(u"ClientId", &WatchedServer::ClientId),
            Member(u"Group", &WatchedServer::Group)};
    }
    QString ToString() const { return TextOf(*this); }
};

// An opened and checked project. It never changes: every change builds the
// project's file text and reads it again, so a changed project has passed the
// same checks as a file on disk.
struct MonitorProject {
    static constexpr QStringView kStoreName = u"History store";

    QString Path;
    QString Name;
    std::optional<WatchedServer> Store;
    SharedList<WatchedServer> Servers;
    CollectorSettings Collector;
    health::HealthOptions Limits;
    alerts::AlertSettings Alerts;

    bool operator==(const MonitorProject&) const = default;
    static constexpr QStringView TypeName = u"MonitorProject";

    // Reads the project file at `path` (made absolute); FileNotFoundError
    // "Project file not found: <full path>" when there is none (a link
    // leading to no file included); IoError "Could not read <full path>: "
    // and what stands there instead ("it is a folder.", "it is a loop of
    // links.") when it is not a file, or why it cannot be read.
    static QCoro::Task<MonitorProject> LoadAsync(QString path, std::stop_token token);
    // Writes the project's canonical text to `path` (made absolute) and gives
    // the full path. Text that would not load again is refused before anything
    // is written; the file is replaced whole (a temporary file beside it,
    // then a rename), so a failed write leaves the old file as it was.
    static QCoro::Task<QString> SaveAsync(QString path, QString name, std::optional<WatchedServer> store,
                                          SharedList<WatchedServer> servers, CollectorSettings collector,
                                          health::HealthOptions limits, std::optional<alerts::AlertSettings> alerts,
                                          std::stop_token token);
    QCoro::Task<QString> SaveAsync(std::stop_token token) const;

    MonitorProject WithServer(const WatchedServer& server) const;
    // MonitorException when no server has that name (trimmed, case ignored)
    // or when it is the only one.
    MonitorProject WithoutServer(const QString& name) const;
    MonitorProject WithStore(const std::optional<WatchedServer>& store) const;

    static MonitorProject Parse(const QString& text, const QString& path);
    static QString ToJson(const QString& name, const std::optional<WatchedServer>& store,
                          const SharedList<WatchedServer>& servers, const CollectorSettings& collector,
                          const health::HealthOptions& limits, const std::optional<alerts::AlertSettings>& alerts);

    // Checks one server form; problems name "--store-server" or "--server".
    static WatchedServer ServerFrom(const std::optional<QString>& name, const std::optional<QString>& server,
                                    const std::optional<QString>& database, const std::optional<QString>& signIn,
                                    const std::optional<QString>& user, const std::optional<QString>& clientId,
                                    bool trustServerCertificate, bool isStore, const std::optional<QString>& group);

    // "a" and "a.json" become "a.monitor.json"; a name ending in
    // ".monitor.json" (any case) stays.
    static QString WithSuffix(const QString& path);
    // The file name without ".monitor.json" (any case), else without its last extension.
    static QString DefaultName(const QString& path);

    // One server object: the store form when `storeName` is given.
    static WatchedServer ReadServer(const MonitorProjectServer& server, const std::optional<QString>& storeName,
                                    const QString& path);
    // The limits the file gives over the defaults, each one checked.
    static health::HealthOptions ReadLimits(const std::optional<MonitorProjectLimits>& limits, const QString& path);
    // The written form of one server: the watched form, else the store form.
    static MonitorProjectServer ToFile(const WatchedServer& server, bool watched);
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Path", &MonitorProject::Path),
            Member(u"Name", &MonitorProject::Name),
            Member(u"Store", &MonitorProject::Store),
            Member(u"Servers", &MonitorProject::Servers),
            Member(u"Collector", &MonitorProject::Collector),
            Member(u"Limits", &MonitorProject::Limits),
            Member(u"Alerts", &MonitorProject::Alerts)};
    }
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::project
