// Integrated sign-in on a simulator connection: the SPNEGO token of LOGIN7
// and those of the SSPI messages after it go to a GSSAPI acceptor with the
// keytab of the start options, until it accepts (the login succeeds as the
// client principal it names) or refuses (error 18452, as SQL Server answers a
// Windows login it cannot trust).

#include "connection.h"

namespace quillmar::sqlsim {
namespace {

const QString& UntrustedLogin() {
    static const QString text =
        QStringLiteral("Login failed. The login is from an untrusted domain and cannot be used with Windows authentication.");
    return text;
}
constexpr qint32 kUntrustedLogin = 18452;

} // namespace

void Connection::HandleIntegratedLogin(const Login7Request& login) {
    QString keytab;
    {
        QMutexLocker lock(&state_->mutex);
        keytab = state_->keytab;
    }
    if (keytab.isEmpty() || login.sspi.isEmpty()) return RefuseLogin(login, UntrustedLogin(), kUntrustedLogin);
    acceptor_ = std::make_unique<GssAcceptor>(keytab);
    pendingLogin_ = login;
    AcceptToken(login.sspi);
}

void Connection::HandleSspi(const QByteArray& data) {
    if (!pendingLogin_ || !acceptor_) return Abort();
    AcceptToken(data);
}

void Connection::AcceptToken(const QByteArray& token) {
    const GssAcceptor::Step step = acceptor_->Accept(token);
    if (!step.failure.isEmpty()) {
        const Login7Request login = std::move(*pendingLogin_);
        pendingLogin_.reset();
        return RefuseLogin(login, UntrustedLogin(), kUntrustedLogin);
    }
    if (step.complete) {
        const Login7Request login = std::move(*pendingLogin_);
        pendingLogin_.reset();
        integratedPrincipal_ = step.principal;
        finalSspi_ = step.token;
        phase_ = Phase::Login;
        return AcceptLogin(login, false, QString());
    }
    // The acceptor wants another round: its token goes alone, and the
    // client's answer comes as an SSPI message.
    QByteArray tokens;
    WriteSspi(tokens, step.token);
    AppendTokens(tokens);
    EndMessage();
    Flush();
    phase_ = Phase::Sspi;
}

} // namespace quillmar::sqlsim
