// The client against a server that misbehaves on purpose: one that keeps the
// socket readable without ever answering (messages without end, DONE with
// more to come, column metadata again and again, empty packets), and one
// that sends a message nobody asked for. Time-outs, stops and the memory
// budget must hold however fast the bytes come, and an answer must never be
// taken for another's. Bounds are generous: they tell "near its time" from
// "whenever the server pleases", not one timing from another.
#include "tds/connection.h"

#include "run_task.h"
#include "sim_support.h"
#include "sqlsim/simulator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::tds;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;
using quillmar::tds::test::Raised;
using quillmar::tds::test::ReadAll;
using quillmar::tds::test::SimSettings;
using namespace std::chrono_literals;

namespace {

QJsonObject IntColumn() { return QJsonObject{{"name", "n"}, {"type", "int"}}; }

// A flood of `kind`, ended by the server after `count` tokens (so a client
// that never gives up still ends, and its test fails instead of hanging),
// then one row holding 1.
QJsonObject FloodThenOne(const char* kind, qint64 count) {
    return QJsonObject{{"flood", QJsonObject{{"kind", QString::fromLatin1(kind)}, {"count", count}}},
                       {"columns", QJsonArray{QJsonObject{{"name", "n"}, {"type", "int"}}}},
                       {"rows", QJsonArray{QJsonValue(QJsonArray{1})}}};
}

QJsonObject Statement(const char* text, const QJsonObject& response) {
    return QJsonObject{{"match", QJsonObject{{"equals", QString::fromLatin1(text)}}},
                       {"responses", QJsonArray{response}}};
}

QJsonObject HostileScript(QJsonArray statements) {
    return QJsonObject{{"version", "16.0.4135"},
                       {"database", "master"},
                       {"logins", QJsonArray{QJsonObject{{"user", "monitor"}, {"password", "S3cret!pw"}}}},
                       {"statements", statements}};
}

// Enough to run well past every bound below, even for a fast client: forty
// million DONE tokens (520 MB) were read whole in under two seconds by an
// optimised build, and the command answered instead of timing out. Four
// thousand million take a client reading a gigabyte a second nearly a
// minute, longer than the tests wait for it.
constexpr qint64 kLongFlood = 4'000'000'000;

struct Started {
    sqlsim::Simulator sim;
    explicit Started(const QJsonObject& script) {
        sim.LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
        sim.Start();
    }
};

double SecondsSince(const QElapsedTimer& timer) { return double(timer.elapsed()) / 1000.0; }

struct FloodCase {
    const char* kind;
    // INFO and ERROR pile up: the budget may end the command before the
    // time-out does, which is as good.
    bool mayPassBudget;
};

class FloodedCommand : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FloodedCommand, EndsAtItsTimeOutWithTheConnectionGone) {
    Started server(HostileScript({Statement("SELECT flood", FloodThenOne(GetParam().kind, kLongFlood))}));
    ConnectionSettings settings = SimSettings(server.sim.ServerName());
    // Small enough that piled-up messages stay cheap for the machine.
    settings.commandMemoryBudget = size_t(32) << 20;
    auto c = RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 20s);
    QElapsedTimer timer;
    timer.start();
    const auto e = Raised<SqlServerError>(
        [&] { RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT flood"), 2s}), 60s); });
    const double took = SecondsSince(timer);
    if (GetParam().mayPassBudget && e.Number() == ClientError::MemoryBudgetExceeded) {
        EXPECT_LT(took, 10.0);
    } else {
        EXPECT_EQ(e.Number(), ClientError::Timeout) << e.Message().toStdString();
        EXPECT_GE(took, 1.5);
        // The time-out, plus at most the wait for the server's acknowledgement.
        EXPECT_LT(took, 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloodedCommand,
                         ::testing::Values(FloodCase{"doneMore", false}, FloodCase{"columns", false},
                                           FloodCase{"emptyPackets", false}, FloodCase{"info", true},
                                           FloodCase{"error", true}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(HostileServer, AStopAskedOnTheSameThreadEndsAFloodedCommandSoon) {
    // The stop comes from this thread's event loop, so it only happens when
    // the reading gives the loop a turn.
    Started server(HostileScript({Statement("SELECT flood", FloodThenOne("doneMore", kLongFlood))}));
    auto c = RunTask(Connection::OpenAsync(SimSettings(server.sim.ServerName()), tds::test::Monitor()), 20s);
    std::stop_source stop;
    QTimer::singleShot(1s, [&] { stop.request_stop(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT flood"), 0s}, stop.get_token()), 60s),
                 OperationCanceledError);
    const double took = SecondsSince(timer);
    EXPECT_GE(took, 0.8);
    EXPECT_LT(took, 8.0);
    // The server acknowledged the ATTENTION: the connection goes on.
    EXPECT_TRUE(WaitUntil([&] { return server.sim.AttentionCount() == 1; }, 5s));
}

TEST(HostileServer, AFloodedLoginEndsAtTheConnectTimeOut) {
    QJsonObject script = HostileScript({});
    script.insert("loginFlood", QJsonObject{{"kind", "emptyPackets"}, {"count", kLongFlood}});
    Started server(script);
    ConnectionSettings settings = SimSettings(server.sim.ServerName());
    settings.connectTimeout = 2s;
    QElapsedTimer timer;
    timer.start();
    const auto e = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 60s); });
    EXPECT_EQ(e.Number(), ClientError::ConnectTimeout) << e.Message().toStdString();
    EXPECT_GE(SecondsSince(timer), 1.5);
    EXPECT_LT(SecondsSince(timer), 6.0);
    EXPECT_TRUE(WaitUntil([&] { return server.sim.OpenConnections() == 0; }, 5s));
}

// Messages kept for a response count in the command's memory budget: past
// it, the budget's own error, and the connection is closed. The floods end
// by themselves, far past 1 MiB of messages, so a client that kept them all
// would answer instead.
TEST(HostileServer, MessagesWithoutEndFailWithTheMemoryBudgetsError) {
    constexpr qint64 kCount = 200'000;
    QJsonObject script = HostileScript({Statement("SELECT infos", FloodThenOne("info", kCount)),
                                 Statement("SELECT errors", FloodThenOne("error", kCount))});
    Started server(script);
    ConnectionSettings settings = SimSettings(server.sim.ServerName());
    settings.commandMemoryBudget = size_t(1) << 20;
    for (const char* text : {"SELECT infos", "SELECT errors"}) {
        SCOPED_TRACE(text);
        auto c = RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 20s);
        const auto e = Raised<SqlServerError>(
            [&] { RunTask(c->ExecuteScalarAsync(Command{QString::fromLatin1(text)}), 60s); });
        EXPECT_EQ(e.Number(), ClientError::MemoryBudgetExceeded) << e.Message().toStdString();
        EXPECT_EQ(e.Message(), ClientText::MemoryBudgetExceeded(server.sim.ServerName(), settings.commandMemoryBudget));
        EXPECT_FALSE(c->IsOpen());
    }

    // The same during the login.
    script.insert("loginFlood", QJsonObject{{"kind", "info"}, {"count", kCount}});
    server.sim.LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
    const auto e = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(settings, tds::test::Monitor()), 60s); });
    EXPECT_EQ(e.Number(), ClientError::MemoryBudgetExceeded) << e.Message().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return server.sim.OpenConnections() == 0; }, 5s));
}

struct CutCase {
    const char* name;
    QJsonObject response;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShortAnswer : public ::testing::TestWithParam<CutCase> {};

// An answer whose message ends before its final DONE is not whole, whatever
// rows it brought: the command fails with a protocol violation and the
// connection, which cannot be trusted to be where the server is, is closed.
TEST_P(CutShortAnswer, FailsTheCommandAndClosesTheConnection) {
    Started server(HostileScript({Statement("SELECT cut", GetParam().response)}));
    auto c = RunTask(Connection::OpenAsync(SimSettings(server.sim.ServerName()), tds::test::Monitor()), 20s);
    const auto e = Raised<SqlServerError>([&] { RunTask(ReadAll(*c, Command{QStringLiteral("SELECT cut")}), 20s); });
    EXPECT_EQ(e.Number(), ClientError::ProtocolViolation) << e.Message().toStdString();
    EXPECT_FALSE(c->IsOpen());
    EXPECT_FALSE(c->IsReusable());
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutShortAnswer,
    ::testing::Values(
        CutCase{"AfterColumns", {{"columns", QJsonArray{IntColumn()}}, {"rows", QJsonArray{}}, {"cut", "afterRows"}}},
        CutCase{"AfterARow", {{"columns", QJsonArray{IntColumn()}}, {"rows", QJsonArray{QJsonValue(QJsonArray{1})}}, {"cut", "afterRows"}}},
        CutCase{"AfterAnInfoAndRows",
                {{"info", QJsonObject{{"number", 5701}, {"message", "Changed database context to 'master'."}}},
                 {"columns", QJsonArray{IntColumn()}},
                 {"rows", QJsonArray{QJsonArray{1}, QJsonArray{2}}},
                 {"cut", "afterRows"}}},
        // The last token is a DONE, but one with more to come.
        CutCase{"AfterADoneWithMoreToCome",
                {{"results", QJsonArray{QJsonObject{{"columns", QJsonArray{IntColumn()}}, {"rows", QJsonArray{QJsonValue(QJsonArray{1})}}},
                                        QJsonObject{{"columns", QJsonArray{IntColumn()}}, {"rows", QJsonArray{QJsonValue(QJsonArray{2})}}}}},
                 {"cut", "afterFirstDone"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A second message after an answer, sent unasked, is never read as the
// answer to the next request: that request is refused and the connection
// closed. A fresh connection answers as it should.
TEST(HostileServer, AMessageSentUnaskedIsNeverTakenForTheNextAnswer) {
    auto one = [](int value) {
        return QJsonObject{{"columns", QJsonArray{QJsonObject{{"name", "n"}, {"type", "int"}}}},
                           {"rows", QJsonArray{QJsonValue(QJsonArray{value})}}};
    };
    QJsonObject first = one(1);
    first.insert("stray", one(42));
    Started server(HostileScript({Statement("SELECT 1", first), Statement("SELECT 2", one(2))}));
    auto c = RunTask(Connection::OpenAsync(SimSettings(server.sim.ServerName()), tds::test::Monitor()), 20s);
    const auto answer = RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT 1")}), 20s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::get<int32_t>(*answer), 1);
    ASSERT_TRUE(WaitUntil([&] { return !c->IsReusable(); }, 5s));

    const auto e = Raised<SqlServerError>([&] { RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT 2")}), 20s); });
    EXPECT_EQ(e.Number(), ClientError::ProtocolViolation) << e.Message().toStdString();
    EXPECT_FALSE(c->IsOpen());
    // Nothing of the refused request reached the server.
    EXPECT_FALSE(server.sim.Statements().contains(QStringLiteral("SELECT 2")));

    c = RunTask(Connection::OpenAsync(SimSettings(server.sim.ServerName()), tds::test::Monitor()), 20s);
    const auto fresh = RunTask(c->ExecuteScalarAsync(Command{QStringLiteral("SELECT 2")}), 20s);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(std::get<int32_t>(*fresh), 2);
}

} // namespace
