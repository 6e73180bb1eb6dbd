#pragma once

#include "base/datetime.h"
#include "base/errors.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace quillmar {

// What a token is asked for: the scopes (such as
// "https://database.windows.net/.default") and, optionally, the tenant;
// none or a blank tenant means the credential's own.
struct TokenRequest {
    QStringList scopes;
    std::optional<QString> tenantId;

    bool operator==(const TokenRequest&) const = default;
};

// An access token and the moment it stops being accepted. The token text is
// a secret: it is never logged, and this type has no text form.
struct AccessToken {
    QString token;
    DateTimeOffset expiresOn;
};

// A source of Entra ID access tokens. Implementations may be asked from
// several coroutines at once; each request stands alone.
class TokenCredential {
public:
    virtual ~TokenCredential() = default;
    // A token for the request; raises AuthenticationFailedError (or a
    // subclass), OperationCanceledError when `token` is stopped.
    virtual QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) = 0;
};

// The credential could not give a token.
class AuthenticationFailedError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("AuthenticationFailedError"); }
};

// The credential cannot work here at all (no az on PATH, not signed in to
// az, no managed-identity endpoint): another way of signing in is needed.
class CredentialUnavailableError : public AuthenticationFailedError {
public:
    using AuthenticationFailedError::AuthenticationFailedError;
    QString TypeName() const override { return QStringLiteral("CredentialUnavailableError"); }
};

// A token would need the user in the browser, and the credential may not
// open it by itself.
class AuthenticationRequiredError : public AuthenticationFailedError {
public:
    explicit AuthenticationRequiredError(
        QString message = QStringLiteral("Signing in again in the browser is needed to get a token."),
        std::exception_ptr inner = nullptr)
        : AuthenticationFailedError(std::move(message), std::move(inner)) {}
    QString TypeName() const override { return QStringLiteral("AuthenticationRequiredError"); }
};

// The persisted token cache could not be read or written.
class TokenCachePersistenceError : public Error {
public:
    using Error::Error;
    QString TypeName() const override { return QStringLiteral("TokenCachePersistenceError"); }
};

// Tenants and scopes as they may appear in an address path or a command
// line; anything else is refused with ArgumentError before any work.
namespace tenants {

// Letters, digits, '.' and '-' only (a GUID or a domain name), not starting with '-'.
bool IsValidTenantId(const QString& tenantId);
// The tenant to ask for: the request's when it names one (after checking
// it), else the credential's own. A credential with a tenant of its own
// may be asked for another only when that one is in `additionallyAllowed`
// or the list holds "*"; otherwise AuthenticationFailedError.
std::optional<QString> Resolve(const std::optional<QString>& credentialTenant, const std::optional<QString>& requested,
                               const QStringList& additionallyAllowed);

} // namespace tenants

namespace scopes {

// Letters, digits and "-_.:/" only, and not starting with '-'.
bool IsValidScope(const QString& scope);
// The resource of a single ".default" scope ("https://x/.default" gives
// "https://x"); a scope without the suffix is taken as the resource.
// Exactly one valid scope is required (ArgumentError otherwise).
QString ResourceOf(const QStringList& scopes);

} // namespace scopes

} // namespace quillmar
