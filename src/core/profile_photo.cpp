#include "core/profile_photo.h"

#include "core/signin/entra_options.h"

namespace quillmar {

namespace {

const char16_t* const kPhotoPaths[] = {u"/v1.0/me/photos/48x48/$value", u"/v1.0/me/photo/$value"};

// A cancellation that the caller asked for goes on; everything else means
// no photo.
void RethrowIfCallerCanceled(const std::stop_token& token) {
    if (token.stop_requested()) throw OperationCanceledError();
}

} // namespace

QUrl ProfilePhotoService::DefaultGraphAddress() { return EntraOptions::DefaultGraphAddress(); }

ProfilePhotoService::ProfilePhotoService(std::shared_ptr<HttpClient> http, QUrl graphAddress)
    : http_(std::move(http)), graph_(std::move(graphAddress)) {
    if (!http_) throw ArgumentMissingError(QStringLiteral("http"));
    const QString path = graph_.path();
    if (!IsHttpsOrLoopback(graph_) || graph_.hasQuery() || !(path.isEmpty() || path == QLatin1String("/")))
        throw ArgumentError(QStringLiteral("The Microsoft Graph address must be an https address without a path."),
                            QStringLiteral("graphAddress"));
}

QString ProfilePhotoService::Scope() const {
    QUrl resource = graph_;
    resource.setPath(QString());
    return resource.toString(QUrl::FullyEncoded) + QStringLiteral("/.default");
}

QCoro::Task<std::optional<QByteArray>> ProfilePhotoService::GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                                            std::optional<QString> tenantId,
                                                                            std::stop_token token) {
    if (!credential) throw ArgumentMissingError(QStringLiteral("credential"));
    const std::shared_ptr<HttpClient> http = http_;
    const QUrl graph = graph_;
    TokenRequest request;
    request.scopes << Scope();
    request.tenantId = std::move(tenantId);
    AccessToken access;
    try {
        access = co_await credential->GetTokenAsync(std::move(request), token);
    } catch (...) {
        RethrowIfCallerCanceled(token);
        co_return std::nullopt;
    }
    for (const char16_t* path : kPhotoPaths) {
        QUrl address = graph;
        address.setPath(QString::fromUtf16(path));
        HttpRequest get = HttpRequest::Get(address);
        get.WithHeader("Authorization", "Bearer " + access.token.toUtf8());
        try {
            auto response = co_await http->SendForHeadersAsync(std::move(get), token);
            if (response->Status() == 404) continue; // the response is released here
            if (!response->IsSuccess()) co_return std::nullopt;
            if (response->DeclaredLength() && *response->DeclaredLength() > kMaxBytes) co_return std::nullopt;
            QByteArray bytes = co_await response->ReadAllAsync(kMaxBytes, token);
            if (bytes.isEmpty()) co_return std::nullopt;
            co_return bytes;
        } catch (...) {
            RethrowIfCallerCanceled(token);
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

} // namespace quillmar
