#include "views/server/plan_view_model.h"

#include "views/common/monitor_windows.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

#include "fake_monitor_windows.h"
#include "qstring_printer.h"
#include "run_task.h"

namespace quillmar::views {
namespace {

using queries::MissingIndex;
using queries::PlanNode;
using queries::PlanStatement;
using queries::PlanWarning;
using queries::QueryPlan;
using queries::QueryPlanReport;
using quillmar::test::RunTask;

// The save picker answers from a list (none: cancelled); copies are kept.
using PlanWindows = test::FakeMonitorWindows;

PlanNode Node(QString physical, QString logical, double rows, double percent) {
    PlanNode node;
    node.PhysicalOp = std::move(physical);
    node.LogicalOp = std::move(logical);
    node.EstimatedRows = rows;
    node.CostPercent = percent;
    return node;
}

MissingIndex Index(double impact, QString create) {
    MissingIndex index;
    index.Impact = impact;
    index.Database = QStringLiteral("[shop]");
    index.Schema = QStringLiteral("[dbo]");
    index.Table = QStringLiteral("[Orders]");
    index.CreateStatement = std::move(create);
    return index;
}

// A plan of one statement: two warnings, two missing indexes and a tree of
// three operators.
QueryPlanReport Report() {
    PlanStatement statement;
    statement.Text = QStringLiteral("SELECT o.Id\r\n  FROM dbo.Orders o   WHERE o.CustomerId = @p");
    statement.Cost = 0.0325;
    statement.EstimatedRows = 1234;
    statement.DegreeOfParallelism = 8;
    statement.MemoryGrantKb = 2048;
    statement.Warnings = SharedList<PlanWarning>({PlanWarning{std::nullopt, std::nullopt, QStringLiteral("No join predicate.")},
                                                  PlanWarning{4, QStringLiteral("Hash Match"), QStringLiteral("Spilled to tempdb.")}});
    statement.MissingIndexes = SharedList<MissingIndex>(
        {Index(81.27, QStringLiteral("CREATE INDEX [IX_Orders_CustomerId] ON [shop].[dbo].[Orders] ([CustomerId]);")),
         Index(12, QStringLiteral("CREATE INDEX [IX_Orders_Date] ON [shop].[dbo].[Orders] ([Date]);"))});
    PlanNode root = Node(QStringLiteral("Hash Match"), QStringLiteral("Inner Join"), 1234, 40);
    PlanNode scan = Node(QStringLiteral("Clustered Index Scan"), QStringLiteral("Clustered Index Scan"), 90000, 55);
    scan.Object = QStringLiteral("[shop].[dbo].[Orders].[PK_Orders]");
    scan.Warnings = SharedList<QString>({QStringLiteral("Spilled to tempdb."), QStringLiteral("No statistics.")});
    root.Children = SharedList<PlanNode>({scan, Node(QStringLiteral("Index Seek"), QString(), 1, 5)});
    statement.Root = root;

    QueryPlanReport report;
    report.QueryHash = QStringLiteral("0x1A2B3C4D5E6F7081");
    report.Xml = QStringLiteral("<ShowPlanXML xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\">"
                                "<!-- Größe \u00e9 --></ShowPlanXML>");
    report.Plan = QueryPlan{SharedList<PlanStatement>({statement})};
    return report;
}

class PlanViewModelTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    PlanWindows windows;
};

TEST_F(PlanViewModelTest, ShowsThePlanStatementByStatement) {
    PlanViewModel plan(Report(), QStringLiteral("shop-primary"), windows);
    EXPECT_EQ(plan.Title(), QStringLiteral("Plan of query 0x1A2B3C4D5E6F7081 on shop-primary"));
    EXPECT_EQ(plan.Heading(), QStringLiteral("Plan of a query on shop-primary"));
    EXPECT_EQ(plan.Hash(), QStringLiteral("0x1A2B3C4D5E6F7081"));
    EXPECT_FALSE(plan.HasNote());
    EXPECT_FALSE(plan.HasMessage());
    EXPECT_TRUE(plan.SaveCommand()->CanExecute());
    EXPECT_TRUE(plan.CopyXmlCommand()->CanExecute());

    const auto statements = plan.StatementRows();
    ASSERT_EQ(statements.size(), 1u);
    const PlanStatementViewModel& s = *statements[0];
    EXPECT_EQ(s.Text(), QStringLiteral("SELECT o.Id FROM dbo.Orders o WHERE o.CustomerId = @p"));
    EXPECT_EQ(s.Facts(), QStringLiteral("Cost 0.0325, 1,234 rows expected, 8 threads, 2,048 KB of memory."));
    ASSERT_EQ(s.WarningRows().size(), 2u);
    EXPECT_EQ(s.WarningRows()[0]->Where(), QStringLiteral("The statement"));
    EXPECT_EQ(s.WarningRows()[1]->Where(), QStringLiteral("Node 4, Hash Match"));
    EXPECT_EQ(s.WarningRows()[1]->Message(), QStringLiteral("Spilled to tempdb."));
    ASSERT_EQ(s.MissingIndexRows().size(), 2u);
    EXPECT_EQ(s.MissingIndexRows()[0]->Line(),
              QStringLiteral("In [shop], about 81.3% less cost. Check it against the indexes already there before you make it."));
    EXPECT_EQ(s.MissingIndexRows()[1]->Line(),
              QStringLiteral("In [shop], about 12% less cost. Check it against the indexes already there before you make it."));

    // The tree: a root and its two children, all open, with their row texts.
    ASSERT_EQ(s.Roots().size(), 1u);
    const PlanNodeViewModel& root = s.Roots()[0];
    EXPECT_EQ(root.Title(), QStringLiteral("Hash Match (Inner Join)"));
    ASSERT_EQ(root.Children().size(), 2u);
    EXPECT_EQ(root.Children()[0].WarningText(), QStringLiteral("Spilled to tempdb.\r\nNo statistics."));
    desktop::TreeModelBase* tree = s.RootsModel();
    EXPECT_EQ(tree->Count(), 3);
    EXPECT_EQ(tree->expandedIndexes().size(), 1);
    const QModelIndex scan = tree->index(0, 0, tree->index(0, 0));
    EXPECT_EQ(tree->data(scan, tree->roleOf(QStringLiteral("title"))).toString(), QStringLiteral("Clustered Index Scan"));
    EXPECT_EQ(tree->data(scan, tree->roleOf(QStringLiteral("isCostly"))).toBool(), true);
    EXPECT_EQ(tree->data(scan, tree->roleOf(QStringLiteral("costWidth"))).toDouble(), 33.0);
}

TEST_F(PlanViewModelTest, OperatorRowsSayWhatTheOperatorIs) {
    struct Case {
        const char* name;
        PlanNode node;
        QString title, detail, cost;
        double width;
        bool costly;
    };
    PlanNode parallelBatch = Node(QStringLiteral("Hash Match"), QStringLiteral("Aggregate"), 1.4, 24.9);
    parallelBatch.Object = QStringLiteral("[db].[dbo].[T]");
    parallelBatch.Parallel = true;
    parallelBatch.ExecutionMode = QStringLiteral("Batch");
    PlanNode rowMode = Node(QStringLiteral("Sort"), QStringLiteral("Sort"), 0.4, 25);
    rowMode.ExecutionMode = QStringLiteral("Row");
    PlanNode lowerBatch = Node(QStringLiteral("Sort"), QStringLiteral("Sort"), 2500000, 100);
    lowerBatch.ExecutionMode = QStringLiteral("batch");
    const Case cases[] = {
        {"one row, nothing else", Node(QStringLiteral("Index Seek"), QString(), 1, 0), QStringLiteral("Index Seek"),
         QStringLiteral("1 row"), QStringLiteral("0.0%"), 1, false},
        {"object, parallel, batch", parallelBatch, QStringLiteral("Hash Match (Aggregate)"),
         QStringLiteral("[db].[dbo].[T], 1 rows, parallel, batch mode"), QStringLiteral("24.9%"), 14.94, false},
        {"row mode adds nothing", rowMode, QStringLiteral("Sort"), QStringLiteral("0 rows"), QStringLiteral("25.0%"), 15, true},
        {"batch in other case adds nothing", lowerBatch, QStringLiteral("Sort"), QStringLiteral("2,500,000 rows"),
         QStringLiteral("100.0%"), 60, true},
        {"logical differs in case only", Node(QStringLiteral("Sort"), QStringLiteral("sort"), 3, 12.34),
         QStringLiteral("Sort (sort)"), QStringLiteral("3 rows"), QStringLiteral("12.3%"), 7.404, false},
        {"share past the whole stays in its frame", Node(QStringLiteral("Scan"), QString(), 3, 180), QStringLiteral("Scan"),
         QStringLiteral("3 rows"), QStringLiteral("180.0%"), 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanNodeViewModel node(c.node);
        EXPECT_EQ(node.Title(), c.title);
        EXPECT_EQ(node.Detail(), c.detail);
        EXPECT_EQ(node.Cost(), c.cost);
        EXPECT_NEAR(node.CostWidth(), c.width, 1e-9);
        EXPECT_EQ(node.IsCostly(), c.costly);
        EXPECT_FALSE(node.HasWarnings());
    }
}

TEST_F(PlanViewModelTest, FactsFollowTheCultureAndLeaveOutWhatIsUnknown) {
    PlanStatement bare;
    bare.Cost = 12.5;
    EXPECT_EQ(PlanStatementViewModel::FactsOf(bare), QStringLiteral("Cost 12.5."));
    PlanStatement one = bare;
    one.DegreeOfParallelism = 1;
    EXPECT_EQ(PlanStatementViewModel::FactsOf(one), QStringLiteral("Cost 12.5, 1 threads."));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const PlanStatement full = Report().Plan->Statements[0];
    EXPECT_EQ(PlanStatementViewModel::FactsOf(full), QStringLiteral("Cost 0,0325, 1.234 rows expected, 8 threads, 2.048 KB of memory."));
    EXPECT_EQ(PlanNodeViewModel(Node(QStringLiteral("Sort"), QString(), 1234.4, 12.25)).Detail(), QStringLiteral("1.234 rows"));
}

TEST_F(PlanViewModelTest, ALongStatementIsCutOnOneLine) {
    QueryPlanReport report = Report();
    PlanStatement statement = report.Plan->Statements[0];
    statement.Text = QStringLiteral("SELECT\t") + QString(700, u'x');
    report.Plan = QueryPlan{SharedList<PlanStatement>({statement})};
    PlanViewModel plan(report, QStringLiteral("s"), windows);
    const QString text = plan.StatementRows()[0]->Text();
    EXPECT_EQ(text.size(), 601); // 600 and the ellipsis
    EXPECT_TRUE(text.startsWith(QStringLiteral("SELECT x")));
    EXPECT_TRUE(text.endsWith(QChar(u'\u2026')));
}

TEST_F(PlanViewModelTest, AReportWithoutAPlanShowsItsNoteOnly) {
    QueryPlanReport report;
    report.QueryHash = QStringLiteral("0x00000000000000FF");
    report.Note = QStringLiteral("The plan is no longer in the plan cache.");
    PlanViewModel plan(report, QStringLiteral("s"), windows);
    EXPECT_TRUE(plan.StatementRows().empty());
    EXPECT_TRUE(plan.HasNote());
    EXPECT_EQ(plan.NoteText(), *report.Note);
    EXPECT_FALSE(plan.SaveCommand()->CanExecute());
    EXPECT_FALSE(plan.CopyXmlCommand()->CanExecute());
    RunTask(plan.SaveAsync({}));
    RunTask(plan.CopyXmlAsync());
    EXPECT_TRUE(windows.copied.empty());
    EXPECT_FALSE(plan.HasMessage());
}

TEST_F(PlanViewModelTest, SavesTheXmlUnchangedAndSaysWhere) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("query.sqlplan"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'z'));
    }
    const QueryPlanReport report = Report();
    PlanViewModel plan(report, QStringLiteral("s"), windows);

    windows.savePaths = {std::nullopt};
    RunTask(plan.SaveAsync({}));
    EXPECT_FALSE(plan.HasMessage()) << "a cancelled picker says nothing";
    EXPECT_EQ(windows.suggestions, std::vector<QString>{QStringLiteral("query-0x1A2B3C4D5E6F7081.sqlplan")});

    windows.savePaths = {path};
    RunTask(plan.SaveAsync({}));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), report.Xml->toUtf8()) << "replaced whole, no byte-order mark";
    EXPECT_EQ(plan.Message(), QStringLiteral("Saved the plan to ") + path + u'.');

    // A folder that cannot be written to (a file stands where it should be).
    const QString blocked = dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    windows.savePaths = {blocked + QStringLiteral("/query.sqlplan")};
    RunTask(plan.SaveAsync({}));
    EXPECT_TRUE(plan.Message().startsWith(QStringLiteral("The plan could not be saved: "))) << plan.Message().toStdString();
    EXPECT_TRUE(plan.SaveCommand()->CanExecute());

    // A choice that names no file on this computer: said so.
    windows.saveChoiceFails = QStringLiteral("https://example.com/q.sqlplan is not a file on this computer.");
    RunTask(plan.SaveAsync({}));
    EXPECT_EQ(plan.Message(), QStringLiteral("The plan could not be saved: https://example.com/q.sqlplan is not a file on this computer."));
}

TEST_F(PlanViewModelTest, CopiesTheXmlAndEachIndexStatement) {
    PlanViewModel plan(Report(), QStringLiteral("s"), windows);
    RunTask(plan.CopyXmlAsync());
    EXPECT_EQ(windows.copied, std::vector<QString>{*Report().Xml});
    EXPECT_EQ(plan.Message(), QStringLiteral("Copied the plan's XML."));

    const auto indexes = plan.StatementRows()[0]->MissingIndexRows();
    RunTask(indexes[0]->CopyAsync());
    RunTask(indexes[0]->CopyAsync());
    EXPECT_EQ(windows.copied.back(), indexes[0]->CreateStatement());
    EXPECT_EQ(indexes[0]->CopyWords(), QStringLiteral("Copied"));
    EXPECT_EQ(indexes[1]->CopyWords(), QStringLiteral("Copy"));

    // A clipboard that refuses: said so, never "Copied".
    windows.clipboardTakes = false;
    RunTask(indexes[1]->CopyAsync());
    EXPECT_EQ(indexes[1]->CopyWords(), QStringLiteral("Copy"));
    EXPECT_EQ(plan.Message(), QStringLiteral("The CREATE INDEX statement could not be copied: the clipboard did not take it."));
    RunTask(plan.CopyXmlAsync());
    EXPECT_EQ(plan.Message(), QStringLiteral("The plan's XML could not be copied: the clipboard did not take it."));
}

} // namespace
} // namespace quillmar::views
