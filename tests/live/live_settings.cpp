#include "live_settings.h"

#include "core/diagnostics.h"

#include <QStringList>

namespace quillmar::live {

namespace {

QString Variable(const char* name) { return qEnvironmentVariable(name).trimmed(); }

LiveSettings Read() {
    LiveSettings s;
    s.server = Variable(kServerVariable);
    if (!s.Named()) return s;
    s.user = Variable(kUserVariable);
    // The password is taken as written: blanks may belong to it.
    const QString password = qEnvironmentVariable(kPasswordVariable);
    s.password = tds::SecretText(password);
    s.trustServerCertificate = DiagnosticLog::IsAskedFor(qEnvironmentVariable(kTrustVariable));
    const QString database = Variable(kDatabaseVariable);
    if (!database.isEmpty()) s.database = database;
    QStringList missing;
    if (s.user.isEmpty()) missing << QString::fromLatin1(kUserVariable);
    if (password.isEmpty()) missing << QString::fromLatin1(kPasswordVariable);
    if (!missing.isEmpty())
        s.problem = QStringLiteral("%1 names a server, but %2 not set: the live tests sign in with a SQL login.")
                        .arg(QString::fromLatin1(kServerVariable), missing.join(QStringLiteral(" and ")) +
                                                                        (missing.size() > 1 ? QStringLiteral(" are")
                                                                                            : QStringLiteral(" is")));
    return s;
}

} // namespace

QString LiveSettings::Describe() const {
    if (!Named()) return NotNamedReason();
    return QStringLiteral("SQL Server %1, database %2, SQL login %3, password %4, %5")
        .arg(server, database, user.isEmpty() ? QStringLiteral("(not set)") : user,
             password.IsEmpty() ? QStringLiteral("not set") : QStringLiteral("set (not shown)"),
             trustServerCertificate ? QStringLiteral("trusting its certificate")
                                    : QStringLiteral("validating its certificate"));
}

tds::ConnectionSettings LiveSettings::Connection() const {
    tds::ConnectionSettings c;
    c.dataSource = server;
    c.initialCatalog = database;
    c.trustServerCertificate = trustServerCertificate;
    c.applicationName = QStringLiteral("Quillmar live tests");
    c.connectTimeout = std::chrono::seconds(30);
    return c;
}

tds::LoginCredential LiveSettings::Credential() const { return {user, password}; }

QString LiveSettings::PasswordText() const {
    return QString(reinterpret_cast<const QChar*>(password.Data()), password.Length());
}

const LiveSettings& Settings() {
    static const LiveSettings settings = Read();
    return settings;
}

QString NotNamedReason() {
    return QStringLiteral("%1 is not set: no SQL Server is named for the live tests (scripts/test-live runs them).")
        .arg(QString::fromLatin1(kServerVariable));
}

} // namespace quillmar::live
