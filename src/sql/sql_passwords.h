#pragma once

#include "base/errors.h"
#include "core/secrets.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <shared_mutex>

namespace quillmar {

// A SQL login has no password yet, or SQL Server refused the one it had.
// Server and user name are trimmed.
class SqlPasswordRequiredException : public Error {
public:
    SqlPasswordRequiredException(const QString& server, const QString& userName, bool wasRefused,
                                 std::exception_ptr inner = nullptr);
    const QString& Server() const noexcept { return server_; }
    const QString& UserName() const noexcept { return userName_; }
    bool WasRefused() const noexcept { return wasRefused_; }
    QString TypeName() const override { return QStringLiteral("SqlPasswordRequiredException"); }

private:
    QString server_;
    QString userName_;
    bool wasRefused_;
};

// The passwords of SQL Server logins: held in memory until the program closes
// and, when the user asks, remembered in the secret store from one run to the
// next. Safe for use from any thread.
class SqlPasswords {
public:
    explicit SqlPasswords(std::shared_ptr<ISecretStore> store);

    // The process-wide instance over the per-user secret store, made on first use.
    static const std::shared_ptr<SqlPasswords>& Shared();

    // "sql-login|" + server + "|" + user name, each trimmed and lower-cased.
    // A null or blank server or user name is refused naming "Server" or "UserName".
    static QString Key(const QString& server, const QString& userName);

    // Holds the password in memory; with `remember` also in the secret store,
    // without it removes any stored copy. A null or empty password is refused
    // naming "Password". When the store cannot be reached for `remember`,
    // raises InvalidOperationError, the password staying in memory.
    void Set(const QString& server, const QString& userName, const QString& password, bool remember);
    // From memory, else from the secret store (then kept in memory); a miss is
    // not remembered.
    std::optional<QString> Get(const QString& server, const QString& userName);
    // Drops the password from memory and from the secret store.
    void Forget(const QString& server, const QString& userName);

    static QString CannotRememberText();

private:
    std::shared_ptr<ISecretStore> store_;
    std::shared_mutex lock_;
    QHash<QString, QString> memory_;
};

} // namespace quillmar
