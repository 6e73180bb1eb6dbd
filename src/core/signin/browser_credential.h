#pragma once

#include "core/http_client.h"
#include "core/signin/authentication_record.h"
#include "core/signin/entra_options.h"
#include "core/signin/token_cache.h"
#include "core/signin/token_credential.h"

#include "base/async.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

// Opens an address in the user's browser; false when it could not.
using BrowserLauncher = std::function<bool(const QUrl&)>;

// The system browser through the desktop's URL handler.
bool OpenInSystemBrowser(const QUrl& address);

struct BrowserCredentialOptions {
    EntraOptions entra;
    // The account this credential signs in as; none until an interactive
    // sign-in has run.
    std::optional<AuthenticationRecord> record;
    // When true, a token that needs the user fails with
    // AuthenticationRequiredError instead of opening the browser.
    bool disableAutomaticAuthentication = false;
    // Tenants besides its own that the credential may ask for; "*" for any.
    QStringList additionallyAllowedTenants;
    // The persisted, encrypted token cache.
    std::shared_ptr<TokenCache> cache;
    BrowserLauncher openBrowser = OpenInSystemBrowser;
    // How long the user has to finish signing in in the browser.
    std::chrono::milliseconds browserTimeout = std::chrono::minutes(5);
    // The client for the authority's token endpoint (one with a 30-second
    // time-out is made when none is given).
    std::shared_ptr<HttpClient> http;
};

// The browser sign-in of Entra ID: authorization code with PKCE in the
// system browser, the answer taken by a loopback listener; refresh tokens
// and access tokens kept in the token cache, so later requests need no
// browser. A credential is bound to one account: once that account's
// tokens are gone from the cache (signed out), it gives no more tokens.
class InteractiveBrowserCredential : public TokenCredential {
public:
    explicit InteractiveBrowserCredential(BrowserCredentialOptions options);

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) override;

    // Signs in in the browser for the request's scopes, whatever is cached,
    // and gives the record of the account that signed in. A cache that
    // cannot be kept fails before the browser opens: AuthenticationFailedError
    // with TokenCachePersistenceError inside.
    QCoro::Task<AuthenticationRecord> AuthenticateAsync(TokenRequest request, std::stop_token token);

    const std::optional<AuthenticationRecord>& Record() const { return state_->record; }

private:
    struct State {
        BrowserCredentialOptions options;
        std::optional<AuthenticationRecord> record;
        async::AsyncLock lock; // one refresh or browser sign-in at a time
    };
    struct Issued {
        AuthenticationRecord record;
        AccessToken token;
    };

    static QCoro::Task<AccessToken> GetToken(std::shared_ptr<State> state, TokenRequest request, std::stop_token token);
    static QCoro::Task<Issued> Interactive(std::shared_ptr<State> state, TokenRequest request, std::stop_token token);
    static QCoro::Task<std::optional<AccessToken>> Refresh(std::shared_ptr<State> state, const TokenRequest& request,
                                                           const QString& tenant, std::stop_token token);

    std::shared_ptr<State> state_;
};

} // namespace quillmar
