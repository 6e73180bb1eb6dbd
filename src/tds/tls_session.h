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
        // The server's port: with the name, which server's earlier session
        // may be resumed. 0: no session is resumed or kept.
        uint16_t port = 0;
        // Trusted roots are the system's (OpenSSL's default paths, which
        // honour SSL_CERT_FILE and SSL_CERT_DIR), loaded once for all
        // sessions and again when either variable changes.
    };

    enum class Step { Done, NeedInput, Failed };

    // Nothing is made until the first step of the handshake, which may run
    // on another thread: the shared context (with the system's roots, on
    // first use) and the session cost more than a turn of the event loop
    // should spend.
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
    // server closed the TLS session (ClosedByServer), with what came before
    // the close appended all the same.
    bool Decrypt(QByteArray& out);
    // The server ended the session cleanly (close_notify): nothing more
    // comes, and what it sent before is as sound as ever.
    bool ClosedByServer() const { return closedByServer_; }
    // Frees the encrypted-byte buffers while they are empty, for a session
    // about to sit idle; they are made again when bytes next pass.
    void ReleaseMemory();

    // The close_notify that ends the session cleanly, to send before the
    // connection closes; nothing after a failure or before the handshake
    // is done. A session that ends without it cannot be resumed.
    QByteArray Shutdown();

    // What went wrong, for the error text: the verification failure or the
    // TLS library's reason.
    QString Problem() const { return problem_; }

private:
    // Makes the session once, and its buffers again after ReleaseMemory;
    // false (with the problem) when they cannot be made.
    bool Start();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Options options_;
    QString problem_;
    bool failed_ = false;
    bool closedByServer_ = false;
};

} // namespace quillmar::tds
