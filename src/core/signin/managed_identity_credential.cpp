#include "core/signin/managed_identity_credential.h"

#include "base/json.h"

#include <QUrlQuery>

namespace quillmar {

namespace {

constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;

QString ErrorOf(const QByteArray& body) {
    try {
        const json::Value document = json::Parse(body, json::ParseOptions::Strict(kMaxAnswerBytes));
        for (const char16_t* name : {u"error_description", u"message", u"error"}) {
            const json::Value* value = document.Find(name);
            if (value && value->IsString() && !value->String().isEmpty()) return value->String().left(300);
        }
    } catch (const JsonError&) {
    }
    return {};
}

} // namespace

ManagedIdentityOptions ManagedIdentityOptions::FromEnvironment(std::optional<QString> clientId) {
    ManagedIdentityOptions options;
    options.clientId = std::move(clientId);
    const QString endpoint = qEnvironmentVariable("IDENTITY_ENDPOINT");
    const QString header = qEnvironmentVariable("IDENTITY_HEADER");
    if (!endpoint.isEmpty() && !header.isEmpty()) {
        options.appServiceEndpoint = QUrl(endpoint);
        options.appServiceHeader = header;
    }
    return options;
}

ManagedIdentityCredential::ManagedIdentityCredential(ManagedIdentityOptions options) : options_(std::move(options)) {
    if (options_.clientId && !options_.clientId->isEmpty() && !tenants::IsValidTenantId(*options_.clientId))
        throw ArgumentError(QStringLiteral("A managed identity's client id is a GUID."), QStringLiteral("ClientId"));
    if (!options_.http) options_.http = std::make_shared<HttpClient>(std::chrono::seconds(30));
}

HttpRequest ManagedIdentityCredential::RequestFor(const QString& resource) const {
    const bool appService = options_.appServiceEndpoint && options_.appServiceHeader;
    HttpRequest request;
    request.url = appService ? *options_.appServiceEndpoint : options_.metadataAddress;
    QUrlQuery query(request.url);
    query.addQueryItem(QStringLiteral("api-version"), appService ? QStringLiteral("2019-08-01") : QStringLiteral("2018-02-01"));
    // The resource and client id are checked: no character here needs escaping.
    query.addQueryItem(QStringLiteral("resource"), resource);
    if (options_.clientId && !options_.clientId->isEmpty()) query.addQueryItem(QStringLiteral("client_id"), *options_.clientId);
    request.url.setQuery(query);
    if (appService)
        request.WithHeader("X-IDENTITY-HEADER", options_.appServiceHeader->toUtf8());
    else
        request.WithHeader("Metadata", "true");
    return request;
}

QCoro::Task<AccessToken> ManagedIdentityCredential::GetTokenAsync(TokenRequest request, std::stop_token token) {
    const HttpRequest wire = RequestFor(scopes::ResourceOf(request.scopes));
    const std::shared_ptr<HttpClient> http = options_.http;
    HttpResponse response;
    try {
        response = co_await http->SendAsync(wire, token, kMaxAnswerBytes);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const HttpBodyTooLargeError&) {
        throw AuthenticationFailedError(QStringLiteral("The managed identity endpoint gave an answer that is too long."));
    } catch (const Error&) {
        throw CredentialUnavailableError(QStringLiteral("No managed identity endpoint answered."), std::current_exception());
    }
    if (response.status == 400)
        throw CredentialUnavailableError(QStringLiteral("The managed identity is not available here: ") +
                                         ErrorOf(response.body));
    if (!response.IsSuccess())
        throw AuthenticationFailedError(QStringLiteral("The managed identity endpoint answered with status %1: %2")
                                            .arg(response.status)
                                            .arg(ErrorOf(response.body)));
    try {
        const json::Value document = json::Parse(response.body, json::ParseOptions::Strict(kMaxAnswerBytes));
        const json::Node root(document);
        const auto accessToken = root.FindValue(u"access_token");
        const auto expiresOn = root.FindValue(u"expires_on");
        if (!accessToken || !expiresOn) root.Fail(QStringLiteral("no token"));
        const qint64 seconds = expiresOn->kind() == json::Kind::String ? expiresOn->AsString().toLongLong() : expiresOn->AsInt64();
        if (accessToken->AsString().isEmpty() || seconds <= 0) root.Fail(QStringLiteral("no token"));
        co_return AccessToken{accessToken->AsString(), DateTimeOffset(DateTime::FromUnixMilliseconds(seconds * 1000), 0)};
    } catch (const JsonError&) {
        throw AuthenticationFailedError(QStringLiteral("The managed identity endpoint gave an answer without a usable token."));
    }
}

} // namespace quillmar
