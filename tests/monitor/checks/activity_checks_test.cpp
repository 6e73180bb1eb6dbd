// Blocking chains, long-running queries and deadlocks.

#include "area_fixture.h"

#include "monitor/checks/activity_checks.h"
#include "monitor/checks/check_statements.h"
#include "utc.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {
namespace {

using health::BlockedSession;
using health::BlockingSession;
using health::HealthState;
using health::ServerKind;
using namespace ActivityChecks;

using ::quillmar::test::Utc;

TEST(ActivityChecksHeadOf, WalksToTheHeadAndStopsInACycle) {
    const BlockedByMap chain = {{51, 52}, {52, 53}};
    EXPECT_EQ(HeadOf(51, chain), 53);
    EXPECT_EQ(HeadOf(52, chain), 53);
    EXPECT_EQ(HeadOf(53, chain), 53);
    EXPECT_EQ(HeadOf(99, chain), 99);

    const BlockedByMap pair = {{71, 72}, {72, 71}};
    EXPECT_EQ(HeadOf(71, pair), 71);
    EXPECT_EQ(HeadOf(72, pair), 72);

    const BlockedByMap ring = {{1, 2}, {2, 3}, {3, 1}};
    EXPECT_EQ(HeadOf(2, ring), 2);
    // A chain that runs into a cycle ends where the walk came round again.
    const BlockedByMap intoCycle = {{5, 1}, {1, 2}, {2, 1}};
    EXPECT_EQ(HeadOf(5, intoCycle), 1);
    EXPECT_EQ(HeadOf(7, BlockedByMap{{7, 7}}), 7);
}

BlockedRow Waiting(int session, int blockedBy, double seconds) {
    return {session, blockedBy, seconds, "LCK_M_X", "Sales", "app", "APP01", "Orders", "UPDATE t SET x = 1"};
}

BlockedSession Entry(int session, int blockedBy, int head, double seconds) {
    return {session, blockedBy, head, seconds, "LCK_M_X", "Sales", "app", "APP01", "Orders", "UPDATE t SET x = 1"};
}

HeadRow Head(int session, int openTransactions = 1) {
    return {session, "sleeping", "etl", "BATCH01", "ETL", openTransactions, "BEGIN TRAN"};
}

BlockingSession HeadEntry(int session, int blocked, int openTransactions = 1) {
    return {session, "sleeping", "etl", "BATCH01", "ETL", "BEGIN TRAN", blocked, openTransactions};
}

TEST(ActivityChecksBlocking, AChainOfThreeHasOneHead) {
    const std::vector<BlockedRow> rows = {Waiting(52, 53, 12.04), Waiting(51, 52, 45.25)};
    const std::vector<BlockedSession> blocked = Blocked(rows);
    EXPECT_EQ(blocked, (std::vector<BlockedSession>{Entry(51, 52, 53, 45.2), Entry(52, 53, 53, 12.0)}));
    EXPECT_EQ(HeadIds(blocked), std::vector<int>{53});

    const std::vector<HeadRow> heads = {Head(53)};
    const health::BlockingHealth health = Blocking(blocked, heads, {});
    EXPECT_EQ(health.State, HealthState::Warning);
    EXPECT_EQ(health.Summary, "2 sessions are waiting for another, the longest for 45 seconds. Session 53 is at the "
                              "head of that chain.");
    EXPECT_EQ(health.Blocked.Items(), blocked);
    EXPECT_EQ(health.Heads.Items(), std::vector<BlockingSession>{HeadEntry(53, 2)});
}

TEST(ActivityChecksBlocking, TwoSessionsBlockingEachOtherAreEachTheirOwnHead) {
    const std::vector<BlockedRow> rows = {Waiting(72, 71, 6.1), Waiting(71, 72, 8.2)};
    const std::vector<BlockedSession> blocked = Blocked(rows);
    EXPECT_EQ(blocked, (std::vector<BlockedSession>{Entry(71, 72, 71, 8.2), Entry(72, 71, 72, 6.1)}));
    EXPECT_EQ(HeadIds(blocked), (std::vector<int>{71, 72}));
    const std::vector<HeadRow> heads = {Head(72, 1), Head(71, 2)};
    const health::BlockingHealth health = Blocking(blocked, heads, {});
    EXPECT_EQ(health.State, HealthState::Ok);
    EXPECT_EQ(health.Summary, "2 sessions are waiting for another, the longest for 8 seconds. Session 71 is at the "
                              "head of that chain.");
    EXPECT_EQ(health.Heads.Items(), (std::vector<BlockingSession>{HeadEntry(72, 1, 1), HeadEntry(71, 1, 2)}));
}

TEST(ActivityChecksBlocking, OneEntryPerSessionWithItsLongestWait) {
    BlockedRow shorter = Waiting(60, 70, 3.0);
    BlockedRow longer = Waiting(60, 71, 9.0);
    longer.WaitType = "LCK_M_S";
    BlockedRow equal = Waiting(60, 72, 9.0);
    const std::vector<BlockedRow> rows = {shorter, Waiting(61, 70, 9.0), longer, equal};
    const std::vector<BlockedSession> blocked = Blocked(rows);
    ASSERT_EQ(blocked.size(), 2u);
    // Equal waits keep the order in which their sessions first appeared.
    EXPECT_EQ(blocked[0].SessionId, 60);
    EXPECT_EQ(blocked[0].BlockedBy, 71);
    EXPECT_EQ(blocked[0].WaitType, "LCK_M_S");
    EXPECT_EQ(blocked[1].SessionId, 61);
}

TEST(ActivityChecksBlocking, StateFromTheRoundedLongestWait) {
    const health::HealthOptions limits;
    const struct {
        double seconds;
        HealthState state;
        const char* longest;
    } cases[] = {
        {29.94, HealthState::Ok, "30 seconds"},
        {29.96, HealthState::Warning, "30 seconds"},
        {299.96, HealthState::Critical, "5 minutes"},
        {0, HealthState::Ok, "0 seconds"},
    };
    for (const auto& c : cases) {
        const std::vector<BlockedRow> rows = {Waiting(51, 52, c.seconds)};
        const health::BlockingHealth health = Blocking(Blocked(rows), {}, limits);
        EXPECT_EQ(health.State, c.state) << c.seconds;
        EXPECT_EQ(health.Summary, QStringLiteral("1 session is waiting for another, the longest for ") + c.longest +
                                      ". Session 52 is at the head of that chain.")
            << c.seconds;
    }
}

TEST(ActivityChecksBlocking, ListsAreCutAtMaxRowsAfterCounting) {
    const std::vector<BlockedRow> rows = {Waiting(51, 53, 50), Waiting(52, 53, 40), Waiting(54, 55, 30),
                                          Waiting(56, 57, 20)};
    const std::vector<BlockedSession> blocked = Blocked(rows);
    // The session with several connections counts once; a head that went
    // away (57) has no entry; heads are ordered by what they block.
    const std::vector<HeadRow> heads = {Head(55), Head(53), Head(53, 9)};
    health::HealthOptions options;
    options.MaxRows = 1;
    const health::BlockingHealth one = Blocking(blocked, heads, options);
    EXPECT_EQ(one.Blocked.Items(), std::vector<BlockedSession>{blocked.front()});
    EXPECT_EQ(one.Heads.Items(), std::vector<BlockingSession>{HeadEntry(53, 2)});
    EXPECT_EQ(one.Summary, "4 sessions are waiting for another, the longest for 50 seconds. Session 53 is at the "
                           "head of that chain.");

    options.MaxRows = 0;
    const health::BlockingHealth none = Blocking(blocked, heads, options);
    EXPECT_TRUE(none.Blocked.empty());
    EXPECT_TRUE(none.Heads.empty());
    EXPECT_EQ(none.State, HealthState::Warning);
    EXPECT_EQ(none.Summary, one.Summary);

    const health::BlockingHealth nothing = Blocking({}, {}, {});
    EXPECT_EQ(nothing.State, HealthState::Ok);
    EXPECT_EQ(nothing.Summary, "No session is waiting for another.");
}

health::RunningQuery Running(int session, double seconds) {
    return {session, seconds, "running", "SELECT", "Sales", "app", "APP01", "Orders", "", 10, 20, "SELECT 1"};
}

TEST(ActivityChecksLongQueries, StateAndSummaryFromTheLongest) {
    const health::HealthOptions limits;
    const std::vector<health::RunningQuery> none;
    const health::LongQueryHealth quiet = LongQueries(none, limits);
    EXPECT_EQ(quiet.State, HealthState::Ok);
    EXPECT_EQ(quiet.Summary, "No query has run for longer than 60 seconds.");
    health::HealthOptions zero;
    zero.LongQueryWarningSeconds = 0;
    EXPECT_EQ(LongQueries(none, zero).Summary, "No query has run for longer than 0 seconds.");

    const std::vector<health::RunningQuery> one = {Running(97, 1800.0)};
    const health::LongQueryHealth critical = LongQueries(one, limits);
    EXPECT_EQ(critical.State, HealthState::Critical);
    EXPECT_EQ(critical.Summary, "1 query has run for longer than 60 seconds, the longest for 30 minutes (session 97).");
    EXPECT_EQ(critical.Queries.Items(), one);

    const std::vector<health::RunningQuery> two = {Running(12, 754.3), Running(40, 61)};
    const health::LongQueryHealth warning = LongQueries(two, limits);
    EXPECT_EQ(warning.State, HealthState::Warning);
    EXPECT_EQ(warning.Summary, "2 queries have run for longer than 60 seconds, the longest for 13 minutes (session 12).");

    const std::vector<health::RunningQuery> below = {Running(5, 59.9)};
    EXPECT_EQ(LongQueries(below, limits).State, HealthState::Ok);
}

health::DeadlockInfo At(DateTime time) { return {time, {}}; }

TEST(ActivityChecksDeadlocks, SummaryFromTheCountAndTheNewest) {
    const health::DeadlockHealth none = Deadlocks(0, 24, {At(Utc(2026, 3, 10, 1, 0))});
    EXPECT_EQ(none.State, HealthState::Ok);
    EXPECT_EQ(none.Summary, "No deadlocks in the last 24 hours.");
    ASSERT_TRUE(none.Recent);
    EXPECT_TRUE(none.Recent->empty());

    const health::DeadlockHealth one = Deadlocks(1, 1, {At(Utc(2026, 3, 10, 7, 42, 59, 999))});
    EXPECT_EQ(one.State, HealthState::Warning);
    EXPECT_EQ(one.Summary, "1 deadlock in the last 1 hour, the latest at 2026-03-10 07:42 UTC.");
    EXPECT_EQ(one.Count, 1);
    EXPECT_EQ(one.Hours, 1);
    EXPECT_EQ(one.Latest().size(), 1u);

    // The count need not match the reports that could be read.
    const health::DeadlockHealth unread = Deadlocks(1234, 48, {});
    EXPECT_EQ(unread.State, HealthState::Warning);
    EXPECT_EQ(unread.Summary, "1,234 deadlocks in the last 48 hours.");

    EXPECT_EQ(DeadlockHours({}), 24);
    health::HealthOptions options;
    options.DeadlockHours = -3;
    EXPECT_EQ(DeadlockHours(options), 1);
}

TEST(ActivityChecksDeadlocks, RingBuffersMergeNewestFirst) {
    const QString extra = QStringLiteral(
        "<RingBufferTarget><event name=\"xml_deadlock_report\" timestamp=\"2026-03-10T09:29:00Z\">"
        "<data><value><deadlock/></value></data></event></RingBufferTarget>");
    const std::vector<QString> texts = {Fixture("ring-buffer.xml"), QStringLiteral("<broken"), extra};
    const std::vector<health::DeadlockInfo> all = RingBufferDeadlocks(texts, Utc(2026, 3, 9, 9, 30));
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all[0].TimeUtc, Utc(2026, 3, 10, 9, 29));
    EXPECT_EQ(all[1].TimeUtc, Utc(2026, 3, 10, 9, 28, 5, 770));
    EXPECT_EQ(all[12].TimeUtc, Utc(2026, 3, 9, 9, 30));
}

// Checks against the simulator: what is sent and how rows are read.
class ActivityOnScript : public AreaOnScript {};

const QJsonArray kBlockedColumns = {
    ColumnOf("session_id", "smallint"),  ColumnOf("blocking_session_id", "smallint"), ColumnOf("wait_time", "int"),
    ColumnOf("wait_type", "nvarchar(60)"), ColumnOf("database", "nvarchar(128)"),    ColumnOf("login_name", "nvarchar(128)"),
    ColumnOf("host_name", "nvarchar(128)"), ColumnOf("program_name", "nvarchar(128)"), ColumnOf("statement", "nvarchar(max)")};
const QJsonArray kHeadColumns = {ColumnOf("session_id", "smallint"),      ColumnOf("status", "nvarchar(30)"),
                                 ColumnOf("login_name", "nvarchar(128)"), ColumnOf("host_name", "nvarchar(128)"),
                                 ColumnOf("program_name", "nvarchar(128)"), ColumnOf("open_transaction_count", "int"),
                                 ColumnOf("text", "nvarchar(max)")};

TEST_F(ActivityOnScript, BlockingReadsTheChainAndThenItsHeads) {
    const QString heads = statements::BlockingHeads({53});
    Serve(ScriptOf({AnswerEquals(statements::BlockedRequests(), kBlockedColumns,
                                 {QJsonArray{51, 52, 400125, "LCK_M_U", "AppDb", "app", "web1", "Rails",
                                             "UPDATE carts\r\n   SET total = 1"},
                                  QJsonArray{52, 53, 29960, QJsonValue(), QJsonValue(), "app", QJsonValue(),
                                             QJsonValue(), QJsonValue()}}),
                    AnswerEquals(heads, kHeadColumns,
                                 {QJsonArray{53, "sleeping", "etl", "etl1", "python", QJsonValue(), QJsonValue()},
                                  QJsonArray{53, "sleeping", "etl", "etl1", "python", 2, "BEGIN TRAN"}})}));
    const health::BlockingHealth health = Run<health::BlockingHealth>(&BlockingAsync, FactsOf(ServerKind::AmazonRds));
    EXPECT_EQ(Sent(), (QStringList{statements::BlockedRequests(), heads}));
    EXPECT_EQ(heads.right(26), QStringLiteral("WHERE s.session_id IN (53)"));
    EXPECT_EQ(health.State, HealthState::Critical);
    EXPECT_EQ(health.Summary, "2 sessions are waiting for another, the longest for 7 minutes. Session 53 is at the "
                              "head of that chain.");
    EXPECT_EQ(health.Blocked.Items(),
              (std::vector<BlockedSession>{{51, 52, 53, 400.1, "LCK_M_U", "AppDb", "app", "web1", "Rails", "UPDATE carts SET total = 1"},
                                           {52, 53, 53, 30.0, "", "", "app", "", "", ""}}));
    EXPECT_EQ(health.Heads.Items(), (std::vector<BlockingSession>{{53, "sleeping", "etl", "etl1", "python", "", 2, 0}}));
}

TEST_F(ActivityOnScript, NoBlockedRequestNoSecondStatement) {
    Serve(ScriptOf({AnswerEquals(statements::BlockedRequests(), kBlockedColumns, {})}));
    const health::BlockingHealth health = Run<health::BlockingHealth>(&BlockingAsync, FactsOf(ServerKind::SqlServer));
    EXPECT_EQ(Sent(), QStringList{statements::BlockedRequests()});
    EXPECT_EQ(health.Summary, "No session is waiting for another.");
}

TEST_F(ActivityOnScript, LongQueriesSendTheirLimitsAsParameters) {
    const QJsonArray columns = {ColumnOf("session_id", "smallint"), ColumnOf("total_elapsed_time", "int"),
                                ColumnOf("status", "nvarchar(30)"), ColumnOf("command", "nvarchar(32)"),
                                ColumnOf("database", "nvarchar(128)"), ColumnOf("login_name", "nvarchar(128)"),
                                ColumnOf("host_name", "nvarchar(128)"), ColumnOf("program_name", "nvarchar(128)"),
                                ColumnOf("wait_type", "nvarchar(60)"), ColumnOf("cpu_time", "int"),
                                ColumnOf("logical_reads", "bigint"), ColumnOf("statement", "nvarchar(max)")};
    Serve(ScriptOf({AnswerEquals(
        statements::LongRunningRequests(), columns,
        {QJsonArray{64, 250, "running", "SELECT", "Sales", "app", "APP1", "Orders", QJsonValue(), 120, "9000000000",
                    "  SELECT\r\n  1  "},
         QJsonArray{65, 150, QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                    QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}})}));
    health::HealthOptions options;
    options.LongQueryWarningSeconds = 0;
    options.MaxRows = 0;
    const health::LongQueryHealth health =
        Run<health::LongQueryHealth>(&LongQueriesAsync, FactsOf(ServerKind::SqlServer), options);
    // MaxRows 0 still asks for one row; the warning limit 0 asks for every request.
    EXPECT_EQ(Sent(), QStringList{statements::LongRunningRequests()});
    EXPECT_EQ(SentParameters(), (std::vector<Parameters>{{Typed("@rows", "int", "1"), Typed("@ms", "bigint", "0")}}));
    EXPECT_EQ(health.Queries.Items(),
              (std::vector<health::RunningQuery>{
                  {64, 0.2, "running", "SELECT", "Sales", "app", "APP1", "Orders", "", 120, 9000000000, "SELECT 1"},
                  {65, 0.2, "", "", "", "", "", "", "", 0, 0, ""}}));
    EXPECT_EQ(health.Summary, "2 queries have run for longer than 0 seconds, the longest for 0 seconds (session 64).");
    EXPECT_EQ(health.State, HealthState::Warning);
}

TEST_F(ActivityOnScript, DefaultLimitsAsParameters) {
    Serve(ScriptOf({AnswerEquals(statements::LongRunningRequests(), {}, {})}));
    Run<health::LongQueryHealth>(&LongQueriesAsync, FactsOf(ServerKind::SqlServer));
    EXPECT_EQ(Sent(), QStringList{statements::LongRunningRequests()});
    EXPECT_EQ(SentParameters(),
              (std::vector<Parameters>{{Typed("@rows", "int", "50"), Typed("@ms", "bigint", "60000")}}));
}

const QJsonArray kEventColumns = {ColumnOf("timestamp_utc", "datetime2(7)"), ColumnOf("event_data", "nvarchar(max)")};

TEST_F(ActivityOnScript, DeadlocksFromTheEventFilesSinceTheWindowStart) {
    Serve(ScriptOf(
        {AnswerEquals(statements::DeadlockCount(true), {ColumnOf("count", "int")}, {QJsonArray{3}}),
         AnswerEquals(statements::RecentDeadlocks(true), kEventColumns,
                          {QJsonArray{"2026-03-10T07:42:11.3470000", Fixture("deadlock-graph.xml")},
                           QJsonArray{"2026-03-10T06:00:00", Fixture("broken.xml")},
                           QJsonArray{QJsonValue(), Fixture("deadlock-graph.xml")},
                           QJsonArray{"2026-03-10T05:00:00", QJsonValue()}})}));
    const health::DeadlockHealth health =
        Run<health::DeadlockHealth>(&DeadlocksAsync, FactsOf(ServerKind::SqlServer, "14.0.3465.1"));
    EXPECT_EQ(Sent(), (QStringList{statements::DeadlockCount(true), statements::RecentDeadlocks(true)}));
    const auto since = Typed("@since", "datetime2(7)", "2026-03-09T09:30:00.0000000");
    EXPECT_EQ(SentParameters(), (std::vector<Parameters>{{since}, {since, Typed("@rows", "int", "10")}}));
    EXPECT_EQ(health.State, HealthState::Warning);
    EXPECT_EQ(health.Summary, "3 deadlocks in the last 24 hours, the latest at 2026-03-10 07:42 UTC.");
    EXPECT_EQ(health.Count, 3);
    EXPECT_EQ(health.Hours, 24);
    ASSERT_EQ(health.Latest().size(), 1u);
    EXPECT_EQ(health.Latest()[0].TimeUtc, Utc(2026, 3, 10, 7, 42, 11, 347));
    EXPECT_EQ(health.Latest()[0].Processes.size(), 2u);
}

TEST_F(ActivityOnScript, ServersBefore2017ReadTheTimeFromTheEvent) {
    // The file target has timestamp_utc from version 14 on; before it, and
    // when the version cannot be read, the time comes from the event itself.
    const struct {
        const char* version;
        bool column;
    } versions[] = {{"13.0.5026.0", false}, {"", false}, {"11.0.7001.0", false}, {"16.0.4135.4", true},
                    {"14.0.1000.169", true}, {"unknown", false}};
    for (const auto& v : versions) EXPECT_EQ(statements::FileTargetHasTimestamp(QString::fromUtf8(v.version)), v.column) << v.version;

    EXPECT_NE(statements::DeadlockCount(false), statements::DeadlockCount(true));
    EXPECT_FALSE(statements::DeadlockCount(false).contains(QStringLiteral("WHERE [object_name] = N'xml_deadlock_report' AND timestamp_utc")));
    Serve(ScriptOf({AnswerEquals(statements::DeadlockCount(false), {ColumnOf("count", "int")}, {}),
                    AnswerEquals(statements::RecentDeadlocks(false), kEventColumns, {})}));
    health::HealthOptions options;
    options.DeadlockHours = 0;
    const health::DeadlockHealth health =
        Run<health::DeadlockHealth>(&DeadlocksAsync, FactsOf(ServerKind::AmazonRds, "13.0.5026.0"), options);
    EXPECT_EQ(Sent(), (QStringList{statements::DeadlockCount(false), statements::RecentDeadlocks(false)}));
    const auto since = Typed("@since", "datetime2(7)", "2026-03-10T08:30:00.0000000");
    EXPECT_EQ(SentParameters(), (std::vector<Parameters>{{since}, {since, Typed("@rows", "int", "10")}}));
    EXPECT_EQ(health.State, HealthState::Ok);
    EXPECT_EQ(health.Summary, "No deadlocks in the last 1 hour.");
    EXPECT_EQ(health.Hours, 1);
}

TEST_F(ActivityOnScript, ManagedInstanceReadsTheRingBufferAndKeepsTheNewestTen) {
    Serve(ScriptOf({AnswerEquals(statements::DeadlockRingBuffer.Text(), {ColumnOf("target_data", "nvarchar(max)")},
                                 {QJsonArray{Fixture("ring-buffer.xml")}, QJsonArray{QJsonValue()}})}));
    const health::DeadlockHealth health =
        Run<health::DeadlockHealth>(&DeadlocksAsync, FactsOf(ServerKind::AzureSqlManagedInstance, "12.0.2000.8"));
    EXPECT_EQ(Sent(), QStringList{statements::DeadlockRingBuffer.Text()});
    EXPECT_EQ(health.Count, 12);
    EXPECT_EQ(health.Summary, "12 deadlocks in the last 24 hours, the latest at 2026-03-10 09:28 UTC.");
    ASSERT_EQ(health.Latest().size(), 10u);
    EXPECT_EQ(health.Latest().front().TimeUtc, Utc(2026, 3, 10, 9, 28, 5, 770));
    EXPECT_EQ(health.Latest().back().TimeUtc, Utc(2026, 3, 9, 14, 45, 50, 3));
}

TEST_F(ActivityOnScript, AzureSqlDatabaseSendsNothingForDeadlocks) {
    Serve(ScriptOf({}));
    const health::DeadlockHealth health =
        Run<health::DeadlockHealth>(&DeadlocksAsync, FactsOf(ServerKind::AzureSqlDatabase, "12.0.2000.8"));
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(health.State, HealthState::NotAvailable);
    EXPECT_EQ(health.Summary, "Deadlocks are not read on Azure SQL Database.");
    EXPECT_EQ(health.Hours, 24);
    EXPECT_FALSE(health.Recent);
}

} // namespace
} // namespace quillmar::checks::test
