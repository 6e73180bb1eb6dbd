#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>
#include <QUrl>

namespace quillmar::test {

// HTTPS on 127.0.0.1 in front of a plain local HTTP server: it ends TLS with
// the given certificate and EC key (PEM) and relays each connection byte for
// byte to the server's port.
class TlsFront : public QObject {
public:
    TlsFront(quint16 backendPort, const QByteArray& certificatePem, const QByteArray& keyPem);
    quint16 Port() const { return server_.serverPort(); }
    // "https://127.0.0.1:<port>" followed by `path`.
    QUrl Url(const QString& path = {}) const;

private:
    void Accept();

    quint16 backend_;
    QSslServer server_;
};

// Adds a certificate to the process's default trusted authorities for as long
// as it lives, for clients that verify the front's certificate.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const QByteArray& certificatePem);
    ~TrustedCertificate();
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;

private:
    QSslCertificate certificate_;
};

} // namespace quillmar::test
