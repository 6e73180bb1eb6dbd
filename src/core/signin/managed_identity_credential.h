#pragma once

#include "core/http_client.h"
#include "core/signin/token_credential.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quillmar {

struct ManagedIdentityOptions {
    // A user-assigned identity's client id; none for the system-assigned one.
    std::optional<QString> clientId;
    // The instance metadata service's token address.
    QUrl metadataAddress = DefaultMetadataAddress();
    // The App Service identity endpoint and its header secret; when both are
    // set they are used instead of the metadata service.
    std::optional<QUrl> appServiceEndpoint;
    std::optional<QString> appServiceHeader;
    // One with a 30-second time-out is made when none is given.
    std::shared_ptr<HttpClient> http;

    static QUrl DefaultMetadataAddress() {
        return QUrl(QStringLiteral("http://169.254.169.254/metadata/identity/oauth2/token"));
    }
    // The options for this process: the App Service endpoint and header from
    // IDENTITY_ENDPOINT and IDENTITY_HEADER when both are set.
    static ManagedIdentityOptions FromEnvironment(std::optional<QString> clientId = std::nullopt);
};

// Tokens of an Azure managed identity, from the App Service identity
// endpoint or the instance metadata service. The tenant of a request plays
// no part: an identity belongs to one tenant.
class ManagedIdentityCredential : public TokenCredential {
public:
    explicit ManagedIdentityCredential(ManagedIdentityOptions options);

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) override;

    // The request for a resource, as it goes out.
    HttpRequest RequestFor(const QString& resource) const;

private:
    ManagedIdentityOptions options_;
};

} // namespace quillmar
