#include "kerberos_realm.h"

#include "base/errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace quillmar::sqlsim {
namespace {

constexpr std::chrono::seconds kProgramLimit{30};
constexpr std::chrono::seconds kKdcStartLimit{15};

// Administration programs live in sbin, which a user's PATH may leave out.
QString Find(const QString& program) {
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                                         QStringLiteral("/sbin")});
    return found;
}

const QStringList& Programs() {
    static const QStringList programs{QStringLiteral("krb5kdc"), QStringLiteral("kdb5_util"),
                                      QStringLiteral("kadmin.local"), QStringLiteral("kinit")};
    return programs;
}

void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw IoError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

quint16 FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw IoError(QStringLiteral("No free loopback port for the KDC: %1").arg(probe.errorString()));
    return probe.serverPort();
}

bool Listening(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool up = socket.waitForConnected(200);
    socket.abort();
    return up;
}

} // namespace

QString KerberosRealm::Missing() {
    QStringList missing;
    for (const QString& program : Programs())
        if (Find(program).isEmpty()) missing.append(program);
    if (missing.isEmpty()) return {};
    return QStringLiteral("MIT Kerberos's KDC programs are not installed (missing: %1); scripts/deps installs "
                          "krb5-kdc, krb5-admin-server and krb5-user.")
        .arg(missing.join(QStringLiteral(", ")));
}

KerberosRealm::KerberosRealm() = default;

KerberosRealm::~KerberosRealm() { Stop(); }

QString KerberosRealm::Folder() const { return folder_ ? folder_->path() : QString(); }

bool KerberosRealm::IsRunning() const { return kdc_ && kdc_->state() != QProcess::NotRunning; }

void KerberosRealm::SetEnvironment(const char* name, const QByteArray& value) {
    if (!savedEnvironment_.contains(name))
        savedEnvironment_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    qputenv(name, value);
}

void KerberosRealm::Start() {
    if (folder_) throw InvalidOperationError(QStringLiteral("The realm was started already."));
    const QString missing = Missing();
    if (!missing.isEmpty()) throw IoError(missing);
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) throw IoError(QStringLiteral("Could not make a folder for the realm."));
    const QString dir = folder_->path();
    const QByteArray realm(kRealm);

    for (int attempt = 0;; ++attempt) {
        port_ = FreeLoopbackPort();
        const QByteArray port = QByteArray::number(port_);
        // No DNS, no reverse lookups, no host-name canonicalisation: every
        // name means exactly what it says, and only loopback is reached.
        WriteFile(dir + QStringLiteral("/krb5.conf"),
                  "[libdefaults]\n"
                  "  default_realm = " + realm + "\n"
                  "  dns_lookup_kdc = false\n"
                  "  dns_lookup_realm = false\n"
                  "  dns_canonicalize_hostname = false\n"
                  "  rdns = false\n"
                  "  udp_preference_limit = 1\n"
                  "  kdc_timeout = 3s\n"
                  "  max_retries = 1\n"
                  "[realms]\n"
                  "  " + realm + " = {\n"
                  "    kdc = 127.0.0.1:" + port + "\n"
                  "  }\n");
        WriteFile(dir + QStringLiteral("/kdc.conf"),
                  "[kdcdefaults]\n"
                  "  kdc_listen = \"\"\n"
                  "  kdc_tcp_listen = 127.0.0.1:" + port + "\n"
                  "[realms]\n"
                  "  " + realm + " = {\n"
                  "    database_name = " + dir.toUtf8() + "/principal\n"
                  "    key_stash_file = " + dir.toUtf8() + "/stash\n"
                  "    acl_file = " + dir.toUtf8() + "/kadm5.acl\n"
                  "    max_life = 10h\n"
                  "  }\n"
                  "[logging]\n"
                  "  kdc = FILE:" + dir.toUtf8() + "/kdc.log\n");
        SetEnvironment("KRB5_CONFIG", (dir + QStringLiteral("/krb5.conf")).toUtf8());
        SetEnvironment("KRB5_KDC_PROFILE", (dir + QStringLiteral("/kdc.conf")).toUtf8());
        SetEnvironment("KRB5CCNAME", ("FILE:" + dir + QStringLiteral("/no-ticket")).toUtf8());
        SetEnvironment("KRB5RCACHEDIR", dir.toUtf8());
        if (attempt == 0) {
            // The master password guards only this folder's database.
            const QByteArray master = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
            Run(QStringLiteral("kdb5_util"), {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"),
                                              QString::fromLatin1(realm), QStringLiteral("-P"), QString::fromLatin1(master)});
        }

        kdc_ = std::make_unique<QProcess>();
        kdc_->setProcessChannelMode(QProcess::MergedChannels);
        // Should this process die without stopping it, the KDC goes too.
        kdc_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        kdc_->start(Find(QStringLiteral("krb5kdc")), {QStringLiteral("-n"), QStringLiteral("-r"), QString::fromLatin1(realm)});
        if (!kdc_->waitForStarted(5000)) throw IoError(QStringLiteral("The KDC did not start: %1").arg(kdc_->errorString()));
        const QDeadlineTimer limit(kKdcStartLimit);
        while (kdc_->state() == QProcess::Running && !Listening(port_) && !limit.hasExpired()) QThread::msleep(50);
        if (kdc_->state() == QProcess::Running && Listening(port_)) return;
        // Another program took the port in between: try another one.
        const QString output = QString::fromUtf8(kdc_->readAll());
        kdc_->kill();
        kdc_->waitForFinished(5000);
        kdc_.reset();
        if (attempt == 2) throw IoError(QStringLiteral("The KDC did not listen on 127.0.0.1:%1: %2").arg(port_).arg(output));
    }
}

void KerberosRealm::Stop() {
    if (kdc_) {
        if (kdc_->state() != QProcess::NotRunning) {
            kdc_->terminate();
            if (!kdc_->waitForFinished(5000)) {
                kdc_->kill();
                kdc_->waitForFinished(5000);
            }
        }
        kdc_.reset();
    }
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    savedEnvironment_.clear();
    folder_.reset();
    port_ = 0;
}

QByteArray KerberosRealm::Run(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Find(program), arguments);
    if (!process.waitForStarted(5000))
        throw IoError(QStringLiteral("%1 did not start: %2").arg(program, process.errorString()));
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(int(std::chrono::milliseconds(kProgramLimit).count()))) {
        process.kill();
        process.waitForFinished(5000);
        throw IoError(QStringLiteral("%1 did not finish in time.").arg(program));
    }
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw IoError(QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(u' '), QString::fromUtf8(output)));
    return output;
}

void KerberosRealm::AddUser(const QString& name, const QString& password) {
    // The password goes on standard input, never on a command line.
    Run(QStringLiteral("kadmin.local"), {QStringLiteral("-r"), QString::fromLatin1(kRealm), QStringLiteral("-q"),
                                         QStringLiteral("addprinc %1").arg(name)},
        (password + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
}

void KerberosRealm::AddService(const QString& principal, const QString& keytab) {
    const QStringList realm{QStringLiteral("-r"), QString::fromLatin1(kRealm), QStringLiteral("-q")};
    Run(QStringLiteral("kadmin.local"), realm + QStringList{QStringLiteral("addprinc -randkey %1").arg(principal)});
    Run(QStringLiteral("kadmin.local"), realm + QStringList{QStringLiteral("ktadd -k %1 %2").arg(keytab, principal)});
}

void KerberosRealm::Kinit(const QString& user, const QString& password, const QString& cache,
                          std::optional<std::chrono::seconds> lifetime) {
    QStringList arguments{QStringLiteral("-c"), cache};
    if (lifetime) arguments << QStringLiteral("-l") << QStringLiteral("%1s").arg(lifetime->count());
    arguments << user;
    Run(QStringLiteral("kinit"), arguments, (password + QLatin1Char('\n')).toUtf8());
}

} // namespace quillmar::sqlsim
