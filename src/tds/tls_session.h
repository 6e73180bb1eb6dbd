#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillmar::tds {

// A TLS client over memory buffers: it never touches a socket. The caller
// carries its bytes: during the handshake inside PRELOGIN packets, afterwards
// straight on the connection.
class TlsSession {
public:
    struct Options {
        QString hostName;                    // checked against the certificate
        bool trustServerCertificate = false; // skip chain and name checks
        // Trusted roots are the system's (OpenSSL's default paths, which
        // honour SSL_CERT_FILE and SSL_CERT_DIR), loaded once for all
        // sessions and again when either variable changes.
    };

    enum class Step { Done, NeedInput, Failed };

    explicit TlsSession(const Options& options);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Advances the handshake. Send TakeOutput() whatever the answer.
    Step Handshake();
    // Bytes that came from the server.
    void PutInput(const char* data, size_t size);
    // Bytes to send to the server.
    QByteArray TakeOutput();
    bool HasOutput() const;

    // Encrypts application bytes into the output.
    bool Encrypt(const char* data, size_t size);
    // Appends what the input decrypts to; false on a TLS failure or when the
    // server closed the TLS session.
    bool Decrypt(QByteArray& out);

    // What went wrong, for the error text: the verification failure or the
    // TLS library's reason.
    QString Problem() const { return problem_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    QString problem_;
};

} // namespace quillmar::tds
