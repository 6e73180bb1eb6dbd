#pragma once

#include "tds/transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stop_token>

namespace quillmar::tds {

// "MSSQLSvc/<host>:<port or instance>": the name SQL Server's service account
// is registered under in Kerberos.
QString ServicePrincipalName(const QString& host, const QString& portOrInstance);

// The host's fully qualified name as the resolver knows it: the canonical
// name behind a name, the name behind an address; the host as written when
// the resolver knows nothing better. Blocks on the resolver.
QString FullyQualifiedHostName(const QString& host);

// One step of the sign-in: the token to send (empty when there is none) and
// whether the client's side is done.
struct SspiStep {
    QByteArray token;
    bool complete = false;
};

// The client side of Windows integrated security on this platform: SPNEGO
// carrying Kerberos, through GSSAPI, with the running user's ticket from the
// default credential cache. The server is asked to prove its identity too
// (mutual authentication); the user's ticket is never delegated.
//
// Steps block (the first asks the KDC for a ticket to the service). Their
// failures are SqlServerError with ClientError::IntegratedSignInFailed and a
// sentence that says what is missing (no ticket, an expired ticket, a service
// principal the realm does not know, ...), never a bare GSSAPI status. One
// step at a time; any thread.
class IntegratedSignIn {
public:
    // `server` is the data source as the user wrote it, for the texts.
    IntegratedSignIn(QString servicePrincipal, QString server);
    ~IntegratedSignIn();
    IntegratedSignIn(const IntegratedSignIn&) = delete;
    IntegratedSignIn& operator=(const IntegratedSignIn&) = delete;

    // The first call (no input) gives the token for LOGIN7; each later one
    // takes the server's SSPI token. A step after completion is refused.
    SspiStep Step(const QByteArray& input);
    bool IsComplete() const { return complete_; }
    const QString& ServicePrincipal() const { return servicePrincipal_; }

private:
    struct Gss;
    [[noreturn]] void FailFromKerberos(unsigned major, const QString& libraryText);

    QString servicePrincipal_;
    QString server_;
    std::unique_ptr<Gss> gss_;
    bool started_ = false;
    bool complete_ = false;
};

// Runs one step off the event loop and awaits it. A stop request raises
// OperationCanceledError, the deadline TimeoutError; the abandoned step ends
// on its own (the KDC's time-outs bound it) and its result is dropped.
QCoro::Task<SspiStep> StepAsync(std::shared_ptr<IntegratedSignIn> signIn, QByteArray input, Deadline deadline,
                                std::stop_token stop);

struct IntegratedSignInStart {
    std::shared_ptr<IntegratedSignIn> signIn; // for the later steps
    SspiStep first;                           // the token for LOGIN7
};

// The start of a connection's sign-in, off the event loop: the host's fully
// qualified name, the service principal of that name and `portOrInstance`,
// and the first step.
QCoro::Task<IntegratedSignInStart> StartIntegratedSignInAsync(QString host, QString portOrInstance, QString server,
                                                              Deadline deadline, std::stop_token stop);

namespace IntegratedSignInText {
QString NoTicket(const QString& server);
QString TicketExpired(const QString& server, const QString& principal);
QString UnknownService(const QString& server, const QString& servicePrincipal);
QString KdcUnreachable(const QString& server);
QString ClockSkew(const QString& server);
QString UserRefused(const QString& server, const QString& principal);
QString ServerNotProven(const QString& server);
QString Failed(const QString& server, const QString& reason);
} // namespace IntegratedSignInText

} // namespace quillmar::tds
