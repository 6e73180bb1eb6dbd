// The simulator's wire format, checked by three TDS clients that are not ours:
// each logs in over TLS, reads a result with a column of every type, and sees
// errors with their numbers.

#include "client_harness.h"
#include "sqlsim/simulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmar::sqlsim::test {
namespace {

const char* const kUser = "monitor";
const char* const kClientsPassword = "S3cret!pw";

const QStringList kStatements = {
    QStringLiteral("SELECT * FROM all_types"),
    QStringLiteral("SELECT deadlock"),
    QStringLiteral("SELECT * FROM dbo.[missing]"),
};

class IndependentClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        simulator_ = new Simulator;
        simulator_->LoadScriptFile(SourcePath(QStringLiteral("tools/sqlsim/scripts/all_types.json")));
        simulator_->Start();
        QFile cert(dir_->filePath(QStringLiteral("cert.pem")));
        ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
        cert.write(simulator_->CertificatePem());
        QFile conf(dir_->filePath(QStringLiteral("freetds.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[global]\n\ttds version = 7.4\n\tencryption = require\n");
    }
    static void TearDownTestSuite() {
        delete simulator_;
        delete dir_;
    }
    void SetUp() override { simulator_->ClearRecords(); }

    static QString CaFile() { return dir_->filePath(QStringLiteral("cert.pem")); }
    static QString Port() { return QString::number(simulator_->Port()); }

    // The >100 KB nvarchar(max) value of the script, shown as a marker in
    // transcripts: it must arrive whole, in place.
    static QString Normalize(QString text) {
        static const QString big = [] {
            QFile f(SourcePath(QStringLiteral("tools/sqlsim/scripts/all_types.json")));
            f.open(QIODevice::ReadOnly);
            const auto doc = QJsonDocument::fromJson(f.readAll());
            return doc[QStringLiteral("statements")][0][QStringLiteral("responses")][0][QStringLiteral("rows")][2][23]
                .toString();
        }();
        EXPECT_GT(big.size() * 2, 100 * 1024);
        EXPECT_EQ(text.count(big), 1) << "the long nvarchar(max) value did not arrive whole";
        return text.replace(big, QStringLiteral("<long nvarchar(max) value>"));
    }

    ProcessResult RunTsql(const QString& password) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FREETDSCONF"), dir_->filePath(QStringLiteral("freetds.conf")));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        QByteArray input;
        for (const QString& s : kStatements) input += s.toUtf8() + "\ngo\n";
        input += "exit\n";
        return RunProcess(TsqlCommand().program,
                          {QStringLiteral("-o"), QStringLiteral("q"), QStringLiteral("-H"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("-p"), Port(), QStringLiteral("-U"), QString::fromLatin1(kUser),
                           QStringLiteral("-P"), password},
                          input, env);
    }

    static ProcessResult RunScripted(const ClientCommand& client, const QString& password, const QStringList& statements,
                                     const QString& host = QStringLiteral("localhost")) {
        return RunProcess(client.program,
                          client.prefix + QStringList{host, Port(), QString::fromLatin1(kUser), password, CaFile()} +
                              statements);
    }

    static inline Simulator* simulator_ = nullptr;
    static inline QTemporaryDir* dir_ = nullptr;
};

TEST_F(IndependentClients, TsqlReadsEveryTypeAndErrorNumbers) {
    const auto client = TsqlCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    const auto result = RunTsql(QString::fromLatin1(kClientsPassword));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(Normalize(result.out), Expected(QStringLiteral("tsql.out"), Normalize(result.out)));
    EXPECT_EQ(result.err, Expected(QStringLiteral("tsql.err"), result.err));
    QStringList sent = simulator_->Statements();
    for (QString& s : sent) s = s.trimmed();
    EXPECT_EQ(sent, kStatements);
}

TEST_F(IndependentClients, PytdsReadsEveryTypeAndErrorNumbers) {
    const auto client = PytdsCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    const auto result = RunScripted(client, QString::fromLatin1(kClientsPassword), kStatements);
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.err, QString());
    EXPECT_EQ(Normalize(result.out), Expected(QStringLiteral("pytds.out"), Normalize(result.out)));
    EXPECT_EQ(simulator_->Statements(), kStatements);
}

TEST_F(IndependentClients, TediousReadsEveryTypeAndErrorNumbers) {
    const auto client = TediousCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    const auto result = RunScripted(client, QString::fromLatin1(kClientsPassword), kStatements);
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.err, QString());
    EXPECT_EQ(Normalize(result.out), Expected(QStringLiteral("tedious.out"), Normalize(result.out)));
    // tedious sets its session options first.
    const QStringList sent = simulator_->Statements();
    ASSERT_EQ(sent.size(), kStatements.size() + 1);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("set textsize"))) << sent[0].toStdString();
    EXPECT_EQ(sent.mid(1), kStatements);
}

TEST_F(IndependentClients, WrongPasswordGivesLoginFailed18456) {
    struct Case {
        const char* name;
        ClientCommand client;
    };
    const Case cases[] = {{"tsql", TsqlCommand()}, {"pytds", PytdsCommand()}, {"tedious", TediousCommand()}};
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.client.missing.isEmpty()) continue;
        ++ran;
        simulator_->ClearRecords();
        const auto result = QString::fromLatin1(c.name) == QStringLiteral("tsql")
                                ? RunTsql(QStringLiteral("not-the-password"))
                                : RunScripted(c.client, QStringLiteral("not-the-password"), kStatements);
        ASSERT_TRUE(result.finished);
        const QString all = result.out + result.err;
        EXPECT_TRUE(all.contains(QStringLiteral("18456"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Login failed for user 'monitor'."))) << all.toStdString();
        EXPECT_TRUE(simulator_->Statements().isEmpty());
        const auto logins = simulator_->Logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].user, QStringLiteral("monitor"));
        EXPECT_FALSE(logins[0].succeeded);
    }
    if (ran == 0) GTEST_SKIP() << "none of tsql, python3-tds, tedious is installed";
}

TEST(IndependentClientsCertificate, ClientRefusesCertificateForAnotherHost) {
    const auto client = PytdsCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    Simulator simulator;
    simulator.LoadScriptFile(SourcePath(QStringLiteral("tools/sqlsim/scripts/all_types.json")));
    StartOptions options;
    options.certificateHost = QStringLiteral("db.example.test");
    simulator.Start(options);
    QTemporaryDir dir;
    QFile cert(dir.filePath(QStringLiteral("cert.pem")));
    ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
    cert.write(simulator.CertificatePem());
    cert.close();
    const auto result = RunProcess(client.program, client.prefix + QStringList{QStringLiteral("localhost"),
                                                                               QString::number(simulator.Port()),
                                                                               QString::fromLatin1(kUser),
                                                                               QString::fromLatin1(kClientsPassword),
                                                                               cert.fileName(),
                                                                               QStringLiteral("SELECT 1 FROM all_types")});
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.out.contains(QStringLiteral("logged in"))) << result.out.toStdString();
    EXPECT_TRUE(simulator.Logins().empty());
}

} // namespace
} // namespace quillmar::sqlsim::test
