#include "gss_acceptor.h"

#include <QStringList>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

namespace quillmar::sqlsim {
namespace {

QString StatusText(OM_uint32 code, int type) {
    QStringList parts;
    OM_uint32 more = 0;
    do {
        OM_uint32 minor;
        gss_buffer_desc text{0, nullptr};
        if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &more, &text))) break;
        parts.append(QString::fromUtf8(static_cast<const char*>(text.value), qsizetype(text.length)));
        gss_release_buffer(&minor, &text);
    } while (more != 0);
    return parts.join(QStringLiteral("; "));
}

QString Describe(OM_uint32 major, OM_uint32 minor) {
    const QString mech = minor != 0 ? StatusText(minor, GSS_C_MECH_CODE) : QString();
    return mech.isEmpty() ? StatusText(major, GSS_C_GSS_CODE) : mech;
}

} // namespace

struct GssAcceptor::Gss {
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    bool failed = false;
    ~Gss() {
        OM_uint32 minor;
        if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credential != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credential);
    }
};

GssAcceptor::GssAcceptor(QString keytab) : keytab_(std::move(keytab)), gss_(std::make_unique<Gss>()) {}

GssAcceptor::~GssAcceptor() = default;

GssAcceptor::Step GssAcceptor::Accept(const QByteArray& input) {
    Step step;
    if (gss_->failed) {
        step.failure = QStringLiteral("the sign-in failed before");
        return step;
    }
    auto fail = [&](OM_uint32 major, OM_uint32 minor) {
        gss_->failed = true;
        step.failure = Describe(major, minor);
        return step;
    };
    OM_uint32 major = 0, minor = 0;
    if (gss_->credential == GSS_C_NO_CREDENTIAL) {
        // The keytab's keys, for whichever of its principals the client named.
        const QByteArray path = keytab_.toUtf8();
        gss_key_value_element_desc element{"keytab", path.constData()};
        gss_key_value_set_desc store{1, &element};
        major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_ACCEPT, &store,
                                      &gss_->credential, nullptr, nullptr);
        if (GSS_ERROR(major)) return fail(major, minor);
    }
    gss_buffer_desc in{size_t(input.size()), const_cast<char*>(input.constData())};
    gss_buffer_desc out{0, nullptr};
    gss_name_t client = GSS_C_NO_NAME;
    major = gss_accept_sec_context(&minor, &gss_->context, gss_->credential, &in, GSS_C_NO_CHANNEL_BINDINGS, &client,
                                   nullptr, &out, nullptr, nullptr, nullptr);
    step.token = QByteArray(static_cast<const char*>(out.value), qsizetype(out.length));
    OM_uint32 ignored;
    gss_release_buffer(&ignored, &out);
    if (GSS_ERROR(major)) {
        if (client != GSS_C_NO_NAME) gss_release_name(&ignored, &client);
        return fail(major, minor);
    }
    if (major == GSS_S_COMPLETE) {
        step.complete = true;
        gss_buffer_desc name{0, nullptr};
        if (!GSS_ERROR(gss_display_name(&minor, client, &name, nullptr)))
            step.principal = QString::fromUtf8(static_cast<const char*>(name.value), qsizetype(name.length));
        gss_release_buffer(&ignored, &name);
    }
    if (client != GSS_C_NO_NAME) gss_release_name(&ignored, &client);
    return step;
}

} // namespace quillmar::sqlsim
