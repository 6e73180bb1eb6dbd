#pragma once

#include "core/http_client.h"
#include "core/signin/token_credential.h"

#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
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

    // Writes the failure line for `failure` unless it is a cancellation
    // `token` asked for; other kinds of error are not the exchange's own and
    // return false without a line.
    static bool LogFailure(const QString& what, const QElapsedTimer& watch, const std::exception_ptr& failure,
                           std::stop_token token);
};

// A streamed exchange logged like DiagnosticHttp::SendAsync: one line with
// its status and the time until the body was read to its end or the reader
// let the stream go, or one failure line instead.
class DiagnosticStream {
public:
    // Sends through `client` and completes once the status and headers are
    // in; failures until then are logged and raised as SendAsync does.
    static QCoro::Task<std::unique_ptr<DiagnosticStream>> SendAsync(HttpClient& client, HttpRequest request,
                                                                   std::stop_token token);
    ~DiagnosticStream();
    DiagnosticStream(const DiagnosticStream&) = delete;
    DiagnosticStream& operator=(const DiagnosticStream&) = delete;

    int Status() const { return stream_->Status(); }
    bool IsSuccess() const { return stream_->IsSuccess(); }

    // HttpStream's reads; a failure writes the line and is raised. More
    // than `limit` bytes in all (declared or received) raise
    // HttpBodyTooLargeError, as ReadAllAsync does.
    QCoro::Task<std::optional<QByteArray>> ReadSomeAsync(qint64 limit, std::stop_token token);
    QCoro::Task<QByteArray> ReadAllAsync(qint64 limit, std::stop_token token);

private:
    DiagnosticStream(std::unique_ptr<HttpStream> stream, QString what, QElapsedTimer watch);
    void Failed(std::stop_token token);

    std::unique_ptr<HttpStream> stream_;
    QString what_;
    QElapsedTimer watch_;
    qint64 received_ = 0;
    bool logged_ = false;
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
