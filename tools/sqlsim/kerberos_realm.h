#pragma once

// A throw-away Kerberos realm on loopback for tests of integrated sign-in:
// MIT's KDC with a database in a temporary folder, configuration files
// written there, principals and keytabs made with kadmin.local, and tickets
// got with kinit. No system-wide file is read or touched: while the realm
// runs, this process's Kerberos environment (KRB5_CONFIG, KRB5_KDC_PROFILE,
// KRB5CCNAME, KRB5RCACHEDIR) points into the folder, and it is put back when
// the realm stops.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;

namespace quillmar::sqlsim {

class KerberosRealm {
public:
    static constexpr const char* kRealm = "QUILLMAR.TEST";

    // Which of the programs a realm needs (krb5kdc, kdb5_util, kadmin.local,
    // kinit) this machine lacks, as a sentence; empty when all are there.
    static QString Missing();

    KerberosRealm();
    // Stops the KDC and removes the folder.
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    // Writes the configuration, creates the database, starts the KDC on a
    // free loopback port (TCP only) and waits until it listens. The default
    // credential cache is an empty one in the folder. The KDC ends with the
    // thread that started it, should Stop never come. Throws IoError.
    void Start();
    // Stops the KDC it started (and only that one), restores the
    // environment and removes the folder; safe to call twice.
    void Stop();

    // A user principal with a password.
    void AddUser(const QString& name, const QString& password);
    // A service principal with random keys, written into `keytab`.
    void AddService(const QString& principal, const QString& keytab);
    // Gets a ticket for `user` into `cache` ("FILE:..." or a path), with the
    // given lifetime when one is given.
    void Kinit(const QString& user, const QString& password, const QString& cache,
               std::optional<std::chrono::seconds> lifetime = std::nullopt);

    QString Folder() const;
    quint16 KdcPort() const { return port_; }
    bool IsRunning() const;

private:
    // Runs a Kerberos program with the realm's environment; throws IoError
    // with its output when it fails.
    QByteArray Run(const QString& program, const QStringList& arguments, const QByteArray& input = {});
    void SetEnvironment(const char* name, const QByteArray& value);

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> kdc_;
    quint16 port_ = 0;
    std::map<QByteArray, std::optional<QByteArray>> savedEnvironment_;
};

} // namespace quillmar::sqlsim
