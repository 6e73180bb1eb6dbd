#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>
#include <QUrl>

namespace quillmar::assistant::fixtures {

// HTTPS on 127.0.0.1 in front of a plain local HTTP server: each TLS
// connection is relayed byte for byte to the server's port. The certificate
// is made for this run and the client is told to trust it for as long as the
// front lives.
class TlsFront : public QObject {
public:
    explicit TlsFront(quint16 backendPort);
    ~TlsFront() override;

    // "https://127.0.0.1:<port>"
    QUrl Url() const;

private:
    void Accept();

    QSslServer server_;
    quint16 backend_;
    QSslCertificate certificate_;
};

} // namespace quillmar::assistant::fixtures
