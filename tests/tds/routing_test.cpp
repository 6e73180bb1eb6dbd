// Where the client connects: a routed login follows the server's routing to a
// second simulator, and a named instance is found through the SQL Server
// Browser.

#include "sim_support.h"
#include "tds/browser.h"

#include <QElapsedTimer>

using namespace quillmar;
using namespace quillmar::tds;
using namespace quillmar::tds::test;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

namespace {

QByteArray RoutingScript(const QString& name, const QString& routing = {}) {
    return QStringLiteral(R"json({
      "logins": [ { "user": "monitor", "password": "S3cret!pw" } ],%1
      "statements": [ { "match": { "equals": "SELECT where_am_i" },
                        "responses": [ { "columns": [ { "name": "s", "type": "varchar(10)" } ], "rows": [ [ "%2" ] ] } ] } ]
    })json")
        .arg(routing, name)
        .toUtf8();
}

QString RoutingTo(quint16 port) { return QStringLiteral(R"( "routing": { "server": "localhost", "port": %1 },)").arg(port); }

QCoro::Task<std::optional<SqlValue>> WhereAmI(Connection& c) {
    co_return co_await c.ExecuteScalarAsync(Command(QStringLiteral("SELECT where_am_i")));
}

TEST(Routing, ARoutedLoginEndsOnTheSecondSimulator) {
    sqlsim::Simulator second;
    second.LoadScriptJson(RoutingScript(QStringLiteral("second")));
    second.Start();
    sqlsim::Simulator first;
    first.LoadScriptJson(RoutingScript(QStringLiteral("first"), RoutingTo(second.Port())));
    first.Start();

    auto c = RunTask(Connection::OpenAsync(SimSettings(first.ServerName()), Monitor()), 20s);
    EXPECT_EQ(RunTask(WhereAmI(*c), 20s), SqlValue(QStringLiteral("second")));
    ASSERT_EQ(first.Logins().size(), 1u);
    EXPECT_TRUE(first.Logins()[0].routed);
    ASSERT_EQ(second.Logins().size(), 1u);
    EXPECT_TRUE(second.Logins()[0].succeeded);
    EXPECT_EQ(second.Logins()[0].serverName, QStringLiteral("localhost"));
    EXPECT_TRUE(first.Statements().isEmpty());
    EXPECT_EQ(second.Statements(), QStringList{QStringLiteral("SELECT where_am_i")});
    // The first connection was left behind.
    EXPECT_TRUE(WaitUntil([&] { return first.OpenConnections() == 0; }, 5s));
    EXPECT_EQ(second.OpenConnections(), 1);
}

TEST(Routing, ASecondRoutingIsRefused) {
    sqlsim::Simulator second;
    sqlsim::Simulator first;
    first.Start();
    second.LoadScriptJson(RoutingScript(QStringLiteral("second"), RoutingTo(first.Port())));
    second.Start();
    first.LoadScriptJson(RoutingScript(QStringLiteral("first"), RoutingTo(second.Port())));
    const auto e = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(SimSettings(first.ServerName()), Monitor()), 20s); });
    EXPECT_EQ(e.Number(), ClientError::ProtocolViolation);
    EXPECT_EQ(second.Logins().size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return first.OpenConnections() == 0 && second.OpenConnections() == 0; }, 5s));
}

class NamedInstance : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(RoutingScript(QStringLiteral("instance")));
        sqlsim::StartOptions options;
        options.browserPort = 0;
        options.instanceName = QStringLiteral("SQL2022");
        sim_.Start(options);
    }
    ConnectionSettings Settings(const QString& instance) const {
        ConnectionSettings s = SimSettings(QStringLiteral("127.0.0.1\\") + instance);
        s.browserPort = sim_.BrowserPort();
        return s;
    }
    sqlsim::Simulator sim_;
};

TEST_F(NamedInstance, ResolvesThroughTheBrowsersAnswer) {
    auto c = RunTask(Connection::OpenAsync(Settings(QStringLiteral("sql2022")), Monitor()), 20s);
    EXPECT_EQ(RunTask(WhereAmI(*c), 20s), SqlValue(QStringLiteral("instance")));
    ASSERT_EQ(sim_.Logins().size(), 1u);
    EXPECT_TRUE(sim_.Logins()[0].succeeded);
}

TEST_F(NamedInstance, AnInstanceTheBrowserDoesNotKnowIsNotFound) {
    QElapsedTimer watch;
    watch.start();
    const auto e = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(Settings(QStringLiteral("OTHER")), Monitor()), 20s); });
    EXPECT_EQ(e.Number(), ClientError::InstanceNotFound);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("OTHER"))) << e.Message().toStdString();
    EXPECT_TRUE(sim_.Logins().empty());
    // A few short attempts, well within the connect time-out.
    EXPECT_LT(watch.elapsed(), 8000);
}

TEST_F(NamedInstance, AnExplicitPortSkipsTheBrowser) {
    ConnectionSettings s = Settings(QStringLiteral("OTHER"));
    s.dataSource += QStringLiteral(",%1").arg(sim_.Port());
    s.browserPort = 1; // nothing may be asked there
    auto c = RunTask(Connection::OpenAsync(s, Monitor()), 20s);
    EXPECT_TRUE(c->IsOpen());
}

TEST(BrowserAnswer, GivesThePortOfTheNamedInstanceOnly) {
    auto answer = [](const QByteArray& text) {
        QByteArray out;
        out.append(char(0x05));
        out.append(char(text.size() & 0xFF));
        out.append(char(text.size() >> 8));
        return out + text;
    };
    const QByteArray two = "ServerName;H;InstanceName;A;IsClustered;No;Version;16.0.1.0;tcp;1500;;"
                           "ServerName;H;InstanceName;B;IsClustered;No;Version;16.0.1.0;np;\\\\H\\pipe;tcp;1600;;";
    EXPECT_EQ(ParseBrowserAnswer(answer(two), QStringLiteral("a")), std::optional<uint16_t>(1500));
    EXPECT_EQ(ParseBrowserAnswer(answer(two), QStringLiteral("B")), std::optional<uint16_t>(1600));
    struct Case {
        const char* what;
        QByteArray datagram;
    };
    const Case none[] = {
        {"another instance", answer(two)},
        {"no tcp port", answer("ServerName;H;InstanceName;C;IsClustered;No;np;\\\\H\\pipe;;")},
        {"a port out of range", answer("ServerName;H;InstanceName;C;tcp;70000;;")},
        {"a port that is no number", answer("ServerName;H;InstanceName;C;tcp;14x;;")},
        {"a size beyond the datagram", answer("ServerName;H;InstanceName;C;tcp;1500;;").left(20)},
        {"another message type", QByteArray("\x04") + answer("InstanceName;C;tcp;1500;;").mid(1)},
        {"nothing", QByteArray()},
    };
    for (const Case& c : none) EXPECT_FALSE(ParseBrowserAnswer(c.datagram, QStringLiteral("C")).has_value()) << c.what;
    EXPECT_EQ(EncodeInstanceRequest(QStringLiteral("SQL2022")), QByteArray("\x04SQL2022\0", 9));
    for (const char* bad : {"", "has;semicolon", "ΩMEGA", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"})
        Raised<ArgumentError>([&] { EncodeInstanceRequest(QString::fromUtf8(bad)); });
}

} // namespace
