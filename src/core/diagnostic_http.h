#pragma once

#include "core/http_client.h"
#include "core/signin/token_credential.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace quillmar {

// One diagnostics line under "Azure" for each HTTP send, with its duration;
// the request and its answer are not changed. Only the host and path of an
// address are ever written, never its query string.
class DiagnosticHttp {
public:
    // Sends through `client` and reads the whole body; any status is
    // returned. An exchange failure (HttpRequestError) or the client's
    // time-out writes a "failed" line and is raised unchanged; a
    // cancellation the caller asked for passes without a line.
    static QCoro::Task<HttpResponse> SendAsync(HttpClient& client, HttpRequest request, std::stop_token token,
                                               qint64 maxBody = HttpClient::kDefaultMaxBody);

    // The host (no scheme, port or user) followed by the escaped path of an
    // absolute address; a relative address up to its first '?'.
    static QString Where(const QUrl& address);
};

// A token credential that writes one "Token" line for every token request
// of the credential inside, naming how it signs in (`source`: "az login" or
// "the browser sign-in"). Tokens and failures pass through unchanged.
class DiagnosticCredential : public TokenCredential {
public:
    DiagnosticCredential(std::shared_ptr<TokenCredential> inner, QString source);

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) override;

    // "<scopes joined by a blank> in the home tenant" or "... in tenant <id>".
    static QString Describe(const TokenRequest& request);

    const std::shared_ptr<TokenCredential>& Inner() const { return inner_; }
    const QString& Source() const { return source_; }

private:
    std::shared_ptr<TokenCredential> inner_;
    QString source_;
};

} // namespace quillmar
