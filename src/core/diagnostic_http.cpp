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

QString What(const HttpRequest& request) {
    return QString::fromLatin1(request.method) + u' ' + DiagnosticHttp::Where(request.url);
}

QString Done(const QString& what, int status, const QElapsedTimer& watch) {
    return what + u' ' + QString::number(status) + QStringLiteral(" in ") + Milliseconds(watch) + QStringLiteral(" ms");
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

bool DiagnosticHttp::LogFailure(const QString& what, const QElapsedTimer& watch, const std::exception_ptr& failure,
                                std::stop_token token) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpRequestError&) {
    } catch (const TimeoutError&) {
    } catch (const OperationCanceledError&) {
        // A stop that nobody asked for is the client's own time-out.
        if (token.stop_requested()) return false;
    } catch (...) {
        return false;
    }
    DiagnosticLog::Error(QStringLiteral("Azure"), what + QStringLiteral(" after ") + Milliseconds(watch) + QStringLiteral(" ms"),
                         failure);
    return true;
}

QCoro::Task<HttpResponse> DiagnosticHttp::SendAsync(HttpClient& client, HttpRequest request, std::stop_token token,
                                                    qint64 maxBody) {
    QElapsedTimer watch;
    watch.start();
    const QString what = What(request);
    std::exception_ptr failure;
    try {
        HttpResponse response = co_await client.SendAsync(std::move(request), token, maxBody);
        DiagnosticLog::Write(QStringLiteral("Azure"), Done(what, response.status, watch));
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    LogFailure(what, watch, failure, token);
    std::rethrow_exception(failure);
}

DiagnosticStream::DiagnosticStream(std::unique_ptr<HttpStream> stream, QString what, QElapsedTimer watch)
    : stream_(std::move(stream)), what_(std::move(what)), watch_(watch) {}

DiagnosticStream::~DiagnosticStream() {
    if (logged_) return;
    try {
        DiagnosticLog::Write(QStringLiteral("Azure"), Done(what_, stream_->Status(), watch_));
    } catch (...) {
        // The line is lost; the exchange is not.
    }
}

QCoro::Task<std::unique_ptr<DiagnosticStream>> DiagnosticStream::SendAsync(HttpClient& client, HttpRequest request,
                                                                          std::stop_token token) {
    QElapsedTimer watch;
    watch.start();
    const QString what = What(request);
    std::exception_ptr failure;
    try {
        std::unique_ptr<HttpStream> stream = co_await client.SendForHeadersAsync(std::move(request), token);
        co_return std::unique_ptr<DiagnosticStream>(new DiagnosticStream(std::move(stream), what, watch));
    } catch (...) {
        failure = std::current_exception();
    }
    DiagnosticHttp::LogFailure(what, watch, failure, token);
    std::rethrow_exception(failure);
}

void DiagnosticStream::Failed(std::stop_token token) {
    // A cancellation the caller asked for leaves no line at all.
    logged_ = true;
    DiagnosticHttp::LogFailure(what_, watch_, std::current_exception(), token);
}

QCoro::Task<std::optional<QByteArray>> DiagnosticStream::ReadSomeAsync(qint64 limit, std::stop_token token) {
    try {
        const std::optional<qint64> declared = stream_->DeclaredLength();
        if (declared && *declared > limit) throw HttpBodyTooLargeError(stream_->Status(), limit);
        std::optional<QByteArray> bytes = co_await stream_->ReadSomeAsync(token);
        if (bytes) {
            received_ += bytes->size();
            if (received_ > limit) throw HttpBodyTooLargeError(stream_->Status(), limit);
        }
        co_return bytes;
    } catch (...) {
        Failed(token);
        throw;
    }
}

QCoro::Task<QByteArray> DiagnosticStream::ReadAllAsync(qint64 limit, std::stop_token token) {
    try {
        co_return co_await stream_->ReadAllAsync(limit, token);
    } catch (...) {
        Failed(token);
        throw;
    }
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
