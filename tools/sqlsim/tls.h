#pragma once

// The server side of TLS over memory buffers: the handshake travels inside
// TDS PRELOGIN packets, so the connection hands bytes in and out itself.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace quillmar::sqlsim {

struct CertificateAndKey {
    QByteArray certificatePem;
    QByteArray keyPem;
};

// A self-signed certificate for `host` (with 127.0.0.1 as well when the host
// is "localhost") and each of `alsoFor` (addresses or names), valid from an
// hour ago for a year.
CertificateAndKey MakeSelfSignedCertificate(const QString& host, const QStringList& alsoFor = {});

// A certificate for the one address `address`, issued by `issuer` (its
// certificate must be a CA's), with a key of its own; valid from an hour ago
// for a year. A client that trusts the issuer trusts it, as it trusts a
// server of a real estate through the estate's CA.
CertificateAndKey IssueCertificate(const CertificateAndKey& issuer, const QString& address);

class TlsContext {
public:
    // Throws InvalidOperationError when the certificate or key is unusable.
    explicit TlsContext(const CertificateAndKey& identity);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* Handle() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
};

class TlsSession {
public:
    explicit TlsSession(const TlsContext& context);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    enum class Step { NeedMore, Done, Failed };
    // Takes handshake bytes from the client and appends those to send back.
    Step Handshake(const QByteArray& in, QByteArray& out);
    // Appends the plaintext of `in`; false when the stream is broken or closed.
    bool Decrypt(const QByteArray& in, QByteArray& plain);
    void Encrypt(const QByteArray& plain, QByteArray& out);
    // Appends the close_notify that ends the session cleanly.
    void Shutdown(QByteArray& out);
    bool Resumed() const;

private:
    void Drain(QByteArray& out);

    SSL* ssl_ = nullptr;
};

} // namespace quillmar::sqlsim
