#pragma once

// The demo's mail server: plain SMTP on loopback that takes every message
// and keeps it in memory, so an alert channel's test mail has somewhere to
// go. It lives on the thread that made it and needs that thread's event loop.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace quillmar::demo {

class DemoMailbox : public QObject {
    Q_OBJECT
public:
    // Listens on 127.0.0.1 at a free port.
    explicit DemoMailbox(QObject* parent = nullptr);

    quint16 Port() const { return server_.serverPort(); }
    // Every message taken, as the client sent it between DATA and ".".
    const QList<QByteArray>& Mails() const { return mails_; }

signals:
    void received();

private:
    void Serve(QTcpSocket* socket);

    QTcpServer server_;
    QList<QByteArray> mails_;
};

} // namespace quillmar::demo
