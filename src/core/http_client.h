#pragma once

#include "base/errors.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class QNetworkAccessManager;

namespace quillmar {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The first header of that name (case-insensitive); a null array when absent.
QByteArray HeaderValue(const HttpHeaders& headers, QByteArrayView name);

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // False: a 3xx answer comes back as it is instead of being followed.
    bool followRedirects = true;

    static HttpRequest Get(QUrl url) {
        HttpRequest request;
        request.url = std::move(url);
        return request;
    }
    HttpRequest& WithHeader(QByteArray name, QByteArray value) {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    bool IsSuccess() const { return status >= 200 && status <= 299; }
    QByteArray Header(QByteArrayView name) const { return HeaderValue(headers, name); }
};

// The exchange itself failed (no connection, refused, reset, TLS, a broken
// answer): there is no response to look at.
class HttpRequestError : public Error {
public:
    HttpRequestError(QString message, QNetworkReply::NetworkError code);
    QNetworkReply::NetworkError Code() const { return code_; }
    QString TypeName() const override { return QStringLiteral("HttpRequestError"); }

private:
    QNetworkReply::NetworkError code_;
};

// A response body longer than the caller was prepared to read; the status
// had arrived.
class HttpBodyTooLargeError : public HttpRequestError {
public:
    HttpBodyTooLargeError(int status, qint64 limit);
    int Status() const { return status_; }
    qint64 Limit() const { return limit_; }
    QString TypeName() const override { return QStringLiteral("HttpBodyTooLargeError"); }

private:
    int status_;
    qint64 limit_;
};

// A response whose headers are in and whose body is read on demand. The
// exchange is aborted when the object goes away unread.
class HttpStream {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int Status() const { return status_; }
    // The status line's reason phrase as the server sent it (may be empty).
    const QByteArray& ReasonPhrase() const { return reasonPhrase_; }
    bool IsSuccess() const { return status_ >= 200 && status_ <= 299; }
    const HttpHeaders& Headers() const { return headers_; }
    QByteArray Header(QByteArrayView name) const { return HeaderValue(headers_, name); }
    // The Content-Length the server declared, when it declared one.
    std::optional<qint64> DeclaredLength() const { return declaredLength_; }

    // Reads the rest of the body. More than `limit` bytes (declared or
    // received) raise HttpBodyTooLargeError and abort the exchange.
    QCoro::Task<QByteArray> ReadAllAsync(qint64 limit, std::stop_token token);
    // The next bytes of the body as they arrive; none at its end.
    QCoro::Task<std::optional<QByteArray>> ReadSomeAsync(std::stop_token token);

private:
    friend class HttpClient;
    HttpStream(QNetworkReply* reply, std::optional<std::chrono::steady_clock::time_point> deadline);
    void TakeHeaders();
    QCoro::Task<void> WaitForMore(std::stop_token token);
    void ThrowIfFailed() const;

    QPointer<QNetworkReply> reply_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    int status_ = 0;
    QByteArray reasonPhrase_;
    HttpHeaders headers_;
    std::optional<qint64> declaredLength_;
};

// An HTTP client over Qt Network with one time-out for each whole exchange
// (send, headers and body). Redirects are followed, except for requests that
// carry an Authorization or x-api-key header, whose 3xx answers come back as they are so
// a credential never travels to an address the caller did not name. Lives
// on the thread that made it (the UI thread).
class HttpClient {
public:
    static constexpr qint64 kDefaultMaxBody = 64LL * 1024 * 1024;

    // `timeout` none: no time-out of its own.
    explicit HttpClient(std::optional<std::chrono::milliseconds> timeout = std::chrono::seconds(100));
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::optional<std::chrono::milliseconds> Timeout() const { return timeout_; }

    // Sends and reads the whole body (at most `maxBody` bytes, else
    // HttpBodyTooLargeError). Any status is a response. Failures:
    // HttpRequestError, TimeoutError (the client's time-out), and
    // OperationCanceledError when `token` is stopped.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, std::stop_token token, qint64 maxBody = kDefaultMaxBody);
    // Sends and completes once the status and headers are in; the body is
    // read through the stream, within what is left of the time-out.
    QCoro::Task<std::unique_ptr<HttpStream>> SendForHeadersAsync(HttpRequest request, std::stop_token token);

private:
    std::optional<std::chrono::milliseconds> timeout_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

// True for an absolute https address, and for an http address whose host is
// a loopback host (localhost, 127.0.0.0/8, ::1): where a secret may be sent.
bool IsHttpsOrLoopback(const QUrl& address);

} // namespace quillmar
