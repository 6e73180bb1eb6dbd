// The client against the simulator: a real TDS server on loopback with TLS,
// whose wire format independent clients (tsql, python3-tds, tedious) agree on.
#include "tds/connection.h"

#include "run_task.h"
#include "sim_support.h"
#include "sqlsim/simulator.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace quillmar;
using namespace quillmar::tds;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;
using quillmar::tds::test::Raised;
using quillmar::tds::test::ReadAll;
using quillmar::tds::test::SimSettings;
using namespace std::chrono_literals;

namespace {

const char* kSimScript = R"json({
  "version": "16.0.4135",
  "database": "master",
  "logins": [ { "user": "monitor", "password": "S3cret!pw" } ],
  "statements": [
    { "match": { "equals": "SELECT slow" },
      "responses": [ { "delayMs": 5000, "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] },
    { "match": { "equals": "SELECT for a minute" },
      "responses": [ { "delayMs": 60000, "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] },
    { "match": { "equals": "SELECT two sets" },
      "responses": [ { "results": [
        { "columns": [ { "name": "a", "type": "int" } ], "rows": [ [ 1 ], [ 2 ] ] },
        { "columns": [ { "name": "b", "type": "nvarchar(10)" } ], "rows": [ [ "x" ] ] } ] } ] },
    { "match": { "equals": "SELECT rows then error" },
      "responses": [ { "columns": [ { "name": "a", "type": "int" } ], "rows": [ [ 1 ], [ 2 ] ],
        "error": [ { "number": 8134, "message": "Divide by zero error encountered." },
                   { "number": 3621, "class": 0, "message": "The statement has been terminated." } ] } ] },
    { "match": { "equals": "SELECT with info" },
      "responses": [ { "info": { "number": 50000, "message": "just so you know" },
        "columns": [ { "name": "a", "type": "int" } ], "rows": [ [ 7 ] ] } ] },
    { "match": { "equals": "SELECT null" }, "responses": [ { "columns": [ { "name": "a", "type": "int" } ], "rows": [ [ null ] ] } ] },
    { "match": { "equals": "SELECT none" }, "responses": [ { "columns": [ { "name": "a", "type": "int" } ], "rows": [ ] } ] },
    { "match": { "equals": "UPDATE t SET x = 1" }, "responses": [ { "rowsAffected": 3 } ] },
    { "match": { "equals": "SELECT drop" }, "responses": [ { "drop": true } ] },
    { "match": { "equals": "SELECT many" },
      "responses": [ { "columns": [ { "name": "n", "type": "bigint" } ], "rows": [ [ 1 ], [ 2 ] ], "repeat": 20000 } ] },
    { "match": { "equals": "SELECT deadlock" },
      "responses": [ { "error": { "number": 1205, "class": 13, "state": 51, "message": "Transaction was deadlocked" } } ] }
  ] })json";

class SqlSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(QByteArray(kSimScript));
        sim_.Start();
    }

    ConnectionSettings Settings(bool trust = true) const { return SimSettings(sim_.ServerName(), trust); }
    static LoginCredential Monitor(const QString& password = QStringLiteral("S3cret!pw")) {
        return LoginCredential{QStringLiteral("monitor"), SecretText(password)};
    }
    std::unique_ptr<Connection> Open() { return RunTask(Connection::OpenAsync(Settings(), Monitor()), 20s); }
    bool NoConnectionsLeft() { return WaitUntil([&] { return sim_.OpenConnections() == 0; }, 5s); }

    sqlsim::Simulator sim_;
};

QCoro::Task<int> CountRows(Connection& c, QString text) {
    Reader reader = co_await c.ExecuteReaderAsync(Command{text});
    int n = 0;
    for (;;) {
        const bool more = co_await reader.ReadAsync();
        if (!more) break;
        ++n;
    }
    co_return n;
}

TEST_F(SqlSim, LogsInAndSaysWhoItIs) {
    auto c = Open();
    EXPECT_EQ(c->ServerVersion(), QStringLiteral("16.00.4135"));
    EXPECT_EQ(c->Database(), QStringLiteral("master"));
    EXPECT_TRUE(c->IsOpen());
    ASSERT_EQ(sim_.Logins().size(), 1u);
    const sqlsim::RecordedLogin login = sim_.Logins()[0];
    EXPECT_EQ(login.user, QStringLiteral("monitor"));
    EXPECT_EQ(login.database, QStringLiteral("master"));
    EXPECT_EQ(login.applicationName, QStringLiteral("Quillmar"));
    EXPECT_EQ(login.tdsVersion, 0x74000004u);
    EXPECT_TRUE(login.succeeded);
    c->Close();
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, WrongPasswordIsLoginFailed18456AndNothingStaysOpen) {
    auto e = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(Settings(), Monitor(QStringLiteral("wrong"))), 20s); });
    EXPECT_EQ(e.Number(), 18456);
    EXPECT_EQ(e.Message(), QStringLiteral("Login failed for user 'monitor'."));
    EXPECT_EQ(e.Errors()[0].severity, 14);
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, ReadsAColumnOfEveryType) {
    sim_.LoadScriptFile(QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/all_types.json"));
    auto c = Open();
    auto rows = RunTask(ReadAll(*c, QStringLiteral("SELECT * FROM all_types")), 20s);
    ASSERT_EQ(rows.size(), 3u);
    const int64_t day = kTicksPerDay;
    auto days = [](int y, int m, int d) { return int64_t(QDate(1, 1, 1).daysTo(QDate(y, m, d))); };
    auto at = [&](int y, int mo, int d, int h, int mi, int s, int64_t fraction) {
        return days(y, mo, d) * day + ((h * 60 + mi) * 60 + s) * kTicksPerSecond + fraction;
    };
    auto text = [](const SqlValue& v) { return std::holds_alternative<QString>(v) ? std::get<QString>(v) : QStringLiteral("<not text>"); };
    auto decimal = [](const SqlValue& v) { return std::holds_alternative<SqlDecimal>(v) ? std::get<SqlDecimal>(v).ToString() : QStringLiteral("<not decimal>"); };

    const auto& r = rows[0];
    EXPECT_TRUE(r[0] == SqlValue(uint8_t(200)));
    EXPECT_TRUE(r[1] == SqlValue(int16_t(-1234)));
    EXPECT_TRUE(r[2] == SqlValue(int32_t(2147483647)));
    EXPECT_TRUE(r[3] == SqlValue(int64_t(9223372036854775807)));
    EXPECT_TRUE(r[4] == SqlValue(true));
    EXPECT_TRUE(r[5] == SqlValue(1.5f));
    EXPECT_TRUE(r[6] == SqlValue(3.141592653589793));
    EXPECT_EQ(decimal(r[7]), QStringLiteral("12345678901234567890123456789012.345678"));
    EXPECT_EQ(decimal(r[8]), QStringLiteral("-12345678.91"));
    EXPECT_TRUE(r[9] == SqlValue(SqlMoney{INT64_MAX}));
    EXPECT_TRUE(r[10] == SqlValue(SqlMoney{-2147483648LL}));
    EXPECT_TRUE(r[11] == SqlValue(SqlDateTime{at(2026, 12, 1, 6, 0, 0, 9'970'000)}));
    EXPECT_TRUE(r[12] == SqlValue(SqlDateTime{at(2026, 12, 1, 6, 0, 0, 0)}));
    EXPECT_TRUE(r[13] == SqlValue(SqlDate{int32_t(days(2026, 12, 1))}));
    EXPECT_TRUE(r[14] == SqlValue(SqlTime{((13 * 60 + 45) * 60 + 30) * kTicksPerSecond + 1'234'567}));
    EXPECT_TRUE(r[15] == SqlValue(SqlDateTime{at(2026, 12, 1, 6, 0, 0, 1'234'567)}));
    EXPECT_TRUE(r[16] == SqlValue(SqlDateTimeOffset{at(2026, 12, 1, 4, 0, 0, 1'234'567), 120}));
    EXPECT_EQ(text(r[17]), QStringLiteral("abc       "));
    EXPECT_EQ(text(r[18]), QString::fromUtf8("Café"));
    EXPECT_EQ(text(r[19]), QString::fromUtf8("varchar max é"));
    EXPECT_EQ(text(r[20]), QString::fromUtf8("text é"));
    EXPECT_EQ(text(r[21]), QString::fromUtf8("Ωμέγα     "));
    EXPECT_EQ(text(r[22]), QString::fromUtf8("Grüße 漢字"));
    EXPECT_EQ(text(r[23]), QStringLiteral("short max"));
    EXPECT_EQ(text(r[24]), QString::fromUtf8("ntext Ω"));
    EXPECT_TRUE(r[25] == SqlValue(QByteArray::fromHex("01020300")));
    EXPECT_TRUE(r[26] == SqlValue(QByteArray::fromHex("000102ff")));
    EXPECT_TRUE(r[27] == SqlValue(QByteArray::fromHex("deadbeef")));
    EXPECT_TRUE(r[28] == SqlValue(QByteArray::fromHex("cafebabe")));
    EXPECT_TRUE(r[29] == SqlValue(QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"))));
    EXPECT_EQ(text(r[30]), QStringLiteral("<a b=\"1\">x &amp; y</a>"));

    for (size_t i = 0; i < rows[1].size(); ++i) EXPECT_TRUE(IsNull(rows[1][i])) << "column " << i;

    const auto& z = rows[2];
    EXPECT_TRUE(z[0] == SqlValue(uint8_t(0)));
    EXPECT_TRUE(IsNull(z[2]));
    EXPECT_TRUE(z[3] == SqlValue(int64_t(INT64_MIN)));
    EXPECT_TRUE(z[4] == SqlValue(false));
    EXPECT_TRUE(z[6] == SqlValue(-1e-300));
    EXPECT_EQ(decimal(z[7]), QStringLiteral("-0.000001"));
    EXPECT_EQ(decimal(z[8]), QStringLiteral("0.00"));
    EXPECT_TRUE(z[9] == SqlValue(SqlMoney{INT64_MIN}));
    EXPECT_TRUE(z[11] == SqlValue(SqlDateTime{at(1753, 1, 1, 0, 0, 0, 0)}));
    EXPECT_TRUE(z[13] == SqlValue(SqlDate{0}));
    EXPECT_TRUE(z[15] == SqlValue(SqlDateTime{at(9999, 12, 31, 23, 59, 59, 9'999'999)}));
    EXPECT_TRUE(z[16] == SqlValue(SqlDateTimeOffset{at(2026, 12, 1, 6, 0, 0, 0), -330}));
    EXPECT_EQ(text(z[17]), QStringLiteral("          "));
    EXPECT_EQ(text(z[18]), QStringLiteral(""));

    // The nvarchar(max) of row three is longer than 100 KB: it must come back
    // whole, as the script wrote it.
    QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/all_types.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonArray scripted = QJsonDocument::fromJson(file.readAll())["statements"][0]["responses"][0]["rows"][2].toArray();
    QString longText = scripted[23].toString();
    EXPECT_GT(longText.size() * 2, 100 * 1024);
    EXPECT_EQ(text(z[23]), longText);
    EXPECT_TRUE(z[25] == SqlValue(QByteArray::fromHex("00000000")));
    EXPECT_TRUE(z[27] == SqlValue(QByteArray("")));
    EXPECT_TRUE(z[29] == SqlValue(QUuid()));
}

TEST_F(SqlSim, AnErrorCarriesItsNumberAndLeavesTheConnectionUsable) {
    auto c = Open();
    auto e = Raised<SqlServerError>([&] { RunTask(c->ExecuteNonQueryAsync(Command{QStringLiteral("SELECT deadlock")}), 20s); });
    EXPECT_EQ(e.Number(), 1205);
    EXPECT_EQ(e.Message(), QStringLiteral("Transaction was deadlocked"));
    EXPECT_EQ(e.Errors()[0].state, 51);
    EXPECT_EQ(e.Errors()[0].severity, 13);

    auto missing = Raised<SqlServerError>([&] { RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT * FROM dbo.missing")}), 20s); });
    EXPECT_EQ(missing.Number(), 208);
    EXPECT_EQ(missing.Message(), QStringLiteral("Invalid object name 'dbo.missing'."));

    auto value = RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT two sets")}), 20s);
    ASSERT_TRUE(value);
    EXPECT_TRUE(*value == SqlValue(int32_t(1)));
}

TEST_F(SqlSim, OnlyTheFirstResultSetIsReadAndLaterErrorsAreRaised) {
    auto c = Open();
    auto rows = RunTask(ReadAll(*c, QStringLiteral("SELECT two sets")), 20s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1][0] == SqlValue(int32_t(2)));

    // Rows come first; the errors after them are raised when the rows end,
    // every one in the list and their messages joined.
    auto e = Raised<SqlServerError>([&] { RunTask(ReadAll(*c, QStringLiteral("SELECT rows then error")), 20s); });
    EXPECT_EQ(e.Number(), 8134);
    ASSERT_EQ(e.Errors().size(), 2);
    EXPECT_EQ(e.Message(), QStringLiteral("Divide by zero error encountered.\nThe statement has been terminated."));
}

TEST_F(SqlSim, ScalarsNonQueriesAndInfoMessages) {
    auto c = Open();
    EXPECT_FALSE(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT null")}), 20s));
    EXPECT_FALSE(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT none")}), 20s));
    EXPECT_EQ(RunTask(c->ExecuteNonQueryAsync(Command{QStringLiteral("UPDATE t SET x = 1")}), 20s), 3);
    EXPECT_EQ(RunTask(c->ExecuteNonQueryAsync(Command{QStringLiteral("SET LOCK_TIMEOUT 5000;\r\nSET DEADLOCK_PRIORITY LOW;")}), 20s), -1);
    auto value = RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT with info")}), 20s);
    ASSERT_TRUE(value);
    EXPECT_TRUE(*value == SqlValue(int32_t(7)));
    ASSERT_EQ(c->Infos().size(), 1);
    EXPECT_EQ(c->Infos()[0].message, QStringLiteral("just so you know"));
    EXPECT_EQ(sim_.Statements().last(), QStringLiteral("SELECT with info"));
}

TEST_F(SqlSim, AReaderLeftUnreadIsDrainedBeforeTheNextRequest) {
    auto c = Open();
    auto firstRow = [](Connection& c) -> QCoro::Task<int64_t> {
        Reader reader = co_await c.ExecuteReaderAsync(Command{QStringLiteral("SELECT many")});
        co_await reader.ReadAsync();
        co_return reader.Int64(0);
    };
    EXPECT_EQ(RunTask(firstRow(*c), 20s), 1);
    EXPECT_EQ(RunTask(CountRows(*c, QStringLiteral("SELECT many")), 60s), 40000);
}

TEST_F(SqlSim, TimeOutSendsAttentionAndRaisesMinusTwo) {
    auto c = Open();
    Command slow{QStringLiteral("SELECT slow"), 1s};
    auto e = Raised<SqlServerError>([&] { RunTask(c->ExecuteScalarAsync(slow), 20s); });
    EXPECT_EQ(e.Number(), -2);
    EXPECT_EQ(e.Message(), QStringLiteral("Execution Timeout Expired. The timeout period elapsed prior to completion of the operation or the server is not responding."));
    EXPECT_TRUE(WaitUntil([&] { return sim_.AttentionCount() == 1; }, 5s));
    // The server acknowledged: the connection goes on.
    EXPECT_TRUE(c->IsOpen());
    EXPECT_TRUE(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT two sets")}), 20s));
    c.reset();
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, CancellationSendsAttentionAndRaisesCanceled) {
    auto c = Open();
    std::stop_source stop;
    QTimer::singleShot(200ms, [&] { stop.request_stop(); });
    EXPECT_THROW(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT slow")}, stop.get_token()), 20s), OperationCanceledError);
    EXPECT_TRUE(WaitUntil([&] { return sim_.AttentionCount() == 1; }, 5s));
    c.reset();
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, AStopFromAnotherThreadWakesTheWait) {
    // Nothing else would wake this wait: the server answers after a minute,
    // the command has no time-out, and the test gives up well before.
    auto c = Open();
    std::stop_source stop;
    std::thread other([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    EXPECT_THROW(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT for a minute"), 0s}, stop.get_token()), 20s),
                 OperationCanceledError);
    other.join();
    EXPECT_TRUE(WaitUntil([&] { return sim_.AttentionCount() == 1; }, 5s));
    c.reset();
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, CancellationWhileOpeningLeavesNothingOpen) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(RunTask(Connection::OpenAsync(Settings(), Monitor(), stop.get_token()), 20s), OperationCanceledError);
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, ADroppedConnectionIsABrokenConnection) {
    auto c = Open();
    auto e = Raised<SqlServerError>([&] { RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT drop")}), 20s); });
    EXPECT_EQ(e.Number(), ClientError::ConnectionBroken);
    EXPECT_FALSE(c->IsOpen());
    EXPECT_THROW(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT null")}), 20s), InvalidOperationError);
}

// Trusts the simulator's self-signed certificate as a root for one test.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const QByteArray& pem) {
        file_.open();
        file_.write(pem);
        file_.flush();
        previous_ = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", file_.fileName().toLocal8Bit());
    }
    ~TrustedCertificate() {
        if (previous_.isEmpty()) qunsetenv("SSL_CERT_FILE");
        else qputenv("SSL_CERT_FILE", previous_);
    }

private:
    QTemporaryFile file_;
    QByteArray previous_;
};

TEST_F(SqlSim, CertificateIsCheckedUnlessTrustIsAsked) {
    // Self-signed and not trusted: refused.
    auto untrusted = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(Settings(false), Monitor()), 20s); });
    EXPECT_EQ(untrusted.Number(), ClientError::TlsFailed);
    EXPECT_TRUE(NoConnectionsLeft());

    // Trusted and made for this host: accepted.
    TrustedCertificate trusted(sim_.CertificatePem());
    EXPECT_NO_THROW(RunTask(Connection::OpenAsync(Settings(false), Monitor()), 20s));
}

TEST(SqlSimTls, CertificateForAnotherHostFailsUnlessTrustIsAsked) {
    sqlsim::Simulator sim;
    sim.LoadScriptJson(QByteArray(kSimScript));
    sqlsim::StartOptions options;
    options.certificateHost = QStringLiteral("db.elsewhere.test");
    sim.Start(options);
    TrustedCertificate trusted(sim.CertificatePem());
    ConnectionSettings s;
    s.dataSource = sim.ServerName();
    s.connectTimeout = 10s;
    LoginCredential monitor{QStringLiteral("monitor"), SecretText(u"S3cret!pw")};

    try {
        RunTask(Connection::OpenAsync(s, monitor), 20s);
        ADD_FAILURE() << "a certificate for another host was accepted";
    } catch (const SqlServerError& e) {
        EXPECT_EQ(e.Number(), ClientError::TlsFailed);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("mismatch"))) << e.Message().toStdString();
    }
    s.trustServerCertificate = true;
    auto c = RunTask(Connection::OpenAsync(s, monitor), 20s);
    EXPECT_TRUE(c->IsOpen());
}

TEST_F(SqlSim, ALaterConnectionResumesItsServersTlsSessionUnderTheSameTrustOnly) {
    auto resumed = [&] { return sim_.Logins().back().tlsResumed; };
    RunTask(Connection::OpenAsync(Settings(true), Monitor()), 20s);
    EXPECT_FALSE(resumed());
    RunTask(Connection::OpenAsync(Settings(true), Monitor()), 20s);
    EXPECT_TRUE(resumed());

    // A session made without a certificate check is never lent to a
    // connection that checks: the untrusted certificate is still refused.
    auto untrusted = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(Settings(false), Monitor()), 20s); });
    EXPECT_EQ(untrusted.Number(), ClientError::TlsFailed);

    TrustedCertificate trusted(sim_.CertificatePem());
    RunTask(Connection::OpenAsync(Settings(false), Monitor()), 20s);
    EXPECT_FALSE(resumed());
    RunTask(Connection::OpenAsync(Settings(false), Monitor()), 20s);
    EXPECT_TRUE(resumed());
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(SqlSim, TrustFollowsTheTrustStoreEachWay) {
    // Connections share one verifying TLS context: each step would go wrong
    // with a context kept from the step before.
    auto opens = [&] {
        try {
            RunTask(Connection::OpenAsync(Settings(false), Monitor()), 20s);
            return true;
        } catch (const SqlServerError& e) {
            EXPECT_EQ(e.Number(), ClientError::TlsFailed) << e.Message().toStdString();
            return false;
        }
    };
    EXPECT_FALSE(opens());
    {
        TrustedCertificate trusted(sim_.CertificatePem());
        EXPECT_TRUE(opens());
        EXPECT_TRUE(opens());
    }
    EXPECT_FALSE(opens()) << "a root that left the trust store was still trusted";
    {
        sqlsim::Simulator other;
        other.Start();
        TrustedCertificate elsewhere(other.CertificatePem());
        EXPECT_FALSE(opens());
    }
}

TEST_F(SqlSim, ARequestLargerThanTheSocketBuffersArrivesWholeAndInOrder) {
    auto c = Open();
    // About 16 MB on the wire: more than the kernel takes at once on
    // loopback, so the rest waits in the socket's own buffer.
    const QString big = QStringLiteral("UPDATE t SET x = 1 -- ") + QString(8 * 1024 * 1024, u'x');
    auto e = Raised<SqlServerError>([&] { RunTask(c->ExecuteNonQueryAsync(Command{big}), 60s); });
    EXPECT_EQ(e.Number(), 208);
    EXPECT_EQ(RunTask(c->ExecuteNonQueryAsync(Command{QStringLiteral("UPDATE t SET x = 1")}), 20s), 3);
    const QStringList statements = sim_.Statements();
    ASSERT_EQ(statements.size(), 2);
    EXPECT_TRUE(statements[0] == big) << "the large request arrived changed: " << statements[0].size() << " characters";
    EXPECT_EQ(statements[1], QStringLiteral("UPDATE t SET x = 1"));
}

// Opens a connection and runs the update `times` times; gives the rows it
// says it changed, all told.
QCoro::Task<int64_t> OpenAndUpdate(ConnectionSettings settings, LoginCredential login, int times) {
    auto c = co_await Connection::OpenAsync(std::move(settings), std::move(login));
    int64_t rows = 0;
    for (int i = 0; i < times; ++i) rows += co_await c->ExecuteNonQueryAsync(Command{QStringLiteral("UPDATE t SET x = 1")});
    co_return rows;
}

QCoro::Task<int64_t> Total(std::vector<QCoro::Task<int64_t>> tasks) {
    int64_t total = 0;
    for (auto& task : tasks) total += co_await std::move(task);
    co_return total;
}

TEST_F(SqlSim, ManyConnectionsKeepMovingWhenTheEventLoopRunsOverItsBudget) {
    // A timer that takes 10 ms of every turn of the event loop: connections
    // woken after it in a turn are held back to the next, and every one of
    // them must still open and finish.
    QTimer hog;
    hog.setInterval(0);
    QObject::connect(&hog, &QTimer::timeout, [] {
        const auto until = std::chrono::steady_clock::now() + 10ms;
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    hog.start();
    std::vector<QCoro::Task<int64_t>> tasks;
    for (int i = 0; i < 40; ++i) tasks.push_back(OpenAndUpdate(Settings(), Monitor(), 3));
    EXPECT_EQ(RunTask(Total(std::move(tasks)), 120s), 40 * 3 * 3);
    hog.stop();
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST(ConnectFailures, RefusedAndSilentServersGiveTheirOwnNumbers) {
    LoginCredential monitor{QStringLiteral("monitor"), SecretText(u"x")};
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ConnectionSettings s;
    s.dataSource = QStringLiteral("127.0.0.1,%1").arg(silent.serverPort());
    s.connectTimeout = 1s;
    try {
        RunTask(Connection::OpenAsync(s, monitor), 20s);
        ADD_FAILURE();
    } catch (const SqlServerError& e) {
        EXPECT_EQ(e.Number(), ClientError::ConnectTimeout);
    }

    quint16 port = silent.serverPort();
    silent.close();
    s.dataSource = QStringLiteral("tcp:127.0.0.1,%1").arg(port);
    try {
        RunTask(Connection::OpenAsync(s, monitor), 20s);
        ADD_FAILURE();
    } catch (const SqlServerError& e) {
        EXPECT_EQ(e.Number(), ClientError::ConnectionRefused);
    }
}

} // namespace

// A hostile server answering with a row of three large values: each fits the
// command's memory budget, the row does not. The command fails with its own
// number and the connection is closed; a budget that holds the row reads it.
TEST(SqlSimMemoryBudget, ARowPastTheBudgetFailsTheCommandAndClosesTheConnection) {
    const QString large(200 * 1024, QLatin1Char('x')); // 400 KiB as UTF-16
    QJsonArray columns;
    for (const char* name : {"a", "b", "c"})
        columns.append(QJsonObject{{"name", QString::fromLatin1(name)}, {"type", "nvarchar(max)"}});
    const QJsonObject script{
        {"version", "16.0.4135"},
        {"database", "master"},
        {"logins", QJsonArray{QJsonObject{{"user", "monitor"}, {"password", "S3cret!pw"}}}},
        {"statements", QJsonArray{QJsonObject{
                           {"match", QJsonObject{{"equals", "SELECT wide"}}},
                           {"responses", QJsonArray{QJsonObject{{"columns", columns},
                                                                {"rows", QJsonArray{QJsonValue(QJsonArray{large, large, large})}}}}}}}}};
    sqlsim::Simulator sim;
    sim.LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
    sim.Start();
    ConnectionSettings settings = SimSettings(sim.ServerName());
    settings.commandMemoryBudget = size_t(1) << 20;
    auto c = RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 20s);
    auto e = Raised<SqlServerError>([&] { RunTask(ReadAll(*c, QStringLiteral("SELECT wide")), 20s); });
    EXPECT_EQ(e.Number(), ClientError::MemoryBudgetExceeded);
    EXPECT_EQ(e.Message(), ClientText::MemoryBudgetExceeded(sim.ServerName(), settings.commandMemoryBudget));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("1 MiB"))) << e.Message().toStdString();
    EXPECT_TRUE(e.IsFatal());
    EXPECT_FALSE(c->IsOpen());

    settings.commandMemoryBudget = size_t(2) << 20;
    c = RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 20s);
    const auto rows = RunTask(ReadAll(*c, QStringLiteral("SELECT wide")), 20s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0][2] == SqlValue(large));

    settings.commandMemoryBudget = 1000;
    EXPECT_EQ(Raised<ArgumentError>([&] { RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 20s); }).Parameter(),
              QStringLiteral("CommandMemoryBudget"));
}
