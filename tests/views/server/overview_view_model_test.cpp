#include "views/server/overview_view_model.h"

#include "monitor/alerts/alert_rules.h"
#include "monitor/store/monitor_store.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "qstring_printer.h"
#include "run_task.h"
#include "utc.h"

namespace quillmar::views {
namespace {

using health::HealthReport;
using health::HealthState;
using project::WatchedServer;
using store::AlertState;
using store::MetricPoint;
using quillmar::test::Utc;

const DateTime kOverviewNow = Utc(2026, 5, 4, 12, 0);

// The English culture the texts are written for, restored afterwards; the
// rows live as long as the test.
class OverviewTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    ServerRowViewModel* AddRow(const QString& name, std::optional<QString> group = {}) {
        WatchedServer server;
        server.Name = name;
        server.Target.Server = name + QStringLiteral(".example.test");
        server.Target.Database = QStringLiteral("master");
        server.Group = std::move(group);
        owned_.push_back(std::make_unique<ServerRowViewModel>(server));
        rows_.append(owned_.back().get());
        return rows_.back();
    }

    // A live check at `checked` with its waits, CPU and read and write rates.
    static HealthReport Check(DateTime checked, double waits, int cpu, double read, double write) {
        HealthReport report;
        report.CheckedUtc = checked;
        report.Cpu.SqlPercent = cpu;
        health::ServerActivity activity;
        activity.WaitMsPerSecond = waits;
        activity.ReadMbPerSecond = read;
        activity.WriteMbPerSecond = write;
        report.Activity = activity;
        return report;
    }

    static CardGroupViewModel* GroupAt(const OverviewViewModel& overview, int index) {
        return qobject_cast<CardGroupViewModel*>(overview.Groups()->ObjectAt(index));
    }
    static CardViewModel* CardAt(const CardGroupViewModel* group, int index) {
        return qobject_cast<CardViewModel*>(group->Cards()->ObjectAt(index));
    }
    static CardLineViewModel* LineAt(const CardViewModel* card, int index) {
        return qobject_cast<CardLineViewModel*>(card->Lines()->ObjectAt(index));
    }
    static QStringList NamesOf(const CardGroupViewModel* group) {
        QStringList names;
        for (int i = 0; i < group->Cards()->Count(); ++i) names << CardAt(group, i)->Row()->Name();
        return names;
    }

    QList<ServerRowViewModel*> rows_;
    std::vector<std::unique_ptr<ServerRowViewModel>> owned_;
};

TEST_F(OverviewTest, GroupsOrderNamedGroupsByNameAndKeepTheUnnamedLast) {
    using Groups = std::vector<std::optional<QString>>;
    struct Expected {
        QString name;
        std::vector<int> rows;
    };
    struct Case {
        const char* name;
        Groups groups;
        std::vector<Expected> expected;
    };
    const QString prod = QStringLiteral("Prod");
    const Case cases[] = {
        {"no groups", {{}, {}, {}}, {{QString(), {0, 1, 2}}}},
        {"letter case and none",
         {prod, QStringLiteral("prod"), {}},
         {{prod, {0, 1}}, {QString(), {2}}}},
        {"by name ignoring case", {QStringLiteral("beta"), QStringLiteral("Alpha")},
         {{QStringLiteral("Alpha"), {1}}, {QStringLiteral("beta"), {0}}}},
        {"the empty name is the unnamed group", {QString(""), {}, QStringLiteral("b")},
         {{QStringLiteral("b"), {2}}, {QString(), {0, 1}}}},
        {"unnamed first in the list still comes last", {{}, QStringLiteral("z"), QStringLiteral("Y"), QStringLiteral("z")},
         {{QStringLiteral("Y"), {2}}, {QStringLiteral("z"), {1, 3}}, {QString(), {0}}}},
        {"no rows", {}, {}},
    };
    for (const Case& c : cases) {
        const auto plans = OverviewViewModel::GroupsOf(c.groups);
        ASSERT_EQ(plans.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            EXPECT_EQ(plans[i].name, c.expected[i].name) << c.name;
            EXPECT_EQ(plans[i].rows, c.expected[i].rows) << c.name;
        }
    }
}

TEST_F(OverviewTest, ShowTitlesGroupsOnlyWhenSomeServerHasOne) {
    OverviewViewModel overview;
    AddRow(QStringLiteral("a"));
    AddRow(QStringLiteral("b"));
    overview.Show(rows_, std::nullopt, {});
    ASSERT_EQ(overview.Groups()->Count(), 1);
    EXPECT_FALSE(GroupAt(overview, 0)->HasTitle());
    EXPECT_EQ(NamesOf(GroupAt(overview, 0)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    AddRow(QStringLiteral("c"), QStringLiteral("Prod"));
    AddRow(QStringLiteral("d"), QStringLiteral("prod"));
    overview.Show(rows_, std::nullopt, {});
    ASSERT_EQ(overview.Groups()->Count(), 2);
    EXPECT_EQ(GroupAt(overview, 0)->Title(), QStringLiteral("Prod"));
    EXPECT_EQ(NamesOf(GroupAt(overview, 0)), (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(GroupAt(overview, 1)->Title(), QStringLiteral("Other servers"));
    EXPECT_EQ(NamesOf(GroupAt(overview, 1)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    overview.Show({}, std::nullopt, {});
    EXPECT_EQ(overview.Groups()->Count(), 0);
}

TEST_F(OverviewTest, WriteRoundsBelowTenToOneDecimalAndGroupsLargerValues) {
    struct Case {
        double value;
        const char16_t* unit;
        const char16_t* text;
    };
    const Case cases[] = {
        {3.14, u"ms/s", u"3.1 ms/s"},     {42.6, u"%", u"43%"},          {1234, u"MB/s", u"1,234 MB/s"},
        {5.26, u"%", u"5.3%"},            {55, u"%", u"55%"},            {0, u"ms/s", u"0 ms/s"},
        {12345.6, u"MB/s", u"12,346 MB/s"}, {9.96, u"%", u"10%"},        {-2.5, u"MB/s", u"-2.5 MB/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OverviewViewModel::Write(c.value, c.unit), QString::fromUtf16(c.text)) << c.value;
    }
}

TEST_F(OverviewTest, CardLinesComeFromTheStoreWhenItWasReadElseFromTheLiveChecks) {
    ServerRowViewModel* known = AddRow(QStringLiteral("known"));
    ServerRowViewModel* unknown = AddRow(QStringLiteral("unknown"));
    for (ServerRowViewModel* row : rows_) row->Show(Check(kOverviewNow.AddMinutes(-1), 3.14, 40, 1, 2), kOverviewNow);

    store::EstateMetrics metrics;
    metrics[store::MonitorStore::KeyOf(known->Server().Target)] = store::MetricMap{
        {QStringLiteral("cpu.sql_percent"),
         store::MetricSeries{MetricPoint{kOverviewNow.AddMinutes(-60), 10}, MetricPoint{kOverviewNow.AddMinutes(-30), 5.26}}},
        {QStringLiteral("io.mb_per_sec"), store::MetricSeries{MetricPoint{kOverviewNow.AddMinutes(-5), 12345.6}}},
    };
    OverviewViewModel overview;
    QSignalSpy note(&overview, &OverviewViewModel::noteChanged);
    overview.Show(rows_, metrics, {});
    EXPECT_EQ(overview.Note(), QStringLiteral("Waits, CPU and disk I/O over the last hour, from the history store."));
    EXPECT_EQ(note.count(), 1);

    const CardViewModel* card = CardAt(GroupAt(overview, 0), 0);
    ASSERT_EQ(card->Lines()->Count(), 3);
    struct Line {
        const char16_t* title;
        const char16_t* value;
        bool hasLine;
    };
    const Line expected[] = {{u"Waits", u"-", false}, {u"CPU", u"5.3%", true}, {u"Disk I/O", u"12,346 MB/s", false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LineAt(card, i)->Title(), QString::fromUtf16(expected[i].title));
        EXPECT_EQ(LineAt(card, i)->Value(), QString::fromUtf16(expected[i].value));
        EXPECT_EQ(LineAt(card, i)->HasLine(), expected[i].hasLine) << i;
    }
    // Percentages are drawn against 100.
    const desktop::ChartPoints& cpu = LineAt(card, 1)->Points();
    ASSERT_EQ(cpu.size(), 2U);
    EXPECT_DOUBLE_EQ(cpu[0].y(), 0.1);
    EXPECT_DOUBLE_EQ(cpu[1].x(), 1);
    // The store knows nothing of this server: no lines, even with live samples.
    const CardViewModel* other = CardAt(GroupAt(overview, 0), 1);
    EXPECT_EQ(other->Row(), unknown);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LineAt(other, i)->Value(), QStringLiteral("-"));
        EXPECT_FALSE(LineAt(other, i)->HasLine());
    }

    // Without the store: one live check gives values but no chart, two give charts.
    overview.Show(rows_, std::nullopt, {});
    EXPECT_EQ(overview.Note(), QStringLiteral("Check all to see each server's waits, CPU and disk I/O. "
                                              "Set a history store to keep them."));
    card = CardAt(GroupAt(overview, 0), 0);
    EXPECT_EQ(LineAt(card, 0)->Value(), QStringLiteral("3.1 ms/s"));
    EXPECT_EQ(LineAt(card, 1)->Value(), QStringLiteral("40%"));
    EXPECT_EQ(LineAt(card, 2)->Value(), QStringLiteral("3 MB/s"));
    EXPECT_FALSE(LineAt(card, 1)->HasLine());

    known->Show(Check(kOverviewNow, 0, 55, 0, 0), kOverviewNow);
    overview.Show(rows_, std::nullopt, {});
    EXPECT_EQ(overview.Note(), QStringLiteral("Waits, CPU and disk I/O from the checks run here. "
                                              "Set a history store to keep them."));
    card = CardAt(GroupAt(overview, 0), 0);
    EXPECT_EQ(LineAt(card, 0)->Value(), QStringLiteral("0 ms/s"));
    EXPECT_EQ(LineAt(card, 1)->Value(), QStringLiteral("55%"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(LineAt(card, i)->HasLine()) << i;
    EXPECT_EQ(note.count(), 3) << "every Show raises the note's change";
}

TEST_F(OverviewTest, ACardOpensItsOwnRowAndTheTabSurvivesShow) {
    AddRow(QStringLiteral("a"));
    AddRow(QStringLiteral("b"));
    OverviewViewModel overview;
    overview.SetTab(1);
    std::vector<ServerRowViewModel*> opened;
    overview.Show(rows_, std::nullopt, [&](ServerRowViewModel* row) { opened.push_back(row); });
    CardAt(GroupAt(overview, 0), 1)->OpenCommand()->execute();
    CardAt(GroupAt(overview, 0), 0)->OpenCommand()->execute();
    EXPECT_EQ(opened, (std::vector<ServerRowViewModel*>{rows_[1], rows_[0]}));
    EXPECT_EQ(overview.Tab(), 1);
}

// Shows follow the rows by key: the group and card objects of servers still
// there stay, in the order a fresh Show would give them.
TEST_F(OverviewTest, ShowKeepsTheCardsOfServersStillThereInTheirNewPlaces) {
    OverviewViewModel overview;
    overview.SetTab(1);
    ServerRowViewModel* a = AddRow(QStringLiteral("a"));
    AddRow(QStringLiteral("b"));
    overview.Show(rows_, std::nullopt, {});
    CardGroupViewModel* unnamed = GroupAt(overview, 0);
    CardViewModel* cardA = CardAt(unnamed, 0);
    EXPECT_FALSE(unnamed->HasTitle());

    // A grouped server arrives: the unnamed group is kept and takes its title.
    QSignalSpy title(unnamed, &CardGroupViewModel::titleChanged);
    ServerRowViewModel* c = AddRow(QStringLiteral("c"), QStringLiteral("prod"));
    overview.Show(rows_, std::nullopt, {});
    ASSERT_EQ(overview.Groups()->Count(), 2);
    EXPECT_EQ(GroupAt(overview, 1), unnamed);
    EXPECT_EQ(unnamed->Title(), QStringLiteral("Other servers"));
    EXPECT_EQ(title.count(), 1);
    CardGroupViewModel* prod = GroupAt(overview, 0);
    CardViewModel* cardC = CardAt(prod, 0);

    // b removed; d in a new group that sorts first; a renamed server is a
    // new row (e in place of c), moved to the front of the list; a listed twice.
    rows_ = {AddRow(QStringLiteral("e"), QStringLiteral("Prod")), a, c, a};
    rows_.append(AddRow(QStringLiteral("d"), QStringLiteral("Alpha")));
    rows_.removeAll(c);
    overview.Show(rows_, std::nullopt, {});
    ASSERT_EQ(overview.Groups()->Count(), 3);
    EXPECT_EQ(GroupAt(overview, 0)->Title(), QStringLiteral("Alpha"));
    EXPECT_EQ(GroupAt(overview, 1), prod);
    // The group's title is spelled as its first server now spells it.
    EXPECT_EQ(prod->Title(), QStringLiteral("Prod"));
    EXPECT_EQ(NamesOf(prod), QStringList{QStringLiteral("e")});
    EXPECT_EQ(GroupAt(overview, 2), unnamed);
    EXPECT_EQ(NamesOf(unnamed), QStringList{QStringLiteral("a")});
    EXPECT_EQ(CardAt(unnamed, 0), cardA);
    EXPECT_NE(CardAt(prod, 0), cardC);

    // A card keeps opening its row through the latest Show's action.
    std::vector<ServerRowViewModel*> opened;
    overview.Show(rows_, std::nullopt, [&](ServerRowViewModel* row) { opened.push_back(row); });
    EXPECT_EQ(CardAt(unnamed, 0), cardA);
    cardA->OpenCommand()->execute();
    EXPECT_EQ(opened, std::vector<ServerRowViewModel*>{a});

    // The card of a deleted row goes, whichever row takes its place in memory.
    const int at = static_cast<int>(std::find_if(owned_.begin(), owned_.end(),
                                                 [&](const auto& owned) { return owned.get() == a; }) -
                                    owned_.begin());
    owned_[static_cast<std::size_t>(at)].reset();
    rows_ = {AddRow(QStringLiteral("f"))};
    overview.Show(rows_, std::nullopt, {});
    ASSERT_EQ(overview.Groups()->Count(), 1);
    EXPECT_FALSE(GroupAt(overview, 0)->HasTitle());
    ASSERT_EQ(NamesOf(GroupAt(overview, 0)), QStringList{QStringLiteral("f")});
    EXPECT_EQ(CardAt(GroupAt(overview, 0), 0)->Row(), rows_[0]);
    EXPECT_EQ(overview.Tab(), 1);
}

// A kept card redraws a line only when its server has something new.
TEST_F(OverviewTest, AKeptCardRedrawsOnlyTheLinesThatChanged) {
    ServerRowViewModel* row = AddRow(QStringLiteral("a"));
    row->Show(Check(kOverviewNow.AddMinutes(-2), 3.14, 40, 1, 2), kOverviewNow);
    OverviewViewModel overview;
    overview.Show(rows_, std::nullopt, {});
    CardViewModel* card = CardAt(GroupAt(overview, 0), 0);
    QSignalSpy waits(LineAt(card, 0), &CardLineViewModel::valueChanged);
    QSignalSpy cpu(LineAt(card, 1), &CardLineViewModel::valueChanged);
    QSignalSpy cpuChart(LineAt(card, 1), &CardLineViewModel::pointsChanged);

    overview.Show(rows_, std::nullopt, {});
    EXPECT_EQ(cpu.count() + cpuChart.count() + waits.count(), 0);

    row->Show(Check(kOverviewNow.AddMinutes(-1), 3.14, 55, 1, 2), kOverviewNow);
    overview.Show(rows_, std::nullopt, {});
    ASSERT_EQ(CardAt(GroupAt(overview, 0), 0), card);
    EXPECT_EQ(LineAt(card, 1)->Value(), QStringLiteral("55%"));
    EXPECT_TRUE(LineAt(card, 1)->HasLine());
    EXPECT_EQ(cpu.count(), 1);
    EXPECT_EQ(cpuChart.count(), 1);
    EXPECT_EQ(waits.count(), 0) << "the same waits";
}

// A large estate's cards are made and drawn over later turns, the top ones
// first, and end up showing their rows' latest checks whatever happened
// between the turns.
TEST_F(OverviewTest, ALargeEstatesCardsAreRedrawnOverLaterTurnsTopFirst) {
    // More than a turn's share of new cards.
    const int servers = 300;
    static_assert(OverviewViewModel::kNewCardsPerTurn < 300);
    for (int i = 0; i < servers; ++i) {
        AddRow(QStringLiteral("s%1").arg(i))->Show(Check(kOverviewNow.AddMinutes(-3), 1, 10, 1, 1), kOverviewNow);
    }
    OverviewViewModel overview;
    overview.Show(rows_, std::nullopt, {});
    const auto cpuOf = [&](int index) { return LineAt(CardAt(GroupAt(overview, 0), index), 1)->Value(); };
    EXPECT_TRUE(overview.IsDrawing()) << "the cards past the turn's share wait";
    EXPECT_EQ(GroupAt(overview, 0)->Cards()->Count(), OverviewViewModel::kNewCardsPerTurn);
    EXPECT_EQ(cpuOf(0), QStringLiteral("10%"));
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !overview.IsDrawing(); }));
    ASSERT_EQ(GroupAt(overview, 0)->Cards()->Count(), servers);
    ASSERT_EQ(cpuOf(servers - 1), QStringLiteral("10%"));

    for (ServerRowViewModel* row : rows_) row->Show(Check(kOverviewNow.AddMinutes(-2), 1, 20, 1, 1), kOverviewNow);
    overview.Show(rows_, std::nullopt, {});
    EXPECT_EQ(cpuOf(0), QStringLiteral("20%"));
    EXPECT_TRUE(overview.IsDrawing());
    EXPECT_EQ(cpuOf(299), QStringLiteral("10%"));

    // Before the rest is drawn: the first server is gone and its row deleted,
    // the second and the last have a newer check.
    owned_.front().reset();
    rows_.removeFirst();
    rows_[0]->Show(Check(kOverviewNow.AddMinutes(-1), 1, 30, 1, 1), kOverviewNow);
    rows_.back()->Show(Check(kOverviewNow.AddMinutes(-1), 1, 40, 1, 1), kOverviewNow);
    overview.Show(rows_, std::nullopt, {});
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !overview.IsDrawing(); }));
    ASSERT_EQ(GroupAt(overview, 0)->Cards()->Count(), 299);
    EXPECT_EQ(cpuOf(0), QStringLiteral("30%"));
    EXPECT_EQ(cpuOf(298), QStringLiteral("40%"));
    for (int i = 1; i < 298; ++i) ASSERT_EQ(cpuOf(i), QStringLiteral("20%")) << i;
    for (int i = 0; i < 299; ++i) ASSERT_TRUE(LineAt(CardAt(GroupAt(overview, 0), i), 1)->HasLine()) << i;
}

AlertState Alert(QString server, std::optional<DateTime> resolved = {}) {
    AlertState alert;
    alert.ServerKey = server.toLower() + QStringLiteral("|master");
    alert.ServerName = std::move(server);
    alert.Rule = store::AlertRule::Unreachable;
    alert.State = HealthState::Warning;
    alert.WorstState = HealthState::Critical;
    alert.Message = QStringLiteral("The server did not answer.");
    alert.FiredUtc = kOverviewNow.AddHours(-2);
    alert.UpdatedUtc = kOverviewNow.AddSeconds(-10);
    alert.ResolvedUtc = resolved;
    return alert;
}

TEST_F(OverviewTest, LatestAlertsShowTheirStateTimesAndOpenTheirServer) {
    OverviewViewModel overview;
    QSignalSpy hasAlerts(&overview, &OverviewViewModel::hasAlertsChanged);
    QSignalSpy noAlerts(&overview, &OverviewViewModel::noAlertsChanged);
    EXPECT_FALSE(overview.HasAlerts());
    EXPECT_FALSE(overview.NoAlerts());

    overview.ShowAlerts(std::vector<AlertState>{}, kOverviewNow, {});
    EXPECT_TRUE(overview.HasAlerts());
    EXPECT_TRUE(overview.NoAlerts());
    EXPECT_EQ(hasAlerts.count(), 1);
    EXPECT_EQ(noAlerts.count(), 1);

    QStringList opened;
    overview.ShowAlerts(std::vector<AlertState>{Alert(QStringLiteral("Shop")),
                                                Alert(QStringLiteral("Books"), kOverviewNow.AddMinutes(-5))},
                        kOverviewNow, [&](const QString& key) { opened << key; });
    EXPECT_FALSE(overview.NoAlerts());
    ASSERT_EQ(overview.LatestAlerts()->Count(), 2);
    auto* open = qobject_cast<LatestAlertViewModel*>(overview.LatestAlerts()->ObjectAt(0));
    auto* resolved = qobject_cast<LatestAlertViewModel*>(overview.LatestAlerts()->ObjectAt(1));
    EXPECT_EQ(open->Title(), QStringLiteral("Shop: ") + alerts::AlertRules::TitleOf(store::AlertRule::Unreachable));
    EXPECT_EQ(open->Message(), QStringLiteral("The server did not answer."));
    EXPECT_EQ(open->When(), QStringLiteral("Fired 2 hours ago, changed just now"));
    EXPECT_TRUE(open->IsWarning());
    // A resolved alert is fine whatever its last state, and names its worst.
    EXPECT_EQ(resolved->When(), QStringLiteral("Fine again 5 minutes ago, after critical"));
    EXPECT_TRUE(resolved->IsOk());
    EXPECT_EQ(resolved->StateText(), QStringLiteral("fine"));
    resolved->OpenCommand()->execute();
    EXPECT_EQ(opened, QStringList{QStringLiteral("books|master")});

    // Their ages move on with the clock, each told once it reads otherwise.
    QSignalSpy openWhen(open, &LatestAlertViewModel::whenChanged);
    overview.TellAges(kOverviewNow.AddMinutes(3));
    EXPECT_EQ(open->When(), QStringLiteral("Fired 2 hours ago, changed 3 minutes ago"));
    EXPECT_EQ(resolved->When(), QStringLiteral("Fine again 8 minutes ago, after critical"));
    overview.TellAges(kOverviewNow.AddMinutes(3));
    EXPECT_EQ(openWhen.count(), 1);

    overview.ShowAlerts(std::nullopt, kOverviewNow, {});
    EXPECT_FALSE(overview.HasAlerts());
    EXPECT_FALSE(overview.NoAlerts());
    EXPECT_EQ(overview.LatestAlerts()->Count(), 0);
}

} // namespace
} // namespace quillmar::views
