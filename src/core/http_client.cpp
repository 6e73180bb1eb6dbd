#include "core/http_client.h"

#include "base/async.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace quillmar {

namespace {

using Clock = std::chrono::steady_clock;

// Turns the reply's progress signals into one signal to wait for.
class ReplyProgress : public QObject {
    Q_OBJECT
public:
    explicit ReplyProgress(QNetworkReply* reply) {
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyProgress::Progressed);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyProgress::Progressed);
        connect(reply, &QNetworkReply::finished, this, &ReplyProgress::Progressed);
        connect(reply, &QObject::destroyed, this, &ReplyProgress::Progressed);
    }
signals:
    void Progressed();
};

// Errors that Qt derives from the HTTP status alone: the exchange worked and
// the status tells the rest.
bool FromStatusAlone(QNetworkReply::NetworkError code) {
    const int value = static_cast<int>(code);
    return (value >= 201 && value <= 299) || (value >= 401 && value <= 499) ||
           code == QNetworkReply::ProtocolInvalidOperationError ||
           code == QNetworkReply::ProxyAuthenticationRequiredError;
}

std::optional<std::chrono::milliseconds> Remaining(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Qt's error texts may quote the whole address, query string included; only
// the host and path may stand in a message that can reach a log.
QString WithoutAddress(QString text, const QUrl& url) {
    const QString safe = url.host() + url.path(QUrl::FullyEncoded);
    for (const QString& form : {url.toString(), QString::fromUtf8(url.toEncoded()), url.toDisplayString()})
        if (!form.isEmpty()) text.replace(form, safe);
    return text;
}

} // namespace

QByteArray HeaderValue(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

HttpRequestError::HttpRequestError(QString message, QNetworkReply::NetworkError code)
    : Error(std::move(message)), code_(code) {}

HttpBodyTooLargeError::HttpBodyTooLargeError(int status, qint64 limit)
    : HttpRequestError(QStringLiteral("The response body is longer than %1 bytes.").arg(limit),
                       QNetworkReply::UnknownContentError),
      status_(status), limit_(limit) {}

HttpStream::HttpStream(QNetworkReply* reply, std::optional<Clock::time_point> deadline)
    : reply_(reply), deadline_(deadline) {}

void HttpStream::TakeHeaders() {
    QNetworkReply* reply = reply_.data();
    status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reasonPhrase_ = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto& [name, value] : reply->rawHeaderPairs()) headers_.append({name, value});
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) declaredLength_ = length.toLongLong();
}

HttpStream::~HttpStream() {
    if (reply_) {
        reply_->disconnect();
        if (!reply_->isFinished()) reply_->abort();
        reply_->deleteLater();
    }
}

void HttpStream::ThrowIfFailed() const {
    if (!reply_) throw HttpRequestError(QStringLiteral("The HTTP client was closed."), QNetworkReply::OperationCanceledError);
    const auto code = reply_->error();
    if (code != QNetworkReply::NoError && !FromStatusAlone(code))
        throw HttpRequestError(WithoutAddress(reply_->errorString(), reply_->url()), code);
}

QCoro::Task<void> HttpStream::WaitForMore(std::stop_token token) {
    if (!reply_) ThrowIfFailed();
    ReplyProgress progress(reply_.data());
    try {
        co_await async::WaitSignal(&progress, &ReplyProgress::Progressed, token, Remaining(deadline_));
    } catch (...) {
        if (reply_) reply_->abort();
        throw;
    }
}

QCoro::Task<QByteArray> HttpStream::ReadAllAsync(qint64 limit, std::stop_token token) {
    if (declaredLength_ && *declaredLength_ > limit) {
        if (reply_) reply_->abort();
        throw HttpBodyTooLargeError(status_, limit);
    }
    QByteArray body;
    for (;;) {
        if (!reply_) ThrowIfFailed();
        body += reply_->readAll();
        if (body.size() > limit) {
            reply_->abort();
            throw HttpBodyTooLargeError(status_, limit);
        }
        if (reply_->isFinished() && reply_->bytesAvailable() == 0) break;
        if (token.stop_requested()) {
            reply_->abort();
            throw OperationCanceledError();
        }
        co_await WaitForMore(token);
    }
    ThrowIfFailed();
    co_return body;
}

QCoro::Task<std::optional<QByteArray>> HttpStream::ReadSomeAsync(std::stop_token token) {
    for (;;) {
        if (!reply_) ThrowIfFailed();
        if (reply_->bytesAvailable() > 0) co_return reply_->readAll();
        if (reply_->isFinished()) {
            ThrowIfFailed();
            co_return std::nullopt;
        }
        co_await WaitForMore(token);
    }
}

HttpClient::HttpClient(std::optional<std::chrono::milliseconds> timeout)
    : timeout_(timeout), manager_(std::make_unique<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() = default;

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::SendForHeadersAsync(HttpRequest request, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    std::optional<Clock::time_point> deadline;
    if (timeout_) deadline = Clock::now() + *timeout_;

    QNetworkRequest wire(request.url);
    bool authorized = false;
    for (const auto& [name, value] : request.headers) {
        wire.setRawHeader(name, value);
        // An API key header is a credential too.
        if (QByteArrayView(name).compare("Authorization", Qt::CaseInsensitive) == 0 ||
            QByteArrayView(name).compare("x-api-key", Qt::CaseInsensitive) == 0)
            authorized = true;
    }
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      authorized || !request.followRedirects ? QNetworkRequest::ManualRedirectPolicy
                                                             : QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = request.body.isNull() && request.method == "GET"
                               ? manager_->get(wire)
                               : manager_->sendCustomRequest(wire, request.method, request.body);
    reply->setReadBufferSize(256 * 1024);
    // The stream owns the reply from here on, also while waiting for headers.
    std::unique_ptr<HttpStream> stream(new HttpStream(reply, deadline));
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await stream->WaitForMore(token);
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        stream->ThrowIfFailed();
        throw HttpRequestError(QStringLiteral("The server gave no HTTP answer."), QNetworkReply::ProtocolFailure);
    }
    stream->TakeHeaders();
    co_return stream;
}

QCoro::Task<HttpResponse> HttpClient::SendAsync(HttpRequest request, std::stop_token token, qint64 maxBody) {
    auto stream = co_await SendForHeadersAsync(std::move(request), token);
    HttpResponse response;
    response.status = stream->Status();
    response.headers = stream->Headers();
    response.body = co_await stream->ReadAllAsync(maxBody, token);
    co_return response;
}

bool IsHttpsOrLoopback(const QUrl& address) {
    if (!address.isValid() || address.isRelative() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = address.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

} // namespace quillmar

#include "http_client.moc"
