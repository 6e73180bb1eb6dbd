#include "views/main/monitor_actions.h"

#include "base/errors.h"
#include "views/common/monitor_words.h"

#include "monitor_tools_fixture.h"
#include "qstring_printer.h"
#include "raised.h"
#include "run_task.h"
#include "utc.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace quillmar::views {
namespace {

using project::WatchedServer;
using queries::PlanNode;
using queries::QueryPlanReport;
using test_support::MonitorToolsTest;
using test_support::Offline;

QJsonObject Args(const char* json) { return QJsonDocument::fromJson(json).object(); }


TEST(MonitorActions, TheToolTableIsFixedCompactAndOrdered) {
    struct Tool {
        const char16_t* name;
        const char16_t* parameters;
    };
    const std::vector<Tool> expected{
        {u"list_servers", u"{\"type\":\"object\",\"properties\":{}}"},
        {u"select_server",
         u"{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\",\"description\":\"The server's name in the "
         u"project.\"}},\"required\":[\"name\"]}"},
        {u"check_server", u"{\"type\":\"object\",\"properties\":{}}"},
        {u"read_report",
         u"{\"type\":\"object\",\"properties\":{\"area\":{\"type\":\"string\",\"description\":\"An area, such as CPU, "
         u"Memory, Waits, Blocking, Deadlocks, Long queries, Disk space, Log space, Backups, Failed jobs or "
         u"Availability groups. Left out, every area.\"}}}"},
        {u"read_queries",
         u"{\"type\":\"object\",\"properties\":{"
         u"\"order\":{\"type\":\"string\",\"description\":\"CPU, Time, Reads, Writes or Runs. Left out, CPU.\"},"
         u"\"source\":{\"type\":\"string\",\"description\":\"cache, querystore or stored. Left out, cache.\"},"
         u"\"database\":{\"type\":\"string\",\"description\":\"The database, for querystore.\"},"
         u"\"hours\":{\"type\":\"integer\",\"description\":\"The hours back, for querystore and stored: 1, 6, 24, 168 "
         u"or 720.\"},"
         u"\"per_run\":{\"type\":\"boolean\",\"description\":\"True to rank by what each run took.\"},"
         u"\"count\":{\"type\":\"integer\",\"description\":\"How many, up to 25.\"}}}"},
        {u"read_plan",
         u"{\"type\":\"object\",\"properties\":{\"hash\":{\"type\":\"string\",\"description\":\"The query hash, as "
         u"read_queries gives it.\"}},\"required\":[\"hash\"]}"},
        {u"read_details",
         u"{\"type\":\"object\",\"properties\":{\"kind\":{\"type\":\"string\",\"description\":\"files, sessions or "
         u"backups.\"}},\"required\":[\"kind\"]}"},
        {u"read_alerts", u"{\"type\":\"object\",\"properties\":{}}"}};

    const assistant::ActionList& tools = MonitorActions::Tools();
    ASSERT_EQ(tools.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tools[i].Name, QString::fromUtf16(expected[i].name));
        EXPECT_EQ(tools[i].Parameters, QString::fromUtf16(expected[i].parameters));
        EXPECT_FALSE(tools[i].Changes);
        EXPECT_TRUE(QJsonDocument::fromJson(tools[i].Parameters.toUtf8()).isObject());
    }
    EXPECT_EQ(tools[0].Description,
              u"Lists every server of the project, with its group, its state and the line of its last check."_qs);
    EXPECT_EQ(tools[7].Description, u"Reads the project's open alerts, each with its server, rule, state and message."_qs);
    // One table, made once.
    EXPECT_EQ(&MonitorActions::Tools(), &tools);
}

TEST(MonitorActions, ArgumentsAreReadStrictlyByKind) {
    struct Case {
        const char* json;
        std::optional<QString> text;
        std::optional<bool> flag;
        std::optional<int> number;
    };
    const std::vector<Case> cases{
        {R"({"a":"  sql01 "})", u"sql01"_qs, std::nullopt, std::nullopt},
        {R"({"a":"   "})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":true})", std::nullopt, true, std::nullopt},
        {R"({"a":false})", std::nullopt, false, std::nullopt},
        {R"({"a":"TRUE"})", u"TRUE"_qs, true, std::nullopt},
        {R"({"a":" false "})", u"false"_qs, false, std::nullopt},
        {R"({"a":"yes"})", u"yes"_qs, std::nullopt, std::nullopt},
        {R"({"a":1})", std::nullopt, std::nullopt, 1},
        {R"({"a":-2147483648})", std::nullopt, std::nullopt, -2147483648},
        {R"({"a":2147483648})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":2.5})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":1e2})", std::nullopt, std::nullopt, 100},
        {R"({"a":" 3 "})", u"3"_qs, std::nullopt, 3},
        {R"({"a":"+7"})", u"+7"_qs, std::nullopt, 7},
        {R"({"a":"3.0"})", u"3.0"_qs, std::nullopt, std::nullopt},
        {R"({"a":null})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":[1]})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":{"b":1}})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"A":"x"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":"first","a":"last"})", u"last"_qs, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonObject args = Args(c.json);
        EXPECT_EQ(MonitorActions::Text(args, u"a"_qs), c.text);
        EXPECT_EQ(MonitorActions::Flag(args, u"a"_qs), c.flag);
        EXPECT_EQ(MonitorActions::Number(args, u"a"_qs), c.number);
    }
}

TEST(MonitorActions, LongResultsAreCutAtTheLimit) {
    const QString exact(MonitorActions::kLongestResult, u'x');
    EXPECT_EQ(MonitorActions::Cut(exact), exact);
    const QString longer = exact + u'y';
    EXPECT_EQ(MonitorActions::Cut(longer), exact + u"\n(cut here, as it was too long)"_qs);
}

TEST(MonitorActions, RatesAreInvariantWithOneDecimal) {
    EXPECT_EQ(MonitorActions::Rate(u"batch requests"_qs, 1234.56), u"1234.6 batch requests a second"_qs);
    EXPECT_EQ(MonitorActions::Rate(u"batch requests"_qs, 0.0), u"0 batch requests a second"_qs);
    EXPECT_EQ(MonitorActions::Rate(u"MB read"_qs, 0.25), u"0.3 MB read a second"_qs);
    EXPECT_EQ(MonitorActions::Rate(u"logins"_qs, std::nullopt), std::nullopt);
}

PlanNode Node(QString physical, QString logical, std::optional<QString> object, double cost,
              std::vector<PlanNode> children = {}) {
    PlanNode node;
    node.PhysicalOp = std::move(physical);
    node.LogicalOp = std::move(logical);
    node.Object = std::move(object);
    node.CostPercent = cost;
    node.EstimatedRows = 12.5;
    node.Children = SharedList<PlanNode>(std::move(children));
    return node;
}

QueryPlanReport PlanReport(std::vector<queries::PlanStatement> statements) {
    QueryPlanReport report;
    report.QueryHash = u"0x1A2B3C4D5E6F7081"_qs;
    report.Source = queries::TopQuerySource::QueryStore;
    report.ReadUtc = quillmar::test::Utc(2026, 11, 1, 9, 30);
    report.Plan = queries::QueryPlan{SharedList<queries::PlanStatement>(std::move(statements))};
    return report;
}

class MonitorTexts : public MonitorToolsTest {};

TEST_F(MonitorTexts, APlanGivesStatementsWarningsIndexesAndOperators) {
    queries::PlanStatement statement;
    statement.Text = u"SELECT *\n  FROM   dbo.Orders WHERE Id = @p"_qs;
    statement.Cost = 1.23456;
    statement.EstimatedRows = 42.5;
    statement.DegreeOfParallelism = 4;
    statement.MemoryGrantKb = 2048;
    statement.Warnings = SharedList<queries::PlanWarning>(std::vector<queries::PlanWarning>{
        {3, u"Sort"_qs, u"The sort spilled to tempdb."_qs}, {std::nullopt, std::nullopt, u"No join predicate."_qs}});
    queries::MissingIndex index;
    index.Impact = 87.25;
    index.Database = u"Shop"_qs;
    index.Schema = u"dbo"_qs;
    index.Table = u"Orders"_qs;
    index.CreateStatement = u"CREATE INDEX IX ON dbo.Orders (Id);"_qs;
    statement.MissingIndexes = SharedList<queries::MissingIndex>(std::vector<queries::MissingIndex>{index});
    PlanNode root = Node(u"Nested Loops"_qs, u"Inner Join"_qs, std::nullopt, 100,
                         {Node(u"Index Seek"_qs, u"Index Seek"_qs, u"[Shop].[dbo].[Orders].[IX]"_qs, 61.04)});
    root.Parallel = true;
    root.ExecutionMode = u"Row"_qs;
    root.Warnings = SharedList<QString>(std::vector<QString>{u"Spill"_qs, u"Late"_qs});
    statement.Root = root;
    QueryPlanReport report = PlanReport({statement});
    report.Note = u"From the Query Store of Shop."_qs;

    EXPECT_EQ(MonitorActions::PlanText(report, nullptr),
              u"Plan of query 0x1A2B3C4D5E6F7081, from the Query Store, read "_qs +
                  MonitorWords::Local(report.ReadUtc) +
                  u".\n"
                  u"From the Query Store of Shop.\n"
                  u"Statement 1, cost 1.235, about 43 rows, parallelism 4, memory grant 2 MB: SELECT * FROM "
                  u"dbo.Orders WHERE Id = @p\n"
                  u"  Warning at node 3, Sort: The sort spilled to tempdb.\n"
                  u"  Warning: No join predicate.\n"
                  u"  Missing index on dbo.Orders in Shop, about 87.3% less cost: CREATE INDEX IX ON dbo.Orders (Id);\n"
                  u"  Operators, with their share of the cost:\n"
                  u"    Nested Loops (Inner Join): 100.0%, about 13 rows, parallel, Row; Spill; Late\n"
                  u"      Index Seek on [Shop].[dbo].[Orders].[IX]: 61.0%, about 13 rows"_qs);

    QueryPlanReport none = report;
    none.Plan.reset();
    none.Note.reset();
    none.Source = queries::TopQuerySource::PlanCache;
    EXPECT_EQ(MonitorActions::PlanText(none, nullptr),
              u"Plan of query 0x1A2B3C4D5E6F7081, from the plan cache, read "_qs + MonitorWords::Local(none.ReadUtc) +
                  u".\nNo plan came back."_qs);
}

TEST_F(MonitorTexts, OperatorLinesStopAtSeventyLinesInAll) {
    // A wide tree of 100 operators under each of two statements.
    std::vector<PlanNode> leaves;
    for (int i = 0; i < 100; ++i) leaves.push_back(Node(u"Scan"_qs, u""_qs, std::nullopt, 1));
    queries::PlanStatement statement;
    statement.Text = u"SELECT 1"_qs;
    statement.Root = Node(u"Concatenation"_qs, u"Concatenation"_qs, std::nullopt, 100, leaves);
    queries::PlanStatement second = statement;
    second.Warnings = SharedList<queries::PlanWarning>(
        std::vector<queries::PlanWarning>{{std::nullopt, std::nullopt, u"Second statement's warning."_qs}});
    const QStringList lines = MonitorActions::PlanText(PlanReport({statement, second}), nullptr).split(u'\n');

    ASSERT_EQ(lines.size(), 70 + 3);
    EXPECT_EQ(lines[69], u"      Scan: 1.0%, about 13 rows"_qs);
    // The second statement still has its own lines, and no operators.
    EXPECT_EQ(lines[70], u"Statement 2, cost 0: SELECT 1"_qs);
    EXPECT_EQ(lines[71], u"  Warning: Second statement's warning."_qs);
    EXPECT_EQ(lines[72], u"  Operators, with their share of the cost:"_qs);
}

TEST_F(MonitorTexts, RowsAndAlertsInTheirWords) {
    Open({Offline(u"sql01"_qs, u"Shop"_qs), Offline(u"sql02"_qs)});
    screen.rows[0]->SetState(health::HealthState::Critical);
    screen.rows[0]->SetLine(u"Disk space: D: has 2% free"_qs);
    screen.rows[0]->SetWhen(u"Checked 5 minutes ago"_qs);
    const QString first = u"sql01 ("_qs + MonitorWords::Where(screen.rows[0]->Server()) +
                          u", group Shop): critical, Disk space: D: has 2% free, Checked 5 minutes ago"_qs;
    const QString second = u"sql02 ("_qs + MonitorWords::Where(screen.rows[1]->Server()) +
                           u"): not checked yet, Not checked yet"_qs;
    EXPECT_EQ(MonitorActions::ServerRowLine(*screen.rows[0]), first);
    EXPECT_EQ(MonitorActions::ServerRowLine(*screen.rows[1]), second);
    EXPECT_EQ(MonitorActions::ProjectText(*screen.project, screen.ServerRows()),
              u"the project Estate: "_qs + first + u"; "_qs + second);
    EXPECT_EQ(MonitorActions::ProjectText(*screen.project, {}), u"the project Estate, with no servers yet"_qs);

    EXPECT_EQ(MonitorActions::AlertLines({}), std::nullopt);
    store::AlertState alert;
    alert.ServerName = u"sql01"_qs;
    alert.Rule = store::AlertRule::Blocking;
    alert.State = health::HealthState::Critical;
    alert.Message = u"D: has 2% free"_qs;
    alert.FiredUtc = now.AddHours(-2);
    alert.UpdatedUtc = now.AddMinutes(-5);
    AlertRowViewModel row(alert, now);
    EXPECT_EQ(MonitorActions::AlertLines({&row}),
              u"Open alerts:\n"_qs + row.Title() + u": critical, D: has 2% free (Fired 2 hours ago, changed 5 minutes ago)"_qs);
}

} // namespace
} // namespace quillmar::views
