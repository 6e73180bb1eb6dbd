#include "tds/errors.h"

#include <QStringList>

namespace quillmar::tds {

SqlServerError::SqlServerError(QList<SqlError> errors, QList<SqlError> infos)
    : quillmar::Error(JoinMessages(errors)), errors_(std::move(errors)), infos_(std::move(infos)) {}

SqlServerError SqlServerError::Client(int number, const QString& message, uint8_t severity) {
    SqlError e;
    e.number = number;
    e.severity = severity;
    e.message = message;
    return SqlServerError({e});
}

bool SqlServerError::IsFatal() const {
    for (const SqlError& e : errors_)
        if (e.IsFatal()) return true;
    return false;
}

QString SqlServerError::JoinMessages(const QList<SqlError>& errors) {
    QStringList lines;
    lines.reserve(errors.size());
    for (const SqlError& e : errors) lines.append(e.message);
    return lines.join(QLatin1Char('\n'));
}

namespace ClientText {

QString Timeout() {
    return QStringLiteral("Execution Timeout Expired. The timeout period elapsed prior to completion of the operation or the server is not responding.");
}
QString ConnectTimeout(const QString& server) {
    return QStringLiteral("Connection Timeout Expired. The timeout period elapsed while connecting to %1.").arg(server);
}
QString HostNotFound(const QString& server) {
    return QStringLiteral("Could not find the server %1: the name does not resolve.").arg(server);
}
QString ConnectionRefused(const QString& server) {
    return QStringLiteral("The server %1 refused the connection: nothing listens on its port.").arg(server);
}
QString ConnectionBroken(const QString& server, const QString& reason) {
    return QStringLiteral("The connection to %1 failed: %2.").arg(server, reason);
}
QString TlsFailed(const QString& server, const QString& reason) {
    return QStringLiteral("Could not open a secure connection to %1: %2.").arg(server, reason);
}
QString EncryptionRefused(const QString& server) {
    return QStringLiteral("The server %1 does not support encryption, which this program requires.").arg(server);
}
QString ProtocolViolation(const QString& server, const QString& problem) {
    return QStringLiteral("The server %1 sent data that breaks the TDS protocol: %2.").arg(server, problem);
}
QString InstanceNotFound(const QString& server, const QString& instance) {
    return QStringLiteral("Could not find the instance %1 of %2: the SQL Server Browser did not name its TCP port.")
        .arg(instance, server);
}
QString ResourceRefused(const QString& server, const QString& resource) {
    // The resource is the server's text: shown cut short, never used.
    return QStringLiteral("The server %1 asked for an Entra token for '%2', which this program does not request: "
                          "tokens go only to Azure SQL (https://database.windows.net/ and its national-cloud forms).")
        .arg(server, resource.left(200));
}
QString MemoryBudgetExceeded(const QString& server, size_t budgetBytes) {
    return QStringLiteral("The answer from %1 holds more than the %2 MiB that one command may keep in memory; "
                          "the command was stopped and the connection closed.")
        .arg(server)
        .arg(QString::number(double(budgetBytes) / double(1 << 20), 'f', budgetBytes % (1 << 20) == 0 ? 0 : 2));
}

} // namespace ClientText

} // namespace quillmar::tds
