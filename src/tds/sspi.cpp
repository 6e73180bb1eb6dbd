#include "tds/sspi.h"

#include "base/async.h"
#include "base/errors.h"
#include "tds/errors.h"

#include <QThreadPool>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

namespace quillmar::tds {

namespace {

gss_OID_desc kSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// Owns a buffer GSSAPI filled.
struct Buffer {
    gss_buffer_desc desc{0, nullptr};
    ~Buffer() {
        OM_uint32 minor;
        gss_release_buffer(&minor, &desc);
    }
    QByteArray Bytes() const { return QByteArray(static_cast<const char*>(desc.value), qsizetype(desc.length)); }
    QString Text() const { return QString::fromUtf8(static_cast<const char*>(desc.value), qsizetype(desc.length)); }
};

struct Name {
    gss_name_t name = GSS_C_NO_NAME;
    ~Name() {
        OM_uint32 minor;
        if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
    }
};

struct Credential {
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    ~Credential() {
        OM_uint32 minor;
        if (cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred);
    }
};

struct Context {
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    ~Context() {
        OM_uint32 minor;
        if (ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    }
};

// The mechanism's own words for a minor status (the library's sentence).
QString MechanismText(OM_uint32 minor, gss_OID mech) {
    QStringList parts;
    OM_uint32 more = 0;
    do {
        OM_uint32 ignored;
        Buffer text;
        if (GSS_ERROR(gss_display_status(&ignored, minor, GSS_C_MECH_CODE, mech, &more, &text.desc))) break;
        if (text.desc.length > 0) parts.append(text.Text());
    } while (more != 0);
    return parts.join(QStringLiteral("; "));
}

// The user whose tickets the default credential cache holds, also when they
// have expired (GSSAPI names nobody then); empty when there is none.
QString DefaultCachePrincipal() {
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0) return {};
    QString name;
    krb5_ccache cache = nullptr;
    krb5_principal principal = nullptr;
    char* text = nullptr;
    if (krb5_cc_default(context, &cache) == 0) {
        if (krb5_cc_get_principal(context, cache, &principal) == 0) {
            if (krb5_unparse_name(context, principal, &text) == 0) {
                name = QString::fromUtf8(text);
                krb5_free_unparsed_name(context, text);
            }
            krb5_free_principal(context, principal);
        }
        krb5_cc_close(context, cache);
    }
    krb5_free_context(context);
    return name;
}

// Mutual authentication, replay and order checks; never delegation, which
// would hand the user's ticket to the server.
constexpr OM_uint32 kFlags = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG;

} // namespace

namespace IntegratedSignInText {

namespace {
QString Who(const QString& principal) { return principal.isEmpty() ? QStringLiteral("the running user") : principal; }
} // namespace

QString NoTicket(const QString& server) {
    return QStringLiteral("Windows sign-in to %1 needs a Kerberos ticket, and the running user has none: "
                          "run kinit to get one, then try again.")
        .arg(server);
}
QString TicketExpired(const QString& server, const QString& principal) {
    return QStringLiteral("The Kerberos ticket of %1 has expired, so Windows sign-in to %2 cannot be made: "
                          "run kinit to get a new one, then try again.")
        .arg(Who(principal), server);
}
QString UnknownService(const QString& server, const QString& servicePrincipal) {
    return QStringLiteral("The Kerberos realm does not know the service principal %1, so Windows sign-in to %2 "
                          "cannot be made: the SQL Server's service account needs that name registered, or connect "
                          "with the host name it is registered under.")
        .arg(servicePrincipal, server);
}
QString KdcUnreachable(const QString& server) {
    return QStringLiteral("No Kerberos server (KDC) of the running user's realm answered, so Windows sign-in to %1 "
                          "cannot be made: check the network and the KDC named in the Kerberos configuration.")
        .arg(server);
}
QString ClockSkew(const QString& server) {
    return QStringLiteral("The clocks of this computer and of the Kerberos server differ too much for Windows sign-in "
                          "to %1: set this computer's clock right, then try again.")
        .arg(server);
}
QString UserRefused(const QString& server, const QString& principal) {
    return QStringLiteral("The Kerberos realm refused the ticket of %1, so Windows sign-in to %2 cannot be made: "
                          "run kinit to sign in again.")
        .arg(Who(principal), server);
}
QString ServerNotProven(const QString& server) {
    return QStringLiteral("The server %1 did not prove its Kerberos identity at the end of Windows sign-in, so the "
                          "connection was not trusted.")
        .arg(server);
}
QString Failed(const QString& server, const QString& reason) {
    return QStringLiteral("Windows sign-in to %1 through Kerberos failed: %2.").arg(server, reason);
}

} // namespace IntegratedSignInText

QString ServicePrincipalName(const QString& host, const QString& portOrInstance) {
    return QStringLiteral("MSSQLSvc/") + host + QLatin1Char(':') + portOrInstance;
}

QString FullyQualifiedHostName(const QString& host) {
    const QByteArray name = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
        // An address: the name the resolver gives for it.
        char buffer[NI_MAXHOST];
        const int rc = getnameinfo(found->ai_addr, found->ai_addrlen, buffer, sizeof buffer, nullptr, 0, NI_NAMEREQD);
        freeaddrinfo(found);
        return rc == 0 ? QString::fromUtf8(buffer) : host;
    }
    hints.ai_flags = AI_CANONNAME;
    found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0) return host;
    QString canonical = found->ai_canonname != nullptr ? QString::fromUtf8(found->ai_canonname) : host;
    freeaddrinfo(found);
    return canonical.isEmpty() ? host : canonical;
}

struct IntegratedSignIn::Gss {
    Name target;
    Credential credential;
    Context context;
    QString principal; // the user's, once known
};

IntegratedSignIn::IntegratedSignIn(QString servicePrincipal, QString server)
    : servicePrincipal_(std::move(servicePrincipal)), server_(std::move(server)), gss_(std::make_unique<Gss>()) {}

IntegratedSignIn::~IntegratedSignIn() = default;

namespace {
[[noreturn]] void RefuseSignIn(const QString& text) { throw SqlServerError::Client(ClientError::IntegratedSignInFailed, text); }
} // namespace

void IntegratedSignIn::FailFromKerberos(unsigned major, const QString& libraryText) {
    if (GSS_ROUTINE_ERROR(major) == GSS_S_NO_CRED) RefuseSignIn(IntegratedSignInText::NoTicket(server_));
    if (GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED)
        RefuseSignIn(IntegratedSignInText::TicketExpired(server_, gss_->principal));

    // SPNEGO keeps only the words of the Kerberos failure: the Kerberos
    // mechanism alone, asked the same, tells its number.
    OM_uint32 minor = 0;
    Context probe;
    Buffer ignored;
    const OM_uint32 again =
        gss_init_sec_context(&minor, gss_->credential.cred, &probe.ctx, gss_->target.name, const_cast<gss_OID>(gss_mech_krb5),
                             kFlags, 0, GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &ignored.desc, nullptr, nullptr);
    const krb5_error_code code = GSS_ERROR(again) ? krb5_error_code(minor) : 0;
    switch (code) {
    case KRB5_FCC_NOFILE:
    case KRB5_CC_NOTFOUND:
        RefuseSignIn(IntegratedSignInText::NoTicket(server_));
    case KRB5KRB_AP_ERR_TKT_EXPIRED:
        RefuseSignIn(IntegratedSignInText::TicketExpired(server_, gss_->principal));
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
        RefuseSignIn(IntegratedSignInText::UnknownService(server_, servicePrincipal_));
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_CANT_RESOLVE:
    case KRB5_REALM_UNKNOWN:
        RefuseSignIn(IntegratedSignInText::KdcUnreachable(server_));
    case KRB5KRB_AP_ERR_SKEW:
        RefuseSignIn(IntegratedSignInText::ClockSkew(server_));
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
    case KRB5KDC_ERR_CLIENT_REVOKED:
    case KRB5KDC_ERR_TGT_REVOKED:
    case KRB5KDC_ERR_NEVER_VALID:
        RefuseSignIn(IntegratedSignInText::UserRefused(server_, gss_->principal));
    default:
        break;
    }
    const QString words = code != 0 ? MechanismText(minor, const_cast<gss_OID>(gss_mech_krb5)) : libraryText;
    RefuseSignIn(IntegratedSignInText::Failed(server_, words.isEmpty() ? QStringLiteral("the Kerberos library gave no reason") : words));
}

SspiStep IntegratedSignIn::Step(const QByteArray& input) {
    if (complete_) throw InvalidOperationError(QStringLiteral("Windows sign-in is already complete."));
    OM_uint32 major = 0, minor = 0;
    if (!started_) {
        started_ = true;
        // The user's Kerberos ticket first: its absence or age is the most
        // common trouble, and Kerberos says so plainly here.
        gss_OID_set_desc kerberos{1, const_cast<gss_OID>(gss_mech_krb5)};
        Credential user;
        OM_uint32 lifetime = 0;
        major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &kerberos, GSS_C_INITIATE, &user.cred, nullptr,
                                 &lifetime);
        if (GSS_ERROR(major)) {
            if (GSS_ROUTINE_ERROR(major) == GSS_S_NO_CRED) FailFromKerberos(GSS_S_NO_CRED, {});
            RefuseSignIn(IntegratedSignInText::Failed(server_, MechanismText(minor, const_cast<gss_OID>(gss_mech_krb5))));
        }
        gss_->principal = DefaultCachePrincipal();
        if (lifetime == 0) FailFromKerberos(GSS_S_CREDENTIALS_EXPIRED, {});

        const QByteArray spn = servicePrincipal_.toUtf8();
        gss_buffer_desc nameText{size_t(spn.size()), const_cast<char*>(spn.constData())};
        major = gss_import_name(&minor, &nameText, const_cast<gss_OID>(GSS_KRB5_NT_PRINCIPAL_NAME), &gss_->target.name);
        if (GSS_ERROR(major))
            RefuseSignIn(IntegratedSignInText::UnknownService(server_, servicePrincipal_));

        // SPNEGO, offering Kerberos alone.
        gss_OID_set_desc spnego{1, &kSpnego};
        major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &spnego, GSS_C_INITIATE,
                                 &gss_->credential.cred, nullptr, nullptr);
        if (GSS_ERROR(major)) FailFromKerberos(major, MechanismText(minor, &kSpnego));
        major = gss_set_neg_mechs(&minor, gss_->credential.cred, &kerberos);
        if (GSS_ERROR(major)) FailFromKerberos(major, MechanismText(minor, &kSpnego));
    } else if (input.isEmpty()) {
        RefuseSignIn(IntegratedSignInText::Failed(server_, QStringLiteral("the server sent an empty SSPI token")));
    }

    gss_buffer_desc in{size_t(input.size()), const_cast<char*>(input.constData())};
    Buffer out;
    OM_uint32 granted = 0;
    major = gss_init_sec_context(&minor, gss_->credential.cred, &gss_->context.ctx, gss_->target.name, &kSpnego, kFlags, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, input.isEmpty() ? GSS_C_NO_BUFFER : &in, nullptr, &out.desc,
                                 &granted, nullptr);
    if (GSS_ERROR(major)) {
        // A failure on the server's answer is the server failing to prove
        // who it is; a failure before it is the user's side.
        if (input.isEmpty()) FailFromKerberos(major, MechanismText(minor, &kSpnego));
        RefuseSignIn(IntegratedSignInText::ServerNotProven(server_));
    }
    complete_ = major == GSS_S_COMPLETE;
    if (complete_ && !(granted & GSS_C_MUTUAL_FLAG))
        RefuseSignIn(IntegratedSignInText::ServerNotProven(server_));
    return SspiStep{out.Bytes(), complete_};
}

namespace {

// Kerberos waits on the network (the KDC) without a way to interrupt it: such
// calls run here, away from the event loop and from other pools' work. The
// pool is never destroyed, so leaving the program never waits for a KDC.
QThreadPool& KerberosPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

} // namespace

// The work is wrapped in a statement of its own: a closure made inside the
// co_await expression would be destroyed twice (coroutine rules in
// docs/architecture.md).
QCoro::Task<SspiStep> StepAsync(std::shared_ptr<IntegratedSignIn> signIn, QByteArray input, Deadline deadline,
                                std::stop_token stop) {
    std::function<SspiStep()> work = [signIn, input] { return signIn->Step(input); };
    QCoro::Task<SspiStep> task = async::RunBlocking<SspiStep>(std::move(work), TimeLeft(deadline), std::move(stop), &KerberosPool());
    SspiStep step = co_await std::move(task);
    co_return step;
}

QCoro::Task<IntegratedSignInStart> StartIntegratedSignInAsync(QString host, QString portOrInstance, QString server,
                                                              Deadline deadline, std::stop_token stop) {
    std::function<IntegratedSignInStart()> work = [host, portOrInstance, server] {
        auto signIn = std::make_shared<IntegratedSignIn>(
            ServicePrincipalName(FullyQualifiedHostName(host), portOrInstance), server);
        SspiStep first = signIn->Step({});
        return IntegratedSignInStart{std::move(signIn), std::move(first)};
    };
    QCoro::Task<IntegratedSignInStart> task = async::RunBlocking<IntegratedSignInStart>(std::move(work), TimeLeft(deadline), std::move(stop), &KerberosPool());
    IntegratedSignInStart start = co_await std::move(task);
    co_return start;
}

} // namespace quillmar::tds
