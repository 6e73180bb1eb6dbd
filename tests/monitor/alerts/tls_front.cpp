#include "tls_front.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <stdexcept>

TlsFront::TlsFront(quint16 backendPort, const QByteArray& certificatePem, const QByteArray& keyPem)
    : backendPort_(backendPort) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, &TlsFront::OnConnection);
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the TLS front cannot listen");
}

QUrl TlsFront::Url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(Port()).arg(path));
}

void TlsFront::OnConnection() {
    while (server_.hasPendingConnections()) {
        QTcpSocket* front = server_.nextPendingConnection();
        auto* back = new QTcpSocket(front);
        connect(back, &QTcpSocket::readyRead, front, [front, back] { front->write(back->readAll()); });
        connect(front, &QTcpSocket::readyRead, back, [front, back] { back->write(front->readAll()); });
        connect(back, &QTcpSocket::disconnected, front, [front] { front->disconnectFromHost(); });
        connect(front, &QTcpSocket::disconnected, front, &QObject::deleteLater);
        back->connectToHost(QHostAddress::LocalHost, backendPort_);
        if (front->bytesAvailable() > 0) back->write(front->readAll());
    }
}
