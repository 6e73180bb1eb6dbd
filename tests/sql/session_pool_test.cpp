#include "sql/sql_service_impl.h"

#include "sqlsim/simulator.h"
#include "raised.h"
#include "run_task.h"
#include "tds/errors.h"

#include "memory_secret_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace quillmar;
using namespace quillmar::sql;
using namespace std::chrono_literals;

namespace {

// Any login is accepted; "drop me" closes the connection, "many rows" sends
// more rows than anyone reads, "wide rows" sends 2,000 rows of 100
// characters (400 KB: many packets and TLS records), "fail" an error.
const QString kWide = QString(100, u'w');
const QByteArray kPoolScript = R"json({
  "version": "16.0.4135",
  "statements": [
    { "match": { "contains": "drop me" }, "responses": [ { "drop": true } ] },
    { "match": { "contains": "wide rows" },
      "responses": [ { "columns": [ { "name": "s", "type": "nvarchar(200)" } ], "rows": [ [ ")json" + kWide.toLatin1() + R"json(" ] ],
                       "repeat": 2000 } ] },
    { "match": { "contains": "fail" },
      "responses": [ { "error": { "number": 8134, "message": "Divide by zero error encountered." } } ] },
    { "match": { "contains": "many rows" },
      "responses": [ { "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ], "repeat": 100000 } ] },
    { "match": { "contains": "select 1" },
      "responses": [ { "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] }
  ]
})json";

const QString kPoolUser = QStringLiteral("monitor");
const QString kPoolPassword = QStringLiteral("sim-password");

class SessionPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(kPoolScript);
        sqlsim::StartOptions options;
        options.extraListeners = 2;
        sim_.Start(options);
        for (const QString& server : Servers()) passwords_->Set(server, kPoolUser, kPoolPassword, false);
        passwords_->Set(sim_.ServerName(), QStringLiteral("other"), kPoolPassword, false);
    }

    QStringList Servers() const { return QStringList{sim_.ServerName()} + sim_.ExtraServerNames(); }

    SqlTarget Target(const QString& server) const {
        return {server, QStringLiteral("master"), SqlSignIn::SqlLogin, true, kPoolUser};
    }
    SqlTarget Target() const { return Target(sim_.ServerName()); }

    std::unique_ptr<ISqlSession> Open(const SqlTarget& target) {
        return test::RunTask(service_->OpenAsync(target, {}), 30s);
    }
    void Execute(ISqlSession& session, const QString& text) {
        test::RunTask(session.ExecuteAsync(SqlCommand(text)), 30s);
    }
    size_t Logins() const { return sim_.Logins().size(); }
    sqlsim::RecordedRequest LastRequest() const { return sim_.Requests().back(); }

    std::unique_ptr<SqlService> MakeService(SessionPoolOptions options = {}) {
        return std::make_unique<SqlService>(nullptr, passwords_, options);
    }

    sqlsim::Simulator sim_;
    std::shared_ptr<test::MemorySecretStore> store_ = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<SqlPasswords> passwords_ = std::make_shared<SqlPasswords>(store_);
    std::unique_ptr<SqlService> service_ = MakeService();
};

TEST_F(SessionPoolTest, AReusedConnectionIsResetSoNoSessionSettingSurvives) {
    auto first = Open(Target());
    Execute(*first, QStringLiteral("SET LOCK_TIMEOUT 1000"));
    Execute(*first, QStringLiteral("select 1"));
    EXPECT_FALSE(LastRequest().resetConnection);
    EXPECT_EQ(LastRequest().sessionOptions, QStringList{QStringLiteral("SET LOCK_TIMEOUT 1000")});
    const quint16 spid = LastRequest().spid;
    first.reset();
    EXPECT_EQ(service_->PooledConnections(), 1);

    auto second = Open(Target());
    EXPECT_EQ(service_->PooledConnections(), 0);
    Execute(*second, QStringLiteral("select 1"));
    EXPECT_EQ(Logins(), 1u) << "the second session opened a new connection";
    EXPECT_EQ(LastRequest().spid, spid);
    EXPECT_TRUE(LastRequest().resetConnection);
    EXPECT_TRUE(LastRequest().sessionOptions.isEmpty()) << LastRequest().sessionOptions.join(u'|').toStdString();

    // The reset goes with the first request only.
    Execute(*second, QStringLiteral("select 1"));
    EXPECT_FALSE(LastRequest().resetConnection);
    second->Close();
    EXPECT_FALSE(second->IsOpen());
    EXPECT_EQ(service_->PooledConnections(), 1);
}

TEST_F(SessionPoolTest, AConnectionTakenBackFromThePoolReadsAsANewOneWould) {
    // An idle connection gives back its buffers and forgets its last answer;
    // its next user's answers, long ones and failures, read as before.
    const auto use = [this](ISqlSession& session) {
        const std::vector<QString> rows = test::RunTask(
            ListAsync<QString>(session, SqlCommand(QStringLiteral("wide rows")),
                               [](const Row& row) { return std::get<QString>(row.Value(0)); }),
            30s);
        EXPECT_EQ(rows, std::vector<QString>(2000, kWide));
        const auto failed = test::Raised<tds::SqlServerError>([&] { Execute(session, QStringLiteral("fail")); });
        EXPECT_EQ(failed.Number(), 8134);
        EXPECT_EQ(test::RunTask(session.ScalarAsync(SqlCommand(QStringLiteral("select 1"))), 30s), SqlValue(int32_t{1}));
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto session = Open(Target());
        use(*session);
        session.reset();
        EXPECT_EQ(service_->PooledConnections(), 1);
    }
    EXPECT_EQ(Logins(), 1u);
}

TEST_F(SessionPoolTest, DifferentSignInsNeverShareAConnection) {
    struct Case {
        const char* name;
        std::function<void(SqlTarget&)> change;
    };
    const std::vector<Case> cases{
        {"another login", [](SqlTarget& t) { t.UserName = QStringLiteral("other"); }},
        {"another database", [](SqlTarget& t) { t.Database = QStringLiteral("msdb"); }},
        {"another server", [this](SqlTarget& t) { t.Server = sim_.ExtraServerNames().front(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_ = MakeService();
        sim_.ClearRecords();
        Open(Target()).reset();
        SqlTarget other = Target();
        c.change(other);
        auto session = Open(other);
        Execute(*session, QStringLiteral("select 1"));
        EXPECT_EQ(Logins(), 2u);
        EXPECT_FALSE(LastRequest().resetConnection);
        session.reset();
        // Each goes back under its own sign-in and is found there again.
        EXPECT_EQ(service_->PooledConnections(), 2);
        Open(Target()).reset();
        Open(other).reset();
        EXPECT_EQ(Logins(), 2u);
    }
}

TEST_F(SessionPoolTest, ANewPasswordNeverGetsAConnectionMadeWithTheOldOne) {
    Open(Target()).reset();
    passwords_->Set(sim_.ServerName(), kPoolUser, QStringLiteral("changed"), false);
    Open(Target()).reset();
    EXPECT_EQ(Logins(), 2u);
    EXPECT_EQ(service_->PooledConnections(), 2);
}

TEST_F(SessionPoolTest, AConnectionInABrokenOrUnfinishedStateIsNotReused) {
    struct Case {
        const char* name;
        std::function<void(ISqlSession&)> use;
    };
    const std::vector<Case> cases{
        {"dropped by the server",
         [this](ISqlSession& s) { EXPECT_THROW(Execute(s, QStringLiteral("drop me")), tds::SqlServerError); }},
        {"left in a transaction",
         [](ISqlSession& s) { test::RunTask(s.BeginTransactionAsync(), 30s); }},
        {"rows left unread",
         [](ISqlSession& s) {
             RowReader reader = test::RunTask(s.QueryAsync(SqlCommand(QStringLiteral("many rows"))), 30s);
             EXPECT_TRUE(test::RunTask(reader.ReadAsync(), 30s));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_ = MakeService();
        sim_.ClearRecords();
        auto session = Open(Target());
        c.use(*session);
        session.reset();
        EXPECT_EQ(service_->PooledConnections(), 0);
        auto next = Open(Target());
        Execute(*next, QStringLiteral("select 1"));
        EXPECT_EQ(Logins(), 2u);
        EXPECT_FALSE(LastRequest().resetConnection);
    }
}

TEST_F(SessionPoolTest, IdleConnectionsAreClosedAfterTheIdleTimeOutOrWhenThePoolIsCleared) {
    SessionPoolOptions quick;
    quick.IdleTimeout = 50ms;
    service_ = MakeService(quick);
    Open(Target()).reset();
    EXPECT_EQ(service_->PooledConnections(), 1);
    EXPECT_TRUE(test::WaitUntil([&] { return service_->PooledConnections() == 0; }));
    EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; })) << "the idle connection stayed open";

    service_ = MakeService();
    Open(Target()).reset();
    service_->ClearPool();
    EXPECT_EQ(service_->PooledConnections(), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; }));
    Open(Target()).reset();
    EXPECT_EQ(Logins(), 3u);

    // Clearing every pool of the process reaches other services' pools too.
    const std::unique_ptr<SqlService> other = MakeService();
    test::RunTask(other->OpenAsync(Target(), {}), 30s).reset();
    ASSERT_EQ(service_->PooledConnections() + other->PooledConnections(), 2);
    SqlService::ClearAllPools();
    EXPECT_EQ(service_->PooledConnections() + other->PooledConnections(), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; }));
}

TEST_F(SessionPoolTest, ARefreshOfTheSameEstateOpensNoNewConnection) {
    auto checkAll = [&] {
        for (const QString& server : Servers()) {
            auto session = Open(Target(server));
            Execute(*session, QStringLiteral("SET LOCK_TIMEOUT 5000"));
            Execute(*session, QStringLiteral("select 1"));
        }
    };
    checkAll();
    ASSERT_EQ(Logins(), 3u);
    sim_.ClearRecords();
    checkAll();
    EXPECT_EQ(Logins(), 0u);
    std::set<quint16> connections;
    for (const sqlsim::RecordedRequest& request : sim_.Requests()) {
        connections.insert(request.spid);
        // Every first statement was reset; none saw another check's setting.
        if (request.resetConnection) {
            EXPECT_TRUE(request.sessionOptions.isEmpty());
        }
    }
    EXPECT_EQ(connections.size(), 3u);
    EXPECT_EQ(service_->PooledConnections(), 3);
}

TEST_F(SessionPoolTest, PastACapTheOldestIdleConnectionIsClosedNeverOneInUse) {
    // The cap on all idle connections counts every pool of the process: the
    // pools of earlier tests end on their threads.
    ASSERT_TRUE(test::WaitUntil([] { return SessionPool::IdleCountOfAll() == 0; }));
    const QStringList servers = Servers();
    struct Case {
        const char* name;
        int perKey;
        int all;
        // Sessions opened at once, closed in order, each on its server.
        std::vector<int> opened;
        // Which of those are still idle after, in the order they were closed.
        std::vector<int> kept;
    };
    const std::vector<Case> cases{
        {"one server past its own cap", 2, 100, {0, 0, 0}, {1, 2}},
        {"servers past the cap on all", 100, 2, {0, 1, 2}, {1, 2}},
        {"both caps", 1, 2, {0, 0, 1, 2}, {2, 3}},
        {"no room at all", 100, 0, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionPoolOptions options;
        options.MaxIdlePerKey = c.perKey;
        options.MaxIdle = c.all;
        service_ = MakeService(options);
        sim_.ClearRecords();
        // A session in use while the others come and go is never touched.
        auto inUse = Open(Target(servers[0]));
        std::vector<std::unique_ptr<ISqlSession>> sessions;
        std::vector<quint16> spids;
        for (const int server : c.opened) {
            sessions.push_back(Open(Target(servers[server])));
            Execute(*sessions.back(), QStringLiteral("select 1"));
            spids.push_back(LastRequest().spid);
        }
        for (auto& session : sessions) session.reset();
        EXPECT_EQ(service_->PooledConnections(), int(c.kept.size()));
        EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == int(c.kept.size()) + 1; }))
            << "the closed ones stayed open";
        Execute(*inUse, QStringLiteral("select 1"));

        // The kept ones are found again, without a new login, the last
        // given back first.
        const size_t logins = Logins();
        for (auto kept = c.kept.rbegin(); kept != c.kept.rend(); ++kept) {
            auto again = Open(Target(servers[c.opened[size_t(*kept)]]));
            Execute(*again, QStringLiteral("select 1"));
            EXPECT_EQ(LastRequest().spid, spids[size_t(*kept)]);
            sessions.push_back(std::move(again));
        }
        EXPECT_EQ(Logins(), logins);
        sessions.clear();
        inUse.reset();
        service_.reset();
    }
}

TEST_F(SessionPoolTest, WithoutPoolingEveryCloseEndsTheConnection) {
    service_ = std::make_unique<SqlService>(nullptr, passwords_);
    Open(Target()).reset();
    Open(Target()).reset();
    EXPECT_EQ(Logins(), 2u);
    EXPECT_EQ(service_->PooledConnections(), 0);
}

} // namespace
