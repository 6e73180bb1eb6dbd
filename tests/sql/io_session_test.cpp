// Sessions whose connections run on I/O threads: what the caller sees is what
// a session on its own thread gives, the caller always resumes on its own
// thread, and each connection is used, pooled and closed on its thread alone.

#include "sql/io_session.h"
#include "sql/io_threads.h"
#include "sql/sql_service_impl.h"
#include "sql/sql_service_settings.h"
#include "sql/tds_session.h"

#include "base/async.h"
#include "sqlsim/simulator.h"
#include "child_test.h"
#include "run_task.h"
#include "tds/errors.h"

#include "memory_secret_store.h"
#include "raised.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace quillmar;
using namespace quillmar::sql;
using namespace std::chrono_literals;

namespace {

const QByteArray kIoScript = R"json({
  "version": "16.0.4135",
  "statements": [
    { "match": { "equals": "SELECT one" },
      "responses": [ { "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] },
    { "match": { "equals": "SELECT many" },
      "responses": [ { "columns": [ { "name": "n", "type": "int" }, { "name": "s", "type": "nvarchar(20)" } ],
                       "rows": [ [ 7, "seven" ] ], "repeat": 1000 } ] },
    { "match": { "equals": "SELECT rows then error" },
      "responses": [ { "columns": [ { "name": "a", "type": "int" } ], "rows": [ [ 1 ], [ 2 ] ],
        "error": { "number": 8134, "message": "Divide by zero error encountered." } } ] },
    { "match": { "equals": "SELECT slow" },
      "responses": [ { "delayMs": 20000, "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] },
    { "match": { "equals": "UPDATE t SET x = 1" }, "responses": [ { "rowsAffected": 3 } ] }
  ]
})json";

const QString kIoUser = QStringLiteral("monitor");
const QString kIoPassword = QStringLiteral("sim-password");

// Fails the test when a step resumed the caller on another thread.
struct SameThread {
    QThread* caller = QThread::currentThread();
    void Check(const char* after) const {
        EXPECT_EQ(QThread::currentThread(), caller) << "resumed on another thread after " << after;
    }
};

struct Used {
    std::optional<SqlValue> one;
    int many = 0;
    QString lastText;
    std::vector<int> beforeError;
    int errorNumber = 0;
    bool inTransaction = false;
    bool afterCommit = true;
    int64_t updated = 0;
};

QCoro::Task<Used> UseSession(ISqlSession& session) {
    const SameThread here;
    Used used;
    used.one = co_await session.ScalarAsync(SqlCommand(QStringLiteral("SELECT one")));
    here.Check("a scalar");

    // More rows than one trip brings back.
    RowReader many = co_await session.QueryAsync(SqlCommand(QStringLiteral("SELECT many")));
    here.Check("a query");
    for (;;) {
        const bool more = co_await many.ReadAsync();
        here.Check("a row");
        if (!more) break;
        ++used.many;
        used.lastText = std::get<QString>(many.Value(1));
    }

    RowReader failing = co_await session.QueryAsync(SqlCommand(QStringLiteral("SELECT rows then error")));
    try {
        for (;;) {
            const bool more = co_await failing.ReadAsync();
            if (!more) break;
            used.beforeError.push_back(std::get<int32_t>(failing.Value(0)));
        }
    } catch (const tds::SqlServerError& error) {
        used.errorNumber = error.Number();
    }
    here.Check("an error after rows");

    co_await session.BeginTransactionAsync();
    here.Check("a begin");
    used.inTransaction = session.InTransaction();
    used.updated = co_await session.ExecuteAsync(SqlCommand(QStringLiteral("UPDATE t SET x = 1")));
    co_await session.CommitAsync();
    here.Check("a commit");
    used.afterCommit = session.InTransaction();
    co_return used;
}

class IoSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(kIoScript);
        sqlsim::StartOptions options;
        options.extraListeners = 5;
        sim_.Start(options);
        for (const QString& server : Servers()) passwords_->Set(server, kIoUser, kIoPassword, false);
    }

    QStringList Servers() const { return QStringList{sim_.ServerName()} + sim_.ExtraServerNames(); }
    SqlTarget Target(const QString& server) const {
        return {server, QStringLiteral("master"), SqlSignIn::SqlLogin, true, kIoUser};
    }
    std::unique_ptr<SqlService> MakeService(std::shared_ptr<IoThreads> threads) {
        return std::make_unique<SqlService>(nullptr, passwords_, SessionPoolOptions{}, std::move(threads));
    }

    sqlsim::Simulator sim_;
    std::shared_ptr<test::MemorySecretStore> store_ = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<SqlPasswords> passwords_ = std::make_shared<SqlPasswords>(store_);
};

TEST_F(IoSessionTest, SessionsOnSeveralThreadsGiveWhatASessionHereGives) {
    auto threads = std::make_shared<IoThreads>(3);
    auto service = MakeService(threads);
    std::vector<std::unique_ptr<ISqlSession>> sessions;
    for (const QString& server : Servers()) sessions.push_back(test::RunTask(service->OpenAsync(Target(server), {}), 30s));
    for (auto& session : sessions) {
        ASSERT_TRUE(dynamic_cast<IoSession*>(session.get()));
        EXPECT_TRUE(session->IsOpen());
        EXPECT_EQ(session->ServerVersion(), QStringLiteral("16.00.4135"));
        const Used used = test::RunTask(UseSession(*session), 30s);
        ASSERT_TRUE(used.one);
        EXPECT_EQ(std::get<int32_t>(*used.one), 1);
        EXPECT_EQ(used.many, 1000);
        EXPECT_EQ(used.lastText, QStringLiteral("seven"));
        EXPECT_EQ(used.beforeError, (std::vector<int>{1, 2}));
        EXPECT_EQ(used.errorNumber, 8134);
        EXPECT_TRUE(used.inTransaction);
        EXPECT_EQ(used.updated, 3);
        EXPECT_FALSE(used.afterCommit);
    }

    // Closed sessions go back to their thread's pool, and the next open of
    // the same servers finds them there.
    sessions.clear();
    EXPECT_TRUE(test::WaitUntil([&] { return service->PooledConnections() == int(Servers().size()); }));
    sim_.ClearRecords();
    for (const QString& server : Servers()) {
        auto again = test::RunTask(service->OpenAsync(Target(server), {}), 30s);
        EXPECT_EQ(test::RunTask(again->ExecuteAsync(SqlCommand(QStringLiteral("UPDATE t SET x = 1"))), 30s), 3);
    }
    EXPECT_TRUE(sim_.Logins().empty()) << "a pooled connection was not found again";

    // A close reaches its thread's pool a moment later.
    EXPECT_TRUE(test::WaitUntil([&] { return service->PooledConnections() == int(Servers().size()); }));
    service->ClearPool();
    EXPECT_EQ(service->PooledConnections(), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; }));
}

TEST_F(IoSessionTest, AStopOnTheCallersThreadCancelsTheStatementOnItsThread) {
    auto service = MakeService(std::make_shared<IoThreads>(2));
    auto session = test::RunTask(service->OpenAsync(Target(sim_.ServerName()), {}), 30s);
    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    test::Raised<OperationCanceledError>(
        [&] { test::RunTask(session->ExecuteAsync(SqlCommand(QStringLiteral("SELECT slow")), stop.get_token()), 10s); });
    // The server acknowledged the cancellation: the session goes on.
    EXPECT_TRUE(session->IsOpen());
    EXPECT_EQ(test::RunTask(session->ExecuteAsync(SqlCommand(QStringLiteral("UPDATE t SET x = 1"))), 30s), 3);
}

// A statement left to run while the test closes or destroys its session; the
// session is not touched after the statement has begun.
QCoro::Task<void> RunSlow(ISqlSession* session, std::exception_ptr* failure, bool* ended) {
    try {
        (void)co_await session->ExecuteAsync(SqlCommand(QStringLiteral("SELECT slow")));
    } catch (...) {
        *failure = std::current_exception();
    }
    *ended = true;
}

// A close, or the end of the session, while its statement runs, here and on
// an I/O thread: the statement stops at once, and the connection, in doubt,
// is closed on its thread once the statement has unwound rather than handed
// back to the pool. Nothing waits for ever and nothing is left pointing at
// the freed connection (the sanitized run checks the latter).
TEST_F(IoSessionTest, ClosingOrDestroyingASessionMidStatementStopsItAndClosesItsConnection) {
    struct Case {
        const char* name;
        int threads;
        bool destroy;
    };
    const Case cases[] = {{"closed on the caller's thread", 0, false},
                          {"destroyed on the caller's thread", 0, true},
                          {"closed, its connection on an I/O thread", 2, false},
                          {"destroyed, its connection on an I/O thread", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = MakeService(c.threads > 0 ? std::make_shared<IoThreads>(c.threads) : nullptr);
        std::unique_ptr<ISqlSession> session = test::RunTask(service->OpenAsync(Target(sim_.ServerName()), {}), 30s);
        std::exception_ptr failure;
        bool ended = false;
        auto running = RunSlow(session.get(), &failure, &ended);
        ASSERT_TRUE(test::WaitUntil([&] { return sim_.Statements().contains(QStringLiteral("SELECT slow")); }, 10s));
        if (c.destroy)
            session.reset();
        else
            session->Close();
        ASSERT_TRUE(test::WaitUntil([&] { return ended; }, 10s));
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), OperationCanceledError);
        EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; }, 10s));
        EXPECT_EQ(service->PooledConnections(), 0);
        if (session) {
            EXPECT_FALSE(session->IsOpen());
            test::Raised<InvalidOperationError>(
                [&] { test::RunTask(session->ExecuteAsync(SqlCommand(QStringLiteral("UPDATE t SET x = 1"))), 10s); });
        }
        sim_.ClearRecords();
    }
}

// Rows left unread when their session closes are not read from a
// connection that went back to the pool or was closed: the next read that
// needs the server is refused.
TEST_F(IoSessionTest, RowsOfAClosedSessionAreNotReadFurther) {
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(threads);
        auto service = MakeService(threads > 0 ? std::make_shared<IoThreads>(threads) : nullptr);
        std::unique_ptr<ISqlSession> session = test::RunTask(service->OpenAsync(Target(sim_.ServerName()), {}), 30s);
        RowReader rows = test::RunTask(session->QueryAsync(SqlCommand(QStringLiteral("SELECT many"))), 30s);
        ASSERT_TRUE(test::RunTask(rows.ReadAsync(), 30s));
        session.reset();
        const auto refused = test::Raised<InvalidOperationError>([&] {
            for (int i = 0; i < 2000; ++i) {
                const bool more = test::RunTask(rows.ReadAsync(), 30s);
                if (!more) break;
            }
        });
        EXPECT_EQ(refused.Message(), TdsSession::ClosedText());
        EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; }, 10s));
    }
}

TEST_F(IoSessionTest, ASessionIsUsedOnlyOnTheThreadThatOpenedIt) {
    auto here = MakeService(nullptr);
    auto session = test::RunTask(here->OpenAsync(Target(sim_.ServerName()), {}), 30s);
    IoThreads threads(1);
    const auto wrong = test::Raised<InvalidOperationError>([&] {
        test::RunTask(RunOn<int64_t>(
                          threads.Anchor(0),
                          [&](std::stop_token stop) {
                              return session->ExecuteAsync(SqlCommand(QStringLiteral("UPDATE t SET x = 1")), stop);
                          },
                          {}),
                      30s);
    });
    EXPECT_EQ(wrong.Message(), TdsSession::WrongThreadText());
    EXPECT_EQ(test::RunTask(session->ExecuteAsync(SqlCommand(QStringLiteral("UPDATE t SET x = 1"))), 30s), 3);
}

TEST_F(IoSessionTest, EndingTheThreadsClosesThePooledConnectionsOnTheirThreads) {
    auto threads = std::make_shared<IoThreads>(2);
    auto service = MakeService(threads);
    for (const QString& server : Servers()) test::RunTask(service->OpenAsync(Target(server), {}), 30s).reset();
    ASSERT_TRUE(test::WaitUntil([&] { return service->PooledConnections() == int(Servers().size()); }));
    ASSERT_EQ(sim_.OpenConnections(), int(Servers().size()));
    // The service goes first, as at the end of the program, then the threads.
    service.reset();
    threads.reset();
    EXPECT_TRUE(test::WaitUntil([&] { return sim_.OpenConnections() == 0; }));
}

// The program ends while checks run: connections opening (their TLS
// handshakes on the thread pool), statements waiting for their server,
// connections idle in the pool. The process must end cleanly, in a fixed
// order: the I/O threads, then the thread pool, then the TLS library.

constexpr const char* kServersVariable = "QUILLMAR_TEST_EXIT_SERVERS";

struct Progress {
    std::atomic<int> opened{0};
    std::atomic<int> slow{0};
};

// Opens, asks, closes, again and again until the process ends; with `slow`
// the last statement waits for a server that does not answer in time.
QCoro::Task<void> KeepChecking(std::shared_ptr<SqlService> service, SqlTarget target, bool slow,
                               std::shared_ptr<Progress> progress) {
    for (;;) {
        std::unique_ptr<ISqlSession> session = co_await service->OpenAsync(target, {});
        ++progress->opened;
        co_await session->ExecuteAsync(SqlCommand(QStringLiteral("SELECT one")));
        if (slow) {
            ++progress->slow;
            co_await session->ExecuteAsync(SqlCommand(QStringLiteral("SELECT slow")));
        }
    }
}

TEST(ExitWhileChecking, ChildReturnsFromMainWithChecksRunning) {
    if (!test::IsChild()) GTEST_SKIP() << "runs in the child of ExitWhileChecking.EndsCleanly";
    const QStringList servers = qEnvironmentVariable(kServersVariable).split(u';');
    auto passwords = std::make_shared<SqlPasswords>(std::make_shared<test::MemorySecretStore>());
    for (const QString& server : servers) passwords->Set(server, kIoUser, kIoPassword, false);
    // As the program makes them: pooled, on the program's I/O threads; and
    // one without a pool, so that handshakes go on until the end.
    auto pooled = std::make_shared<SqlService>(nullptr, passwords, SqlClientSettings::FromEnvironment().Pooling,
                                               IoThreads::Shared());
    auto unpooled = std::make_shared<SqlService>(nullptr, passwords, std::nullopt, IoThreads::Shared());
    auto progress = std::make_shared<Progress>();
    for (const QString& server : servers) {
        const SqlTarget target{server, QStringLiteral("master"), SqlSignIn::SqlLogin, true, kIoUser};
        async::Launch(KeepChecking(pooled, target, true, progress));
        async::Launch(KeepChecking(pooled, target, false, progress));
        async::Launch(KeepChecking(unpooled, target, false, progress));
    }
    ASSERT_TRUE(test::WaitUntil([&] { return progress->opened >= 100 && progress->slow >= int(servers.size()); }, 30s));
    // Main returns now, with every check still running.
}

TEST(ExitWhileChecking, EndsCleanly) {
    if (test::IsChild()) GTEST_SKIP();
    sqlsim::Simulator sim;
    sim.LoadScriptJson(kIoScript);
    sqlsim::StartOptions options;
    options.extraListeners = 15;
    sim.Start(options);
    const QStringList servers = QStringList{sim.ServerName()} + sim.ExtraServerNames();
    // The checks still running when main returns are abandoned with their
    // frames, as the program leaves them at exit: under the sanitizers the
    // child is held to ending without a fault, not to freeing those frames.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += (asan.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("detect_leaks=0");
    test::RunChildTest(QStringLiteral("ExitWhileChecking.ChildReturnsFromMainWithChecksRunning"),
                       {{QString::fromLatin1(kServersVariable), servers.join(u';')}, {QStringLiteral("ASAN_OPTIONS"), asan}});
}

} // namespace
