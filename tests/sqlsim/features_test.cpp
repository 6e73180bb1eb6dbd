// Script features (several result sets, rows then an error, responses in
// order, delays cancelled by ATTENTION, streams stopped by ATTENTION, drop,
// rows affected and info messages) as tedious sees them, and the sqlsim
// program itself.

#include "client_harness.h"
#include "run_task.h"
#include "sqlsim/simulator.h"
#include "sqlsim/tls.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmar::sqlsim::test {
namespace {

const QString kPassword = QStringLiteral("S3cret!pw");

class Features : public ::testing::Test {
protected:
    void SetUp() override {
        simulator_.LoadScriptFile(SourcePath(QStringLiteral("tools/sqlsim/scripts/features.json")));
        simulator_.Start();
        QFile cert(dir_.filePath(QStringLiteral("cert.pem")));
        ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
        cert.write(simulator_.CertificatePem());
    }

    ProcessResult RunTedious(const QStringList& statements, const QString& timeoutMs = QStringLiteral("10000"),
                             const QString& cancelAfterRows = QStringLiteral("0")) {
        const auto client = TediousCommand();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REQUEST_TIMEOUT_MS"), timeoutMs);
        env.insert(QStringLiteral("CANCEL_AFTER_ROWS"), cancelAfterRows);
        return RunProcess(client.program,
                          client.prefix + QStringList{QStringLiteral("localhost"), QString::number(simulator_.Port()),
                                                      QStringLiteral("monitor"), kPassword,
                                                      dir_.filePath(QStringLiteral("cert.pem"))} +
                              statements,
                          {}, env);
    }

    Simulator simulator_;
    QTemporaryDir dir_;
};

TEST_F(Features, TediousSeesEveryScriptFeature) {
    const auto client = TediousCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    const QStringList statements = {
        QStringLiteral("SELECT two_sets"),   QStringLiteral("SELECT rows_then_error"),
        QStringLiteral("SELECT sequence"),   QStringLiteral("SELECT sequence"),
        QStringLiteral("SELECT sequence"),   QStringLiteral("SELECT sequence"),
        QStringLiteral("UPDATE t SET x = 1"), QStringLiteral("SELECT slow"),
        QStringLiteral("SELECT * FROM [sys].[nothing] WHERE 1 = 0"),
        QStringLiteral("SELECT drop"),       QStringLiteral("SELECT sequence"),
    };
    const auto result = RunTedious(statements, QStringLiteral("700"));
    ASSERT_TRUE(result.finished);
    // What tedious prints once the server drops the connection comes in no
    // fixed order; the transcript ends there.
    const qsizetype drop = result.out.indexOf(QStringLiteral("connection error: Connection lost"));
    ASSERT_GE(drop, 0) << result.out.toStdString();
    const QString transcript = result.out.left(drop);
    EXPECT_EQ(transcript, Expected(QStringLiteral("tedious_features.out"), transcript));
    // The statement after the drop never reached the server.
    EXPECT_EQ(simulator_.Statements().mid(1), statements.mid(0, statements.size() - 1));
    EXPECT_EQ(simulator_.AttentionCount(), 1);
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator_.OpenConnections() == 0; }));
}

TEST_F(Features, AttentionStopsAnEndlessStreamAndTheConnectionGoesOn) {
    const auto client = TediousCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    const auto result = RunTedious({QStringLiteral("SELECT endless"), QStringLiteral("SELECT sequence")},
                                   QStringLiteral("10000"), QStringLiteral("3"));
    ASSERT_TRUE(result.finished) << "the stream did not stop";
    EXPECT_EQ(result.out, Expected(QStringLiteral("tedious_cancel.out"), result.out));
    EXPECT_EQ(simulator_.AttentionCount(), 1);
}

TEST(SqlsimProgram, ServesAScriptWithTheGivenCertificate) {
    const auto client = PytdsCommand();
    if (!client.missing.isEmpty()) GTEST_SKIP() << client.missing.toStdString();
    QTemporaryDir dir;
    const auto identity = MakeSelfSignedCertificate(QStringLiteral("localhost"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    for (const auto& [path, data] : {std::pair{certPath, identity.certificatePem}, std::pair{keyPath, identity.keyPem}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QProcess sqlsim;
    sqlsim.start(QStringLiteral(QUILLMAR_BINARY_DIR "/tools/sqlsim/sqlsim"),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"),
                  SourcePath(QStringLiteral("tools/sqlsim/scripts/features.json")), QStringLiteral("--cert"), certPath,
                  QStringLiteral("--key"), keyPath});
    ASSERT_TRUE(sqlsim.waitForReadyRead(10000)) << sqlsim.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(sqlsim.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QStringLiteral("listening on 127.0.0.1:"))) << line.toStdString();
    const QString port = line.section(QLatin1Char(':'), 1);
    EXPECT_NE(port.toInt(), 0);
    const auto result = RunProcess(client.program, client.prefix + QStringList{QStringLiteral("localhost"), port,
                                                                               QStringLiteral("monitor"), kPassword,
                                                                               certPath, QStringLiteral("SELECT sequence")});
    sqlsim.kill();
    sqlsim.waitForFinished(5000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.out, QStringLiteral("logged in\ncolumns [\"step\"]\n[\"1\"]\n"));
}

} // namespace
} // namespace quillmar::sqlsim::test
