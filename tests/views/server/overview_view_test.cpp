#include "views/server/overview_view_model.h"

#include "monitor/store/monitor_store.h"

#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "markup_trap.h"
#include "shot_probe.h"
#include "utc.h"
#include "view_test_support.h"

namespace quillmar::views {
namespace {

using health::HealthReport;
using health::HealthState;
using quillmar::test::Utc;

const DateTime kOverviewViewNow = Utc(2026, 5, 4, 12, 0);

// An estate of three groups, some servers with an hour of stored metrics,
// three alerts and the versions of four releases.
class OverviewViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Add(QStringLiteral("shop-primary"), QStringLiteral("Prod"), HealthState::Ok, QString());
        Add(QStringLiteral("shop-replica"), QStringLiteral("Prod"), HealthState::Warning,
            QStringLiteral("CPU at 87% over 10 minutes"));
        Add(QStringLiteral("billing"), QStringLiteral("prod"), HealthState::Critical,
            QStringLiteral("Log of 'billing' is 97% full"));
        Add(QStringLiteral("qa-01"), QStringLiteral("Test"), HealthState::Failed, QString());
        Add(QStringLiteral("reporting-with-a-rather-long-name"), std::nullopt, std::nullopt, QString());

        for (int s = 0; s < 3; ++s) {
            store::MetricMap series;
            for (const auto& line : OverviewViewModel::CardLines()) {
                std::vector<store::MetricPoint> points;
                for (int i = 0; i <= 60; ++i) {
                    const double wave = std::sin(i / (4.0 + s) + s) + 1.2;
                    points.push_back({kOverviewViewNow.AddMinutes(i - 60), wave * (line.unit == u"%" ? 30 : 12.5 * (s + 1))});
                }
                series[line.metric.toString()] = store::MetricSeries(std::move(points));
            }
            metrics_[store::MonitorStore::KeyOf(rows_[s]->Server().Target)] = std::move(series);
        }
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void Add(const QString& name, std::optional<QString> group, std::optional<HealthState> state, QString summary) {
        project::WatchedServer server;
        server.Name = name;
        server.Target.Server = name + QStringLiteral(".example.test");
        server.Target.Database = QStringLiteral("master");
        server.Group = std::move(group);
        owned_.push_back(std::make_unique<ServerRowViewModel>(server));
        ServerRowViewModel* row = owned_.back().get();
        if (state == HealthState::Failed) {
            row->Show(HealthReport::Unreachable(server.Target, kOverviewViewNow, QStringLiteral("A network-related error occurred.")),
                      kOverviewViewNow);
        } else if (state) {
            HealthReport report;
            report.Target = server.Target;
            report.CheckedUtc = kOverviewViewNow;
            report.AvailabilityGroups.emplace();
            report.Cpu.State = *state;
            report.Cpu.Summary = std::move(summary);
            row->Show(report, kOverviewViewNow);
        }
        rows_.append(row);
    }

    static inventory::VersionSummary Versions() {
        using inventory::VersionRow;
        using inventory::VersionState;
        inventory::VersionSummary summary;
        summary.ListedOn = Utc(2026, 4, 14);
        summary.Releases = std::vector<inventory::ReleaseCount>{{QStringLiteral("SQL Server 2022"), 2},
                                                                 {QStringLiteral("SQL Server 2019"), 1},
                                                                 {QStringLiteral("Azure SQL Database"), 1},
                                                                 {QStringLiteral("Not checked yet"), 1}};
        const auto row = [](const char* name, const char* release, VersionState state, std::optional<int> behind,
                            const char* note) {
            VersionRow r;
            r.Name = QString::fromLatin1(name);
            r.Release = QString::fromLatin1(release);
            r.State = state;
            r.UpdatesBehind = behind;
            if (state != VersionState::Unknown) r.Version = QStringLiteral("16.0.4135.4");
            if (state == VersionState::Current || state == VersionState::Behind) r.Update = QStringLiteral("CU12");
            r.Note = QString::fromLatin1(note);
            return r;
        };
        summary.Servers = std::vector<VersionRow>{
            row("shop-primary", "SQL Server 2022", VersionState::Current, {}, "On CU16, the latest update."),
            row("shop-replica", "SQL Server 2022", VersionState::Behind, 3, "CU16 is out: 3 updates newer."),
            row("billing", "SQL Server 2019", VersionState::OutOfSupport, {},
                "Support ended. SQL Server 2019 gets no more updates, security fixes aside; plan the move to a "
                "release that is still supported before those end too."),
            row("qa-01", "Azure SQL Database", VersionState::Managed, {}, ""),
            row("reporting-with-a-rather-long-name", "Not checked yet", VersionState::Unknown, {}, ""),
        };
        summary.Current = 1;
        summary.Behind = 1;
        summary.OutOfSupport = 1;
        summary.Managed = 1;
        summary.Unknown = 1;
        return summary;
    }

    static std::vector<store::AlertState> Alerts() {
        const auto alert = [](const char* server, store::AlertRule rule, HealthState state, const char* message,
                              std::optional<DateTime> resolved) {
            store::AlertState a;
            a.ServerName = QString::fromLatin1(server);
            a.ServerKey = a.ServerName + QStringLiteral(".example.test|master");
            a.Rule = rule;
            a.State = state;
            a.WorstState = HealthState::Critical;
            a.Message = QString::fromLatin1(message);
            a.FiredUtc = kOverviewViewNow.AddHours(-2);
            a.UpdatedUtc = kOverviewViewNow.AddSeconds(-20);
            a.ResolvedUtc = resolved;
            return a;
        };
        return {alert("billing", store::AlertRule::LogSpace, HealthState::Critical,
                      "The log of 'billing' is 97% full and grows by 2 GB an hour; the last log backup ran 3 hours ago, "
                      "and the next one is not due for another hour. <b>not bold</b>",
                      std::nullopt),
                alert("shop-replica", store::AlertRule::Cpu, HealthState::Warning, "CPU at 87% over 10 minutes.",
                      std::nullopt),
                alert("qa-01", store::AlertRule::Unreachable, HealthState::Failed, "The server could not be reached.",
                      kOverviewViewNow.AddMinutes(-5))};
    }

    std::unique_ptr<QQuickWindow> MakeView(QQmlEngine& engine, OverviewViewModel& overview) {
        return std::unique_ptr<QQuickWindow>(desktop::test::MakeWindow(engine, R"(
import Quillmar.Views.Common
import Quillmar.Views.Server
Window {
    id: window
    required property OverviewViewModel overviewModel
    required property ProjectItemViewModel projectModel
    width: 1040; height: 860
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    OverviewView {
        anchors.fill: parent
        anchors.margins: 16
        overview: window.overviewModel
        project: window.projectModel
    }
})",
                                                                       {{QStringLiteral("overviewModel"),
                                                                         QVariant::fromValue<QObject*>(&overview)},
                                                                        {QStringLiteral("projectModel"),
                                                                         QVariant::fromValue<QObject*>(&project_)}}));
    }

    static QColor PixelInside(QQuickItem* item, const QImage& shot, QPointF local) {
        const QPointF point = item->mapToScene(local);
        return shot.pixelColor(static_cast<int>(point.x()), static_cast<int>(point.y()));
    }

    // The items named `name` in the window's visual tree (where the lists'
    // delegates live), by their place on the page.
    static QList<QQuickItem*> All(QQuickWindow* window, const char* name) {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->objectName() == QLatin1String(name)) found << item;
            pending << item->childItems();
        }
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            const QPointF pa = a->mapToScene({0, 0});
            const QPointF pb = b->mapToScene({0, 0});
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return found;
    }

    QList<ServerRowViewModel*> rows_;
    std::vector<std::unique_ptr<ServerRowViewModel>> owned_;
    store::EstateMetrics metrics_;
    // The selected project, named by its file while nothing is loaded.
    ProjectItemViewModel project_{QStringLiteral("/estates/Shop estate.monitor.json")};
};

TEST_F(OverviewViewTest, ShowsGroupedCardsAlertsAndVersionsInLightAndDark) {
    auto engine = desktop::test::MakeEngine();
    desktop::test::InBothThemes([&](const QString& theme) {
        OverviewViewModel overview;
        std::vector<ServerRowViewModel*> opened;
        overview.Show(rows_, metrics_, [&](ServerRowViewModel* row) { opened.push_back(row); });
        // qa-01's check failed: its version is what the store saw before.
        overview.Versions()->Show(Versions(), true, {false, false, false, true, false});
        auto window = MakeView(*engine, overview);
        ASSERT_TRUE(window);
        QQuickWindow* w = window.get();

        // Before a store read the alert column is hidden.
        desktop::test::Shoot(w, QStringLiteral("overview-no-alerts-") + theme);
        auto* column = desktop::test::Find<QQuickItem>(w, "AlertsColumn");
        ASSERT_NE(column, nullptr);
        EXPECT_FALSE(column->isVisible());

        QStringList opens;
        overview.ShowAlerts(Alerts(), kOverviewViewNow, [&](const QString& key) { opens << key; });
        const QImage servers = desktop::test::Shoot(w, QStringLiteral("overview-servers-") + theme);
        EXPECT_TRUE(column->isVisible());
        EXPECT_EQ(desktop::test::Find<QQuickItem>(w, "OverviewHeading")->property("text").toString(),
                  QStringLiteral("Shop estate"));

        QStringList titles;
        for (QQuickItem* title : All(w, "GroupTitle")) {
            if (title->isVisible()) titles << title->property("text").toString();
        }
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Prod"), QStringLiteral("Test"), QStringLiteral("Other servers")}));

        // The state tags carry the state colours; the fourth card (failed) is dark red.
        const QList<QQuickItem*> tags = All(w, "CardState");
        ASSERT_EQ(tags.size(), 5);
        const QColor expected[] = {desktop::Theme::OkGround(), desktop::Theme::Warning(), desktop::Theme::CriticalGround(),
                                   desktop::Theme::Broken()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(PixelInside(tags[i], servers, {3, tags[i]->height() / 2}), expected[i]) << i;
        }
        // Cards with stored metrics show charts; the others show "-" and none.
        const QList<QQuickItem*> charts = All(w, "CardLineChart");
        ASSERT_EQ(charts.size(), 15);
        EXPECT_TRUE(charts[0]->isVisible());
        EXPECT_FALSE(charts[14]->isVisible());
        const QList<QQuickItem*> values = All(w, "CardLineValue");
        EXPECT_EQ(values[14]->property("text").toString(), QStringLiteral("-"));

        // A long message keeps to two lines.
        const QList<QQuickItem*> messages = All(w, "AlertMessage");
        ASSERT_EQ(messages.size(), 3);
        EXPECT_EQ(messages[0]->property("lineCount").toInt(), 2);
        EXPECT_EQ(messages[0]->property("textFormat").toInt(), static_cast<int>(Qt::PlainText));

        // Cards and alerts open what they show.
        const QList<QQuickItem*> cards = All(w, "ServerCard");
        ASSERT_EQ(cards.size(), 5);
        // Hovering a card tells where the server is; hovering an alert shows all of its message.
        EXPECT_EQ(cards[2]->property("toolTip").toString(), rows_[2]->Where());
        QTest::mouseClick(w, Qt::LeftButton, {}, cards[2]->mapToScene({150, 20}).toPoint());
        ASSERT_EQ(opened.size(), 1U);
        EXPECT_EQ(opened[0]->Name(), QStringLiteral("billing"));
        const QList<QQuickItem*> alerts = All(w, "LatestAlert");
        EXPECT_EQ(alerts[0]->property("toolTip").toString(), Alerts()[0].Message);
        QTest::mouseClick(w, Qt::LeftButton, {}, alerts[2]->mapToScene({40, 10}).toPoint());
        EXPECT_EQ(opens, QStringList{QStringLiteral("qa-01.example.test|master")});

        // The tab is the view model's, both ways.
        auto* tabs = desktop::test::Find<QQuickItem>(w, "OverviewTabs");
        tabs->setProperty("currentIndex", 1);
        EXPECT_EQ(overview.Tab(), 1);
        overview.SetTab(0);
        EXPECT_EQ(tabs->property("currentIndex").toInt(), 0);
        overview.SetTab(1);
        const QImage versions = desktop::test::Shoot(w, QStringLiteral("overview-versions-") + theme);
        EXPECT_EQ(desktop::test::Find<QQuickItem>(w, "VersionsHeadline")->property("text").toString(),
                  QStringLiteral("1 of the 3 servers checked is behind the latest update. 1 server could not be "
                                 "checked now: its version is from an earlier check."));
        // The ring's first release (two of five servers) starts at the top in the first release colour.
        auto* ring = desktop::test::Find<QQuickItem>(w, "ReleaseRing");
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(PixelInside(ring, versions, {100, 12}), QColor(0x3794FF));
        const QList<QQuickItem*> versionTags = All(w, "VersionTag");
        ASSERT_EQ(versionTags.size(), 5);
        EXPECT_EQ(versionTags[1]->property("text").toString(), QStringLiteral("3 behind"));
        EXPECT_EQ(PixelInside(versionTags[2], versions, {3, versionTags[2]->height() / 2}), desktop::Theme::CriticalGround());
        // The tags start in one column, 190 and the gap in from the names,
        // a long note beside one of them or not.
        const quillmar::test::ShotProbe probe(w, versions);
        EXPECT_TRUE(probe.Aligned("VersionTag"));
        EXPECT_EQ(probe.Lefts("VersionTag").value(0) - probe.Lefts("VersionName").value(0), 190 + 12);

        // After a store read without alerts the column says so.
        overview.ShowAlerts(std::vector<store::AlertState>{}, kOverviewViewNow, {});
        overview.SetTab(0);
        desktop::test::Shoot(w, QStringLiteral("overview-empty-alerts-") + theme);
        EXPECT_TRUE(desktop::test::Find<QQuickItem>(w, "NoAlerts")->isVisible());
    });
}

// The room the main window leaves the overview at its smallest size with the
// assistant docked: the alerts go under the tabs, clear of the cards and of
// the versions, and the versions start below the tab row.
TEST_F(OverviewViewTest, AtTheSmallestRoomTheAlertsLieClearOfTheCardsAndTheVersions) {
    auto engine = desktop::test::MakeEngine();
    desktop::test::InBothThemes([&](const QString& theme) {
        OverviewViewModel overview;
        overview.Show(rows_, metrics_, {});
        overview.Versions()->Show(Versions(), true);
        auto window = MakeView(*engine, overview);
        ASSERT_TRUE(window);
        QQuickWindow* w = window.get();
        // Laid out wide first, as the window opens before the dock does, and
        // the alerts read after.
        desktop::test::Shoot(w, QString());
        QQuickItem* view = w->contentItem()->childItems().value(0);
        view->setVisible(false);
        w->resize(252 + 32, 410 + 32);
        desktop::test::Shoot(w, QString());
        std::vector<store::AlertState> many;
        for (int i = 0; i < 4; ++i)
            for (const store::AlertState& a : Alerts()) many.push_back(a);
        overview.ShowAlerts(many, kOverviewViewNow, {});
        desktop::test::Shoot(w, QString());
        view->setVisible(true);
        const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        // A view holding more than it shows keeps its bar in sight: at this
        // size only a card or the ring shows, and one or two alerts.
        const auto showsMore = [](const quillmar::test::ShotProbe& probe, const char* bar) {
            SCOPED_TRACE(bar);
            QQuickItem* item = probe.Item(bar);
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->isVisible());
            EXPECT_EQ(item->property("policy").toInt(), 2 /* AlwaysOn */);
            EXPECT_TRUE(probe.Drawn(item));
        };
        const auto shoot = [&](const char* tab) {
            desktop::test::Shoot(w, QString());
            EXPECT_TRUE(quillmar::test::WaitUntil([&] { return w->contentItem()->height() == 410 + 32; }));
            QCoreApplication::processEvents();
            return quillmar::test::ShotProbe(w, desktop::test::Shoot(w, u"overview-smallest-%1-%2"_qs.arg(QLatin1String(tab), theme)));
        };
        {
            SCOPED_TRACE("servers");
            const quillmar::test::ShotProbe probe = shoot("servers");
            ASSERT_TRUE(probe.Inside("AlertsColumn"));
            ASSERT_TRUE(probe.Inside("ServersTab"));
            const QRectF alerts = box(probe.Item("AlertsColumn"));
            EXPECT_FALSE(alerts.intersects(box(probe.Item("ServersTab"))));
            EXPECT_FALSE(alerts.intersects(box(probe.Item("OverviewTabs"))));
            const QList<QQuickItem*> cards = probe.Shown("ServerCard");
            ASSERT_FALSE(cards.isEmpty());
            // What of a card is in sight: the view clips the cards made ahead of a scroll.
            for (QQuickItem* card : cards)
                EXPECT_FALSE(alerts.intersects(box(card).intersected(box(probe.Item("ServersTab")))));
            // Some of every part in sight: a card's top, the alerts' first one.
            EXPECT_GE(box(probe.Item("ServersTab")).height(), 100);
            EXPECT_TRUE(probe.Inside("LatestAlert") || !probe.Shown("LatestAlert").isEmpty());
            showsMore(probe, "ServersScrollBar");
            showsMore(probe, "AlertsScrollBar");
        }
        overview.SetTab(1);
        {
            SCOPED_TRACE("versions");
            const quillmar::test::ShotProbe probe = shoot("versions");
            ASSERT_TRUE(probe.Inside("AlertsColumn"));
            ASSERT_TRUE(probe.Inside("VersionsTab"));
            const QRectF alerts = box(probe.Item("AlertsColumn"));
            EXPECT_FALSE(alerts.intersects(box(probe.Item("VersionsTab"))));
            const QRectF tabs = box(probe.Item("OverviewTabs"));
            // The list starts at its top: the ring, the headline beside or
            // under it, the legend.
            QQuickItem* headline = probe.Item("VersionsHeadline");
            ASSERT_TRUE(headline);
            EXPECT_GE(box(headline).top(), tabs.bottom() - 0.5);
            EXPECT_GE(box(probe.Item("ReleaseRing")).top(), tabs.bottom() - 0.5);
            const QList<QQuickItem*> legend = probe.Shown("ReleaseLegend");
            ASSERT_FALSE(legend.isEmpty());
            for (QQuickItem* entry : legend) EXPECT_FALSE(alerts.intersects(box(entry))) << entry->property("y").toReal();
            showsMore(probe, "VersionsScrollBar");
        }
    });
}

TEST_F(OverviewViewTest, WithoutGroupsNoTitleShows) {
    for (ServerRowViewModel*& row : rows_) {
        project::WatchedServer server = row->Server();
        server.Group.reset();
        owned_.push_back(std::make_unique<ServerRowViewModel>(server));
        row = owned_.back().get();
    }
    OverviewViewModel overview;
    overview.Show(rows_, std::nullopt, {});
    auto engine = desktop::test::MakeEngine();
    auto window = MakeView(*engine, overview);
    ASSERT_TRUE(window);
    desktop::test::Shoot(window.get(), QStringLiteral("overview-ungrouped-light"));
    const QList<QQuickItem*> titles = All(window.get(), "GroupTitle");
    ASSERT_EQ(titles.size(), 1);
    EXPECT_FALSE(titles[0]->isVisible());
    EXPECT_EQ(All(window.get(), "ServerCard").size(), 5);
}

TEST_F(OverviewViewTest, ServerNamesGroupsAndErrorsShowAsTheyCame) {
    quillmar::test::MarkupTrap trap;
    rows_.clear();
    Add(trap.Text(u"shop-primary"_qs), trap.Text(u"Prod"_qs, true), HealthState::Critical, trap.Text(u"Log of billing is full"_qs));
    Add(trap.Text(u"qa-01"_qs, true), std::nullopt, HealthState::Failed, QString());
    OverviewViewModel overview;
    overview.Show(rows_, std::nullopt, {});
    auto engine = desktop::test::MakeEngine();
    auto window = MakeView(*engine, overview);
    ASSERT_TRUE(window);
    desktop::test::Shoot(window.get(), QString());
    EXPECT_EQ(trap.ReadAsMarkup(window.get()), QStringList());
    EXPECT_EQ(trap.Requests(window.get()), QStringList());
}

// A large estate makes only the cards in and near the view, in the places
// the whole flow would give them, and makes the others as they scroll in.
TEST_F(OverviewViewTest, ALargeEstateMakesTheCardsNearTheViewAsItScrolls) {
    rows_.clear();
    for (int i = 0; i < 300; ++i) {
        project::WatchedServer server;
        server.Name = QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'));
        server.Target.Server = server.Name + QStringLiteral(".example.test");
        server.Group = i < 150 ? QStringLiteral("East") : QStringLiteral("West");
        owned_.push_back(std::make_unique<ServerRowViewModel>(server));
        rows_.append(owned_.back().get());
    }
    OverviewViewModel overview;
    overview.Show(rows_, std::nullopt, {});
    auto engine = desktop::test::MakeEngine();
    auto window = MakeView(*engine, overview);
    ASSERT_TRUE(window);
    QQuickWindow* w = window.get();
    const auto names = [&] {
        QStringList shown;
        for (QQuickItem* card : All(w, "ServerCard"))
            shown << qobject_cast<ServerRowViewModel*>(card->property("server").value<QObject*>())->Name();
        return shown;
    };
    // The cards' view models are made over a few turns, the first ones first.
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !overview.IsDrawing(); }));
    desktop::test::Shoot(w, QStringLiteral("overview-large-top-light"));
    QStringList shown = names();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LT(shown.size(), 60);
    EXPECT_EQ(shown.front(), QStringLiteral("s000"));
    // Three cards a row, each row a card's height and the spacing below the last.
    const QList<QQuickItem*> cards = All(w, "ServerCard");
    ASSERT_GE(cards.size(), 4);
    EXPECT_EQ(cards[3]->mapToScene({0, 0}).y() - cards[0]->mapToScene({0, 0}).y(), cards[0]->height() + 10);

    auto* scroll = desktop::test::Find<QQuickItem>(w, "ServersTab");
    ASSERT_NE(scroll, nullptr);
    auto* flick = qobject_cast<QQuickItem*>(scroll->property("contentItem").value<QObject*>());
    ASSERT_NE(flick, nullptr);
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    desktop::test::Shoot(w, QStringLiteral("overview-large-end-light"));
    shown = names();
    EXPECT_LT(shown.size(), 60);
    EXPECT_FALSE(shown.contains(QStringLiteral("s000")));
    EXPECT_EQ(shown.back(), QStringLiteral("s299"));
    // The last card ends inside the view, where the flow of every card puts it.
    const QList<QQuickItem*> last = All(w, "ServerCard");
    const qreal bottom = last.back()->mapToScene({0, last.back()->height()}).y();
    EXPECT_LE(bottom, scroll->mapToScene({0, scroll->height()}).y());
    EXPECT_GT(bottom, scroll->mapToScene({0, scroll->height()}).y() - 40);
}

} // namespace
} // namespace quillmar::views
