#pragma once

#include "core/secrets.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

// The persisted token cache of the browser sign-in: for each signed-in
// account its refresh token and its unexpired access tokens, kept as one
// secret of the user's secret store (the keyring), never in a plain file.
// Each call is one read (and write) of the store.
class TokenCache {
public:
    struct CachedToken {
        QString tenantId;
        QString scopes; // the requested scopes, joined by one blank
        QString token;
        qint64 expiresOn = 0; // seconds since 1970 (UTC)
        bool operator==(const CachedToken&) const = default;
    };
    struct Account {
        QString refreshToken;
        std::vector<CachedToken> accessTokens;
        bool operator==(const Account&) const = default;
    };

    TokenCache(std::shared_ptr<ISecretStore> store, QString name);

    const QString& Name() const { return name_; }
    // The secret store's key: "entra-token-cache:" and the name.
    QString Key() const;

    // Writes the cache back as it is, to prove the store can keep it; raises
    // TokenCachePersistenceError (with the store's failure inside).
    void VerifyPersistence();
    std::optional<Account> Find(const QString& homeAccountId) const;
    // Stores the account's entry, dropping expired access tokens. Raises
    // TokenCachePersistenceError.
    void Put(const QString& homeAccountId, Account account);
    // Puts only when the account still has an entry (it was not signed out
    // meanwhile); false otherwise.
    bool Update(const QString& homeAccountId, Account account);
    // Forgets the account's tokens; false when it had none or the store
    // could not be written.
    bool Remove(const QString& homeAccountId);

private:
    using Accounts = std::vector<std::pair<QString, Account>>;
    Accounts Read() const;
    void Write(const Accounts& accounts);

    std::shared_ptr<ISecretStore> store_;
    QString name_;
};

} // namespace quillmar
