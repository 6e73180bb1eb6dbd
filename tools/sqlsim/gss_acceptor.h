#pragma once

// The server side of integrated sign-in: a GSSAPI acceptor that takes SPNEGO
// (or bare Kerberos) tokens for any service principal whose keys are in a
// keytab, as SQL Server's service account does with its SPNs.

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillmar::sqlsim {

class GssAcceptor {
public:
    explicit GssAcceptor(QString keytab);
    ~GssAcceptor();
    GssAcceptor(const GssAcceptor&) = delete;
    GssAcceptor& operator=(const GssAcceptor&) = delete;

    struct Step {
        QByteArray token;   // to send to the client (may be empty)
        bool complete = false;
        QString principal;  // the client's, once complete
        QString failure;    // why the token was refused; empty otherwise
    };
    // One client token. After a failure the acceptor takes nothing more.
    Step Accept(const QByteArray& input);

private:
    struct Gss;
    QString keytab_;
    std::unique_ptr<Gss> gss_;
};

} // namespace quillmar::sqlsim
