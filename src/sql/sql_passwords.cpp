#include "sql/sql_passwords.h"

#include <mutex>

namespace quillmar {
namespace {

QString RequiredText(const QString& server, const QString& userName, bool wasRefused) {
    return wasRefused ? QStringLiteral("SQL Server refused the password for %1 on %2. Enter it again.").arg(userName, server)
                      : QStringLiteral("Enter the password for %1 on %2.").arg(userName, server);
}

} // namespace

SqlPasswordRequiredException::SqlPasswordRequiredException(const QString& server, const QString& userName,
                                                           bool wasRefused, std::exception_ptr inner)
    : Error(RequiredText(server.trimmed(), userName.trimmed(), wasRefused), std::move(inner)),
      server_(server.trimmed()),
      userName_(userName.trimmed()),
      wasRefused_(wasRefused) {}

SqlPasswords::SqlPasswords(std::shared_ptr<ISecretStore> store) : store_(std::move(store)) {
    if (!store_) throw ArgumentMissingError(QStringLiteral("store"));
}

const std::shared_ptr<SqlPasswords>& SqlPasswords::Shared() {
    static const std::shared_ptr<SqlPasswords> shared = std::make_shared<SqlPasswords>(std::make_shared<OsSecretStore>());
    return shared;
}

QString SqlPasswords::Key(const QString& server, const QString& userName) {
    RequireText(server, QStringLiteral("Server"));
    RequireText(userName, QStringLiteral("UserName"));
    return QStringLiteral("sql-login|") + server.trimmed().toLower() + QStringLiteral("|") + userName.trimmed().toLower();
}

QString SqlPasswords::CannotRememberText() {
    return QStringLiteral(
        "Quillmar keeps the password until it closes, but cannot remember it: the system's secure store cannot be "
        "reached. On Linux, install and unlock a keyring such as gnome-keyring.");
}

void SqlPasswords::Set(const QString& server, const QString& userName, const QString& password, bool remember) {
    if (password.isNull()) throw ArgumentMissingError(QStringLiteral("Password"));
    if (password.isEmpty())
        throw ArgumentError(ArgumentError::BlankText(QStringLiteral("Password")), QStringLiteral("Password"));
    const QString key = Key(server, userName);
    {
        std::unique_lock guard(lock_);
        memory_.insert(key, password);
    }
    if (!remember) {
        store_->Remove(key);  // an earlier remembered copy must not come back in a later run
        return;
    }
    try {
        store_->Set(key, password);
    } catch (const SecureStoreUnavailableException&) {
        throw InvalidOperationError(CannotRememberText(), std::current_exception());
    }
}

std::optional<QString> SqlPasswords::Get(const QString& server, const QString& userName) {
    const QString key = Key(server, userName);
    {
        std::shared_lock guard(lock_);
        const auto found = memory_.constFind(key);
        if (found != memory_.cend()) return *found;
    }
    std::optional<QString> stored = store_->Get(key);
    if (!stored) return std::nullopt;
    std::unique_lock guard(lock_);
    // A Set that raced this read wins: its password is the newer one.
    auto found = memory_.find(key);
    if (found == memory_.end()) found = memory_.insert(key, *stored);
    return *found;
}

void SqlPasswords::Forget(const QString& server, const QString& userName) {
    const QString key = Key(server, userName);
    {
        std::unique_lock guard(lock_);
        memory_.remove(key);
    }
    store_->Remove(key);
}

} // namespace quillmar
