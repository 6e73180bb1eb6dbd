#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>

class QTcpSocket;

namespace quillmar {

// What the browser brought back to the redirect address.
struct RedirectAnswer {
    QString code;             // set on success
    QString error;            // set when the authority refused
    QString errorDescription; // with `error`, when given
};

// The redirect listener of the browser sign-in: an HTTP listener on
// 127.0.0.1 only, on a free port, that takes exactly one answer: a GET of
// the expected path whose "state" matches. Other requests are refused (404
// for another path, 400 for a missing or wrong state) and the listener goes
// on waiting. It stops listening after that one answer, at its time-out,
// on cancellation, or when it goes away.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    // Throws AuthenticationFailedError when no port can be had.
    LoopbackListener(QString path, QString expectedState);
    ~LoopbackListener() override;

    quint16 Port() const;
    // "http://localhost:<port><path>": the address the authority sends the
    // browser back to.
    QUrl RedirectUri() const;
    bool IsListening() const { return server_.isListening(); }

    // Waits for the answer. Raises AuthenticationFailedError with a
    // TimeoutError inside after `timeout`, OperationCanceledError on a stop.
    QCoro::Task<RedirectAnswer> WaitAsync(std::chrono::milliseconds timeout, std::stop_token token);

signals:
    void Answered();

private:
    void OnConnection();
    void OnReadable(QTcpSocket* socket);
    void Reply(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& html);
    void Stop();

    QString path_;
    QString state_;
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
    std::optional<RedirectAnswer> answer_;
};

} // namespace quillmar
