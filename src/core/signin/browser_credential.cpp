#include "core/signin/browser_credential.h"

#include "base/json.h"
#include "core/signin/loopback_listener.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QRegularExpression>

#include <openssl/rand.h>

namespace quillmar {

namespace {

constexpr qint64 kRefreshMarginSeconds = 300;
constexpr qsizetype kMaxTokenAnswerBytes = 1024 * 1024;
constexpr auto kTokenEndpointTimeout = std::chrono::seconds(30);
const char* const kExtraScopes = "offline_access openid profile";

// The authority's refusal of a token request, with its error code.
class TokenEndpointError : public AuthenticationFailedError {
public:
    TokenEndpointError(QString error, const QString& description)
        : AuthenticationFailedError(
              QStringLiteral("The sign-in service refused the token request: ") + error +
              (description.isEmpty() ? QString() : QStringLiteral(": ") + description)),
          error_(std::move(error)) {}
    const QString& Code() const { return error_; }
    // Codes that a new sign-in by the user can cure.
    bool NeedsUser() const {
        return error_ == QLatin1String("invalid_grant") || error_ == QLatin1String("interaction_required") ||
               error_ == QLatin1String("consent_required") || error_ == QLatin1String("login_required");
    }
    QString TypeName() const override { return QStringLiteral("AuthenticationFailedError"); }

private:
    QString error_;
};

struct TokenAnswer {
    QString accessToken;
    qint64 expiresOn = 0;
    QString refreshToken;
    QString idToken;
    QString clientInfo;
};

QByteArray Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray RandomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw AuthenticationFailedError(QStringLiteral("No random numbers could be had for the sign-in."));
    return bytes;
}

// application/x-www-form-urlencoded (and query) text: every byte but the
// unreserved ones percent-encoded.
QByteArray Encode(std::initializer_list<std::pair<const char*, QString>> items) {
    QByteArray text;
    for (const auto& [name, value] : items) {
        if (!text.isEmpty()) text += '&';
        text += QByteArray(name) + '=' + value.toUtf8().toPercentEncoding();
    }
    return text;
}

QString FirstLine(const QString& text) {
    const QString line = text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0).trimmed();
    return line.left(500);
}

// The JSON object of a base64url-encoded segment (a token's claims or the
// client info); an empty value when it cannot be read.
json::Value DecodeSegment(const QString& segment) {
    const auto decoded = QByteArray::fromBase64Encoding(segment.toLatin1(), QByteArray::Base64UrlEncoding);
    if (!decoded) return {};
    try {
        json::Value value = json::Parse(*decoded, json::ParseOptions::Strict(64 * 1024));
        return value.IsObject() ? value : json::Value();
    } catch (const JsonError&) {
        return {};
    }
}

QString StringOf(const json::Value& object, QStringView name) {
    const json::Value* member = object.Find(name);
    return member && member->IsString() ? member->String() : QString();
}

TokenAnswer ParseTokenAnswer(const QByteArray& body) {
    TokenAnswer answer;
    try {
        const json::Value document = json::Parse(body, json::ParseOptions::Strict(kMaxTokenAnswerBytes));
        answer.accessToken = StringOf(document, u"access_token");
        answer.refreshToken = StringOf(document, u"refresh_token");
        answer.idToken = StringOf(document, u"id_token");
        answer.clientInfo = StringOf(document, u"client_info");
        qint64 expiresIn = -1;
        if (const json::Value* value = document.Find(u"expires_in")) {
            if (value->IsInteger()) expiresIn = value->Int();
            else if (value->IsString()) expiresIn = value->String().toLongLong();
        }
        if (answer.accessToken.isEmpty() || expiresIn <= 0) throw JsonError(QStringLiteral("no token"));
        answer.expiresOn = QDateTime::currentSecsSinceEpoch() + expiresIn;
    } catch (const JsonError&) {
        throw AuthenticationFailedError(QStringLiteral("The sign-in service gave an answer without a usable token."));
    }
    return answer;
}

QCoro::Task<TokenAnswer> PostToken(std::shared_ptr<HttpClient> http, QUrl endpoint, QByteArray form,
                                   std::stop_token token) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(endpoint);
    request.body = std::move(form);
    request.WithHeader("Content-Type", "application/x-www-form-urlencoded").WithHeader("Accept", "application/json");
    HttpResponse response;
    try {
        response = co_await http->SendAsync(std::move(request), token, kMaxTokenAnswerBytes);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const Error&) {
        throw AuthenticationFailedError(QStringLiteral("The sign-in service could not be reached."), std::current_exception());
    }
    if (!response.IsSuccess()) {
        json::Value document;
        try {
            document = json::Parse(response.body, json::ParseOptions::Strict(kMaxTokenAnswerBytes));
        } catch (const JsonError&) {
        }
        const QString error = StringOf(document, u"error");
        if (error.isEmpty())
            throw AuthenticationFailedError(
                QStringLiteral("The sign-in service answered the token request with status %1.").arg(response.status));
        throw TokenEndpointError(error.left(100), FirstLine(StringOf(document, u"error_description")));
    }
    co_return ParseTokenAnswer(response.body);
}

AuthenticationRecord RecordFrom(const TokenAnswer& answer, const EntraOptions& entra) {
    const json::Value claims = DecodeSegment(answer.idToken.section(u'.', 1, 1));
    const json::Value info = DecodeSegment(answer.clientInfo);
    AuthenticationRecord record;
    record.username = StringOf(claims, u"preferred_username");
    if (record.username.isEmpty()) record.username = StringOf(claims, u"upn");
    record.tenantId = StringOf(claims, u"tid");
    const QString uid = StringOf(info, u"uid"), utid = StringOf(info, u"utid");
    if (!uid.isEmpty())
        record.homeAccountId = uid + u'.' + utid;
    else if (!StringOf(claims, u"oid").isEmpty())
        record.homeAccountId = StringOf(claims, u"oid") + u'.' + record.tenantId;
    if (record.homeAccountId.isEmpty())
        throw AuthenticationFailedError(QStringLiteral("The sign-in service did not say which account signed in."));
    if (record.tenantId.isEmpty()) record.tenantId = utid;
    record.authority = entra.authorityHost.host();
    record.clientId = entra.clientId;
    return record;
}

AccessToken ToAccessToken(const QString& text, qint64 expiresOn) {
    return AccessToken{text, DateTimeOffset(DateTime::FromUnixMilliseconds(expiresOn * 1000), 0)};
}

QString ScopeKey(const TokenRequest& request) { return request.scopes.join(u' '); }

QString WithExtraScopes(const TokenRequest& request) {
    return ScopeKey(request) + u' ' + QString::fromLatin1(kExtraScopes);
}

void CheckScopes(const TokenRequest& request) {
    if (request.scopes.isEmpty())
        throw ArgumentError(QStringLiteral("At least one scope is needed."), QStringLiteral("Scopes"));
    for (const QString& scope : request.scopes)
        if (!scopes::IsValidScope(scope))
            throw ArgumentError(QStringLiteral("A scope holds only letters, digits and \"-_.:/\"."), QStringLiteral("Scopes"));
}

QByteArray RefreshForm(const EntraOptions& entra, const QString& refreshToken, const TokenRequest& request) {
    return Encode({{"client_id", entra.clientId},
                   {"grant_type", QStringLiteral("refresh_token")},
                   {"refresh_token", refreshToken},
                   {"scope", WithExtraScopes(request)},
                   {"client_info", QStringLiteral("1")}});
}

QByteArray CodeForm(const EntraOptions& entra, const QString& code, const QString& redirectUri, const QByteArray& verifier,
                    const TokenRequest& request) {
    return Encode({{"client_id", entra.clientId},
                   {"grant_type", QStringLiteral("authorization_code")},
                   {"code", code},
                   {"redirect_uri", redirectUri},
                   {"code_verifier", QString::fromLatin1(verifier)},
                   {"scope", WithExtraScopes(request)},
                   {"client_info", QStringLiteral("1")}});
}

QUrl AuthorizeAddress(const EntraOptions& entra, const QString& tenant, const QString& redirectUri, const QString& state,
                      const QByteArray& verifier, const TokenRequest& request) {
    const QByteArray challenge = Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    QUrl address = entra.Endpoint(tenant, QStringLiteral("authorize"));
    address.setQuery(QString::fromLatin1(Encode({{"client_id", entra.clientId},
                                                 {"response_type", QStringLiteral("code")},
                                                 {"redirect_uri", redirectUri},
                                                 {"response_mode", QStringLiteral("query")},
                                                 {"scope", WithExtraScopes(request)},
                                                 {"state", state},
                                                 {"code_challenge", QString::fromLatin1(challenge)},
                                                 {"code_challenge_method", QStringLiteral("S256")},
                                                 {"prompt", QStringLiteral("select_account")},
                                                 {"client_info", QStringLiteral("1")}})),
                     QUrl::StrictMode);
    return address;
}

QString SignInFailureText(const RedirectAnswer& redirect) {
    return QStringLiteral("Signing in in the browser did not succeed: ") + redirect.error.left(100) +
           (redirect.errorDescription.isEmpty() ? QString() : QStringLiteral(": ") + FirstLine(redirect.errorDescription));
}

[[noreturn]] void ThrowSignedOut() {
    throw AuthenticationRequiredError(QStringLiteral("The account was signed out of Quillmar; sign in again."));
}

} // namespace

bool OpenInSystemBrowser(const QUrl& address) { return QDesktopServices::openUrl(address); }

InteractiveBrowserCredential::InteractiveBrowserCredential(BrowserCredentialOptions options)
    : state_(std::make_shared<State>()) {
    options.entra.Validate();
    if (!options.cache) throw ArgumentMissingError(QStringLiteral("Cache"));
    if (!options.openBrowser) throw ArgumentMissingError(QStringLiteral("OpenBrowser"));
    if (!options.http) options.http = std::make_shared<HttpClient>(kTokenEndpointTimeout);
    state_->record = options.record;
    state_->options = std::move(options);
}

QCoro::Task<AccessToken> InteractiveBrowserCredential::GetTokenAsync(TokenRequest request, std::stop_token token) {
    return GetToken(state_, std::move(request), std::move(token));
}

QCoro::Task<AuthenticationRecord> InteractiveBrowserCredential::AuthenticateAsync(TokenRequest request,
                                                                                  std::stop_token token) {
    const std::shared_ptr<State> state = state_;
    CheckScopes(request);
    auto guard = co_await state->lock.Enter(token);
    Issued issued = co_await Interactive(state, std::move(request), token);
    state->record = issued.record;
    co_return issued.record;
}

QCoro::Task<AccessToken> InteractiveBrowserCredential::GetToken(std::shared_ptr<State> state, TokenRequest request,
                                                                std::stop_token token) {
    CheckScopes(request);
    const BrowserCredentialOptions& options = state->options;
    auto guard = co_await state->lock.Enter(token);
    const auto resolved = tenants::Resolve(state->record ? std::optional(state->record->tenantId) : std::nullopt,
                                           request.tenantId, options.additionallyAllowedTenants);
    if (state->record) {
        const AuthenticationRecord record = *state->record;
        const QString tenant = resolved.value_or(record.tenantId);
        const std::optional<TokenCache::Account> account = options.cache->Find(record.homeAccountId);
        if (!account) ThrowSignedOut();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const auto& cached : account->accessTokens)
            if (cached.tenantId == tenant && cached.scopes == ScopeKey(request) &&
                cached.expiresOn > now + kRefreshMarginSeconds)
                co_return ToAccessToken(cached.token, cached.expiresOn);
        if (!account->refreshToken.isEmpty()) {
            if (auto refreshed = co_await Refresh(state, request, tenant, token)) co_return *refreshed;
        }
    }
    if (options.disableAutomaticAuthentication) throw AuthenticationRequiredError();
    Issued issued = co_await Interactive(state, std::move(request), token);
    state->record = issued.record;
    co_return issued.token;
}

QCoro::Task<std::optional<AccessToken>> InteractiveBrowserCredential::Refresh(std::shared_ptr<State> state,
                                                                             const TokenRequest& request,
                                                                             const QString& tenant, std::stop_token token) {
    const BrowserCredentialOptions& options = state->options;
    const AuthenticationRecord record = *state->record;
    const QString scopeKey = ScopeKey(request);
    const QString tenantId = tenant;
    const std::optional<TokenCache::Account> before = options.cache->Find(record.homeAccountId);
    if (!before) ThrowSignedOut();
    TokenAnswer answer;
    try {
        answer = co_await PostToken(options.http, options.entra.Endpoint(tenantId, QStringLiteral("token")),
                                    RefreshForm(options.entra, before->refreshToken, request), token);
    } catch (const TokenEndpointError& e) {
        if (!e.NeedsUser()) throw;
        co_return std::nullopt;
    }
    // Read again: a sign-out while the request was out must not be undone.
    std::optional<TokenCache::Account> account = options.cache->Find(record.homeAccountId);
    if (!account) ThrowSignedOut();
    if (!answer.refreshToken.isEmpty()) account->refreshToken = answer.refreshToken;
    std::erase_if(account->accessTokens, [&](const TokenCache::CachedToken& cached) {
        return cached.tenantId == tenantId && cached.scopes == scopeKey;
    });
    account->accessTokens.push_back({tenantId, scopeKey, answer.accessToken, answer.expiresOn});
    try {
        if (!options.cache->Update(record.homeAccountId, std::move(*account))) ThrowSignedOut();
    } catch (const TokenCachePersistenceError&) {
        throw AuthenticationFailedError(QStringLiteral("The refreshed sign-in could not be kept."), std::current_exception());
    }
    co_return ToAccessToken(answer.accessToken, answer.expiresOn);
}

QCoro::Task<InteractiveBrowserCredential::Issued> InteractiveBrowserCredential::Interactive(std::shared_ptr<State> state,
                                                                                            TokenRequest request,
                                                                                            std::stop_token token) {
    const BrowserCredentialOptions& options = state->options;
    try {
        options.cache->VerifyPersistence();
    } catch (const TokenCachePersistenceError&) {
        throw AuthenticationFailedError(QStringLiteral("The sign-in cannot be remembered: the token cache cannot be kept."),
                                        std::current_exception());
    }
    const auto resolved = tenants::Resolve(state->record ? std::optional(state->record->tenantId) : std::nullopt,
                                           request.tenantId, options.additionallyAllowedTenants);
    const QString tenant = resolved.value_or(options.entra.tenantId);

    const QString expectedState = QString::fromLatin1(Base64Url(RandomBytes(24)));
    const QByteArray verifier = Base64Url(RandomBytes(32));
    LoopbackListener listener(QStringLiteral("/"), expectedState);
    const QString redirectUri = listener.RedirectUri().toString();
    const QUrl authorize = AuthorizeAddress(options.entra, tenant, redirectUri, expectedState, verifier, request);
    if (!options.openBrowser(authorize))
        throw AuthenticationFailedError(QStringLiteral("The browser could not be opened to sign in."));
    const RedirectAnswer redirect = co_await listener.WaitAsync(options.browserTimeout, token);
    if (redirect.code.isEmpty()) throw AuthenticationFailedError(SignInFailureText(redirect));

    const TokenAnswer answer =
        co_await PostToken(options.http, options.entra.Endpoint(tenant, QStringLiteral("token")),
                           CodeForm(options.entra, redirect.code, redirectUri, verifier, request), token);
    Issued issued{RecordFrom(answer, options.entra), ToAccessToken(answer.accessToken, answer.expiresOn)};
    const QString tokenTenant = resolved.value_or(issued.record.tenantId);
    TokenCache::Account account;
    account.refreshToken = answer.refreshToken;
    account.accessTokens.push_back({tokenTenant, ScopeKey(request), answer.accessToken, answer.expiresOn});
    try {
        options.cache->Put(issued.record.homeAccountId, std::move(account));
    } catch (const TokenCachePersistenceError&) {
        throw AuthenticationFailedError(QStringLiteral("The sign-in cannot be remembered: the token cache cannot be kept."),
                                        std::current_exception());
    }
    co_return issued;
}

} // namespace quillmar
