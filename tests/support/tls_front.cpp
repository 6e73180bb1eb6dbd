#include "tls_front.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <stdexcept>

namespace quillmar::test {

TlsFront::TlsFront(quint16 backendPort, const QByteArray& certificatePem, const QByteArray& keyPem)
    : backend_(backendPort) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] { Accept(); });
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the TLS front cannot listen");
}

QUrl TlsFront::Url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(Port()).arg(path));
}

void TlsFront::Accept() {
    while (QTcpSocket* front = server_.nextPendingConnection()) {
        auto* back = new QTcpSocket(front);
        connect(front, &QTcpSocket::readyRead, back, [front, back] { back->write(front->readAll()); });
        connect(back, &QTcpSocket::readyRead, front, [front, back] { front->write(back->readAll()); });
        connect(back, &QTcpSocket::disconnected, front, [front] { front->disconnectFromHost(); });
        connect(front, &QTcpSocket::disconnected, front, &QObject::deleteLater);
        back->connectToHost(QHostAddress::LocalHost, backend_);
        if (front->bytesAvailable() > 0) back->write(front->readAll());
    }
}

TrustedCertificate::TrustedCertificate(const QByteArray& certificatePem)
    : certificate_(certificatePem, QSsl::Pem) {
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificate(certificate_);
    QSslConfiguration::setDefaultConfiguration(client);
}

TrustedCertificate::~TrustedCertificate() {
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = client.caCertificates();
    authorities.removeAll(certificate_);
    client.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(client);
}

} // namespace quillmar::test
