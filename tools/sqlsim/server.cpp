#include "server.h"

#include "connection.h"

namespace quillmar::sqlsim {

Server::Server(std::shared_ptr<SharedState> state, std::shared_ptr<const TlsContext> tls)
    : state_(std::move(state)), tls_(std::move(tls)) {
    connect(&listener_, &QTcpServer::newConnection, this, &Server::OnNewConnection);
}

Server::~Server() {
    listener_.close();
    for (auto* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly)) {
        connection->Abort();
        delete connection;
    }
}

bool Server::Listen(quint16 port) { return listener_.listen(QHostAddress::LocalHost, port); }

void Server::OnNewConnection() {
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        {
            QMutexLocker lock(&state_->mutex);
            ++state_->openConnections;
        }
        auto* connection = new Connection(socket, state_, tls_, nextSpid_++, this);
        connect(connection, &Connection::Closed, connection, &QObject::deleteLater, Qt::QueuedConnection);
    }
}

} // namespace quillmar::sqlsim
