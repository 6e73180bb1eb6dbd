#pragma once

#include "core/signin/token_credential.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quillmar {

struct AzureCliCredentialOptions {
    // How long "az" may run before it is stopped and the request fails.
    std::chrono::milliseconds processTimeout = std::chrono::seconds(60);
    // The program, looked up on PATH when it has no folder.
    QString program = QStringLiteral("az");
    // The credential's own tenant (none: whatever az is signed in to), and
    // the others it may be asked for ("*" for any).
    std::optional<QString> tenantId;
    QStringList additionallyAllowedTenants;
};

// Tokens from the Azure command-line tool's own sign-in ("az login"): runs
// `az account get-access-token --output json --resource <resource>` (and
// `--tenant <tenant>` when a tenant is asked for) without a shell, and reads
// its JSON answer.
class AzureCliCredential : public TokenCredential {
public:
    explicit AzureCliCredential(AzureCliCredentialOptions options = {});

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) override;

    // The arguments for a request (after its checks).
    QStringList ArgumentsFor(const TokenRequest& request) const;
    // The token in az's JSON answer: "accessToken" and "expires_on" (seconds
    // since 1970) or, from older versions, "expiresOn" in local time.
    static AccessToken ParseAnswer(const QByteArray& output);

    static QString TimeoutText() { return QStringLiteral("Azure CLI authentication timed out."); }

private:
    AzureCliCredentialOptions options_;
};

} // namespace quillmar
