#include "core/signin/loopback_listener.h"

#include "base/async.h"
#include "core/signin/token_credential.h"

#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/crypto.h>

namespace quillmar {

namespace {

constexpr qsizetype kMaxRequestBytes = 16 * 1024;

bool SameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}

QByteArray Page(const QByteArray& text) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillmar</title></head><body><p>" + text +
           "</p></body></html>";
}

// The value of a query item, with '+' read as a space as forms write it.
QString QueryValue(const QUrlQuery& query, const QString& name) {
    QString value = query.queryItemValue(name, QUrl::FullyEncoded);
    value.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(value.toUtf8());
}

} // namespace

LoopbackListener::LoopbackListener(QString path, QString expectedState)
    : path_(std::move(path)), state_(std::move(expectedState)) {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw AuthenticationFailedError(
            QStringLiteral("The sign-in could not listen for the browser on 127.0.0.1: %1").arg(server_.errorString()));
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackListener::OnConnection);
}

LoopbackListener::~LoopbackListener() { Stop(); }

quint16 LoopbackListener::Port() const { return server_.serverPort(); }

QUrl LoopbackListener::RedirectUri() const {
    return QUrl(QStringLiteral("http://localhost:%1%2").arg(Port()).arg(path_));
}

void LoopbackListener::Stop() {
    server_.close();
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [socket, buffer] : pending) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackListener::OnConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (answer_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pending_[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (pending_.erase(socket) > 0) socket->deleteLater();
        });
    }
}

void LoopbackListener::Reply(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& html) {
    pending_.erase(socket);
    socket->disconnect(this);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(html.size()) + "\r\n\r\n" + html);
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackListener::OnReadable(QTcpSocket* socket) {
    auto found = pending_.find(socket);
    if (found == pending_.end()) return;
    QByteArray& buffer = found->second;
    buffer += socket->read(kMaxRequestBytes + 1 - buffer.size());
    const qsizetype lineEnd = buffer.indexOf("\r\n");
    if (lineEnd < 0) {
        if (buffer.size() > kMaxRequestBytes) Reply(socket, 400, "Bad Request", Page("The request was too long."));
        return;
    }
    // The request line is all that counts; headers and body are not read.
    const QList<QByteArray> parts = buffer.left(lineEnd).split(' ');
    if (parts.size() != 3 || parts[0] != "GET" || !parts[1].startsWith('/')) {
        Reply(socket, 400, "Bad Request", Page("Unexpected request."));
        return;
    }
    const QUrl target(QStringLiteral("http://localhost") + QString::fromLatin1(parts[1]));
    if (!target.isValid() || target.path() != path_) {
        Reply(socket, 404, "Not Found", Page("Not found."));
        return;
    }
    const QUrlQuery query(target);
    if (!query.hasQueryItem(QStringLiteral("state")) || !SameSecret(QueryValue(query, QStringLiteral("state")), state_)) {
        Reply(socket, 400, "Bad Request", Page("This sign-in answer does not belong to the sign-in under way."));
        return;
    }
    RedirectAnswer answer;
    answer.code = QueryValue(query, QStringLiteral("code"));
    answer.error = QueryValue(query, QStringLiteral("error"));
    answer.errorDescription = QueryValue(query, QStringLiteral("error_description"));
    if (answer.code.isEmpty() && answer.error.isEmpty()) {
        Reply(socket, 400, "Bad Request", Page("The sign-in answer is incomplete."));
        return;
    }
    Reply(socket, 200, "OK",
          Page(answer.code.isEmpty() ? "The sign-in did not succeed. You can close this window and return to Quillmar."
                                     : "You are signed in to Quillmar. You can close this window."));
    answer_ = std::move(answer);
    Stop();
    emit Answered();
}

QCoro::Task<RedirectAnswer> LoopbackListener::WaitAsync(std::chrono::milliseconds timeout, std::stop_token token) {
    if (!answer_) {
        try {
            co_await async::WaitSignal(this, &LoopbackListener::Answered, token, timeout);
        } catch (const TimeoutError&) {
            Stop();
            throw AuthenticationFailedError(QStringLiteral("The sign-in in the browser did not finish in time."),
                                            std::current_exception());
        } catch (...) {
            Stop();
            throw;
        }
    }
    co_return *answer_;
}

} // namespace quillmar

#include "moc_loopback_listener.cpp"
