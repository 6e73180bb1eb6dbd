#include "views/common/monitor_services.h"

#include "assistant/assistant_service.h"
#include "base/async.h"
#include "base/errors.h"
#include "base/format.h"
#include "core/paths.h"
#include "core/secrets.h"
#include "desktop/account_view_model.h"
#include "desktop/dialog_service.h"
#include "desktop/desktop_settings.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/project/monitor_sql_services.h"
#include "monitor/service/monitor_service_layout.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace quillmar::views {

using project::MonitorSignIn;
using project::WatchedServer;

namespace {

template <typename T>
T Required(T value, const char* name) {
    if (!value) throw ArgumentMissingError(QString::fromLatin1(name));
    return value;
}

std::shared_ptr<assistant::AssistantService> DefaultAssistant() {
    auto store = assistant::AssistantSettingsStore(QDir(QuillmarPaths::AppDataFolder()).filePath(QStringLiteral("assistant.json")));
    auto secrets = assistant::AssistantSecrets(std::make_shared<OsSecretStore>());
    return std::make_shared<assistant::AssistantService>(std::move(store), std::move(secrets));
}

// The managed-identity services of one lookup, made at the first
// managed-identity server it is asked for, once even when asked from
// several threads at the same time.
struct ManagedIdentities {
    explicit ManagedIdentities(std::shared_ptr<SqlPasswords> passwords) : passwords(std::move(passwords)) {}

    std::shared_ptr<sql::ISqlService> For(const WatchedServer& server) {
        std::call_once(made, [this] {
            services = std::make_unique<project::MonitorSqlServices>(
                passwords, [] { return std::shared_ptr<TokenCredential>(); });
        });
        return services->For(server);
    }

    std::shared_ptr<SqlPasswords> passwords;
    std::once_flag made;
    std::unique_ptr<project::MonitorSqlServices> services;
};

} // namespace

MonitorServices::MonitorServices(desktop::AccountViewModel* account, desktop::SettingsStore* settings,
                                 std::shared_ptr<ProjectStore> projects, MakeSqlFunction makeSql,
                                 std::shared_ptr<desktop::IDialogService> dialogs,
                                 std::shared_ptr<IMonitorWindows> windows, std::shared_ptr<SqlPasswords> passwords,
                                 std::shared_ptr<alerts::AlertSecrets> alertSecrets,
                                 ServiceStatusFunction serviceStatus,
                                 std::shared_ptr<assistant::AssistantService> assistant)
    : account_(Required(account, "account")),
      settings_(Required(settings, "settings")),
      projects_(Required(std::move(projects), "projects")),
      makeSql_(Required(std::move(makeSql), "makeSql")),
      dialogs_(Required(std::move(dialogs), "dialogs")),
      windows_(Required(std::move(windows), "windows")),
      passwords_(Required(std::move(passwords), "passwords")),
      alertSecrets_(Required(std::move(alertSecrets), "alertSecrets")),
      serviceStatus_(serviceStatus ? std::move(serviceStatus) : ServiceStatusFunction(&SystemServiceStatus)),
      assistant_(assistant ? std::move(assistant) : DefaultAssistant()) {}

QCoro::Task<SqlLookup> MonitorServices::SqlForAsync(std::vector<WatchedServer> servers, std::stop_token token) const {
    const bool anyEntra = std::any_of(servers.cbegin(), servers.cend(),
                                      [](const WatchedServer& server) { return server.SignIn == MonitorSignIn::Entra; });
    std::shared_ptr<sql::ISqlService> entra;
    if (anyEntra) {
        std::shared_ptr<TokenCredential> credential = co_await account_->GetCredentialAsync(token);
        entra = makeSql_(std::move(credential));
    }
    std::shared_ptr<sql::ISqlService> plain = makeSql_(nullptr);
    auto managed = std::make_shared<ManagedIdentities>(passwords_);
    SqlLookup lookup = [entra, plain, managed](const WatchedServer& server) -> std::shared_ptr<sql::ISqlService> {
        switch (server.SignIn) {
        case MonitorSignIn::Entra: return entra ? entra : plain;
        case MonitorSignIn::ManagedIdentity: return managed->For(server);
        case MonitorSignIn::Windows:
        case MonitorSignIn::SqlLogin: break;
        }
        return plain;
    };
    co_return lookup;
}

QCoro::Task<std::shared_ptr<store::MonitorStore>> MonitorServices::StoreAsync(project::MonitorProject project,
                                                                              std::stop_token token) const {
    if (!project.Store) co_return std::shared_ptr<store::MonitorStore>();
    std::vector<WatchedServer> servers{*project.Store};
    const SqlLookup lookup = co_await SqlForAsync(std::move(servers), token);
    co_return std::make_shared<store::MonitorStore>(lookup(*project.Store), project.Store->Target);
}

QCoro::Task<PasswordsKnown> MonitorServices::EnsurePasswordsAsync(std::vector<WatchedServer> servers,
                                                                  std::optional<QString> reason,
                                                                  std::stop_token token) const {
    // Each server and user once, in list order. A large estate's list takes
    // a few milliseconds: the window gets its turns meanwhile.
    struct Login {
        QString name, server, user;
    };
    std::vector<Login> logins;
    QSet<QString> seen;
    for (const WatchedServer& watched : servers) {
        co_await async::YieldIfTurnSpent();
        const sql::SqlTarget& target = watched.Target;
        if (target.SignIn != sql::SqlSignIn::SqlLogin) continue;
        const QString user = target.UserName.value_or(QString()).trimmed();
        if (user.isEmpty()) continue;
        const QString server = target.Server.trimmed();
        const QString key = format::InvariantLower(server) + u'|' + format::InvariantLower(user);
        if (seen.contains(key)) continue;
        seen.insert(key);
        // Member by member: GCC 12 mishandles a braced temporary in a coroutine.
        Login login;
        login.name = watched.Name.trimmed();
        login.server = server;
        login.user = user;
        logins.push_back(std::move(login));
    }

    PasswordsKnown result;
    for (const Login& login : logins) {
        co_await async::YieldIfTurnSpent();
        if (passwords_->Get(login.server, login.user)) continue;
        const std::optional<SqlPasswordAnswer> answer =
            co_await windows_->AskPasswordAsync(login.name, login.server, login.user, reason, token);
        if (!answer) co_return result;
        std::optional<QString> refused =
            RememberPassword(login.server, login.user, answer->Password, answer->Remember);
        if (refused && !result.NotRemembered) result.NotRemembered = std::move(refused);
    }
    result.Known = true;
    co_return result;
}

std::optional<QString> MonitorServices::RememberPassword(const QString& server, const QString& user,
                                                         const QString& password, bool remember) const {
    try {
        passwords_->Set(server, user, password, remember);
    } catch (const InvalidOperationError& error) {
        return error.Message();
    }
    return std::nullopt;
}

QCoro::Task<service::MonitorServiceStatus> MonitorServices::SystemServiceStatus(QString name, std::stop_token token) {
    service::MonitorServiceLayout layout = service::MonitorServiceLayout::For(service::ThisPlatform(), name);
    const service::MonitorServiceInstaller installer;
    co_return co_await installer.StatusAsync(std::move(layout), token);
}

} // namespace quillmar::views
