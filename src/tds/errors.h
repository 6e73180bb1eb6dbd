#pragma once

#include "base/errors.h"
#include "tds/tokens/message.h"

#include <QList>
#include <QString>

namespace quillmar::tds {

// Numbers of the failures this client raises itself, negative so that they
// never meet a server's.
namespace ClientError {
inline constexpr int ConnectionBroken = -1;   // the network failed or the server closed the connection
inline constexpr int Timeout = -2;            // a command ran past its time-out
inline constexpr int ConnectTimeout = -3;     // opening ran past the connect time-out
inline constexpr int HostNotFound = -4;       // the server name does not resolve
inline constexpr int ConnectionRefused = -5;  // nothing listens on the port
inline constexpr int TlsFailed = -6;          // handshake failed or the certificate was refused
inline constexpr int EncryptionRefused = -7;  // the server cannot encrypt
inline constexpr int ProtocolViolation = -8;  // the server sent bytes that break the protocol
inline constexpr int InstanceNotFound = -9;   // the SQL Server Browser named no port for the instance
inline constexpr int ResourceRefused = -10;   // the server asked for an Entra token for a resource not allowed
inline constexpr int IntegratedSignInFailed = -11; // the running user's Kerberos sign-in could not be made
inline constexpr int MemoryBudgetExceeded = -12; // an answer held more than the command's memory budget
} // namespace ClientError

// The failure SQL Server reported for a request, a login or an open: every
// ERROR of the request in order (and, apart, its INFO messages). Failures of
// the client itself (unreachable server, time-out, TLS) come as one error with
// a negative number, so callers handle an unreachable server the same way.
class SqlServerError : public quillmar::Error {
public:
    explicit SqlServerError(QList<SqlError> errors, QList<SqlError> infos = {});

    // A failure of the client itself: one error with a negative number, of
    // class 20 (the connection is lost) unless told otherwise.
    static SqlServerError Client(int number, const QString& message, uint8_t severity = 20);

    // The number of the first error.
    int Number() const { return errors_.isEmpty() ? 0 : errors_.first().number; }
    const QList<SqlError>& Errors() const { return errors_; }
    const QList<SqlError>& Infos() const { return infos_; }
    bool IsFatal() const;
    QString TypeName() const override { return QStringLiteral("SqlServerError"); }

    // The messages in order, one a line.
    static QString JoinMessages(const QList<SqlError>& errors);

private:
    QList<SqlError> errors_;
    QList<SqlError> infos_;
};

// The texts of the client's own failures.
namespace ClientText {
QString Timeout();
QString ConnectTimeout(const QString& server);
QString HostNotFound(const QString& server);
QString ConnectionRefused(const QString& server);
QString ConnectionBroken(const QString& server, const QString& reason);
QString TlsFailed(const QString& server, const QString& reason);
QString EncryptionRefused(const QString& server);
QString ProtocolViolation(const QString& server, const QString& problem);
QString InstanceNotFound(const QString& server, const QString& instance);
QString ResourceRefused(const QString& server, const QString& resource);
QString MemoryBudgetExceeded(const QString& server, size_t budgetBytes);
} // namespace ClientText

} // namespace quillmar::tds
