#include "views/server/plan_window.h"

#include "base/errors.h"
#include "desktop/dialog_host.h"
#include "views/common/monitor_windows.h"
#include "views/server/plan_view_model.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <iterator>
#include <memory>
#include <gtest/gtest.h>

#include "fake_monitor_windows.h"
#include "markup_trap.h"
#include "shot_probe.h"
#include "view_test_support.h"

namespace quillmar::views {
namespace {

using queries::MissingIndex;
using queries::PlanNode;
using queries::PlanStatement;
using queries::PlanWarning;
using queries::QueryPlan;
using queries::QueryPlanReport;
using quillmar::test::ShotProbe;
using quillmar::test::WaitUntil;

// Only copying matters to the window.
using CopyingWindows = test::FakeMonitorWindows;

PlanNode WindowNode(QString physical, QString logical, double rows, double percent, std::vector<PlanNode> children = {}) {
    PlanNode node;
    node.PhysicalOp = std::move(physical);
    node.LogicalOp = std::move(logical);
    node.EstimatedRows = rows;
    node.CostPercent = percent;
    node.Children = SharedList<PlanNode>(std::move(children));
    return node;
}

// Two statements: a join with warnings, missing indexes and a tree of five
// operators (one costly, one warned, one at no cost), and a bare one.
QueryPlanReport WindowReport() {
    PlanStatement join;
    join.Text = QStringLiteral("SELECT c.Name, SUM(o.Total) AS Spent FROM dbo.Customers AS c JOIN dbo.Orders AS o ON o.CustomerId = c.Id "
                               "WHERE o.OrderDate >= @from AND o.OrderDate < @to AND c.Region IN (N'North', N'East', N'West') "
                               "GROUP BY c.Name HAVING SUM(o.Total) > @least ORDER BY Spent DESC OPTION (RECOMPILE); ") +
                QStringLiteral("-- <b>not bold</b> ") + QString(900, u'y');
    join.Cost = 14.2287;
    join.EstimatedRows = 5321;
    join.DegreeOfParallelism = 4;
    join.MemoryGrantKb = 10240;
    join.Warnings = SharedList<PlanWarning>(
        {PlanWarning{std::nullopt, std::nullopt, QStringLiteral("The statement has no join predicate between two of its tables.")},
         PlanWarning{5, QStringLiteral("Hash Match"), QStringLiteral("Operator used tempdb to spill data during execution with spill level 2.")}});
    MissingIndex index;
    index.Impact = 87.4;
    index.Database = QStringLiteral("[shop]");
    index.CreateStatement = QStringLiteral("CREATE NONCLUSTERED INDEX [IX_Orders_OrderDate] ON [shop].[dbo].[Orders] ([OrderDate]) INCLUDE ([CustomerId], [Total]);");
    join.MissingIndexes = SharedList<MissingIndex>({index});
    PlanNode hash = WindowNode(QStringLiteral("Hash Match"), QStringLiteral("Inner Join"), 5321, 31.5,
                         {WindowNode(QStringLiteral("Clustered Index Scan"), QStringLiteral("Clustered Index Scan"), 1200, 12.0),
                          WindowNode(QStringLiteral("Index Seek"), QStringLiteral("Index Seek"), 1, 0)});
    hash.Warnings = SharedList<QString>({QStringLiteral("Operator used tempdb to spill data."), QStringLiteral("No statistics on [o].[Total].")});
    hash.Parallel = true;
    PlanNode root = WindowNode(QStringLiteral("Sort"), QStringLiteral("Sort"), 5321, 8.2,
                         {WindowNode(QStringLiteral("Hash Match"), QStringLiteral("Aggregate"), 5321, 48.3, {hash})});
    join.Root = root;

    PlanStatement bare;
    bare.Text = QStringLiteral("SET NOCOUNT ON;");
    bare.Cost = 0;

    QueryPlanReport report;
    report.QueryHash = QStringLiteral("0x8F3C2A1B0E9D7C6B");
    report.Xml = QStringLiteral("<ShowPlanXML/>");
    report.Note = QStringLiteral("The plan cache's plan, as compiled; it has no actual row counts.");
    report.Plan = QueryPlan{SharedList<PlanStatement>({join, bare})};
    return report;
}

class PlanWindowTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The items named `name` in the window, wherever lists put them.
    static QList<QQuickItem*> All(QQuickWindow* window, const QString& name) {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->objectName() == name && item->isVisible()) found << item;
            pending << item->childItems();
        }
        return found;
    }
    static QQuickItem* Titled(QQuickWindow* window, const QString& title) {
        for (QQuickItem* item : All(window, QStringLiteral("NodeTitle"))) {
            if (item->property("text").toString() == title) return item;
        }
        return nullptr;
    }

    CopyingWindows windows;
};

TEST_F(PlanWindowTest, ShowsStatementsWarningsIndexesAndTheWholeTreeInLightAndDark) {
    auto engine = desktop::test::MakeEngine();
    desktop::DialogHost host(*engine);
    desktop::test::InBothThemes([&](const QString& theme) {
        auto* plan = new PlanViewModel(WindowReport(), QStringLiteral("shop-primary"), windows);
        QPointer<PlanViewModel> planAlive(plan);
        QPointer<QQuickWindow> window = OpenPlanWindow(host, plan, nullptr);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->width(), 1040);
        EXPECT_EQ(window->height(), 760);
        EXPECT_EQ(window->minimumWidth(), 640);
        EXPECT_EQ(window->minimumHeight(), 400);
        EXPECT_EQ(window->title(), QStringLiteral("Plan of query 0x8F3C2A1B0E9D7C6B on shop-primary"));
        // Five operators of the first statement, all open; the bare one has no tree.
        EXPECT_TRUE(WaitUntil([&] { return All(window, QStringLiteral("NodeTitle")).size() == 5; }))
            << All(window, QStringLiteral("NodeTitle")).size();

        const QImage shot = desktop::test::Shoot(window, QStringLiteral("plan-window-") + theme);
        ShotProbe probe(window, shot);
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_EQ(probe.Text("PlanHeading"), QStringLiteral("Plan of a query on shop-primary"));
        EXPECT_EQ(probe.Text("PlanHash"), QStringLiteral("0x8F3C2A1B0E9D7C6B"));
        EXPECT_TRUE(probe.Enabled("SavePlanButton"));
        EXPECT_TRUE(probe.Enabled("CopyXmlButton"));
        EXPECT_TRUE(probe.Inside("CopyXmlButton"));
        EXPECT_TRUE(probe.Visible("PlanNote"));
        EXPECT_FALSE(probe.Visible("PlanMessage"));

        // Only the first card has the three headings.
        EXPECT_EQ(All(window, QStringLiteral("WarningsTitle")).size(), 1);
        EXPECT_EQ(All(window, QStringLiteral("MissingIndexesTitle")).size(), 1);
        EXPECT_EQ(All(window, QStringLiteral("OperatorsTitle")).size(), 1);
        EXPECT_EQ(All(window, QStringLiteral("WarningWhere")).size(), 2);
        EXPECT_EQ(All(window, QStringLiteral("StatementFacts")).size(), 2);

        // The long statement text shows four lines at most, as plain text.
        QQuickItem* text = nullptr;
        for (QQuickItem* item : All(window, QStringLiteral("StatementText"))) {
            if (item->property("text").toString().startsWith(u"SELECT")) text = item;
        }
        ASSERT_TRUE(text != nullptr);
        QQuickItem* box = text->parentItem();
        EXPECT_GT(text->height(), box->height() + 1);
        EXPECT_LT(box->height(), 4 * 18);

        // A costly operator's cost in its colour, a free one's bar still drawn 1 wide.
        QQuickItem* aggregate = Titled(window, QStringLiteral("Hash Match (Aggregate)"));
        ASSERT_TRUE(aggregate != nullptr);
        QQuickItem* row = aggregate->parentItem();
        QQuickItem* cost = nullptr;
        QQuickItem* fill = nullptr;
        for (QQuickItem* child : row->childItems()) {
            if (child->objectName() == u"NodeCost") cost = child;
            if (child->objectName() == u"NodeCostBar") fill = child->childItems().value(0);
        }
        ASSERT_TRUE(cost && fill);
        EXPECT_EQ(cost->property("color").value<QColor>(), desktop::Theme::Instance().Costly());
        EXPECT_DOUBLE_EQ(fill->width(), 48.3 * 60 / 100);
        QQuickItem* seek = Titled(window, QStringLiteral("Index Seek"));
        ASSERT_TRUE(seek != nullptr);
        for (QQuickItem* child : seek->parentItem()->childItems()) {
            if (child->objectName() == u"NodeCostBar") {
                EXPECT_DOUBLE_EQ(child->childItems().value(0)->width(), 1);
            }
            if (child->objectName() == u"NodeCost") {
                EXPECT_NE(child->property("color").value<QColor>(), desktop::Theme::Instance().Costly());
            }
        }
        EXPECT_EQ(All(window, QStringLiteral("NodeWarning")).size(), 1);

        // The page scrolls down, never sideways.
        QQuickItem* scroller = probe.Item("PlanScroller");
        ASSERT_TRUE(scroller != nullptr);
        EXPECT_LE(scroller->property("contentWidth").toDouble(), scroller->property("availableWidth").toDouble());

        // Copying an index statement changes its button for good.
        QQuickItem* copy = All(window, QStringLiteral("CopyIndexButton0")).value(0);
        ASSERT_TRUE(copy != nullptr);
        QMetaObject::invokeMethod(copy, "clicked");
        EXPECT_TRUE(WaitUntil([&] { return copy->property("text").toString() == u"Copied"; }));
        EXPECT_EQ(windows.copied.back(), WindowReport().Plan->Statements[0].MissingIndexes[0].CreateStatement);

        window->close();
        EXPECT_TRUE(WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull() && planAlive.isNull();
        })) << "the window and its view model go";
    });
}

// At its smallest, in both themes: the header's texts are whole and none
// lies over another (the hash never under "Save plan..." or "Copy XML"), and
// what a card holds, the operators' texts and cost bars above all, stays
// inside the card and clear of the page's scroll bar.
TEST_F(PlanWindowTest, AtItsSmallestTheHeaderIsWholeAndTheCardsClearOfTheScrollBar) {
    auto engine = desktop::test::MakeEngine();
    desktop::DialogHost host(*engine);
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    desktop::test::InBothThemes([&](const QString& theme) {
        QPointer<QQuickWindow> window =
            OpenPlanWindow(host, new PlanViewModel(WindowReport(), QStringLiteral("shop-primary"), windows), nullptr);
        ASSERT_TRUE(window);
        window->resize(window->minimumSize());
        ASSERT_TRUE(WaitUntil([&] {
            return window->contentItem()->size().toSize() == QSize(640, 400) && All(window, QStringLiteral("NodeTitle")).size() == 5;
        }));
        const QImage shot = desktop::test::Shoot(window, QStringLiteral("plan-window-smallest-") + theme);
        ShotProbe probe(window, shot);
        EXPECT_TRUE(probe.NotBlank());

        const char* header[] = {"PlanHeading", "PlanHash", "SavePlanButton", "CopyXmlButton"};
        for (const char* name : header) {
            ASSERT_TRUE(probe.Inside(name)) << name;
            QQuickItem* item = probe.Item(name);
            EXPECT_GE(item->width(), item->implicitWidth() - 0.5) << name << " is cut";
            EXPECT_GE(item->height(), item->implicitHeight() - 0.5) << name << " is cut";
            EXPECT_TRUE(probe.Drawn(name)) << name;
        }
        EXPECT_FALSE(probe.Item("PlanHeading")->property("truncated").toBool());
        for (size_t a = 0; a < std::size(header); ++a)
            for (size_t b = a + 1; b < std::size(header); ++b)
                EXPECT_FALSE(box(probe.Item(header[a])).intersects(box(probe.Item(header[b])))) << header[a] << " over " << header[b];
        ASSERT_TRUE(probe.Inside("PlanNote"));
        EXPECT_LE(box(probe.Item("PlanHash")).bottom(), box(probe.Item("PlanNote")).top() + 0.5);
        EXPECT_LE(box(probe.Item("SavePlanButton")).bottom(), box(probe.Item("PlanNote")).top() + 0.5);

        // The cards are longer than the room: the page scrolls, its bar in sight.
        QQuickItem* scroller = probe.Item("PlanScroller");
        ASSERT_TRUE(scroller != nullptr);
        auto* bar = QQmlProperty(scroller, QStringLiteral("ScrollBar.vertical"), qmlContext(scroller)).read().value<QQuickItem*>();
        ASSERT_TRUE(bar != nullptr);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(probe.Drawn(bar));
        const QRectF barBox = box(bar);
        const QList<QQuickItem*> cards = All(window, QStringLiteral("Statement0"));
        ASSERT_EQ(cards.size(), 1);
        const QRectF card = box(cards[0]);
        EXPECT_LE(card.right(), barBox.left() + 0.5);
        for (const char* name : {"NodeCost", "NodeCostBar", "NodeTitle", "NodeDetail", "NodeWarning", "StatementTextBox",
                                 "StatementFacts", "WarningMessage", "MissingIndexStatement", "CopyIndexButton0"}) {
            const QList<QQuickItem*> items = All(window, QString::fromLatin1(name));
            EXPECT_FALSE(items.isEmpty()) << name;
            for (QQuickItem* item : items) {
                const QRectF at = box(item);
                EXPECT_LE(at.right(), barBox.left() + 0.5) << name << " " << item->property("text").toString().toStdString();
                EXPECT_LE(at.right(), card.right() + 0.5) << name << " " << item->property("text").toString().toStdString();
            }
        }
        // An operator's title is whole; its detail may be cut, with an ellipsis.
        for (QQuickItem* title : All(window, QStringLiteral("NodeTitle")))
            EXPECT_GE(title->width(), title->implicitWidth() - 0.5) << title->property("text").toString().toStdString();
        // Scrolled to the operators, for a person to look at.
        auto* flick = scroller->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flick != nullptr);
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
        EXPECT_TRUE(ShotProbe(window, desktop::test::Shoot(window, QStringLiteral("plan-window-smallest-operators-") + theme)).NotBlank());
        delete window.data();
    });
}

TEST_F(PlanWindowTest, AReportWithoutAPlanShowsItsNoteAndDisabledButtons) {
    auto engine = desktop::test::MakeEngine();
    desktop::DialogHost host(*engine);
    desktop::test::InBothThemes([&](const QString& theme) {
        QueryPlanReport report;
        report.QueryHash = QStringLiteral("0x00000000000000FF");
        report.Note = QStringLiteral("The plan is no longer in the plan cache.");
        QPointer<QQuickWindow> window = OpenPlanWindow(host, new PlanViewModel(report, QStringLiteral("qa-01"), windows), nullptr);
        ASSERT_TRUE(window);
        const QImage shot = desktop::test::Shoot(window, QStringLiteral("plan-window-no-plan-") + theme);
        ShotProbe probe(window, shot);
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_EQ(probe.Text("PlanNote"), *report.Note);
        EXPECT_TRUE(probe.Inside("PlanNote"));
        EXPECT_FALSE(probe.Enabled("SavePlanButton"));
        EXPECT_FALSE(probe.Enabled("CopyXmlButton"));
        EXPECT_TRUE(All(window, QStringLiteral("StatementFacts")).isEmpty());
        delete window;
    });
}

TEST_F(PlanWindowTest, TextsOfThePlanShowAsTheyCame) {
    quillmar::test::MarkupTrap trap;
    QueryPlanReport report = WindowReport();
    PlanStatement statement = report.Plan->Statements[0];
    statement.Text = trap.Text(u"SELECT 1"_qs);
    statement.Warnings = SharedList<PlanWarning>({PlanWarning{7, trap.Text(u"Hash Match"_qs), trap.Text(u"Spilled"_qs, true)}});
    MissingIndex index = statement.MissingIndexes[0];
    index.Database = trap.Text(u"[shop]"_qs);
    index.CreateStatement = trap.Text(u"CREATE INDEX"_qs);
    statement.MissingIndexes = SharedList<MissingIndex>({index});
    PlanNode node = WindowNode(trap.Text(u"Sort"_qs), trap.Text(u"Top N Sort"_qs, true), 10, 40);
    node.Object = trap.Text(u"[dbo].[Orders]"_qs);
    node.Warnings = SharedList<QString>({trap.Text(u"No statistics"_qs)});
    statement.Root = node;
    report.Plan = QueryPlan{SharedList<PlanStatement>({statement})};
    report.Note = trap.Text(u"The plan cache's plan"_qs);

    auto engine = desktop::test::MakeEngine();
    desktop::DialogHost host(*engine);
    auto* plan = new PlanViewModel(report, trap.Text(u"shop-primary"_qs), windows);
    plan->SetMessage(trap.Text(u"Saved"_qs, true));
    const std::unique_ptr<QQuickWindow> window(OpenPlanWindow(host, plan, nullptr));
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitUntil([&] { return window->isExposed() && All(window.get(), QStringLiteral("NodeTitle")).size() == 1; }));
    EXPECT_EQ(trap.ReadAsMarkup(window.get()), QStringList());
    EXPECT_EQ(trap.Requests(window.get()), QStringList());
}

TEST_F(PlanWindowTest, AWindowThatCannotBeMadeLetsItsViewModelGoAndSaysWhy) {
    // An engine that cannot find the program's modules: the window's file
    // does not load.
    QQmlEngine engine;
    desktop::DialogHost host(engine);
    MonitorWindows monitorWindows(host, [] { return static_cast<QQuickWindow*>(nullptr); });
    monitorWindows.SetPlanOpener([&host](QObject* plan, QQuickWindow* owner) { OpenPlanWindow(host, plan, owner); });
    QPointer<PlanViewModel> plan(new PlanViewModel(WindowReport(), QStringLiteral("shop-primary"), windows));
    try {
        quillmar::test::RunTask(monitorWindows.ShowPlanAsync(plan));
        ADD_FAILURE() << "the window was made";
    } catch (const InvalidOperationError& error) {
        EXPECT_TRUE(error.Message().contains(u"PlanWindow")) << error.Message().toStdString();
    }
    EXPECT_TRUE(plan.isNull()) << "the view model went with the failure";
}

} // namespace
} // namespace quillmar::views
