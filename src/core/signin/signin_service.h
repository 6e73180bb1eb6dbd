#pragma once

#include "base/errors.h"
#include "base/record.h"
#include "core/http_client.h"
#include "core/secrets.h"
#include "core/signin/azure_cli_credential.h"
#include "core/signin/browser_credential.h"
#include "core/signin/entra_options.h"
#include "core/signin/token_credential.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>

namespace quillmar {

// The signed-in account, as the saved sign-in record names it.
struct SignInAccount {
    QString UserName;
    QString TenantId;

    bool operator==(const SignInAccount&) const = default;
    static constexpr QStringView TypeName = u"SignInAccount";
    static constexpr auto Fields() {
        return std::tuple{Member(u"UserName", &SignInAccount::UserName), Member(u"TenantId", &SignInAccount::TenantId)};
    }
    // "SignInAccount { UserName = ..., TenantId = ... }"
    QString ToString() const { return TextOf(*this); }
};

// Nobody is signed in and the browser may not be opened by itself.
class SignInRequiredException : public Error {
public:
    SignInRequiredException() : Error(Text()) {}
    QString TypeName() const override { return QStringLiteral("SignInRequiredException"); }
    static QString Text() { return QStringLiteral("Sign in to Quillmar first."); }
};

class ISignInService {
public:
    virtual ~ISignInService() = default;
    virtual QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(bool useAzureCli, std::stop_token token) = 0;
    virtual QCoro::Task<SignInAccount> SignInAsync(std::stop_token token) = 0;
    virtual QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token token) = 0;
    virtual bool SignOut() = 0;
};

// Everything the service reaches, each replaceable for tests.
struct SignInServiceOptions {
    EntraOptions entra;
    // Where the token cache "quillmar" is kept (none: the user's secret store).
    std::shared_ptr<ISecretStore> secrets;
    BrowserLauncher openBrowser = OpenInSystemBrowser;
    std::chrono::milliseconds browserTimeout = std::chrono::minutes(5);
    std::shared_ptr<HttpClient> http;
    AzureCliCredentialOptions azureCli;
};

// Signs the user in to Entra ID and hands out the token credentials for
// Azure SQL and Microsoft Graph: the Azure command-line tool's sign-in, or
// the program's own browser sign-in, remembered in the saved record (no
// secrets) and the encrypted token cache so that later starts need no
// browser. Signing out forgets both, and the credentials handed out for the
// account stop giving tokens. Nothing is kept in memory between calls.
class SignInService : public ISignInService {
public:
    static constexpr const char* kCacheName = "quillmar";

    SignInService(QString recordPath, bool allowBrowser, SignInServiceOptions options = {});

    // Always a DiagnosticCredential around the real one: "az login" or "the
    // browser sign-in". Without a saved record and without the browser:
    // SignInRequiredException.
    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(bool useAzureCli, std::stop_token token) override;
    // The browser sign-in, whatever the browser setting; saves the record.
    QCoro::Task<SignInAccount> SignInAsync(std::stop_token token) override;
    // The saved record's account; none when there is none. No network.
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token token) override;
    // Deletes the record and the account's cached tokens; false when there
    // was no record.
    bool SignOut() override;

    const QString& RecordPath() const { return recordPath_; }

private:
    std::shared_ptr<InteractiveBrowserCredential> MakeBrowserCredential(std::optional<AuthenticationRecord> record) const;
    QCoro::Task<AuthenticationRecord> Authenticate(std::shared_ptr<InteractiveBrowserCredential> credential,
                                                   std::stop_token token) const;

    QString recordPath_;
    bool allowBrowser_;
    SignInServiceOptions options_;
    std::shared_ptr<TokenCache> cache_;
};

} // namespace quillmar
