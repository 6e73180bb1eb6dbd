#include "tds/tls_session.h"

#include <QHostAddress>
#include <QtGlobal>

#include <ctime>
#include <deque>
#include <mutex>
#include <unordered_map>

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
struct SharedContextRef {
    SSL_CTX* ctx = nullptr;
    // Which context this is: a remade context has a new number, so sessions
    // verified under the one before are not resumed under it.
    quint64 generation = 0;
};

SharedContextRef SharedContext(bool verify) {
    static std::mutex mutex;
    static SSL_CTX* trusting = nullptr;
    static SSL_CTX* verifying = nullptr;
    static quint64 trustingGeneration = 0;
    static quint64 verifyingGeneration = 0;
    static quint64 made = 0;
    static QByteArray verifyingLocation;
    std::lock_guard guard(mutex);
    SSL_CTX*& shared = verify ? verifying : trusting;
    quint64& generation = verify ? verifyingGeneration : trustingGeneration;
    if (verify && shared && verifyingLocation != TrustStoreLocation()) {
        SSL_CTX_free(shared);
        shared = nullptr;
    }
    if (!shared) {
        shared = NewContext(verify);
        if (!shared) return {};
        generation = ++made;
        if (verify) verifyingLocation = TrustStoreLocation();
    }
    SSL_CTX_up_ref(shared);
    return {shared, generation};
}

// The TLS sessions of servers this process has connected to, by server and
// by the context that accepted them, so that the next connection to the same
// server resumes its session instead of doing the whole handshake again:
// no certificate to read and check, no key agreement, one round trip less.
// A session is only ever offered to the same host and port, under the same
// trust mode and trust store it was made under: resumption skips the
// certificate check, which that first connection made.
class SessionCache {
public:
    static SessionCache& Instance() {
        static SessionCache cache;
        return cache;
    }

    // A session of its own (the caller's reference) made from the one kept
    // for `key`, or none.
    SSL_SESSION* Find(const QByteArray& key) {
        std::lock_guard guard(mutex_);
        const auto found = sessions_.find(key);
        if (found == sessions_.end()) return nullptr;
        SSL_SESSION* session = nullptr;
        if (found->second.expires > quint64(time(nullptr))) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(found->second.der.constData());
            session = d2i_SSL_SESSION(nullptr, &bytes, long(found->second.der.size()));
        }
        if (!session || !SSL_SESSION_is_resumable(session)) {
            if (session) SSL_SESSION_free(session);
            sessions_.erase(found);
            return nullptr;
        }
        return session;
    }

    // Keeps `session` for `key` and lets the caller's reference go. A session
    // is kept as its encoding: a live one holds its server's certificate
    // decoded, about three times the size, for every server of an estate.
    void Keep(const QByteArray& key, SSL_SESSION* session) {
        Kept kept;
        kept.expires = quint64(SSL_SESSION_get_time(session)) + quint64(SSL_SESSION_get_timeout(session));
        const int size = i2d_SSL_SESSION(session, nullptr);
        if (size > 0) {
            kept.der.resize(size);
            auto* bytes = reinterpret_cast<unsigned char*>(kept.der.data());
            if (i2d_SSL_SESSION(session, &bytes) != size) kept.der.clear();
        }
        SSL_SESSION_free(session);
        if (kept.der.isEmpty()) {
            Forget(key);
            return;
        }
        std::lock_guard guard(mutex_);
        auto [at, added] = sessions_.try_emplace(key, std::move(kept));
        if (!added) {
            at->second = std::move(kept);
            return;
        }
        order_.push_back(key);
        if (order_.size() > 2 * kMaxSessions) {
            // Mostly keys forgotten since: start again from the kept ones.
            order_.clear();
            for (const auto& entry : sessions_) order_.push_back(entry.first);
        }
        while (sessions_.size() > kMaxSessions && !order_.empty()) {
            const auto oldest = sessions_.find(order_.front());
            order_.pop_front();
            if (oldest != sessions_.end()) sessions_.erase(oldest);
        }
    }

    void Forget(const QByteArray& key) {
        std::lock_guard guard(mutex_);
        sessions_.erase(key);
    }

private:
    // Far more servers than an estate has; a kilobyte or two each.
    static constexpr size_t kMaxSessions = 10000;

    struct Kept {
        QByteArray der;
        quint64 expires = 0; // seconds since the epoch
    };

    std::mutex mutex_;
    std::unordered_map<QByteArray, Kept> sessions_;
    // Keys in the order they were first kept, to drop the oldest first;
    // keys of sessions forgotten since are skipped.
    std::deque<QByteArray> order_;
};

} // namespace

struct TlsSession::Impl {
    QByteArray cacheKey; // empty: sessions are neither resumed nor kept
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    // The memory BIOs the bytes pass through, owned by ssl. They exist only
    // while bytes may pass: a connection idle in a pool holds none (two
    // BIOs with their buffers and locks are about 500 bytes, and a pool
    // keeps thousands of connections).
    BIO* in = nullptr;
    BIO* out = nullptr;

    // Makes the BIOs that are missing; false when the library cannot.
    bool AttachBios() {
        if (!in) {
            BIO* fresh = BIO_new(BIO_s_mem());
            if (!fresh) return false;
            BIO_set_mem_eof_return(fresh, -1);
            SSL_set0_rbio(ssl, fresh);
            in = fresh;
        }
        if (!out) {
            BIO* fresh = BIO_new(BIO_s_mem());
            if (!fresh) return false;
            SSL_set0_wbio(ssl, fresh);
            out = fresh;
        }
        return true;
    }

    // Frees the BIOs that hold no bytes.
    void DetachEmptyBios() {
        if (in && BIO_ctrl_pending(in) == 0) {
            SSL_set0_rbio(ssl, nullptr); // frees it
            in = nullptr;
        }
        if (out && BIO_ctrl_pending(out) == 0) {
            SSL_set0_wbio(ssl, nullptr); // frees it
            out = nullptr;
        }
    }

    ~Impl() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
};

TlsSession::TlsSession(const Options& options) : impl_(std::make_unique<Impl>()), options_(options) {}

bool TlsSession::Start() {
    if (impl_->ssl) {
        if (impl_->AttachBios()) return true;
        problem_ = OpenSslReason();
        failed_ = true;
        return false;
    }
    if (!problem_.isEmpty()) return false;
    ERR_clear_error();
    const SharedContextRef shared = SharedContext(!options_.trustServerCertificate);
    impl_->ctx = shared.ctx;
    if (!impl_->ctx) {
        problem_ = OpenSslReason();
        return false;
    }
    SSL* ssl = SSL_new(impl_->ctx);
    if (!ssl) {
        problem_ = OpenSslReason();
        return false;
    }
    impl_->ssl = ssl;
    if (!impl_->AttachBios()) {
        problem_ = OpenSslReason();
        return false;
    }
    // The record buffers (about 34 KB) go back while nothing is in them, so
    // a connection waiting for its server, or idle in a pool, holds none.
    SSL_set_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    SSL_set_connect_state(ssl);

    const QByteArray host = options_.hostName.toUtf8();
    const bool isAddress = !QHostAddress(options_.hostName).isNull();
    if (!isAddress && !host.isEmpty()) SSL_set_tlsext_host_name(ssl, host.constData());
    if (!options_.trustServerCertificate) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const int ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.constData())
                                 : X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size()));
        if (!ok) {
            problem_ = QStringLiteral("the server name cannot be checked against a certificate");
            return false;
        }
    }
    if (options_.port != 0) {
        impl_->cacheKey = QByteArray::number(shared.generation) + '\n' + host + '\n' +
                          QByteArray::number(options_.port);
        if (SSL_SESSION* kept = SessionCache::Instance().Find(impl_->cacheKey)) {
            SSL_set_session(ssl, kept);
            SSL_SESSION_free(kept);
        }
    }
    return true;
}

TlsSession::~TlsSession() = default;

TlsSession::Step TlsSession::Handshake() {
    if (!Start() || !problem_.isEmpty()) return Step::Failed;
    ERR_clear_error();
    int rc = SSL_do_handshake(impl_->ssl);
    if (rc == 1) {
        if (!impl_->cacheKey.isEmpty() && !SSL_session_reused(impl_->ssl)) {
            if (SSL_SESSION* made = SSL_get1_session(impl_->ssl)) SessionCache::Instance().Keep(impl_->cacheKey, made);
        }
        impl_->cacheKey.clear(); // serves the handshake only
        return Step::Done;
    }
    int error = SSL_get_error(impl_->ssl, rc);
    if (error == SSL_ERROR_WANT_READ) return Step::NeedInput;
    // A session that ended in a failure is not offered again.
    if (!impl_->cacheKey.isEmpty()) SessionCache::Instance().Forget(impl_->cacheKey);
    long verify = SSL_get_verify_result(impl_->ssl);
    if (verify != X509_V_OK)
        problem_ = QStringLiteral("the server's certificate was not accepted: %1")
                       .arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
    else
        problem_ = OpenSslReason();
    return Step::Failed;
}

QByteArray TlsSession::Shutdown() {
    if (failed_ || !impl_->ssl || !SSL_is_init_finished(impl_->ssl)) return {};
    failed_ = true; // once
    if (!Start()) return {};
    ERR_clear_error();
    SSL_shutdown(impl_->ssl);
    ERR_clear_error();
    return TakeOutput();
}

void TlsSession::PutInput(const char* data, size_t size) {
    if (size > 0 && Start()) BIO_write(impl_->in, data, int(size));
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
    if (!Start()) return false;
    ERR_clear_error();
    size_t done = 0;
    while (done < size) {
        size_t written = 0;
        if (SSL_write_ex(impl_->ssl, data + done, size - done, &written) != 1) {
            problem_ = OpenSslReason();
            failed_ = true;
            return false;
        }
        done += written;
    }
    return true;
}

void TlsSession::ReleaseMemory() {
    if (impl_->ssl) impl_->DetachEmptyBios();
}

bool TlsSession::Decrypt(QByteArray& out) {
    if (!Start()) return false;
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
        closedByServer_ = error == SSL_ERROR_ZERO_RETURN;
        problem_ = closedByServer_ ? QStringLiteral("the server closed the TLS session") : OpenSslReason();
        failed_ = true;
        return false;
    }
}

} // namespace quillmar::tds
