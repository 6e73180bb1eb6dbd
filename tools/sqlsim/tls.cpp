#include "tls.h"

#include "base/errors.h"

#include <QHostAddress>

#include <memory>
#include <utility>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillmar::sqlsim {
namespace {

[[noreturn]] void Fail(const char* what) {
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw InvalidOperationError(QStringLiteral("TLS: %1 (%2)").arg(QLatin1String(what), QLatin1String(buf)));
}

QByteArray ReadBio(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, n);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// "IP:" or "DNS:" with the name, for a subject alternative name.
QByteArray AltName(const QString& name) {
    return (QHostAddress(name).isNull() ? "DNS:" : "IP:") + name.toUtf8();
}

// A certificate for `host` with a new P-256 key, valid from an hour ago for a
// year, with the extensions given (nid and value), signed by the issuer's key
// (none: by its own, self-signed).
CertificateAndKey MakeCertificate(const QString& host, const std::vector<std::pair<int, QByteArray>>& extensions,
                                  X509* issuer = nullptr, EVP_PKEY* issuerKey = nullptr) {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) Fail("key generation");
    Certificate cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    quint64 serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = host.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
        if (!ext) Fail("certificate extension");
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key.get(), EVP_sha256())) Fail("certificate signature");

    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certBio.get(), cert.get());
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return {ReadBio(certBio.get()), ReadBio(keyBio.get())};
}

} // namespace

CertificateAndKey MakeSelfSignedCertificate(const QString& host, const QStringList& alsoFor) {
    QByteArray altNames = AltName(host);
    if (host == QStringLiteral("localhost")) altNames += ",IP:127.0.0.1";
    for (const QString& other : alsoFor) altNames += ',' + AltName(other);
    return MakeCertificate(host, {{NID_basic_constraints, "critical,CA:TRUE"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_authority_key_identifier, "keyid:always"},
                                  {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                  {NID_ext_key_usage, "serverAuth"},
                                  {NID_subject_alt_name, altNames}});
}

CertificateAndKey IssueCertificate(const CertificateAndKey& issuer, const QString& address) {
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(issuer.certificatePem.constData(), int(issuer.certificatePem.size())), BIO_free);
    const Certificate issuerCert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(issuer.keyPem.constData(), int(issuer.keyPem.size())),
                                                     BIO_free);
    const Key issuerKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!issuerCert || !issuerKey) Fail("issuer certificate or key");
    return MakeCertificate(address,
                           {{NID_basic_constraints, "critical,CA:FALSE"},
                            {NID_subject_key_identifier, "hash"},
                            {NID_authority_key_identifier, "keyid:always"},
                            {NID_key_usage, "critical,digitalSignature"},
                            {NID_ext_key_usage, "serverAuth"},
                            {NID_subject_alt_name, AltName(address)}},
                           issuerCert.get(), issuerKey.get());
}

TlsContext::TlsContext(const CertificateAndKey& identity) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) Fail("context");
    // TDS 7.x servers speak TLS 1.2: TLS 1.3's post-handshake messages have no
    // place in the PRELOGIN wrapping.
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    // Sessions are resumed by their id from the server's own cache, as
    // SQL Server on Windows does; no tickets.
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_SERVER);
    static const unsigned char kSessionContext[] = "sqlsim";
    SSL_CTX_set_session_id_context(ctx_, kSessionContext, sizeof kSessionContext - 1);

    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(identity.certificatePem.constData(), int(identity.certificatePem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert || SSL_CTX_use_certificate(ctx_, cert.get()) != 1) {
        SSL_CTX_free(ctx_);
        Fail("certificate");
    }
    // Any further certificates in the file form the chain.
    while (X509* extra = PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr)) SSL_CTX_add0_chain_cert(ctx_, extra);
    ERR_clear_error();
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key || SSL_CTX_use_PrivateKey(ctx_, key.get()) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
        SSL_CTX_free(ctx_);
        Fail("private key");
    }
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

TlsSession::TlsSession(const TlsContext& context) {
    ssl_ = SSL_new(context.Handle());
    BIO* rbio = BIO_new(BIO_s_mem());
    BIO* wbio = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(rbio, -1);
    SSL_set_bio(ssl_, rbio, wbio);
    SSL_set_accept_state(ssl_);
}

TlsSession::~TlsSession() {
    // However the client left, its session stays resumable, as SQL Server's
    // session cache keeps it.
    if (SSL_is_init_finished(ssl_)) SSL_set_shutdown(ssl_, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(ssl_);
}

bool TlsSession::Resumed() const { return SSL_session_reused(ssl_) == 1; }

void TlsSession::Drain(QByteArray& out) {
    BIO* wbio = SSL_get_wbio(ssl_);
    char buf[16384];
    int n;
    while ((n = BIO_read(wbio, buf, sizeof buf)) > 0) out.append(buf, n);
}

TlsSession::Step TlsSession::Handshake(const QByteArray& in, QByteArray& out) {
    if (!in.isEmpty()) BIO_write(SSL_get_rbio(ssl_), in.constData(), int(in.size()));
    const int r = SSL_do_handshake(ssl_);
    Drain(out);
    if (r == 1) return Step::Done;
    const int err = SSL_get_error(ssl_, r);
    ERR_clear_error();
    return err == SSL_ERROR_WANT_READ ? Step::NeedMore : Step::Failed;
}

bool TlsSession::Decrypt(const QByteArray& in, QByteArray& plain) {
    if (!in.isEmpty()) BIO_write(SSL_get_rbio(ssl_), in.constData(), int(in.size()));
    char buf[16384];
    while (true) {
        const int n = SSL_read(ssl_, buf, sizeof buf);
        if (n > 0) {
            plain.append(buf, n);
            continue;
        }
        const int err = SSL_get_error(ssl_, n);
        ERR_clear_error();
        return err == SSL_ERROR_WANT_READ;
    }
}

void TlsSession::Encrypt(const QByteArray& plain, QByteArray& out) {
    qsizetype pos = 0;
    while (pos < plain.size()) {
        const int chunk = int(std::min<qsizetype>(plain.size() - pos, 1 << 20));
        const int n = SSL_write(ssl_, plain.constData() + pos, chunk);
        if (n <= 0) break;
        pos += n;
    }
    Drain(out);
}

void TlsSession::Shutdown(QByteArray& out) {
    if (!SSL_is_init_finished(ssl_)) return;
    SSL_shutdown(ssl_);
    ERR_clear_error();
    Drain(out);
}

} // namespace quillmar::sqlsim
