#pragma once

#include "core/signin/managed_identity_credential.h"
#include "core/signin/token_credential.h"
#include "monitor/project/monitor_project.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quillmar::project {

// One SQL service per way of signing in: servers that sign in alike share a
// service, and each managed identity (told apart by its client id, exactly
// as written) gets a service whose token credential is that identity. Each
// service pools its connections, so a second check of the same servers
// opens none, and runs them on the program's I/O threads, so the caller's
// thread only coordinates the checks.
class MonitorSqlServices {
public:
    using CredentialSource = std::function<std::shared_ptr<TokenCredential>()>;

    // `passwords` none: the process-wide shared passwords. `entraCredential`
    // gives the signed-in account's credential; it is called only when the
    // first Entra server is asked for. `managedIdentity` holds where a
    // managed identity asks for its tokens (the client id is set per server).
    MonitorSqlServices(std::shared_ptr<SqlPasswords> passwords, CredentialSource entraCredential,
                       ManagedIdentityOptions managedIdentity = ManagedIdentityOptions::FromEnvironment());

    // The service for the server's sign-in, made on first use and kept.
    std::shared_ptr<sql::SqlService> For(const WatchedServer& server);

    // "Entra", "Windows", "SqlLogin", or "mi:" and the client id.
    static QString KeyOf(const WatchedServer& server);

private:
    std::shared_ptr<SqlPasswords> passwords_;
    CredentialSource entraCredential_;
    ManagedIdentityOptions managedIdentity_;
    std::mutex lock_;
    std::map<QString, std::shared_ptr<sql::SqlService>> services_;
};

} // namespace quillmar::project
