// What lets many connections run at once on the one event loop: one TLS
// context shared by all of them (which must still trust exactly what the
// trust store says when it moves), and requests written straight to the
// socket (which must still arrive whole and in order when the kernel takes
// only part of them).
#include "tds/connection.h"

#include "run_task.h"
#include "sqlsim/simulator.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::tds;
using quillmar::test::RunTask;
using namespace std::chrono_literals;

namespace {

const char* kScript = R"json({
  "logins": [ { "user": "monitor", "password": "S3cret!pw" } ],
  "statements": [
    { "match": { "regex": "^SELECT 'big'" },
      "responses": [ { "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] },
    { "match": { "equals": "SELECT after" },
      "responses": [ { "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 2 ] ] } ] }
  ] })json";

class ManyConnections : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(QByteArray(kScript));
        sim_.Start();
    }

    ConnectionSettings Settings(bool trust) const {
        ConnectionSettings s;
        s.dataSource = sim_.ServerName();
        s.trustServerCertificate = trust;
        s.connectTimeout = 10s;
        return s;
    }
    static LoginCredential Monitor() { return LoginCredential{QStringLiteral("monitor"), SecretText(u"S3cret!pw")}; }
    bool Opens(bool trust) {
        try {
            RunTask(Connection::OpenAsync(Settings(trust), Monitor()), 20s);
            return true;
        } catch (const SqlServerError& e) {
            EXPECT_EQ(e.Number(), ClientError::TlsFailed) << e.Message().toStdString();
            return false;
        }
    }

    sqlsim::Simulator sim_;
};

// Points SSL_CERT_FILE at a file for as long as it lives.
class CertFile {
public:
    explicit CertFile(const QByteArray& pem) {
        file_.open();
        file_.write(pem);
        file_.flush();
        previous_ = qgetenv("SSL_CERT_FILE");
        hadPrevious_ = qEnvironmentVariableIsSet("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", file_.fileName().toLocal8Bit());
    }
    ~CertFile() {
        if (hadPrevious_) qputenv("SSL_CERT_FILE", previous_);
        else qunsetenv("SSL_CERT_FILE");
    }

private:
    QTemporaryFile file_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

TEST_F(ManyConnections, TrustFollowsTheTrustStoreEachWay) {
    // Each step would go wrong with a context kept from the step before.
    EXPECT_FALSE(Opens(false));
    {
        CertFile trusted(sim_.CertificatePem());
        EXPECT_TRUE(Opens(false));
        EXPECT_TRUE(Opens(false));
    }
    EXPECT_FALSE(Opens(false)) << "a root that left the trust store was still trusted";
    {
        // Another store that does not hold the simulator's certificate.
        sqlsim::Simulator other;
        other.Start();
        CertFile elsewhere(other.CertificatePem());
        EXPECT_FALSE(Opens(false));
    }
    EXPECT_TRUE(Opens(true));
}

TEST_F(ManyConnections, ARequestLargerThanTheSocketBuffersArrivesWholeAndInOrder) {
    auto c = RunTask(Connection::OpenAsync(Settings(true), Monitor()), 20s);
    // About 16 MB on the wire: more than the kernel takes at once on loopback.
    const QString big = QStringLiteral("SELECT 'big' -- ") + QString(8 * 1024 * 1024, u'x');
    const auto first = RunTask(c->ExecuteScalarAsync(Command{big}), 60s);
    const auto second = RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT after")}), 20s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::get<int32_t>(*first), 1);
    EXPECT_EQ(std::get<int32_t>(*second), 2);
    const QStringList statements = sim_.Statements();
    ASSERT_EQ(statements.size(), 2);
    EXPECT_TRUE(statements[0] == big) << "the large request arrived changed, " << statements[0].size() << " characters";
    EXPECT_EQ(statements[1], QStringLiteral("SELECT after"));
}

} // namespace
