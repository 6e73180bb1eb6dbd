#include "core/diagnostic_http.h"

#include "core/diagnostics.h"
#include "base/format.h"

#include <QElapsedTimer>
#include <QHostAddress>

namespace quillmar {

namespace {

QString Milliseconds(const QElapsedTimer& watch) {
    return format::Format(static_cast<double>(watch.nsecsElapsed()) / 1e6, u"0");
}

} // namespace

QString DiagnosticHttp::Where(const QUrl& address) {
    if (address.isRelative() || address.host().isEmpty()) {
        const QString text = address.toString(QUrl::FullyEncoded);
        const qsizetype query = text.indexOf(u'?');
        return query < 0 ? text : text.left(query);
    }
    QString host = address.host(QUrl::FullyEncoded);
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
    return host + address.path(QUrl::FullyEncoded);
}

QCoro::Task<HttpResponse> DiagnosticHttp::SendAsync(HttpClient& client, HttpRequest request, std::stop_token token,
                                                    qint64 maxBody) {
    QElapsedTimer watch;
    watch.start();
    const QString what = QString::fromLatin1(request.method) + u' ' + Where(request.url);
    std::exception_ptr failure;
    try {
        HttpResponse response = co_await client.SendAsync(std::move(request), token, maxBody);
        DiagnosticLog::Write(QStringLiteral("Azure"), what + u' ' + QString::number(response.status) +
                                                          QStringLiteral(" in ") + Milliseconds(watch) +
                                                          QStringLiteral(" ms"));
        co_return response;
    } catch (const HttpRequestError&) {
        failure = std::current_exception();
    } catch (const TimeoutError&) {
        failure = std::current_exception();
    } catch (const OperationCanceledError&) {
        // A stop that nobody asked for is the client's own time-out.
        if (token.stop_requested()) throw;
        failure = std::current_exception();
    }
    DiagnosticLog::Error(QStringLiteral("Azure"), what + QStringLiteral(" after ") + Milliseconds(watch) + QStringLiteral(" ms"),
                         failure);
    std::rethrow_exception(failure);
}

DiagnosticCredential::DiagnosticCredential(std::shared_ptr<TokenCredential> inner, QString source)
    : inner_(std::move(inner)), source_(std::move(source)) {
    if (!inner_) throw ArgumentMissingError(QStringLiteral("inner"));
}

QString DiagnosticCredential::Describe(const TokenRequest& request) {
    const bool home = !request.tenantId || request.tenantId->trimmed().isEmpty();
    return request.scopes.join(u' ') + QStringLiteral(" in ") +
           (home ? QStringLiteral("the home tenant") : QStringLiteral("tenant ") + *request.tenantId);
}

QCoro::Task<AccessToken> DiagnosticCredential::GetTokenAsync(TokenRequest request, std::stop_token token) {
    // The frame keeps the inner credential alive for the whole request.
    const std::shared_ptr<TokenCredential> inner = inner_;
    const QString source = source_;
    QElapsedTimer watch;
    watch.start();
    std::exception_ptr failure;
    try {
        AccessToken result = co_await inner->GetTokenAsync(request, token);
        DiagnosticLog::Write(QStringLiteral("Token"),
                             QStringLiteral("Got a token for ") + Describe(request) + QStringLiteral(" with ") + source +
                                 QStringLiteral(" in ") + Milliseconds(watch) + QStringLiteral(" ms, good until ") +
                                 result.expiresOn.UtcDateTime().ToString(u"HH:mm:ss") + QStringLiteral(" UTC"));
        co_return result;
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    DiagnosticLog::Error(QStringLiteral("Token"),
                         QStringLiteral("A token for ") + Describe(request) + QStringLiteral(" with ") + source, failure);
    std::rethrow_exception(failure);
}

} // namespace quillmar
