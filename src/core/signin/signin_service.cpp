#include "core/signin/signin_service.h"

#include "core/diagnostic_http.h"
#include "core/diagnostics.h"

#include <QFile>
#include <QFileInfo>

namespace quillmar {

namespace {

const QString kSignInCategory = QStringLiteral("SignIn");

bool ChainHas(const std::exception_ptr& failure) {
    for (std::exception_ptr at = failure; at;) {
        try {
            std::rethrow_exception(at);
        } catch (const TokenCachePersistenceError&) {
            return true;
        } catch (const Error& e) {
            at = e.Inner();
        } catch (...) {
            return false;
        }
    }
    return false;
}

SignInAccount AccountOf(const AuthenticationRecord& record) { return {record.username, record.tenantId}; }

} // namespace

SignInService::SignInService(QString recordPath, bool allowBrowser, SignInServiceOptions options)
    : recordPath_(std::move(recordPath)), allowBrowser_(allowBrowser), options_(std::move(options)) {
    RequireText(recordPath_, QStringLiteral("recordPath"));
    options_.entra.Validate();
    if (!options_.secrets) options_.secrets = std::make_shared<OsSecretStore>();
    if (!options_.http) options_.http = std::make_shared<HttpClient>(std::chrono::seconds(30));
    cache_ = std::make_shared<TokenCache>(options_.secrets, QString::fromLatin1(kCacheName));
}

std::shared_ptr<InteractiveBrowserCredential> SignInService::MakeBrowserCredential(
    std::optional<AuthenticationRecord> record) const {
    BrowserCredentialOptions options;
    options.entra = options_.entra;
    options.record = std::move(record);
    options.disableAutomaticAuthentication = !allowBrowser_;
    options.additionallyAllowedTenants = {QStringLiteral("*")};
    options.cache = cache_;
    options.openBrowser = options_.openBrowser;
    options.browserTimeout = options_.browserTimeout;
    options.http = options_.http;
    return std::make_shared<InteractiveBrowserCredential>(std::move(options));
}

QCoro::Task<AuthenticationRecord> SignInService::Authenticate(std::shared_ptr<InteractiveBrowserCredential> credential,
                                                              std::stop_token token) const {
    const QString recordPath = recordPath_;
    TokenRequest request;
    request.scopes << EntraOptions::ResourceManagerScope();
    AuthenticationRecord record;
    try {
        record = co_await credential->AuthenticateAsync(std::move(request), token);
    } catch (const AuthenticationFailedError&) {
        if (ChainHas(std::current_exception())) throw SecureStoreUnavailableException(std::current_exception());
        throw;
    }
    record.Save(recordPath);
    co_return record;
}

QCoro::Task<std::shared_ptr<TokenCredential>> SignInService::GetCredentialAsync(bool useAzureCli, std::stop_token token) {
    if (useAzureCli)
        co_return std::make_shared<DiagnosticCredential>(std::make_shared<AzureCliCredential>(options_.azureCli),
                                                         QStringLiteral("az login"));
    std::optional<AuthenticationRecord> record = AuthenticationRecord::Load(recordPath_);
    if (!record && !allowBrowser_) {
        DiagnosticLog::Write(kSignInCategory, QStringLiteral("No remembered browser sign-in, so sign in is needed."));
        throw SignInRequiredException();
    }
    const bool signInFirst = !record;
    auto credential = MakeBrowserCredential(std::move(record));
    if (signInFirst) co_await Authenticate(credential, token);
    co_return std::make_shared<DiagnosticCredential>(credential, QStringLiteral("the browser sign-in"));
}

QCoro::Task<SignInAccount> SignInService::SignInAsync(std::stop_token token) {
    auto credential = MakeBrowserCredential(std::nullopt);
    DiagnosticLog::Write(kSignInCategory, QStringLiteral("Opening the browser to sign in."));
    const AuthenticationRecord record = co_await Authenticate(credential, token);
    const bool home = record.tenantId.trimmed().isEmpty();
    DiagnosticLog::Write(kSignInCategory, QStringLiteral("Signed in, in ") +
                                        (home ? QStringLiteral("the home tenant") : QStringLiteral("tenant ") + record.tenantId) +
                                        u'.');
    co_return AccountOf(record);
}

QCoro::Task<std::optional<SignInAccount>> SignInService::GetAccountAsync(std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    const std::optional<AuthenticationRecord> record = AuthenticationRecord::Load(recordPath_);
    if (!record) co_return std::nullopt;
    co_return AccountOf(*record);
}

bool SignInService::SignOut() {
    std::optional<AuthenticationRecord> record;
    try {
        record = AuthenticationRecord::Load(recordPath_);
    } catch (const Error&) {
        // A record that cannot be read still goes; its tokens cannot be named.
    }
    if (record && !record->homeAccountId.isEmpty()) cache_->Remove(record->homeAccountId);
    if (!QFileInfo::exists(recordPath_)) return false;
    return QFile::remove(recordPath_);
}

} // namespace quillmar
