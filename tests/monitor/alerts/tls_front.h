#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslServer>
#include <QUrl>

// An HTTPS front on 127.0.0.1 for a plain local HTTP server: it ends TLS with
// the given certificate and passes the bytes both ways.
class TlsFront : public QObject {
    Q_OBJECT
public:
    TlsFront(quint16 backendPort, const QByteArray& certificatePem, const QByteArray& keyPem);
    quint16 Port() const { return server_.serverPort(); }
    QUrl Url(const QString& path) const;

private:
    void OnConnection();

    quint16 backendPort_;
    QSslServer server_;
};
