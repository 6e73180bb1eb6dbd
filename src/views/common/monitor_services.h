#pragma once

#include "core/signin/token_credential.h"
#include "monitor/project/monitor_project.h"
#include "monitor/service/monitor_service_status.h"
#include "monitor/store/monitor_store.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::alerts {
class AlertSecrets;
}
namespace quillmar::assistant {
class AssistantService;
}
namespace quillmar::desktop {
class AccountViewModel;
class IDialogService;
class SettingsStore;
} // namespace quillmar::desktop

namespace quillmar::views {

class IMonitorWindows;
class ProjectStore;

// Which SQL service reaches a watched server.
using SqlLookup = std::function<std::shared_ptr<sql::ISqlService>(const project::WatchedServer&)>;

// What EnsurePasswordsAsync found: whether every password is known, and the
// secure store's refusal to remember one the user asked it to keep (the
// password is then kept until the program closes).
struct PasswordsKnown {
    bool Known = false;
    std::optional<QString> NotRemembered;

    bool operator==(const PasswordsKnown&) const = default;
};

// The long-lived services every monitor view model receives, made once at
// start: the account, the settings, the project list, SQL access, the
// dialogs and windows, the remembered SQL passwords, the alert channels'
// secrets, the collector service's status and the assistant.
class MonitorServices {
public:
    // Makes a SQL service with the credential (none for Windows and SQL
    // logins); every service made shares the remembered passwords.
    using MakeSqlFunction = std::function<std::shared_ptr<sql::ISqlService>(std::shared_ptr<TokenCredential>)>;
    // The collector service's state by the service's name.
    using ServiceStatusFunction =
        std::function<QCoro::Task<service::MonitorServiceStatus>(QString name, std::stop_token token)>;

    // `serviceStatus` none: the service manager of this system; `assistant`
    // none: the assistant over "assistant.json" in the per-user folder and
    // the per-user secret store. The others are required.
    MonitorServices(desktop::AccountViewModel* account, desktop::SettingsStore* settings,
                    std::shared_ptr<ProjectStore> projects, MakeSqlFunction makeSql,
                    std::shared_ptr<desktop::IDialogService> dialogs, std::shared_ptr<IMonitorWindows> windows,
                    std::shared_ptr<SqlPasswords> passwords, std::shared_ptr<alerts::AlertSecrets> alertSecrets,
                    ServiceStatusFunction serviceStatus = {},
                    std::shared_ptr<assistant::AssistantService> assistant = nullptr);

    desktop::AccountViewModel& Account() const { return *account_; }
    desktop::SettingsStore& Settings() const { return *settings_; }
    ProjectStore& Projects() const { return *projects_; }
    const MakeSqlFunction& MakeSql() const { return makeSql_; }
    desktop::IDialogService& Dialogs() const { return *dialogs_; }
    IMonitorWindows& Windows() const { return *windows_; }
    SqlPasswords& Passwords() const { return *passwords_; }
    alerts::AlertSecrets& AlertSecrets() const { return *alertSecrets_; }
    const ServiceStatusFunction& ServiceStatus() const { return serviceStatus_; }
    assistant::AssistantService& Assistant() const { return *assistant_; }

    // New services for the servers: the account's credential is asked for
    // only when one of them signs in with Entra; managed identities get the
    // services of one MonitorSqlServices, made at the first one asked for.
    QCoro::Task<SqlLookup> SqlForAsync(std::vector<project::WatchedServer> servers, std::stop_token token) const;
    // The project's history store over a new SQL service, or none without one.
    QCoro::Task<std::shared_ptr<store::MonitorStore>> StoreAsync(project::MonitorProject project,
                                                                 std::stop_token token) const;
    // Asks, one after the other, for each SQL-login password the servers
    // need that is not known (each server and user once, letter case and
    // surrounding blanks ignored), naming the server as the first of them
    // is named. Stops at the first prompt cancelled or not shown: Known is
    // then false.
    QCoro::Task<PasswordsKnown> EnsurePasswordsAsync(std::vector<project::WatchedServer> servers,
                                                     std::optional<QString> reason, std::stop_token token) const;
    // Keeps the password; none on success, else the message of the secure
    // store's refusal to remember it (it stays in memory). Other failures
    // propagate.
    std::optional<QString> RememberPassword(const QString& server, const QString& user, const QString& password,
                                            bool remember) const;

    // The state of the collector service as this system's service manager
    // tells it.
    static QCoro::Task<service::MonitorServiceStatus> SystemServiceStatus(QString name, std::stop_token token);

private:
    desktop::AccountViewModel* account_;
    desktop::SettingsStore* settings_;
    std::shared_ptr<ProjectStore> projects_;
    MakeSqlFunction makeSql_;
    std::shared_ptr<desktop::IDialogService> dialogs_;
    std::shared_ptr<IMonitorWindows> windows_;
    std::shared_ptr<SqlPasswords> passwords_;
    std::shared_ptr<alerts::AlertSecrets> alertSecrets_;
    ServiceStatusFunction serviceStatus_;
    std::shared_ptr<assistant::AssistantService> assistant_;
};

} // namespace quillmar::views
