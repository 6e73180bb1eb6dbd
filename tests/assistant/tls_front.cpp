#include "tls_front.h"

#include "sqlsim/tls.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <stdexcept>

namespace quillmar::assistant::fixtures {

TlsFront::TlsFront(quint16 backendPort) : backend_(backendPort) {
    const auto identity = sqlsim::MakeSelfSignedCertificate(QStringLiteral("localhost"));
    certificate_ = QSslCertificate(identity.certificatePem);
    QSslConfiguration serverSide = QSslConfiguration::defaultConfiguration();
    serverSide.setLocalCertificate(certificate_);
    serverSide.setPrivateKey(QSslKey(identity.keyPem, QSsl::Ec));
    serverSide.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(serverSide);
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the TLS front cannot listen");
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] { Accept(); });

    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificate(certificate_);
    QSslConfiguration::setDefaultConfiguration(client);
}

TlsFront::~TlsFront() {
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = client.caCertificates();
    authorities.removeAll(certificate_);
    client.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(client);
}

QUrl TlsFront::Url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort())); }

void TlsFront::Accept() {
    while (QTcpSocket* front = server_.nextPendingConnection()) {
        auto* back = new QTcpSocket(front);
        QPointer<QTcpSocket> frontGuard(front);
        QObject::connect(front, &QTcpSocket::readyRead, back, [front, back] { back->write(front->readAll()); });
        QObject::connect(back, &QTcpSocket::readyRead, front, [front, back] { front->write(back->readAll()); });
        QObject::connect(back, &QTcpSocket::disconnected, front, [front] { front->disconnectFromHost(); });
        QObject::connect(front, &QTcpSocket::disconnected, front, [front] { front->deleteLater(); });
        back->connectToHost(QHostAddress::LocalHost, backend_);
        if (front->bytesAvailable() > 0) back->write(front->readAll());
    }
}

} // namespace quillmar::assistant::fixtures
