#include "monitor/project/monitor_sql_services.h"

#include "base/enum_names.h"
#include "sql/sql_service_settings.h"

namespace quillmar::project {

MonitorSqlServices::MonitorSqlServices(std::shared_ptr<SqlPasswords> passwords, CredentialSource entraCredential,
                                       ManagedIdentityOptions managedIdentity)
    : passwords_(std::move(passwords)),
      entraCredential_(std::move(entraCredential)),
      managedIdentity_(std::move(managedIdentity)) {
    if (!entraCredential_) throw ArgumentMissingError(QStringLiteral("entraCredential"));
}

QString MonitorSqlServices::KeyOf(const WatchedServer& server) {
    if (server.SignIn == MonitorSignIn::ManagedIdentity) return QStringLiteral("mi:") + server.ClientId.value_or(QString());
    return quillmar::NameOf(server.SignIn);
}

std::shared_ptr<sql::SqlService> MonitorSqlServices::For(const WatchedServer& server) {
    const QString key = KeyOf(server);
    std::lock_guard guard(lock_);
    if (const auto found = services_.find(key); found != services_.end()) return found->second;
    const auto passwords = passwords_ ? passwords_ : SqlPasswords::Shared();
    std::shared_ptr<TokenCredential> credential;
    if (server.SignIn == MonitorSignIn::Entra) {
        credential = entraCredential_();
    } else if (server.SignIn == MonitorSignIn::ManagedIdentity) {
        ManagedIdentityOptions options = managedIdentity_;
        options.clientId = server.ClientId;
        credential = std::make_shared<ManagedIdentityCredential>(std::move(options));
    }
    auto service = std::make_shared<sql::SqlService>(std::move(credential), passwords,
                                                     sql::SqlClientSettings::FromEnvironment().Pooling,
                                                     sql::IoThreads::Shared());
    services_.emplace(key, service);
    return service;
}

} // namespace quillmar::project
