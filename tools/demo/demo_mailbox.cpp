#include "demo_mailbox.h"

#include "base/errors.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace quillmar::demo {

namespace {

// Larger messages are refused rather than kept.
constexpr qsizetype kMaxMail = 1024 * 1024;

} // namespace

DemoMailbox::DemoMailbox(QObject* parent) : QObject(parent) {
    if (!server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        throw IoError(QStringLiteral("The demo's mail server could not listen: ") + server_.errorString());
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) Serve(socket);
    });
}

void DemoMailbox::Serve(QTcpSocket* socket) {
    struct Session {
        bool inData = false;
        QByteArray data;
    };
    auto session = std::make_shared<Session>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write("220 localhost demo mail server\r\n");
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, session] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine();
            if (session->inData) {
                if (line == ".\r\n" || line == ".\n") {
                    session->inData = false;
                    if (session->data.size() > kMaxMail) {
                        socket->write("552 too large\r\n");
                    } else {
                        mails_.append(session->data);
                        socket->write("250 taken\r\n");
                        emit received();
                    }
                    session->data.clear();
                } else if (session->data.size() <= kMaxMail) {
                    // A line that starts with a dot came with one more.
                    session->data += line.startsWith("..") ? line.mid(1) : line;
                }
                continue;
            }
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO") {
                socket->write("250-localhost\r\n250 8BITMIME\r\n");
            } else if (verb == "HELO" || verb == "MAIL" || verb == "RCPT" || verb == "RSET" || verb == "NOOP") {
                socket->write("250 OK\r\n");
            } else if (verb == "DATA") {
                session->inData = true;
                socket->write("354 end with a lone dot\r\n");
            } else if (verb == "QUIT") {
                socket->write("221 bye\r\n");
                socket->disconnectFromHost();
                return;
            } else {
                socket->write("502 not here\r\n");
            }
        }
    });
}

} // namespace quillmar::demo

#include "moc_demo_mailbox.cpp"
