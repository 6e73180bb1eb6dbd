#include "local_http_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace quillmar::test {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 16 * 1024 * 1024;

QByteArray ReasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool SameName(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool HasHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
    for (const auto& header : headers)
        if (SameName(header.first, name)) return true;
    return false;
}

} // namespace

QByteArray HttpExchange::Header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return value;
    return {};
}

bool HttpExchange::HasHeader(QByteArrayView name) const { return quillmar::test::HasHeader(headers, name); }

QUrlQuery HttpExchange::Form() const {
    // '+' stands for a space in a form body; QUrlQuery leaves it alone.
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

HttpAnswer HttpAnswer::Status(int status, QByteArray body, QByteArray contentType) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    if (!contentType.isEmpty()) answer.headers.append({"Content-Type", std::move(contentType)});
    return answer;
}

HttpAnswer HttpAnswer::Json(QByteArray json, int status) {
    return Status(status, std::move(json), "application/json; charset=utf-8");
}

HttpAnswer HttpAnswer::Redirect(const QUrl& location, int status) {
    HttpAnswer answer = Status(status, {}, {});
    answer.headers.append({"Location", location.toEncoded()});
    return answer;
}

HttpAnswer HttpAnswer::Chunked(const QByteArray& body, qsizetype chunkSize, int status) {
    HttpAnswer answer = Status(status, {}, "application/octet-stream");
    answer.chunked = true;
    for (qsizetype at = 0; at < body.size(); at += chunkSize) answer.chunks.push_back(body.mid(at, chunkSize));
    return answer;
}

HttpAnswer& HttpAnswer::WithHeader(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
}

HttpAnswer& HttpAnswer::After(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

struct LocalHttpServer::Connection {
    QByteArray buffer;
    bool busy = false; // an answer is being waited for or sent
};

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the local HTTP server could not listen on 127.0.0.1");
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::OnNewConnection);
}

LocalHttpServer::~LocalHttpServer() { Close(); }

quint16 LocalHttpServer::Port() const { return server_.serverPort(); }

QUrl LocalHttpServer::Url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path));
}

void LocalHttpServer::Route(const QString& path, HttpAnswer answer, QByteArray method) {
    Route(path, Handler([answer = std::move(answer)](const HttpExchange&) { return answer; }), std::move(method));
}

void LocalHttpServer::Route(const QString& path, Handler handler, QByteArray method) {
    auto& entry = routes_[path];
    entry.method = std::move(method);
    entry.handler = std::move(handler);
}

void LocalHttpServer::Queue(const QString& path, std::vector<HttpAnswer> answers) {
    auto& entry = routes_[path];
    for (auto& answer : answers) entry.queued.push_back(std::move(answer));
}

int LocalHttpServer::CountFor(const QString& path) const {
    int count = 0;
    for (const auto& request : requests_)
        if (request.path == path) ++count;
    return count;
}

int LocalHttpServer::OpenConnections() const {
    int count = 0;
    for (const auto& [socket, connection] : connections_)
        if (connection->busy) ++count;
    return count;
}

void LocalHttpServer::Close() {
    server_.close();
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [socket, connection] : connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LocalHttpServer::OnNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connections_[socket] = std::make_unique<Connection>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.erase(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::OnReadable(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = *found->second;
    connection.buffer += socket->readAll();
    if (connection.busy) return;

    const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (connection.buffer.size() > kMaxHead) socket->abort();
        return;
    }
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        socket->abort();
        return;
    }
    HttpExchange exchange;
    exchange.method = requestLine[0];
    exchange.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        exchange.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    qsizetype bodyStart = headEnd + 4;
    if (SameName(exchange.Header("Transfer-Encoding"), "chunked")) {
        QByteArray body;
        qsizetype at = bodyStart;
        for (;;) {
            const qsizetype lineEnd = connection.buffer.indexOf("\r\n", at);
            if (lineEnd < 0) return; // wait for more
            bool ok = false;
            const qsizetype size = connection.buffer.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || body.size() + size > kMaxBody) {
                socket->abort();
                return;
            }
            if (connection.buffer.size() < lineEnd + 2 + size + 2) return;
            body += connection.buffer.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
            if (size == 0) break;
        }
        exchange.body = body;
        connection.buffer.remove(0, at);
    } else {
        bool ok = true;
        const QByteArray lengthText = exchange.Header("Content-Length");
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBody) {
            socket->abort();
            return;
        }
        if (connection.buffer.size() < bodyStart + length) return;
        exchange.body = connection.buffer.mid(bodyStart, length);
        connection.buffer.remove(0, bodyStart + length);
    }
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(exchange.target));
    exchange.path = url.path();
    exchange.query = QUrlQuery(url);
    requests_.push_back(exchange);

    const bool keepAlive = !SameName(exchange.Header("Connection"), "close");
    HttpAnswer answer = AnswerFor(exchange);
    connection.busy = true;
    if (answer.delay.count() > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.delay, this, [this, guard, answer = std::move(answer), keepAlive]() mutable {
            if (guard && connections_.count(guard.data())) Send(guard.data(), std::move(answer), keepAlive);
        });
    } else {
        Send(socket, std::move(answer), keepAlive);
    }
}

HttpAnswer LocalHttpServer::AnswerFor(const HttpExchange& exchange) {
    auto found = routes_.find(exchange.path);
    if (found == routes_.end()) return HttpAnswer::Status(404, "no route");
    RouteEntry& entry = found->second;
    if (!entry.method.isEmpty() && entry.method != exchange.method) return HttpAnswer::Status(405, "method");
    if (!entry.queued.empty()) {
        HttpAnswer answer = std::move(entry.queued.front());
        entry.queued.pop_front();
        return answer;
    }
    if (entry.handler) return (*entry.handler)(exchange);
    return HttpAnswer::Status(404, "no more answers");
}

void LocalHttpServer::Send(QTcpSocket* socket, HttpAnswer answer, bool keepAlive) {
    if (answer.hangUp) {
        connections_.erase(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!answer.raw.isEmpty()) {
        socket->write(answer.raw);
        Finish(socket, false);
        return;
    }
    if (answer.closeDelimited) keepAlive = false;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + ReasonOf(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    const bool chunked = answer.chunked || !answer.chunks.empty();
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!answer.closeDelimited && !HasHeader(answer.headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    if (!chunked) {
        socket->write(answer.body);
        Finish(socket, keepAlive);
        return;
    }
    auto chunks = std::make_shared<std::vector<QByteArray>>(std::move(answer.chunks));
    if (chunks->empty() && !answer.body.isEmpty()) chunks->push_back(answer.body);
    SendChunks(QPointer<QTcpSocket>(socket), chunks, 0, answer.chunkDelay, keepAlive);
}

void LocalHttpServer::SendChunks(QPointer<QTcpSocket> socket, std::shared_ptr<std::vector<QByteArray>> chunks,
                                 std::size_t next, std::chrono::milliseconds delay, bool keepAlive) {
    while (socket && connections_.count(socket.data())) {
        if (next == chunks->size()) {
            socket->write("0\r\n\r\n");
            Finish(socket.data(), keepAlive);
            return;
        }
        const QByteArray& chunk = (*chunks)[next++];
        if (!chunk.isEmpty()) socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        if (delay.count() > 0) {
            QTimer::singleShot(delay, this, [this, socket, chunks, next, delay, keepAlive] {
                SendChunks(socket, chunks, next, delay, keepAlive);
            });
            return;
        }
    }
}

void LocalHttpServer::Finish(QTcpSocket* socket, bool keepAlive) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    if (!keepAlive) {
        socket->disconnectFromHost(); // after the written bytes are out
        return;
    }
    found->second->busy = false;
    if (!found->second->buffer.isEmpty()) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard) OnReadable(guard.data());
        });
    }
}

} // namespace quillmar::test

#include "moc_local_http_server.cpp"
