#include "server.h"

#include "connection.h"

namespace quillmar::sqlsim {

Server::Server(std::shared_ptr<SharedState> state, std::shared_ptr<const TlsContext> tls)
    : state_(std::move(state)), tls_(std::move(tls)) {
    connect(&listener_, &QTcpServer::newConnection, this, [this] { OnNewConnection(&listener_, tls_); });
}

Server::~Server() {
    listener_.close();
    for (const auto& listener : extraListeners_) listener->close();
    for (auto* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly)) {
        connection->Abort();
        delete connection;
    }
}

bool Server::Listen(quint16 port) { return listener_.listen(QHostAddress::LocalHost, port); }

std::optional<quint16> Server::ListenAlso(const QHostAddress& address, std::shared_ptr<const TlsContext> tls) {
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(address, 0)) {
        errorText_ = listener->errorString();
        return std::nullopt;
    }
    QTcpServer* raw = listener.get();
    if (!tls) tls = tls_;
    connect(raw, &QTcpServer::newConnection, this, [this, raw, tls] { OnNewConnection(raw, tls); });
    extraListeners_.push_back(std::move(listener));
    return raw->serverPort();
}

bool Server::StartBrowser(quint16 port, const QString& instanceName) {
    instanceName_ = instanceName;
    if (!browser_.bind(QHostAddress::LocalHost, port)) return false;
    connect(&browser_, &QUdpSocket::readyRead, this, &Server::OnBrowserRequest);
    return true;
}

void Server::OnBrowserRequest() {
    while (browser_.hasPendingDatagrams()) {
        QHostAddress sender;
        quint16 senderPort = 0;
        QByteArray request(int(browser_.pendingDatagramSize()), Qt::Uninitialized);
        request.resize(browser_.readDatagram(request.data(), request.size(), &sender, &senderPort));
        if (request.isEmpty()) continue;
        const quint8 kind = quint8(request[0]);
        // 2 and 3 ask for every instance, 4 for one named instance (up to 32
        // bytes with its terminating zero); an unknown instance gets silence.
        if (kind == 0x04) {
            QByteArray name = request.mid(1, 32);
            if (const qsizetype zero = name.indexOf('\0'); zero >= 0) name.truncate(zero);
            if (QString::fromLatin1(name).compare(instanceName_, Qt::CaseInsensitive) != 0) continue;
        } else if (kind != 0x02 && kind != 0x03) {
            continue;
        }
        const ServerVersion v = state_->CurrentScript()->version;
        const QByteArray data = QStringLiteral("ServerName;%1;InstanceName;%2;IsClustered;No;Version;%3.%4.%5.0;tcp;%6;;")
                                    .arg(state_->CurrentScript()->serverName, instanceName_)
                                    .arg(v.major)
                                    .arg(v.minor)
                                    .arg(v.build)
                                    .arg(listener_.serverPort())
                                    .toLatin1();
        QByteArray answer;
        answer.append(char(0x05));
        answer.append(char(data.size() & 0xFF));
        answer.append(char(data.size() >> 8));
        answer.append(data);
        browser_.writeDatagram(answer, sender, senderPort);
    }
}

void Server::OnNewConnection(QTcpServer* listener, const std::shared_ptr<const TlsContext>& tls) {
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        {
            QMutexLocker lock(&state_->mutex);
            ++state_->openConnections;
        }
        auto* connection = new Connection(socket, state_, tls, nextSpid_++, this);
        connect(connection, &Connection::Closed, connection, &QObject::deleteLater, Qt::QueuedConnection);
    }
}

} // namespace quillmar::sqlsim

#include "moc_server.cpp"
