#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

class QTcpSocket;

namespace quillmar::test {

// One request as the local server received it.
struct HttpExchange {
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // decoded path, without the query
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray Header(QByteArrayView name) const;
    bool HasHeader(QByteArrayView name) const;
    // The body read as an application/x-www-form-urlencoded form.
    QUrlQuery Form() const;
};

// One recorded answer. The body goes out in one piece with a Content-Length,
// or, when `chunks` is set, with chunked transfer encoding (each element one
// chunk, `chunkDelay` apart), or, with `closeDelimited`, as raw bytes ended
// by closing the connection.
struct HttpAnswer {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::vector<QByteArray> chunks;
    bool chunked = false;
    bool closeDelimited = false;
    std::chrono::milliseconds delay{0};      // before the status line
    std::chrono::milliseconds chunkDelay{0}; // between chunks
    QByteArray raw;                          // sent verbatim instead of all the above
    bool hangUp = false;                     // close the connection without answering

    static HttpAnswer Status(int status, QByteArray body = {}, QByteArray contentType = "text/plain");
    static HttpAnswer Json(QByteArray json, int status = 200);
    static HttpAnswer Redirect(const QUrl& location, int status = 302);
    // `body` in chunks of `chunkSize` bytes with chunked transfer encoding.
    static HttpAnswer Chunked(const QByteArray& body, qsizetype chunkSize, int status = 200);
    HttpAnswer& WithHeader(QByteArray name, QByteArray value);
    HttpAnswer& After(std::chrono::milliseconds wait);
};

// A small HTTP/1.1 server on 127.0.0.1 (and nowhere else) for tests: it
// answers each request from the routes it was given, keeps every request it
// received, and stops with the object. Keep-alive connections are served one
// request after another. Requests without a route get 404.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpAnswer(const HttpExchange&)>;

    // Listens on a free port of 127.0.0.1; throws std::runtime_error when it cannot.
    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    quint16 Port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl Url(const QString& path = QStringLiteral("/")) const;

    // Answers every request to `path` (any method when `method` is empty)
    // with the same answer, or through `handler`.
    void Route(const QString& path, HttpAnswer answer, QByteArray method = {});
    void Route(const QString& path, Handler handler, QByteArray method = {});
    // Answers the next requests to `path` with these answers in order; when
    // they are used up, the route's fixed answer (if any), else 404.
    void Queue(const QString& path, std::vector<HttpAnswer> answers);

    const std::vector<HttpExchange>& Requests() const { return requests_; }
    int CountFor(const QString& path) const;
    // Connections whose answer is still being sent or waited for.
    int OpenConnections() const;
    // Stops listening and drops every connection.
    void Close();

private:
    struct Connection;
    void OnNewConnection();
    void OnReadable(QTcpSocket* socket);
    HttpAnswer AnswerFor(const HttpExchange& exchange);
    void Send(QTcpSocket* socket, HttpAnswer answer, bool keepAlive);
    void SendChunks(QPointer<QTcpSocket> socket, std::shared_ptr<std::vector<QByteArray>> chunks, std::size_t next,
                    std::chrono::milliseconds delay, bool keepAlive);
    void Finish(QTcpSocket* socket, bool keepAlive);

    struct RouteEntry {
        QByteArray method;
        std::optional<Handler> handler;
        std::deque<HttpAnswer> queued;
    };

    QTcpServer server_;
    std::map<QString, RouteEntry> routes_;
    std::vector<HttpExchange> requests_;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
};

} // namespace quillmar::test
