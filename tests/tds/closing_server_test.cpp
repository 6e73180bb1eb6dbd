// A server that answers with an error and closes the connection: its last
// message and its TLS close_notify leave in one write (the simulator sends
// them so), so the client reads both in one go. The server's error is what
// the caller gets, never a lost connection, every time.
#include "tds/connection.h"

#include "qstring_printer.h"
#include "run_task.h"
#include "sim_support.h"
#include "sqlsim/simulator.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::tds;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;
using quillmar::tds::test::Raised;
using quillmar::tds::test::SimSettings;
using namespace std::chrono_literals;

namespace {

const char* kClosingScript = R"json({
  "version": "16.0.4135",
  "database": "master",
  "databases": [ "master", "Sales" ],
  "logins": [ { "user": "monitor", "password": "S3cret!pw" } ],
  "statements": [
    { "match": { "equals": "SELECT last words" },
      "responses": [ { "error": { "number": 3980, "class": 16,
                                  "message": "The request failed to run because the batch is aborted." },
                       "drop": true } ] }
  ] })json";

// Each case many times over: the error and the close arrive together on
// every run, so a client that lost the error would fail each one.
constexpr int kClosingRuns = 10;

class ClosingServer : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(QByteArray(kClosingScript));
        sim_.Start();
    }
    ConnectionSettings Settings(const QString& database = QStringLiteral("master")) const {
        ConnectionSettings settings = SimSettings(sim_.ServerName());
        settings.initialCatalog = database;
        return settings;
    }
    static LoginCredential Login(const QString& password = QStringLiteral("S3cret!pw")) {
        return LoginCredential(QStringLiteral("monitor"), SecretText(password));
    }

    sqlsim::Simulator sim_;
};

TEST_F(ClosingServer, ARefusedLoginIsTheServersError) {
    for (int run = 0; run < kClosingRuns; ++run) {
        SCOPED_TRACE(run);
        const auto wrong = Raised<SqlServerError>(
            [&] { RunTask(Connection::OpenAsync(Settings(), Login(QStringLiteral("wrong"))), 20s); });
        EXPECT_EQ(wrong.Number(), 18456) << wrong.Message().toStdString();
        EXPECT_EQ(wrong.Message(), QStringLiteral("Login failed for user 'monitor'."));

        const auto missing = Raised<SqlServerError>(
            [&] { RunTask(Connection::OpenAsync(Settings(QStringLiteral("Nowhere")), Login()), 20s); });
        EXPECT_EQ(missing.Number(), 4060) << missing.Message().toStdString();
        // SQL Server's own follows: the login failed.
        EXPECT_EQ(missing.Errors().size(), 2) << missing.Message().toStdString();
        if (missing.Errors().size() == 2) {
            EXPECT_EQ(missing.Errors()[1].number, 18456);
        }
    }
    // A database the server has opens.
    auto sales = RunTask(Connection::OpenAsync(Settings(QStringLiteral("Sales")), Login()), 20s);
    EXPECT_TRUE(sales->IsOpen());
    sales->Close();
    EXPECT_TRUE(WaitUntil([&] { return sim_.OpenConnections() == 0; }, 5s));
}

TEST_F(ClosingServer, ABatchsFinalErrorBeforeTheCloseIsTheServersError) {
    for (int run = 0; run < kClosingRuns; ++run) {
        SCOPED_TRACE(run);
        auto c = RunTask(Connection::OpenAsync(Settings(), Login()), 20s);
        const auto e =
            Raised<SqlServerError>([&] { RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT last words")}), 20s); });
        EXPECT_EQ(e.Number(), 3980) << e.Message().toStdString();
        // The server said it closed: the connection is not taken for open.
        EXPECT_FALSE(c->IsOpen());
        EXPECT_FALSE(c->IsReusable());
    }
}

} // namespace
