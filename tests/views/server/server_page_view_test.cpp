#include "views/server/server_view_model.h"

#include "base/async.h"
#include "base/errors.h"
#include "monitor/details/detail_statements.h"
#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "views/server/history_tab_view_model.h"
#include "views/server/top_queries_view_model.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QRegularExpression>
#include <QQmlProperty>
#include <QTest>
#include <QSet>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "qstring_printer.h"
#include "run_task.h"
#include "server_page_fixture.h"
#include "contrast.h"
#include "markup_trap.h"
#include "shot_probe.h"
#include "view_test_support.h"

namespace quillmar::views {
namespace {

using health::HealthReport;
using health::HealthState;
using quillmar::test::RunTask;
using quillmar::test::ShotProbe;
using store::MonitorStore;
using test_support::Answer;

// The time of a point `minutes` from the page's first check, as the
// simulator's scripts write it.
QString At(int minutes) {
    return QDateTime(QDate(2026, 11, 1), QTime(10, 0), Qt::UTC).addSecs(minutes * 60LL).toString(Qt::ISODate).chopped(1);
}

// A wave of `count` points `step` minutes apart ending at `end`, as rows of
// `name` (none: as a single metric's points).
QJsonArray Wave(const QString& name, int end, int step, int count, double base, double swing, double phase) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        const int minutes = end - (count - 1 - i) * step;
        const double value = base + swing * std::sin(i / 5.0 + phase);
        rows.append(name.isEmpty() ? QJsonArray{At(minutes), value} : QJsonArray{name, At(minutes), value});
    }
    return rows;
}

QJsonObject Answers(const QString& statement, const QJsonArray& columns, const QList<QJsonArray>& rowsOfEach) {
    QJsonArray responses;
    for (const QJsonArray& rows : rowsOfEach)
        responses.append(QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}});
    return QJsonObject{{QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), statement}}},
                       {QStringLiteral("responses"), responses}};
}

// A history store that kept a day of the server: stored checks, the chart's
// three lines and their week-ago lines, the four small charts, the last
// hour of the activity tiles, and one query of the collector's.
QJsonObject KeptDay() {
    const QJsonArray checks{
        QJsonArray{12, At(-30), 2, QJsonValue(), 0, 1, u"CPU at 85%."_qs},
        QJsonArray{12, At(-30), 2, QJsonValue(), 7, 2, u"The log of Sales is 97% full <b>and growing</b>."_qs},
        QJsonArray{11, At(-90), 4, u"Could not reach it."_qs, QJsonValue(), QJsonValue(), QJsonValue()},
        QJsonArray{10, At(-150), 1, QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}};
    const QStringList names = health::HealthMetrics::HistoryNames();
    QJsonArray day;
    QJsonArray weekAgo;
    for (int n = 0; n < names.size(); ++n) {
        const double base = n == 2 ? 900 : 40 + 15 * n;
        const double swing = n == 2 ? 400 : 20;
        for (const QJsonValue& row : Wave(names[n], 0, 30, 48, base, swing, n)) day.append(row);
        for (const QJsonValue& row : Wave(names[n], -7 * 24 * 60, 30, 48, base * 0.8, swing, n + 1)) weekAgo.append(row);
    }
    QJsonArray tiles;
    for (const ActivityTiles::Row& row : ActivityTiles::Table())
        for (const QJsonValue& point : Wave(row.key.toString(), 0, 5, 12, 50, 30, row.title.size())) tiles.append(point);
    QList<QJsonArray> small;
    for (int chart = 0; chart < 4; ++chart) small << Wave(QString(), 0, 30, 48, 50, 25 + chart * 5, chart * 2);
    const QJsonArray query{QJsonArray{u"0x1A2B3C4D5E6F7081"_qs, u"Sales"_qs, u"SELECT <b>1</b> FROM dbo.Orders"_qs, 10,
                                      100.0, 250.5, 9000, 3, At(-60)}};
    return QJsonObject{
        {u"statements"_qs,
         QJsonArray{Answer(MonitorStore::HistoryStatement(), test_support::HistoryColumns(), checks),
                    Answers(MonitorStore::MetricsStatement(names.size()), test_support::MetricsColumns(), {day, weekAgo}),
                    Answers(MonitorStore::MetricStatement(), test_support::PointColumns(), small),
                    Answer(MonitorStore::MetricsStatement(ActivityTiles::Table().size()), test_support::MetricsColumns(), tiles),
                    Answers(MonitorStore::TopQueriesStatement(queries::TopQueryOrder::Cpu, false),
                            test_support::TopQueryColumns(), {QJsonArray{}, query})}}};
}

// A read that waits until it is let go.
desktop::OwnedTask<void> Held(const bool* released) {
    while (!*released) co_await async::Delay(std::chrono::milliseconds(5), {});
}

// A read that fails with `message`.
desktop::OwnedTask<void> Failing(QString message) {
    co_await async::Delay(std::chrono::milliseconds(1), {});
    throw InvalidOperationError(message);
}

class ServerPageViewTest : public test_support::ServerPageTest {
protected:
    std::unique_ptr<QQuickWindow> View(ServerViewModel& page) {
        auto window = std::unique_ptr<QQuickWindow>(desktop::test::MakeWindow(*engine_, R"(
import Quillmar.Views.Server
Window {
    id: window
    required property ServerViewModel page
    width: 1180; height: 820
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    ServerPage {
        objectName: "Page"
        anchors.fill: parent
        anchors.margins: 16
        viewModel: window.page
    }
})",
                                                                                          {{QStringLiteral("page"),
                                                                                            QVariant::fromValue<QObject*>(&page)}}));
        EXPECT_TRUE(window);
        if (window) window->show();
        return window;
    }

    static QList<QQuickItem*> Shown(QQuickWindow* window, const char* name) {
        return ShotProbe(window, {}).Shown(name);
    }

    // A page of a server nobody reaches, whose history store kept a day.
    std::unique_ptr<ServerViewModel> PageWithKeptDay() {
        store_ = quillmar::test::StartSimulator(KeptDay());
        sql.Remember(*store_);
        return Page(test_support::OfflineServer(), test_support::WatchedOn(*store_, u"store"_qs, u"Monitor"_qs));
    }

    // An item's attached tool tip text.
    static QString ToolTipOf(QQuickItem* item) {
        return QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString();
    }

    // Waits a turn or two, so that bindings and layouts settle.
    static void Settled(QQuickWindow* window) {
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return window->isExposed(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A reachable server's report: facts with nothing known (an empty text,
    // but set) and a CPU area at `state`.
    HealthReport Reachable(HealthState cpu = HealthState::Ok) const {
        HealthReport report;
        report.CheckedUtc = now;
        report.Server = health::ServerFacts{};
        report.AvailabilityGroups = health::AvailabilityHealth{};
        report.Activity = health::ServerActivity{};
        report.Cpu.State = cpu;
        report.Cpu.Summary = QStringLiteral("CPU at 12%.");
        return report;
    }

    // A page of a simulated server with every tab read (checked three
    // times, for the tiles' lines), its history store keeping a day.
    std::unique_ptr<ServerViewModel> WholePage() {
        QJsonObject script = test_support::WholeServerScript();
        QJsonArray statements = script.value(u"statements"_qs).toArray();
        for (const QJsonValue& statement : quillmar::test::ReadScript(u"queries-plan-cache"_qs).value(u"statements"_qs).toArray())
            statements.append(statement);
        script.insert(u"statements"_qs, statements);
        whole_ = quillmar::test::StartSimulator(script);
        sql.Remember(*whole_);
        store_ = quillmar::test::StartSimulator(KeptDay());
        sql.Remember(*store_);
        auto page = Page(test_support::WatchedOn(*whole_, QStringLiteral("SQL01")),
                         test_support::WatchedOn(*store_, u"store"_qs, u"Monitor"_qs));
        for (int i = 0; i < 3; ++i) {
            if (i > 0) now = now.AddMinutes(1);
            Run(page->CheckCommand());
        }
        for (desktop::AsyncCommand* read :
             {page->ReadTrendsCommand(), page->ReadFilesCommand(), page->ReadSessionsCommand(), page->ReadBackupsCommand(),
              page->ReadInventoryCommand(), page->TopQueries()->ReadQueriesCommand(), page->History()->ReadHistoryCommand()})
            Run(read);
        return page;
    }

    std::unique_ptr<QQmlEngine> engine_ = desktop::test::MakeEngine();
    std::unique_ptr<sqlsim::Simulator> whole_;
    std::unique_ptr<sqlsim::Simulator> store_;
};

// ---- The eight tabs over a simulated server ----

TEST_F(ServerPageViewTest, EveryTabOfASimulatedServerInLightAndDark) {
    const auto page = WholePage();
    ASSERT_EQ(page->Error(), QString());
    const std::vector<QueryRowViewModel*> queries = page->TopQueries()->Queries();
    ASSERT_FALSE(queries.empty());
    page->TopQueries()->SetSelectedQuery(queries[0]);

    desktop::test::InBothThemes([&](const QString& theme) {
        page->SetTab(ServerViewModel::HealthTab);
        auto window = View(*page);
        ASSERT_TRUE(window);
        QQuickWindow* w = window.get();
        const auto shoot = [&](const char* tab) {
            Settled(w);
            ShotProbe probe(w, desktop::test::Shoot(w, QStringLiteral("server-page-%1-%2").arg(QLatin1String(tab), theme)));
            EXPECT_TRUE(probe.NotBlank()) << tab;
            EXPECT_EQ(probe.ColourAt({2, 2}), desktop::Theme::Instance().Background()) << tab;
            return probe;
        };

        {
            SCOPED_TRACE("Health");
            const ShotProbe probe = shoot("health");
            EXPECT_EQ(probe.Text("ServerName"), u"SQL01"_qs);
            EXPECT_EQ(probe.Text("ServerWhere"), page->Where());
            EXPECT_TRUE(probe.Inside("OverallTag"));
            EXPECT_EQ(probe.Text("OverallTag"), page->Overall()->StateText());
            EXPECT_EQ(ToolTipOf(probe.Item("OverallTag")), page->Overall()->LineText());
            EXPECT_TRUE(probe.Enabled("CheckButton"));
            EXPECT_EQ(ToolTipOf(probe.Item("CheckButton")), u"Check the server now (Ctrl+R)"_qs);
            EXPECT_FALSE(probe.Visible("PageError"));
            EXPECT_EQ(probe.Text("HealthChecked"), page->CheckedText());
            EXPECT_EQ(probe.Text("HealthFacts"), page->FactsText());
            const QList<QQuickItem*> cards = Shown(w, "AreaCard");
            ASSERT_FALSE(cards.isEmpty());
            // The cards are the view model's, in its order (they wrap, three to a row).
            const QList<QQuickItem*> titles = Shown(w, "AreaTitle");
            ASSERT_GE(titles.size(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(titles[i]->property("text").toString(), page->Areas().At(i)->Title()) << i;
            // A card's left edge takes its state's colour.
            AreaViewModel* first = page->Areas().At(0);
            const QColor edge = first->IsOk()         ? desktop::Theme::Ok()
                                : first->IsWarning()  ? desktop::Theme::Warning()
                                : first->IsCritical() ? desktop::Theme::Critical()
                                                      : desktop::Theme::Broken();
            EXPECT_EQ(probe.ColourAt(cards[0]->mapToScene({1, cards[0]->height() / 2})), edge);
        }
        {
            SCOPED_TRACE("Activity");
            page->SetTab(ServerViewModel::ActivityTab);
            const ShotProbe probe = shoot("activity");
            EXPECT_EQ(Shown(w, "ActivityTile").size(), 14);
            const QList<QQuickItem*> values = Shown(w, "TileValue");
            ASSERT_EQ(values.size(), 14);
            EXPECT_EQ(values[0]->property("text").toString(), page->Tiles().At(0)->Value());
            EXPECT_EQ(probe.Text("TrendNote"), u"The lines are the last hour, from the history store."_qs);
            const QList<QQuickItem*> lines = Shown(w, "TileLine");
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(probe.Drawn(lines[0]));
        }
        {
            SCOPED_TRACE("Top queries");
            page->SetTab(ServerViewModel::TopQueriesTab);
            const ShotProbe probe = shoot("top-queries");
            EXPECT_TRUE(probe.Inside("QueryTools"));
            EXPECT_TRUE(probe.Enabled("ReadQueriesButton"));
            EXPECT_EQ(Shown(w, "QueryRow").size(), static_cast<qsizetype>(queries.size()));
            const QList<QQuickItem*> texts = Shown(w, "QueryText");
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts[0]->property("text").toString(), queries[0]->Text());
            EXPECT_TRUE(probe.Inside("QueryCard"));
            EXPECT_EQ(probe.Text("QueryHeading"), queries[0]->Heading());
            // A text box keeps the lines, whatever ends them.
            EXPECT_EQ(probe.Text("QueryFullText").split(QRegularExpression(u"[\\r\\n\u2029]+"_qs)),
                      queries[0]->FullText().split(QRegularExpression(u"[\\r\\n\u2029]+"_qs)));
            EXPECT_EQ(probe.Text("CopyQueryButton"), page->CopyWords());
            EXPECT_TRUE(probe.Enabled("ShowPlanButton"));
        }
        {
            SCOPED_TRACE("Inventory");
            page->SetTab(ServerViewModel::InventoryTab);
            const ShotProbe probe = shoot("inventory");
            EXPECT_FALSE(probe.Visible("InventoryNotRead"));
            EXPECT_EQ(probe.Text("InventoryFacts"), page->InventoryFactsText());
            EXPECT_EQ(probe.Text("FindingsHeader"), page->FindingsHeaderText());
            EXPECT_EQ(Shown(w, "FindingRow").size(), page->Findings().Count());
            EXPECT_TRUE(probe.Visible("DatabasesTitle"));
            EXPECT_TRUE(probe.Visible("SettingsTitle"));
        }
        {
            SCOPED_TRACE("History");
            page->SetTab(ServerViewModel::HistoryTab);
            const ShotProbe probe = shoot("history");
            EXPECT_TRUE(probe.Inside("HistoryChartCard"));
            EXPECT_TRUE(probe.Drawn("HistoryChart"));
            EXPECT_EQ(Shown(w, "LegendEntry").size(), 3);
            EXPECT_EQ(Shown(w, "SmallChart").size(), 4);
            const QList<QQuickItem*> lines = Shown(w, "SmallChartLine");
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(probe.Drawn(lines[0]));
            const std::vector<CheckRowViewModel*> checks = page->History()->Checks();
            const QList<QQuickItem*> rows = Shown(w, "CheckLine");
            ASSERT_EQ(rows.size(), static_cast<qsizetype>(checks.size()));
            EXPECT_EQ(rows[0]->property("text").toString(), checks[0]->Line());
            EXPECT_EQ(probe.Text("HistoryChartCaption"), page->History()->Chart()->CaptionText());
            // The checks, at the foot of the tab.
            auto* flick = probe.Item("HistoryContent")->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(flick);
            flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
            const ShotProbe end = shoot("history-checks");
            const QList<QQuickItem*> opens = Shown(w, "OpenCheckButton");
            ASSERT_EQ(opens.size(), static_cast<qsizetype>(checks.size()));
            EXPECT_LE(opens.last()->mapToScene({0, opens.last()->height()}).y(), w->height());
            EXPECT_TRUE(end.Drawn(opens.last()));
            // The times start in one column, whatever the width of the state word before them.
            EXPECT_TRUE(end.Aligned("CheckWhen"));
            EXPECT_EQ(ToolTipOf(opens[0]), u"Open this check in full on the Health tab"_qs);
        }
        {
            SCOPED_TRACE("Data I/O");
            page->SetTab(ServerViewModel::DataIoTab);
            const ShotProbe probe = shoot("data-io");
            EXPECT_EQ(Shown(w, "FileRow").size(), page->Files().Count());
            const QList<QQuickItem*> names = Shown(w, "FileName");
            ASSERT_FALSE(names.isEmpty());
            EXPECT_EQ(names[0]->property("text").toString(), page->Files().At(0)->Name());
            EXPECT_EQ(ToolTipOf(names[0]), page->Files().At(0)->Path());
        }
        {
            SCOPED_TRACE("Sessions");
            page->SetTab(ServerViewModel::SessionsTab);
            const ShotProbe probe = shoot("sessions");
            EXPECT_FALSE(probe.Visible("NoSessions"));
            EXPECT_EQ(Shown(w, "SessionRow").size(), page->Sessions().Count());
            // Only the sessions with a statement have a statement line, at
            // most two lines high, 66 in from the row's text.
            int statements = 0;
            for (int i = 0; i < page->Sessions().Count(); ++i) statements += page->Sessions().At(i)->HasStatement();
            const QList<QQuickItem*> lines = Shown(w, "SessionStatement");
            EXPECT_EQ(lines.size(), statements);
            const QList<QQuickItem*> ids = Shown(w, "SessionId");
            ASSERT_FALSE(ids.isEmpty());
            qreal shortest = 1e9;
            qreal tallest = 0;
            for (QQuickItem* line : lines) {
                shortest = std::min(shortest, line->height());
                tallest = std::max(tallest, line->height());
                // The row's text starts 14 in (the dot and its gap).
                EXPECT_EQ(line->mapToScene({0, 0}).x() - ids[0]->mapToScene({0, 0}).x(), 66 - 14);
            }
            // A one-line statement and a long one cut after its second line.
            EXPECT_GT(tallest, shortest);
            EXPECT_LE(tallest, 2 * shortest + 1);
            // Every column starts at one place in every row.
            for (const char* column : {"SessionWho", "SessionDatabase", "SessionDoing", "SessionCpu", "SessionBlocking",
                                       "SessionLastBatch"})
                EXPECT_TRUE(probe.Aligned(column)) << column;
        }
        {
            SCOPED_TRACE("Backups");
            page->SetTab(ServerViewModel::BackupsTab);
            const ShotProbe probe = shoot("backups");
            EXPECT_EQ(Shown(w, "BackupRow").size(), page->Backups().Count());
            EXPECT_EQ(Shown(w, "BackupDay").size(), 31 * page->Backups().Count());
            const QList<QQuickItem*> recovery = Shown(w, "BackupRecovery");
            ASSERT_FALSE(recovery.isEmpty());
            EXPECT_EQ(recovery[0]->property("text").toString(), page->Backups().At(0)->Recovery() + u" recovery"_qs);
            EXPECT_TRUE(probe.Drawn(Shown(w, "BackupDays").value(0)));
            // The day cells start 210 and the gap in from the row's text, in every row.
            EXPECT_TRUE(probe.Aligned("BackupDays"));
            EXPECT_EQ(probe.Lefts("BackupDays").value(0) - probe.Lefts("BackupState").value(0), 210 + 14);
        }

        // Every text the page names shows its text as it came, never as markup.
        QList<QQuickItem*> pending{w->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            pending << item->childItems();
            // Only the page's own: the style names some of its parts too.
            if (item->objectName().isEmpty() || !item->objectName().front().isUpper()) continue;
            const QVariant format = item->property("textFormat");
            if (format.isValid()) {
                EXPECT_EQ(format.toInt(), 0) << item->objectName().toStdString();
            }
        }
    });
}

// The page in the room the smallest window leaves it beside the open
// assistant: what does not fit says so and can be reached. The tab strip
// shows an arrow and scrolls with the wheel; the tables keep their sideways
// bar in sight and scroll sideways with Shift and the wheel; the backups show
// the newest days and the summary; the query card leaves rows in sight and
// keeps its buttons inside; no tab runs past the page's edges.
TEST_F(ServerPageViewTest, AtTheSmallestRoomEveryTabShowsWhatLiesBeyondItsEdges) {
    const auto page = WholePage();
    ASSERT_EQ(page->Error(), QString());
    ASSERT_FALSE(page->TopQueries()->Queries().empty());
    page->TopQueries()->SetSelectedQuery(page->TopQueries()->Queries()[0]);
    const auto wheel = [](QQuickWindow* w, QQuickItem* over, Qt::KeyboardModifiers modifiers) {
        const QPointF at = over->mapToScene({over->width() / 2, over->height() / 2});
        QWheelEvent event(at, w->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &event);
    };
    const auto barOf = [](QQuickItem* view) {
        return QQmlProperty(view, u"ScrollBar.horizontal"_qs, qmlContext(view)).read().value<QQuickItem*>();
    };
    desktop::test::InBothThemes([&](const QString& theme) {
        page->SetTab(ServerViewModel::HealthTab);
        auto window = View(*page);
        ASSERT_TRUE(window);
        QQuickWindow* w = window.get();
        // 1040 by 520 less the left column, the dock, the menu, the status
        // bar and the margins.
        w->resize(252 + 32, 410 + 32);
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return w->contentItem()->width() == 252 + 32; }));
        const auto shoot = [&](const char* tab) {
            Settled(w);
            QCoreApplication::processEvents();
            ShotProbe probe(w, desktop::test::Shoot(w, u"server-page-smallest-%1-%2"_qs.arg(QLatin1String(tab), theme)));
            EXPECT_EQ(probe.Spills("Page"), QStringList()) << tab;
            EXPECT_TRUE(probe.Inside("CheckButton")) << tab;
            return probe;
        };
        {
            SCOPED_TRACE("tabs");
            const ShotProbe probe = shoot("health");
            EXPECT_TRUE(probe.Inside("TabsMore"));
            EXPECT_TRUE(probe.Enabled("TabsMore"));
            EXPECT_FALSE(probe.Enabled("TabsBack"));
            // The wheel brings the hidden tabs in.
            wheel(w, probe.Item("ServerTabs"), Qt::NoModifier);
            EXPECT_TRUE(quillmar::test::WaitUntil([&] { return probe.Enabled("TabsBack"); }));
        }
        for (const auto& [tab, name, list] : {std::tuple{ServerViewModel::DataIoTab, "data-io", "FileList"},
                                              std::tuple{ServerViewModel::SessionsTab, "sessions", "SessionList"},
                                              std::tuple{ServerViewModel::TopQueriesTab, "top-queries", "QueryList"}}) {
            SCOPED_TRACE(name);
            page->SetTab(tab);
            const ShotProbe probe = shoot(name);
            QQuickItem* view = probe.Item(list);
            ASSERT_TRUE(view);
            QQuickItem* bar = barOf(view);
            ASSERT_TRUE(bar);
            // In sight while columns lie beyond the edge, not only while used.
            EXPECT_TRUE(bar->isVisible());
            EXPECT_EQ(bar->property("policy").toInt(), 2 /* AlwaysOn */);
            EXPECT_TRUE(probe.Drawn(bar));
            const qreal before = view->property("contentX").toReal();
            wheel(w, view, Qt::ShiftModifier);
            EXPECT_GT(view->property("contentX").toReal(), before);
            // The plain wheel leaves it where it is sideways.
            const qreal sideways = view->property("contentX").toReal();
            wheel(w, view, Qt::NoModifier);
            EXPECT_EQ(view->property("contentX").toReal(), sideways);
        }
        {
            SCOPED_TRACE("query card");
            const ShotProbe probe = shoot("query-card");
            for (const char* name : {"QueryCard", "ShowPlanButton", "CopyQueryButton", "CloseQueryButton", "QueryHash"})
                EXPECT_TRUE(probe.Inside(name)) << name;
            const auto box = [&](const char* name) {
                QQuickItem* item = probe.Item(name);
                return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            };
            EXPECT_FALSE(box("QueryHash").intersects(box("ShowPlanButton")));
            EXPECT_FALSE(box("QueryHash").intersects(box("CloseQueryButton")));
            // A row at least stays in sight above the card.
            const QList<QQuickItem*> rows = Shown(w, "QueryRow");
            ASSERT_FALSE(rows.isEmpty());
            EXPECT_GE(box("QueryList").height(), 40);
        }
        {
            SCOPED_TRACE("inventory");
            page->SetTab(ServerViewModel::InventoryTab);
            const ShotProbe probe = shoot("inventory");
            // Longer than the room: its bar is in sight.
            QQuickItem* scroll = probe.Item("InventoryContent");
            ASSERT_TRUE(scroll);
            auto* bar = QQmlProperty(scroll, u"ScrollBar.vertical"_qs, qmlContext(scroll)).read().value<QQuickItem*>();
            ASSERT_TRUE(bar);
            EXPECT_TRUE(bar->isVisible());
            EXPECT_TRUE(probe.Drawn(bar));
            // Each finding and line holds its texts whole: inside its width,
            // and as high as the tallest of them.
            const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
            for (const char* name : {"FindingRow", "Line"}) {
                const QList<QQuickItem*> rows = Shown(w, name);
                ASSERT_FALSE(rows.isEmpty()) << name;
                for (QQuickItem* row : rows)
                    for (QQuickItem* text : row->childItems()) {
                        if (!text->isVisible() || text->objectName().isEmpty()) continue;
                        EXPECT_LE(box(text).right(), box(row).right() + 0.5) << text->objectName().toStdString();
                        EXPECT_LE(box(text).bottom(), box(row).bottom() + 0.5) << text->objectName().toStdString();
                    }
            }
        }
        {
            SCOPED_TRACE("backups");
            page->SetTab(ServerViewModel::BackupsTab);
            const ShotProbe probe = shoot("backups");
            const QList<QQuickItem*> views = Shown(w, "BackupDaysView");
            const QList<QQuickItem*> days = Shown(w, "BackupDay");
            ASSERT_FALSE(views.isEmpty());
            ASSERT_GE(days.size(), 31);
            // The newest day of the first row is the last cell, and in its view.
            const QRectF room = views[0]->mapRectToScene(QRectF(0, 0, views[0]->width(), views[0]->height()));
            QQuickItem* newest = days[30];
            EXPECT_TRUE(room.adjusted(-0.5, -0.5, 0.5, 0.5)
                            .contains(newest->mapRectToScene(QRectF(0, 0, newest->width(), newest->height()))));
            EXPECT_TRUE(probe.Drawn(views[0]));
            const QList<QQuickItem*> summaries = Shown(w, "BackupSummary");
            ASSERT_FALSE(summaries.isEmpty());
            const QRectF summary = summaries[0]->mapRectToScene(QRectF(0, 0, summaries[0]->width(), summaries[0]->height()));
            EXPECT_GT(summary.width(), 100);
            EXPECT_LE(summary.right(), w->width());
        }
    });
}

// The marks of the backup calendar stand out from the page at 3:1 in both
// themes, a day with log backups only as much as the others: its pale fill
// alone could hardly be told from a day without any.
TEST_F(ServerPageViewTest, TheBackupCalendarsMarksStandOutInBothThemes) {
    using details::BackupDay;
    const DateTime day = DateTime::FromParts(2026, 11, 1);
    details::DatabaseBackups backups;
    backups.Database = u"Sales"_qs;
    backups.RecoveryModel = u"FULL"_qs;
    backups.Days = std::vector<BackupDay>{BackupDay{day, 0, 0, 0, 0}, BackupDay{day.AddDays(1), 0, 0, 24, 120},
                                          BackupDay{day.AddDays(2), 0, 1, 24, 300}, BackupDay{day.AddDays(3), 1, 0, 24, 900}};
    backups.Summary = u"Last full backup 2 hours ago."_qs;
    BackupRowViewModel row(backups);
    desktop::test::InBothThemes([&](const QString& theme) {
        std::unique_ptr<QQuickWindow> window(desktop::test::MakeWindow(*engine_, R"(
import Quillmar.Views.Server
Window {
    id: window
    required property BackupRowViewModel row
    width: 900; height: 80
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    BackupRow { width: parent.width; item: window.row }
})",
                                                                                   {{u"row"_qs, QVariant::fromValue<QObject*>(&row)}}));
        ASSERT_TRUE(window);
        QQuickWindow* w = window.get();
        const QImage shot = desktop::test::Shoot(w, u"backup-marks-"_qs + theme);
        const QColor background = desktop::Theme::Instance().Background();
        const QList<QQuickItem*> cells = Shown(w, "BackupDay");
        ASSERT_EQ(cells.size(), 4);
        const char* kinds[] = {"none", "log only", "differential", "full"};
        for (int i = 1; i < 4; ++i) {
            const QRect box = cells[i]->mapRectToScene(QRectF(0, 0, cells[i]->width(), cells[i]->height())).toAlignedRect();
            double strongest = 1;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (shot.rect().contains(x, y))
                        strongest = std::max(strongest, quillmar::test::Contrast(shot.pixelColor(x, y), background));
            EXPECT_GE(strongest, 3.0) << kinds[i] << " in " << theme.toStdString() << ": " << strongest << ":1";
        }
    });
}

// ---- Texts from outside, as an attacker writes them ----

// The script with the names it answers (databases, logins, programs, query
// texts, job names, file paths) carrying a trap text: every string of its
// rows that holds one of `words`, except the XML documents it answers.
QJsonObject Trapped(QJsonObject script, const quillmar::test::MarkupTrap& trap, const QStringList& words) {
    QJsonArray statements = script.value(u"statements"_qs).toArray();
    for (QJsonValueRef statement : statements) {
        QJsonObject entry = statement.toObject();
        QJsonArray responses = entry.value(u"responses"_qs).toArray();
        for (QJsonValueRef response : responses) {
            QJsonObject answer = response.toObject();
            if (!answer.contains(u"rows"_qs)) continue;
            QJsonArray rows = answer.value(u"rows"_qs).toArray();
            for (QJsonValueRef row : rows) {
                QJsonArray values = row.toArray();
                for (QJsonValueRef value : values) {
                    QString text = value.toString();
                    if (!value.isString() || text.startsWith(u'<')) continue;
                    for (qsizetype i = 0; i < words.size(); ++i) text.replace(words[i], trap.Text(words[i], i % 2 == 1));
                    value = text;
                }
                row = values;
            }
            answer.insert(u"rows"_qs, rows);
            response = answer;
        }
        entry.insert(u"responses"_qs, responses);
        statement = entry;
    }
    script.insert(u"statements"_qs, statements);
    return script;
}

TEST_F(ServerPageViewTest, TextsFromOutsideShowAsTheyCameOnEveryTabAndInEveryPopup) {
    quillmar::test::MarkupTrap trap;
    const QStringList words{u"Sales"_qs, u"CONTOSO"_qs, u"Orders"_qs, u"Could not reach"_qs, u"Enterprise"_qs};
    const auto simulator = quillmar::test::StartSimulator(Trapped(test_support::WholeServerScript(), trap, words));
    sql.Remember(*simulator);
    store_ = quillmar::test::StartSimulator(Trapped(KeptDay(), trap, words));
    sql.Remember(*store_);
    const auto page = Page(test_support::WatchedOn(*simulator, trap.Text(u"SQL01"_qs)),
                           test_support::WatchedOn(*store_, u"store"_qs, u"Monitor"_qs));
    Run(page->CheckCommand());
    page->SetQuerySource(2);
    for (desktop::AsyncCommand* read :
         {page->ReadTrendsCommand(), page->ReadFilesCommand(), page->ReadSessionsCommand(), page->ReadBackupsCommand(),
          page->ReadInventoryCommand(), page->TopQueries()->ReadQueriesCommand(), page->History()->ReadHistoryCommand()})
        Run(read);
    // The store's second answer has the query.
    Run(page->TopQueries()->ReadQueriesCommand());
    ASSERT_EQ(page->Error(), QString());
    ASSERT_FALSE(page->TopQueries()->Queries().empty());
    page->TopQueries()->SetSelectedQuery(page->TopQueries()->Queries()[0]);
    page->SetError(trap.Text(u"The server said"_qs));
    page->SetMessage(trap.Text(u"The keyring said"_qs, true));

    auto window = View(*page);
    ASSERT_TRUE(window);
    for (int tab = ServerViewModel::HealthTab; tab <= ServerViewModel::BackupsTab; ++tab) {
        SCOPED_TRACE(tab);
        page->SetTab(tab);
        Settled(window.get());
        EXPECT_EQ(trap.ReadAsMarkup(window.get()), QStringList());
    }
    EXPECT_EQ(trap.Requests(window.get()), QStringList());
}

// ---- One test per rule of what shows ----

TEST_F(ServerPageViewTest, TheStateTagAndTheCheckedTabsWaitForAReport) {
    const auto page = Page(test_support::OfflineServer());
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe before(window.get(), window->grabWindow());
    EXPECT_FALSE(before.Visible("OverallTag"));
    EXPECT_TRUE(before.Visible("HealthNotChecked"));
    EXPECT_FALSE(before.Visible("HealthContent"));
    page->SetTab(ServerViewModel::ActivityTab);
    Settled(window.get());
    EXPECT_TRUE(before.Visible("ActivityNotChecked"));
    EXPECT_FALSE(before.Visible("ActivityContent"));

    page->Show(Reachable(HealthState::Critical), false);
    Settled(window.get());
    ShotProbe after(window.get(), window->grabWindow());
    EXPECT_TRUE(after.Visible("ActivityContent"));
    EXPECT_FALSE(after.Visible("ActivityNotChecked"));
    EXPECT_TRUE(after.Inside("OverallTag"));
    EXPECT_EQ(after.ColourIn("OverallTag", 0.1), desktop::Theme::CriticalGround());
    page->SetTab(ServerViewModel::HealthTab);
    Settled(window.get());
    EXPECT_TRUE(after.Visible("HealthContent"));
    EXPECT_FALSE(after.Visible("HealthNotChecked"));
}

// The header in the room the page has: the name whole while it fits, where
// the server is taking what is left; narrower, the name gives way, and the
// state tag and "Check now" stay whole in view.
TEST_F(ServerPageViewTest, TheNameTakesTheRoomItNeedsAndTheHeaderKeepsItsCommands) {
    const auto page = Page(test_support::OfflineServer(u"Billing (Azure SQL)"_qs));
    page->Show(Reachable(HealthState::Critical), false);
    auto window = View(*page);
    ASSERT_TRUE(window);
    for (const int width : {1180, 560, 420, 280}) {
        SCOPED_TRACE(width);
        window->resize(width, 600);
        // Under a window manager the window takes its new size a little later.
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return window->contentItem()->width() == width; }));
        Settled(window.get());
        const ShotProbe probe(window.get(), desktop::test::Shoot(window.get(), u"server-page-header-%1-light"_qs.arg(width)));
        QQuickItem* name = probe.Item("ServerName");
        const qreal room = probe.Item("OverallTag")->mapToScene({0, 0}).x() - 10 - name->mapToScene({0, 0}).x();
        EXPECT_EQ(name->property("truncated").toBool(), name->implicitWidth() > room);
        EXPECT_TRUE(probe.Inside("OverallTag"));
        EXPECT_TRUE(probe.Inside("CheckButton"));
        EXPECT_GE(probe.Item("OverallTag")->width(), probe.Item("OverallTag")->implicitWidth());
        EXPECT_GE(probe.Item("CheckButton")->width(), probe.Item("CheckButton")->implicitWidth());
    }
}

// A page too low for its cards: the facts line wraps clear of the scroll bar,
// and a stored check opened while another tab is on show shows Health from
// its top, wherever it was scrolled to.
TEST_F(ServerPageViewTest, HealthWrapsClearOfTheScrollBarAndAStoredCheckOpensAtTheTop) {
    HealthReport report = Reachable(HealthState::Warning);
    health::ServerFacts facts;
    facts.Name = QStringLiteral("SQLPROD01");
    facts.Edition = QStringLiteral("Enterprise Edition: Core-based Licensing (64-bit)");
    facts.Version = QStringLiteral("16.0.4135.4");
    facts.Cpus = 16;
    facts.MemoryMb = 131072;
    facts.HostPlatform = QStringLiteral("Windows");
    facts.StartedUtc = now.AddDays(-20);
    report.Server = facts;
    const auto page = Page(test_support::OfflineServer());
    page->Show(report, false);
    ASSERT_TRUE(page->HasFacts());
    auto window = View(*page);
    ASSERT_TRUE(window);
    window->resize(560, 420);
    Settled(window.get());
    ShotProbe probe(window.get(), desktop::test::Shoot(window.get(), u"server-page-health-narrow-light"_qs));
    QQuickItem* scroll = probe.Item("HealthContent");
    auto* bar = scroll->property("ScrollBar.vertical").value<QQuickItem*>();
    QQuickItem* flick = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flick);
    ASSERT_GT(flick->property("contentHeight").toReal(), flick->height()) << "the page scrolls";
    QQuickItem* factsLine = probe.Item("HealthFacts");
    EXPECT_GT(factsLine->property("lineCount").toInt(), 1);
    const qreal barLeft = scroll->mapToScene({scroll->width(), 0}).x() - (bar ? bar->width() : 12);
    EXPECT_LE(factsLine->mapToScene({factsLine->width(), 0}).x(), barLeft + 0.5);

    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    page->SetTab(ServerViewModel::HistoryTab);
    Settled(window.get());
    HealthReport stored = report;
    stored.CheckedUtc = now.AddHours(-3);
    page->Show(stored, true);
    Settled(window.get());
    EXPECT_EQ(page->Tab(), ServerViewModel::HealthTab);
    desktop::test::Shoot(window.get(), u"server-page-stored-check-light"_qs);
    EXPECT_EQ(flick->property("contentY").toReal(), 0);
}

TEST_F(ServerPageViewTest, TheBusyNoteShowsWhatThePageDoesWhileItReads) {
    const auto page = Page(test_support::OfflineServer());
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_FALSE(probe.Visible("BusyNote"));
    bool released = false;
    auto reading = page->ReadAsync(u"Reading the files of SQL01"_qs, [&](std::stop_token) { return Held(&released); });
    Settled(window.get());
    EXPECT_TRUE(probe.Visible("BusyNote"));
    EXPECT_EQ(probe.Item("BusyNote")->property("text").toString(), u"Reading the files of SQL01"_qs);
    // What cannot run while the page reads is disabled.
    for (const char* name : {"CheckButton", "QueryViewBox"}) EXPECT_FALSE(probe.Enabled(name)) << name;
    released = true;
    RunTask(std::move(reading));
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("BusyNote"));
    for (const char* name : {"CheckButton", "QueryViewBox"}) EXPECT_TRUE(probe.Enabled(name)) << name;
}

TEST_F(ServerPageViewTest, ThePagesMessageShowsUntilTheNextRead) {
    const auto page = Page(test_support::OfflineServer());
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_FALSE(probe.Visible("PageMessage"));
    const QString notRemembered = u"The password could not be kept in the system's secure store."_qs;
    page->SetMessage(notRemembered);
    Settled(window.get());
    EXPECT_TRUE(probe.Visible("PageMessage"));
    EXPECT_EQ(probe.Text("PageMessage"), notRemembered);
    EXPECT_TRUE(probe.Inside("PageMessage"));
    bool released = true;
    RunTask(page->ReadAsync(u"Reading"_qs, [&](std::stop_token) { return Held(&released); }));
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("PageMessage"));
}

TEST_F(ServerPageViewTest, ThePageErrorShowsUntilTheNextRead) {
    const auto page = Page(test_support::OfflineServer());
    auto window = View(*page);
    ASSERT_TRUE(window);
    ShotProbe probe(window.get(), {});
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("PageError"));
    RunTask(page->ReadAsync(u"Reading"_qs, [](std::stop_token) { return Failing(u"The disk went away."_qs); }));
    Settled(window.get());
    EXPECT_TRUE(probe.Visible("PageError"));
    EXPECT_EQ(probe.Text("PageError"), page->Error());
    EXPECT_TRUE(page->Error().contains(u"The disk went away."_qs));
    bool released = true;
    RunTask(page->ReadAsync(u"Reading"_qs, [&](std::stop_token) { return Held(&released); }));
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("PageError"));
}

// A password refused twice: the error that says to enter it again has the
// button that does, beside it; entered, the check runs again and both go.
// While the page's own check runs, the tabs say so rather than asking for it.
TEST_F(ServerPageViewTest, ARefusedPasswordIsEnteredAgainBesideTheErrorThatAsksForIt) {
    const auto simulator = quillmar::test::StartSimulator(test_support::WholeServerScript());
    const auto page = Page(test_support::WatchedOn(*simulator, u"Archive"_qs));
    windows->answers = {u"wrong"_qs, u"wrong again"_qs};
    Run(page->CheckCommand());
    ASSERT_TRUE(page->NeedsPassword());
    desktop::test::InBothThemes([&](const QString& theme) {
        auto window = View(*page);
        ASSERT_TRUE(window);
        Settled(window.get());
        const ShotProbe probe(window.get(), desktop::test::Shoot(window.get(), u"server-page-password-refused-"_qs + theme));
        EXPECT_TRUE(probe.Visible("PageError"));
        EXPECT_TRUE(probe.Text("PageError").endsWith(u". Enter it again."_qs));
        EXPECT_TRUE(probe.Inside("EnterPasswordButton"));
        EXPECT_TRUE(probe.Enabled("EnterPasswordButton"));
        EXPECT_EQ(probe.Text("EnterPasswordButton"), u"Enter the password"_qs);
        EXPECT_EQ(probe.Text("HealthNotChecked"), u"Not checked yet. Press Check now."_qs);
        // Narrow, the error wraps and the button stays whole beside it.
        window->resize(420, 600);
        Settled(window.get());
        const ShotProbe narrow(window.get(), desktop::test::Shoot(window.get(), u"server-page-password-refused-narrow-"_qs + theme));
        EXPECT_TRUE(narrow.Inside("EnterPasswordButton"));
        EXPECT_GE(narrow.Item("EnterPasswordButton")->width(), narrow.Item("EnterPasswordButton")->implicitWidth());
        EXPECT_GT(narrow.Item("PageError")->property("lineCount").toInt(), 1);
    });

    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    windows->answers = {quillmar::test::kSimulatorPassword};
    QMetaObject::invokeMethod(probe.Item("EnterPasswordButton"), "clicked");
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !page->IsBusy() && page->HasReport(); }));
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("PageError"));
    EXPECT_FALSE(probe.Visible("EnterPasswordButton"));
    EXPECT_TRUE(probe.Visible("HealthContent"));

    const auto fresh = Page(test_support::OfflineServer());
    bool released = false;
    auto checking = fresh->ReadAsync(fresh->CheckingText(), [&](std::stop_token) { return Held(&released); });
    desktop::test::InBothThemes([&](const QString& theme) {
        auto busy = View(*fresh);
        ASSERT_TRUE(busy);
        Settled(busy.get());
        const ShotProbe shot(busy.get(), desktop::test::Shoot(busy.get(), u"server-page-first-check-"_qs + theme));
        EXPECT_FALSE(shot.Enabled("CheckButton"));
        EXPECT_EQ(shot.Text("HealthNotChecked"), u"Checking now. The results show here when the check is done."_qs);
        EXPECT_FALSE(shot.Visible("EnterPasswordButton"));
    });
    released = true;
    RunTask(std::move(checking));
}

TEST_F(ServerPageViewTest, FactsAndTheReportsErrorShowOnlyWhenSet) {
    struct Case {
        const char* name;
        HealthReport report;
        bool facts;
        bool error;
    };
    HealthReport noFacts = Reachable();
    noFacts.Server.reset();
    const Case cases[] = {
        // Facts set but empty still take their place.
        {"empty facts", Reachable(), true, false},
        {"no facts", noFacts, false, false},
        {"unreachable", HealthReport::Unreachable({}, now, u"Login timed out."_qs), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = Page(test_support::OfflineServer());
        page->Show(c.report, false);
        auto window = View(*page);
        ASSERT_TRUE(window);
        Settled(window.get());
        ShotProbe probe(window.get(), window->grabWindow());
        EXPECT_EQ(probe.Visible("HealthFacts"), c.facts);
        EXPECT_EQ(probe.Visible("ReportError"), c.error);
        if (c.error) {
            EXPECT_EQ(probe.Text("ReportError"), u"Login timed out."_qs);
        }
    }
}

TEST_F(ServerPageViewTest, AnAreaWithoutDetailLinesHidesTheirList) {
    HealthReport report = Reachable(HealthState::Warning);
    report.Waits.State = HealthState::Critical;
    report.Waits.Summary = QStringLiteral("Waiting on locks.");
    health::WaitInfo wait;
    wait.Type = QStringLiteral("LCK_M_X");
    wait.Percent = 45.25;
    wait.Meaning = QStringLiteral("<b>exclusive</b> locks");
    report.Waits.Top = SharedList<health::WaitInfo>(std::vector<health::WaitInfo>{wait});
    const auto page = Page(test_support::OfflineServer());
    page->Show(report, false);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    desktop::test::Shoot(window.get(), u"server-page-area-details-light"_qs);
    // Waits first (critical), then CPU (warning): only the first has lines.
    const QList<QQuickItem*> details = Shown(window.get(), "AreaDetail");
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0]->property("text").toString(), u"LCK_M_X: 45.3%, <b>exclusive</b> locks"_qs);
    EXPECT_EQ(Shown(window.get(), "AreaDetails").size(), 1);
    // Every card shows its title, state and summary.
    EXPECT_EQ(Shown(window.get(), "AreaTitle").size(), page->Areas().Count());
    EXPECT_EQ(Shown(window.get(), "AreaState").size(), page->Areas().Count());
    EXPECT_EQ(Shown(window.get(), "AreaSummary").size(), page->Areas().Count());
}

TEST_F(ServerPageViewTest, ATileKeepsItsLinesPlaceAndShowsACaptionOnlyWhenItHasOne) {
    const auto page = Page(test_support::OfflineServer());
    HealthReport report = Reachable();
    report.Activity->BatchRequestsPerSecond = 12;
    page->Show(report, false);
    page->SetTab(ServerViewModel::ActivityTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    // One check: no lines and no captions, but the lines' room stays.
    EXPECT_TRUE(Shown(window.get(), "TileLine").isEmpty());
    EXPECT_TRUE(Shown(window.get(), "TileCaption").isEmpty());
    for (QQuickItem* panel : Shown(window.get(), "TileLinePanel")) EXPECT_EQ(panel->height(), 30);
    const qreal height = Shown(window.get(), "ActivityTile")[0]->height();

    now = now.AddMinutes(1);
    report.CheckedUtc = now;
    report.Activity->BatchRequestsPerSecond = 30;
    page->Show(report, false);
    Settled(window.get());
    desktop::test::Shoot(window.get(), u"server-page-tiles-two-checks-light"_qs);
    // Each tile's line and caption show as its view model has them: the
    // batch requests with both, transactions (no figure) with neither.
    const QList<QQuickItem*> tiles = Shown(window.get(), "ActivityTile");
    ASSERT_EQ(tiles.size(), page->Tiles().Count());
    for (int i = 0; i < tiles.size(); ++i) {
        const TileViewModel* tile = page->Tiles().At(i);
        SCOPED_TRACE(tile->Title().toStdString());
        auto* line = tiles[i]->findChild<QQuickItem*>(u"TileLine"_qs);
        auto* caption = tiles[i]->findChild<QQuickItem*>(u"TileCaption"_qs);
        ASSERT_TRUE(line && caption);
        EXPECT_EQ(line->isVisible(), tile->HasLine());
        EXPECT_EQ(caption->isVisible(), tile->HasCaption());
        EXPECT_EQ(tiles[i]->height(), height + (tile->HasCaption() ? caption->height() + 2 : 0));
    }
    EXPECT_TRUE(page->Tiles().At(0)->HasLine());
    EXPECT_EQ(page->Tiles().At(0)->CaptionText(), u"High 30"_qs);
    EXPECT_FALSE(page->Tiles().At(1)->HasLine());
    EXPECT_EQ(Shown(window.get(), "TileValue")[1]->property("text").toString(), u"-"_qs);
}

TEST_F(ServerPageViewTest, TheActivityNoteShowsOnlyWhenSet) {
    const auto page = Page(test_support::OfflineServer());
    page->SetTab(ServerViewModel::ActivityTab);
    page->Show(Reachable(), false);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_FALSE(probe.Visible("ActivityNote"));
    page->Show(HealthReport::Unreachable({}, now, u"Login timed out."_qs), false);
    Settled(window.get());
    EXPECT_TRUE(probe.Visible("ActivityNote"));
    EXPECT_EQ(probe.Text("ActivityNote"), u"Login timed out."_qs);
}

TEST_F(ServerPageViewTest, TheQuerySourceChoosesTheDatabaseBoxAndTheHours) {
    struct Case {
        int source;
        bool database;
        bool hours;
    };
    const auto page = Page(test_support::OfflineServer(), test_support::OfflineServer());
    page->SetTab(ServerViewModel::TopQueriesTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    ShotProbe probe(window.get(), {});
    for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, false, true}}) {
        SCOPED_TRACE(c.source);
        page->SetQuerySource(c.source);
        Settled(window.get());
        EXPECT_EQ(probe.Visible("QueryDatabaseBox"), c.database);
        EXPECT_EQ(probe.Visible("QueryHoursBox"), c.hours);
        EXPECT_EQ(probe.Item("QuerySourceBox")->property("currentIndex").toInt(), c.source);
    }
    // The boxes write back.
    probe.Item("QueryDatabaseBox")->setProperty("text", u"Sales"_qs);
    QMetaObject::invokeMethod(probe.Item("QueryDatabaseBox"), "textEdited");
    EXPECT_EQ(page->QueryDatabase(), u"Sales"_qs);

    // The "From" box shows the source a read takes, whatever the project
    // reload did to the list of sources.
    QQuickItem* from = probe.Item("QuerySourceBox");
    const auto shows = [&](const QString& source) {
        Settled(window.get());
        EXPECT_EQ(from->property("displayText").toString(), source);
        EXPECT_EQ(page->QuerySources().value(page->QuerySource()), source);
    };
    project::MonitorProject project = page->Project();
    page->SetQuerySource(1);
    page->Update(project, page->Server());
    shows(u"A database's Query Store"_qs);
    const std::optional<project::WatchedServer> store = project.Store;
    project.Store.reset();
    page->Update(project, page->Server());
    shows(u"A database's Query Store"_qs);
    project.Store = store;
    page->Update(project, page->Server());
    shows(u"A database's Query Store"_qs);
    page->SetQuerySource(2);
    shows(u"What the collector kept"_qs);
    project.Store.reset();
    page->Update(project, page->Server());
    shows(u"The plan cache now"_qs);

    // Its open list: the sources, the chosen one in semibold.
    desktop::test::InBothThemes([&](const QString& theme) {
        QObject* popup = from->property("popup").value<QObject*>();
        QMetaObject::invokeMethod(popup, "open");
        Settled(window.get());
        ShotProbe open(window.get(), desktop::test::Shoot(window.get(), u"server-page-query-sources-open-"_qs + theme));
        QStringList entries;
        for (QQuickItem* entry : open.Shown("ComboEntry")) entries << entry->property("text").toString();
        EXPECT_EQ(entries, page->QuerySources());
        EXPECT_TRUE(open.Drawn(open.Shown("ComboEntry").value(0)));
        QMetaObject::invokeMethod(popup, "close");
    });
}

TEST_F(ServerPageViewTest, TheQueryNotesAndTheTableFollowTheReads) {
    const auto page = PageWithKeptDay();
    page->SetTab(ServerViewModel::TopQueriesTab);
    page->SetQuerySource(2);
    auto window = View(*page);
    ASSERT_TRUE(window);
    ShotProbe probe(window.get(), {});
    struct Step {
        const char* name;
        bool hint, none, table, note;
    };
    // Nothing read, a read that found none, a read that found one.
    for (const Step& step : {Step{"before", true, false, false, false}, Step{"none", false, true, false, true},
                             Step{"one", false, false, true, true}}) {
        SCOPED_TRACE(step.name);
        if (step.note) Run(page->TopQueries()->ReadQueriesCommand());
        ASSERT_EQ(page->Error(), QString());
        Settled(window.get());
        EXPECT_EQ(probe.Visible("QueriesNotRead"), step.hint);
        EXPECT_EQ(probe.Visible("NoQueries"), step.none);
        EXPECT_EQ(probe.Visible("QueryTable"), step.table);
        EXPECT_EQ(probe.Visible("QueryNote"), step.note);
        if (step.note) {
            EXPECT_EQ(probe.Text("QueryNote"), page->QueryNoteText());
        }
    }
}

// A read replaces the rows on show: the rows it drops go, and no binding of
// their delegates reads them once gone (the view lets go of a delegate only
// at its next layout). Any QML warning fails the test.
TEST_F(ServerPageViewTest, RowsAReadDropsLeaveNoBindingOnThem) {
    const auto simulator = quillmar::test::StartSimulator(quillmar::test::ReadScript(u"queries-plan-cache"_qs));
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    page->SetTab(ServerViewModel::TopQueriesTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    for (int read = 0; read < 3; ++read) {
        Run(page->TopQueries()->ReadQueriesCommand());
        ASSERT_EQ(page->Error(), QString());
        // The view drops and makes delegates at its next layout.
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return Shown(window.get(), "QueryRow").size() == 3; })) << read;
    }
    desktop::test::Shoot(window.get(), u"server-page-queries-read-again-light"_qs);

    // A merge that drops a session or a file from the rows on show.
    QJsonObject script = test_support::WholeServerScript();
    QJsonArray statements = script.value(u"statements"_qs).toArray();
    for (QJsonValueRef statement : statements) {
        QJsonObject entry = statement.toObject();
        const QString text = entry.value(u"match"_qs).toObject().value(u"equals"_qs).toString();
        if (!text.startsWith(u"DECLARE @offset"_qs) && !text.startsWith(u"SELECT ISNULL(DB_NAME(f.database_id)"_qs)) continue;
        QJsonArray responses = entry.value(u"responses"_qs).toArray();
        QJsonObject fewer = responses.first().toObject();
        QJsonArray rows = fewer.value(u"rows"_qs).toArray();
        rows.removeFirst();
        fewer.insert(u"rows"_qs, rows);
        responses.append(fewer);
        entry.insert(u"responses"_qs, responses);
        statement = entry;
    }
    script.insert(u"statements"_qs, statements);
    const auto details = quillmar::test::StartSimulator(script);
    sql.Remember(*details);
    const auto other = Page(test_support::WatchedOn(*details, u"SQL02"_qs));
    auto detailWindow = View(*other);
    ASSERT_TRUE(detailWindow);
    for (const auto& [tab, read, row] : {std::tuple{ServerViewModel::SessionsTab, other->ReadSessionsCommand(), "SessionRow"},
                                         std::tuple{ServerViewModel::DataIoTab, other->ReadFilesCommand(), "FileRow"}}) {
        other->SetTab(tab);
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return Shown(detailWindow.get(), row).size() > 1; })) << row;
        Settle(*other);
        const qsizetype before = Shown(detailWindow.get(), row).size();
        Run(read);
        ASSERT_EQ(other->Error(), QString());
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return Shown(detailWindow.get(), row).size() == before - 1; })) << row;
    }
}

TEST_F(ServerPageViewTest, AClickedRowOpensTheQueryCardAndCloseEmptiesIt) {
    const auto page = PageWithKeptDay();
    page->SetTab(ServerViewModel::TopQueriesTab);
    page->SetQuerySource(2);
    Run(page->TopQueries()->ReadQueriesCommand());
    Run(page->TopQueries()->ReadQueriesCommand());
    ASSERT_EQ(page->TopQueries()->Queries().size(), 1u);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_FALSE(probe.Visible("QueryCard"));

    const QList<QQuickItem*> rows = Shown(window.get(), "QueryRow");
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, rows[0]->mapToScene({300, 10}).toPoint());
    Settled(window.get());
    QueryRowViewModel* query = page->TopQueries()->Queries()[0];
    EXPECT_EQ(page->TopQueries()->SelectedQuery(), query);
    desktop::test::Shoot(window.get(), u"server-page-query-card-light"_qs);
    EXPECT_TRUE(probe.Visible("QueryCard"));
    EXPECT_EQ(probe.Text("QueryHeading"), query->Heading());
    EXPECT_EQ(probe.Text("QueryTotals"), query->Totals());
    EXPECT_EQ(probe.Visible("QueryWaits"), query->HasWaits());
    EXPECT_EQ(probe.Visible("QueryTextNote"), query->HasTextNote());
    // The text as it came, markup and all.
    EXPECT_EQ(probe.Text("QueryFullText"), u"SELECT <b>1</b> FROM dbo.Orders"_qs);

    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      probe.Item("CloseQueryButton")->mapToScene({10, 10}).toPoint());
    Settled(window.get());
    EXPECT_FALSE(page->TopQueries()->HasSelectedQuery());
    EXPECT_FALSE(probe.Visible("QueryCard"));
    for (const char* text : {"QueryHeading", "QueryHash", "QueryTotals", "QueryEachRun", "QueryFullText"})
        EXPECT_EQ(probe.Text(text), QString()) << text;
    EXPECT_FALSE(probe.Item("QueryWaits")->property("visible").toBool());
    EXPECT_FALSE(probe.Item("QueryTextNote")->property("visible").toBool());
}

TEST_F(ServerPageViewTest, HistoryShowsItsChartsOnceReadAndALegendsDetailOnlyWhenSet) {
    const auto page = PageWithKeptDay();
    page->SetTab(ServerViewModel::HistoryTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_TRUE(probe.Visible("HistoryNotRead"));
    EXPECT_FALSE(probe.Visible("HistoryContent"));

    Run(page->History()->ReadHistoryCommand());
    ASSERT_EQ(page->Error(), QString());
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("HistoryNotRead"));
    EXPECT_TRUE(probe.Visible("HistoryContent"));
    const std::vector<LegendViewModel*> legend = page->History()->Chart()->LegendRows();
    const QList<QQuickItem*> entries = Shown(window.get(), "LegendEntry");
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(legend.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto* detail = entries[i]->findChild<QQuickItem*>(u"LegendDetail"_qs);
        ASSERT_TRUE(detail);
        EXPECT_EQ(detail->isVisible(), legend[i]->HasDetail()) << i;
    }

    // The box switches the week-ago lines, both ways.
    QQuickItem* box = probe.Item("BaselineBox");
    EXPECT_TRUE(box->property("checked").toBool());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, box->mapToScene({10, box->height() / 2}).toPoint());
    EXPECT_FALSE(page->History()->Chart()->ShowBaseline());
    page->History()->Chart()->SetShowBaseline(true);
    EXPECT_TRUE(box->property("checked").toBool());
}

// Open on a stored check reads it from the store and shows it on the Health
// tab (from its top: HealthWrapsClearOfTheScrollBarAndAStoredCheckOpensAtTheTop).
TEST_F(ServerPageViewTest, OpenOnAStoredCheckShowsItOnTheHealthTab) {
    QFile fixture(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/store/fixtures/full-report.json.gz"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonArray checks{QJsonArray{9, At(-30), 2, QJsonValue(), 0, 1, u"CPU at 85%."_qs}};
    const QJsonArray stored{QJsonArray{u"base64:"_qs + QString::fromLatin1(fixture.readAll().toBase64())}};
    const qsizetype names = health::HealthMetrics::HistoryNames().size();
    store_ = quillmar::test::StartSimulator(QJsonObject{
        {u"statements"_qs,
         QJsonArray{Answer(MonitorStore::HistoryStatement(), test_support::HistoryColumns(), checks),
                    Answer(MonitorStore::MetricsStatement(names), test_support::MetricsColumns(), QJsonArray{}),
                    Answer(MonitorStore::MetricStatement(), test_support::PointColumns(), QJsonArray{}),
                    Answer(MonitorStore::ReportStatement(), QJsonArray{test_support::Column(u"Report"_qs, u"varbinary(max)"_qs)}, stored)}}});
    sql.Remember(*store_);
    const auto page = Page(test_support::OfflineServer(), test_support::WatchedOn(*store_, u"store"_qs, u"Monitor"_qs));
    page->Show(Reachable(), false);
    Run(page->History()->ReadHistoryCommand());
    ASSERT_EQ(page->History()->Checks().size(), 1u);
    page->SetTab(ServerViewModel::HistoryTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());

    QQuickItem* open = Shown(window.get(), "OpenCheckButton").value(0);
    ASSERT_TRUE(open);
    QMetaObject::invokeMethod(open, "clicked");
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return page->CheckedText().startsWith(u"Stored check from"_qs) && !page->IsBusy(); }));
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_EQ(page->Error(), QString());
    EXPECT_EQ(page->Report()->Target.Server, u"sql02\\Prod"_qs);
    EXPECT_EQ(page->Tab(), ServerViewModel::HealthTab);
    EXPECT_EQ(probe.Item("ServerTabs")->property("currentIndex").toInt(), ServerViewModel::HealthTab);
    EXPECT_TRUE(probe.Visible("HealthContent"));
    EXPECT_EQ(probe.Text("HealthChecked"), page->CheckedText());
    EXPECT_EQ(Shown(window.get(), "AreaCard").size(), page->Areas().Count());
}

TEST_F(ServerPageViewTest, TheInventoryShowsItsHeadingsOnlyOverWhatItHas) {
    const auto page = Page(test_support::OfflineServer());
    page->SetTab(ServerViewModel::InventoryTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_TRUE(probe.Visible("InventoryNotRead"));
    EXPECT_FALSE(probe.Visible("InventoryContent"));

    // No databases, settings or logins: only the DATABASES heading, with
    // the reason the databases are missing.
    inventory::ServerInventory inventory;
    inventory.DatabasesNote = QStringLiteral("The databases could not be read.");
    page->ShowInventory(inventory);
    Settled(window.get());
    desktop::test::Shoot(window.get(), u"server-page-inventory-empty-light"_qs);
    EXPECT_FALSE(probe.Visible("InventoryNotRead"));
    EXPECT_TRUE(probe.Visible("InventoryContent"));
    EXPECT_TRUE(probe.Visible("DatabasesTitle"));
    EXPECT_TRUE(probe.Visible("DatabasesNote"));
    EXPECT_FALSE(probe.Visible("SettingsTitle"));
    EXPECT_FALSE(probe.Visible("LoginsTitle"));

    inventory.DatabasesNote.reset();
    inventory::InventorySetting setting;
    setting.Name = QStringLiteral("max server memory (MB)");
    inventory.Settings = SharedList<inventory::InventorySetting>(std::vector<inventory::InventorySetting>{setting});
    inventory::InventoryLogin login;
    login.Login = QStringLiteral("sa");
    login.Role = QStringLiteral("sysadmin");
    inventory.Logins = SharedList<inventory::InventoryLogin>(std::vector<inventory::InventoryLogin>{login});
    page->ShowInventory(inventory);
    Settled(window.get());
    EXPECT_FALSE(probe.Visible("DatabasesNote"));
    EXPECT_TRUE(probe.Visible("SettingsTitle"));
    EXPECT_TRUE(probe.Visible("LoginsTitle"));
}

TEST_F(ServerPageViewTest, TheHistoryTabHidesWithoutAStoreAndTheOthersKeepTheirIndexes) {
    const auto page = Page(test_support::OfflineServer());
    auto window = View(*page);
    ASSERT_TRUE(window);
    Settled(window.get());
    ShotProbe probe(window.get(), {});
    EXPECT_FALSE(probe.Visible("HistoryTabButton"));
    EXPECT_EQ(probe.Item("HistoryTabButton")->width(), 0);
    // The sixth tab is still Data I/O: its read starts when it is chosen.
    probe.Item("ServerTabs")->setProperty("currentIndex", ServerViewModel::DataIoTab);
    EXPECT_EQ(page->Tab(), ServerViewModel::DataIoTab);
    Settled(window.get());
    EXPECT_TRUE(probe.Visible("FileHeaders"));

    project::MonitorProject project = page->Project();
    project.Store = test_support::OfflineServer();
    page->Update(project, page->Server());
    Settled(window.get());
    EXPECT_TRUE(probe.Visible("HistoryTabButton"));
    EXPECT_GT(probe.Item("HistoryTabButton")->width(), 0);
}

TEST_F(ServerPageViewTest, TheSessionsNoteShowsWhenASessionsReadFoundNone) {
    QJsonObject script = test_support::WholeServerScript();
    QJsonObject empty = quillmar::test::Responses(script, details::statements::Sessions)[0].toObject();
    empty.insert(QStringLiteral("rows"), QJsonArray());
    quillmar::test::SetResponses(script, details::statements::Sessions, QJsonArray{empty});
    const auto simulator = quillmar::test::StartSimulator(script);
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, QStringLiteral("SQL01")));
    page->SetTab(ServerViewModel::SessionsTab);
    auto window = View(*page);
    ASSERT_TRUE(window);
    ShotProbe probe(window.get(), {});
    // Before the read there is nothing to say.
    EXPECT_FALSE(probe.Visible("NoSessions"));
    Settle(*page);
    Settled(window.get());
    desktop::test::Shoot(window.get(), u"server-page-no-sessions-light"_qs);
    EXPECT_TRUE(probe.Visible("NoSessions"));
    EXPECT_TRUE(probe.Visible("SessionHeaders"));
}

} // namespace
} // namespace quillmar::views
