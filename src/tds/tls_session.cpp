#include "tds/tls_session.h"

#include <QHostAddress>
#include <QtGlobal>

#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace quillmar::tds {

namespace {

QString OpenSslReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return QStringLiteral("the TLS handshake failed");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Where OpenSSL's default paths find the trusted roots: the two environment
// variables that move them.
QByteArray TrustStoreLocation() {
    return qgetenv(X509_get_default_cert_file_env()) + '\n' + qgetenv(X509_get_default_cert_dir_env());
}

SSL_CTX* NewContext(bool verify) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    // TLS wrapped in PRELOGIN packets is TLS 1.2 at SQL Server; 1.3 belongs to
    // the strict (TDS 8) form.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    if (verify) {
        SSL_CTX_set_default_verify_paths(ctx);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    return ctx;
}

// One context for all connections of each kind, verifying or not. Making a
// context takes a fraction of a millisecond and loading the system's roots
// tens of milliseconds, all on the event loop: once per connection, a check
// of many servers at once stalled the program for seconds. The verifying
// context is made again when the trust store's location changes, so a
// connection trusts what a context of its own would have trusted. Each
// session holds a reference, so a replaced context lives on until its last
// session ends.
SSL_CTX* SharedContext(bool verify) {
    static std::mutex mutex;
    static SSL_CTX* trusting = nullptr;
    static SSL_CTX* verifying = nullptr;
    static QByteArray verifyingLocation;
    std::lock_guard guard(mutex);
    SSL_CTX*& shared = verify ? verifying : trusting;
    if (verify && shared && verifyingLocation != TrustStoreLocation()) {
        SSL_CTX_free(shared);
        shared = nullptr;
    }
    if (!shared) {
        shared = NewContext(verify);
        if (!shared) return nullptr;
        if (verify) verifyingLocation = TrustStoreLocation();
    }
    SSL_CTX_up_ref(shared);
    return shared;
}

} // namespace

struct TlsSession::Impl {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;  // owned by ssl
    BIO* out = nullptr; // owned by ssl

    ~Impl() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
};

TlsSession::TlsSession(const Options& options) : impl_(std::make_unique<Impl>()) {
    ERR_clear_error();
    impl_->ctx = SharedContext(!options.trustServerCertificate);
    if (!impl_->ctx) {
        problem_ = OpenSslReason();
        return;
    }
    impl_->ssl = SSL_new(impl_->ctx);
    impl_->in = BIO_new(BIO_s_mem());
    impl_->out = BIO_new(BIO_s_mem());
    if (!impl_->ssl || !impl_->in || !impl_->out) {
        if (impl_->in) BIO_free(impl_->in);
        if (impl_->out) BIO_free(impl_->out);
        impl_->in = impl_->out = nullptr;
        problem_ = OpenSslReason();
        return;
    }
    BIO_set_mem_eof_return(impl_->in, -1);
    SSL_set_bio(impl_->ssl, impl_->in, impl_->out);
    SSL_set_connect_state(impl_->ssl);

    QByteArray host = options.hostName.toUtf8();
    bool isAddress = !QHostAddress(options.hostName).isNull();
    if (!isAddress && !host.isEmpty()) SSL_set_tlsext_host_name(impl_->ssl, host.constData());
    if (!options.trustServerCertificate) {
        X509_VERIFY_PARAM* param = SSL_get0_param(impl_->ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        int ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.constData())
                           : X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size()));
        if (!ok) problem_ = QStringLiteral("the server name cannot be checked against a certificate");
    }
}

TlsSession::~TlsSession() = default;

TlsSession::Step TlsSession::Handshake() {
    if (!problem_.isEmpty() || !impl_->ssl) return Step::Failed;
    ERR_clear_error();
    int rc = SSL_do_handshake(impl_->ssl);
    if (rc == 1) return Step::Done;
    int error = SSL_get_error(impl_->ssl, rc);
    if (error == SSL_ERROR_WANT_READ) return Step::NeedInput;
    long verify = SSL_get_verify_result(impl_->ssl);
    if (verify != X509_V_OK)
        problem_ = QStringLiteral("the server's certificate was not accepted: %1")
                       .arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
    else
        problem_ = OpenSslReason();
    return Step::Failed;
}

void TlsSession::PutInput(const char* data, size_t size) {
    if (impl_->in && size > 0) BIO_write(impl_->in, data, int(size));
}

bool TlsSession::HasOutput() const { return impl_->out && BIO_ctrl_pending(impl_->out) > 0; }

QByteArray TlsSession::TakeOutput() {
    QByteArray bytes;
    if (!impl_->out) return bytes;
    size_t pending = BIO_ctrl_pending(impl_->out);
    if (pending == 0) return bytes;
    bytes.resize(qsizetype(pending));
    int n = BIO_read(impl_->out, bytes.data(), int(pending));
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

bool TlsSession::Encrypt(const char* data, size_t size) {
    if (!impl_->ssl) return false;
    ERR_clear_error();
    size_t done = 0;
    while (done < size) {
        size_t written = 0;
        if (SSL_write_ex(impl_->ssl, data + done, size - done, &written) != 1) {
            problem_ = OpenSslReason();
            return false;
        }
        done += written;
    }
    return true;
}

bool TlsSession::Decrypt(QByteArray& out) {
    if (!impl_->ssl) return false;
    ERR_clear_error();
    constexpr qsizetype kRecord = 16 * 1024;
    for (;;) {
        // Decrypt straight into the caller's buffer.
        const qsizetype used = out.size();
        out.resize(used + kRecord);
        size_t read = 0;
        const int rc = SSL_read_ex(impl_->ssl, out.data() + used, size_t(kRecord), &read);
        out.resize(used + (rc == 1 ? qsizetype(read) : 0));
        if (rc == 1) continue;
        int error = SSL_get_error(impl_->ssl, rc);
        if (error == SSL_ERROR_WANT_READ) return true;
        problem_ = error == SSL_ERROR_ZERO_RETURN ? QStringLiteral("the server closed the TLS session") : OpenSslReason();
        return false;
    }
}

} // namespace quillmar::tds
