#pragma once

#include "core/signin/token_credential.h"
#include "sql/io_threads.h"
#include "sql/sql_passwords.h"
#include "sql/session_pool.h"
#include "sql/sql_service.h"
#include "sql/sql_target.h"
#include "tds/connection.h"
#include "tds/settings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::sql {

// Opens every SQL Server connection of the program: an Entra access token,
// Windows integrated security or a SQL login whose password SqlPasswords
// remembers. Writes one "Sql" line to the diagnostics log for every
// connection that opens or fails to open, and turns a refused SQL-login
// password into SqlPasswordRequiredException after forgetting it. Any
// number of opens may run at once.
//
// With pooling, a closed session's connection goes back to the service's
// pool (see SessionPool) and a later open of the same target, signed in the
// same way with the same password or credential, takes it instead of opening
// a new one; the server resets the session before its first statement.
//
// With I/O threads, each connection runs on one of them (the same one for
// the same server, so that its pooled connections are found), and the
// session hands every statement there and its rows back (see IoSession):
// the caller's thread only coordinates. Without, connections run on the
// caller's thread.
class SqlService final : public ISqlService {
public:
    // No credential: Entra targets fail. No passwords: SqlPasswords::Shared().
    // No pooling options: every open makes a new connection and every close
    // ends it. No threads: connections run on the thread that opens them.
    explicit SqlService(std::shared_ptr<TokenCredential> credential = nullptr,
                        std::shared_ptr<SqlPasswords> passwords = nullptr,
                        std::optional<SessionPoolOptions> pooling = std::nullopt,
                        std::shared_ptr<IoThreads> threads = nullptr);
    ~SqlService() override;
    SqlService(const SqlService&) = delete;
    SqlService& operator=(const SqlService&) = delete;

    // A session over a TDS connection; the caller owns it. On failure
    // nothing stays open.
    QCoro::Task<std::unique_ptr<ISqlSession>> OpenAsync(SqlTarget target, std::stop_token token) override;

    // Closes every pooled connection that sits idle (sessions in use go back
    // to the pool when closed). Nothing without pooling.
    void ClearPool();
    // Closes the idle connections of every SQL service's pool in the process.
    static void ClearAllPools();
    // Connections idle in the pool.
    int PooledConnections() const;

    // The settings a target opens with: trimmed server and database, encryption
    // always required, the target's trust, integrated security for Windows,
    // "Quillmar", 60 seconds to connect. A missing or blank server or
    // database is refused naming "Target.Server" or "Target.Database".
    static tds::ConnectionSettings BuildConnectionString(const SqlTarget& target);
    // The trimmed user name and the remembered password. A blank user name is
    // an ArgumentError naming "Target"; no password is a
    // SqlPasswordRequiredException that was not refused.
    tds::LoginCredential CreateLoginCredential(const SqlTarget& target) const;
    // The connection's access-token callback: a token for the resource's
    // ".default" scope in the authority's tenant. The credential's failures
    // pass through.
    static QCoro::Task<tds::AccessToken> GetAccessTokenAsync(std::shared_ptr<TokenCredential> credential, QString resource,
                                                             QString authority, std::stop_token token);
    // The first path segment of an absolute authority address; none for a
    // missing or relative address, an empty path, "common" and "organizations".
    static std::optional<QString> TenantFromAuthority(const QString& authority);
    // The credential; InvalidOperationError (SignInFirstText) when there is none.
    const std::shared_ptr<TokenCredential>& GetCredential() const;
    // "db on server with a SQL login, trusting its certificate", untrimmed;
    // never a user name, password or token.
    static QString Describe(const SqlTarget& target);

    static constexpr const char* kLogCategory = "Sql";
    static constexpr const char* kApplicationName = "Quillmar";
    static constexpr int kConnectTimeoutSeconds = 60;
    static constexpr int kLoginFailed = 18456;
    static QString SignInFirstText();
    static QString UserNameNeededText();

private:
    // Not an aggregate (see IoSession's rows).
    struct Opened {
        Opened() = default;
        std::unique_ptr<ISqlSession> session;
        bool pooled = false;
    };
    // A pooled connection for the key, or a new one; on the thread the
    // connection is to run on (I/O thread `index`, or 0 without threads).
    QCoro::Task<Opened> OpenHereAsync(int index, SessionPoolKey key, tds::ConnectionSettings settings,
                                      std::optional<tds::LoginCredential> login, tds::AccessTokenCallback accessToken,
                                      std::stop_token token);
    // The pool of I/O thread `index` (0 without threads), made on that thread
    // on first use; null without pooling.
    std::shared_ptr<SessionPool> PoolOn(int index);

    std::shared_ptr<TokenCredential> credential_;
    std::shared_ptr<SqlPasswords> passwords_;
    std::optional<SessionPoolOptions> pooling_;
    std::shared_ptr<IoThreads> threads_;
    mutable std::mutex poolsLock_;
    std::vector<std::shared_ptr<SessionPool>> pools_;
};

} // namespace quillmar::sql
