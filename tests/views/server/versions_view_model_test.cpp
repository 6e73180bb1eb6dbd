#include "views/server/versions_view_model.h"

#include "views/server/culture_numbers.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "utc.h"

namespace quillmar::views {
namespace {

using inventory::ReleaseCount;
using inventory::VersionRow;
using inventory::VersionState;
using inventory::VersionSummary;

// The English culture the texts are written for, restored afterwards.
class VersionsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

template <typename T>
T* RowAt(desktop::KeyedListModelBase* model, int index) {
    return qobject_cast<T*>(model->ObjectAt(index));
}

VersionRow Row(VersionState state, std::optional<int> behind = {}) {
    VersionRow row;
    row.Name = QStringLiteral("sql-a");
    row.Release = QStringLiteral("SQL Server 2022");
    row.State = state;
    row.UpdatesBehind = behind;
    return row;
}

VersionSummary Summary(int current, int security, int behind, int outOfSupport, int managed, int unknown) {
    VersionSummary summary;
    summary.ListedOn = quillmar::test::Utc(2026, 11, 4);
    std::vector<VersionRow> rows;
    const std::pair<int, VersionState> counts[] = {
        {current, VersionState::Current},         {security, VersionState::SecurityUpdate},
        {behind, VersionState::Behind},           {outOfSupport, VersionState::OutOfSupport},
        {managed, VersionState::Managed},         {unknown, VersionState::Unknown}};
    for (const auto& [count, state] : counts) {
        for (int i = 0; i < count; ++i) rows.push_back(Row(state));
    }
    summary.Servers = std::move(rows);
    summary.Current = current;
    summary.SecurityUpdate = security;
    summary.Behind = behind;
    summary.OutOfSupport = outOfSupport;
    summary.Managed = managed;
    summary.Unknown = unknown;
    return summary;
}

TEST_F(VersionsTest, HeadlineCountsOnlyTheServersBehind) {
    struct Case {
        VersionSummary summary;
        QString headline;
        // Per row: its check failed just now, so its version is an earlier check's.
        QList<bool> earlier = {};
    };
    const Case cases[] = {
        {Summary(0, 0, 0, 0, 0, 0), QStringLiteral("No server's version is known yet.")},
        {Summary(0, 0, 0, 0, 0, 3), QStringLiteral("No server's version is known yet.")},
        {Summary(1, 0, 2, 1, 0, 1), QStringLiteral("2 of the 4 servers checked are behind the latest update.")},
        {Summary(0, 0, 1, 0, 0, 0), QStringLiteral("1 of the 1 server checked is behind the latest update.")},
        // A security update short and out of support are not called behind.
        {Summary(1, 1, 0, 1, 0, 0), QStringLiteral("None of the 3 servers checked is behind the latest update.")},
        {Summary(1000, 0, 234, 0, 0, 0),
         QStringLiteral("234 of the 1,234 servers checked are behind the latest update.")},
        // Rows: current, 4 behind, not known. Two behind and the unknown one
        // failed their check now: they keep their rows, but only the servers
        // that answered count as checked.
        {Summary(1, 0, 4, 0, 0, 1),
         QStringLiteral("2 of the 3 servers checked are behind the latest update. 2 servers could not be checked now: "
                        "their versions are from an earlier check."),
         {false, true, false, true, false, true}},
        {Summary(1, 0, 1, 0, 0, 0),
         QStringLiteral("None of the 1 server checked is behind the latest update. 1 server could not be checked now: "
                        "its version is from an earlier check."),
         {false, true}},
        {Summary(0, 0, 2, 0, 0, 0),
         QStringLiteral("2 servers could not be checked now: their versions are from an earlier check."), {true, true}},
    };
    for (const Case& c : cases) {
        VersionsViewModel versions;
        versions.Show(c.summary, false, c.earlier);
        EXPECT_EQ(versions.Headline(), c.headline);
        // Every server keeps its row and its place in the count boxes.
        EXPECT_EQ(versions.Rows()->Count(), static_cast<int>(c.summary.Servers.size()));
    }
}

TEST_F(VersionsTest, CountBoxesLeaveOutZerosInTheirOrder) {
    VersionsViewModel versions;
    versions.Show(Summary(3, 0, 1200, 1, 2, 4), true);
    struct Box {
        QString title;
        QString count;
        QString level;
        bool ok, warning, critical;
    };
    const Box expected[] = {
        {QStringLiteral("On the latest update"), QStringLiteral("3"), QStringLiteral("ok"), true, false, false},
        {QStringLiteral("Behind the latest update"), QStringLiteral("1,200"), QStringLiteral("warning"), false, true,
         false},
        {QStringLiteral("Out of support"), QStringLiteral("1"), QStringLiteral("critical"), false, false, true},
        {QStringLiteral("Kept up to date by Azure"), QStringLiteral("2"), QStringLiteral("ok"), true, false, false},
        {QStringLiteral("Not known"), QStringLiteral("4"), QString(), false, false, false},
    };
    ASSERT_EQ(versions.Counts()->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        auto* box = RowAt<VersionCountViewModel>(versions.Counts(), i);
        EXPECT_EQ(box->Title(), expected[i].title);
        EXPECT_EQ(box->Count(), expected[i].count);
        EXPECT_EQ(box->Level(), expected[i].level);
        EXPECT_EQ(box->IsOk(), expected[i].ok) << i;
        EXPECT_EQ(box->IsWarning(), expected[i].warning) << i;
        EXPECT_EQ(box->IsCritical(), expected[i].critical) << i;
    }
    EXPECT_EQ(versions.Rows()->Count(), 1210);
    EXPECT_EQ(versions.Note(), QStringLiteral("From what the history store last saw of each server, and its inventory. "
                                              "Quillmar's list of the latest updates is from 2026-11-04."));
    versions.Show(Summary(0, 0, 0, 0, 0, 0), false);
    EXPECT_EQ(versions.Counts()->Count(), 0);
    EXPECT_EQ(versions.Rows()->Count(), 0);
    EXPECT_EQ(versions.Note(), QStringLiteral("From the checks run here. Set a history store to see each server's "
                                              "update too. Quillmar's list of the latest updates is from 2026-11-04."));
}

// The server rows are kept by server: only a row whose server's version
// changed says so, and servers of the same name keep a row each.
TEST_F(VersionsTest, ShowKeepsTheServerRowsByServerAndChangesThemInPlace) {
    VersionsViewModel versions;
    const VersionSummary summary = Summary(1, 0, 1, 0, 0, 1);
    std::vector<VersionRow> rows(summary.Servers.begin(), summary.Servers.end());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].Name = QStringLiteral("sql-%1").arg(i);
    // Shows `rows` and gives the row objects in order.
    const auto show = [&] {
        VersionSummary next = summary;
        next.Servers = rows;
        versions.Show(next, false);
        std::vector<VersionRowViewModel*> shown;
        for (int i = 0; i < versions.Rows()->Count(); ++i) shown.push_back(RowAt<VersionRowViewModel>(versions.Rows(), i));
        return shown;
    };
    const std::vector<VersionRowViewModel*> first = show();
    ASSERT_EQ(first.size(), 3U);
    QSignalSpy keptChanged(first[0], &VersionRowViewModel::changed);
    QSignalSpy changingChanged(first[1], &VersionRowViewModel::changed);

    // The second server moved up a release.
    rows[1].State = VersionState::Current;
    rows[1].Update = QStringLiteral("CU16");
    rows[1].Version = QStringLiteral("16.0.4175.1");
    EXPECT_EQ(show(), first);
    EXPECT_EQ(keptChanged.count(), 0);
    EXPECT_EQ(changingChanged.count(), 1);
    EXPECT_EQ(first[1]->Build(), QStringLiteral("CU16, 16.0.4175.1"));
    EXPECT_TRUE(first[1]->IsOk());

    // The third is gone, a fourth came.
    rows.erase(rows.begin() + 2);
    rows.push_back(Row(VersionState::OutOfSupport));
    rows.back().Name = QStringLiteral("sql-new");
    const std::vector<VersionRowViewModel*> second = show();
    ASSERT_EQ(second.size(), 3U);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[2]->Name(), QStringLiteral("sql-new"));
    EXPECT_TRUE(second[2]->IsCritical());
    EXPECT_EQ(changingChanged.count(), 1);

    // The first server gone, and the new one listed twice: the others keep
    // their rows, moved up, and each listing has a row.
    rows.erase(rows.begin());
    rows.push_back(rows.back());
    QSignalSpy addedChanged(second[2], &VersionRowViewModel::changed);
    const std::vector<VersionRowViewModel*> third = show();
    ASSERT_EQ(third.size(), 3U);
    EXPECT_EQ(third[0], first[1]);
    EXPECT_EQ(third[1], second[2]);
    EXPECT_EQ(third[2]->Name(), QStringLiteral("sql-new"));
    EXPECT_EQ(changingChanged.count(), 1);
    EXPECT_EQ(addedChanged.count(), 0);
    EXPECT_EQ(show(), third);
}

TEST_F(VersionsTest, GiveEachReleaseASliceAndALegendRowInOneColour) {
    VersionSummary summary = Summary(0, 0, 0, 0, 0, 0);
    std::vector<ReleaseCount> releases;
    for (int i = 0; i < 9; ++i) {
        releases.push_back(ReleaseCount{QStringLiteral("Release %1").arg(i), i == 0 ? 1 : 1000 + i});
    }
    summary.Releases = std::move(releases);
    VersionsViewModel versions;
    QSignalSpy slices(&versions, &VersionsViewModel::slicesChanged);
    versions.Show(summary, false);
    EXPECT_EQ(slices.count(), 1);
    ASSERT_EQ(versions.Slices().size(), 9);
    ASSERT_EQ(versions.Legend()->Count(), 9);
    auto* first = RowAt<ReleaseLegendViewModel>(versions.Legend(), 0);
    EXPECT_EQ(first->Release(), QStringLiteral("Release 0"));
    EXPECT_EQ(first->Servers(), QStringLiteral("1 server"));
    EXPECT_EQ(RowAt<ReleaseLegendViewModel>(versions.Legend(), 3)->Servers(), QStringLiteral("1,003 servers"));
    const QColor palette[] = {QColor(0x3794FF), QColor(0xA371F7), QColor(0xD9822B), QColor(0x2E9E4F), QColor(0x1BA3A3),
                              QColor(0xC2A100), QColor(0xD64545), QColor(0x8A8A8A), QColor(0x3794FF)};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(versions.Slices()[i].Brush, palette[i]) << i;
        EXPECT_EQ(RowAt<ReleaseLegendViewModel>(versions.Legend(), i)->Brush(), palette[i]) << i;
    }
    EXPECT_EQ(versions.Slices()[0].Value, 1.0);
    // Every Show gives a new list of slices, even for the same summary.
    versions.Show(summary, false);
    EXPECT_EQ(slices.count(), 2);
}

TEST(VersionRowViewModel, TagsBuildAndStateFlags) {
    struct Case {
        VersionState state;
        std::optional<int> behind;
        QString tag;
        bool ok, warning, critical;
    };
    const Case cases[] = {
        {VersionState::Current, {}, QStringLiteral("current"), true, false, false},
        {VersionState::SecurityUpdate, {}, QStringLiteral("security update"), false, true, false},
        {VersionState::Behind, 3, QStringLiteral("3 behind"), false, true, false},
        {VersionState::Behind, {}, QStringLiteral("behind"), false, true, false},
        {VersionState::Behind, 0, QStringLiteral("behind"), false, true, false},
        {VersionState::OutOfSupport, {}, QStringLiteral("out of support"), false, false, true},
        {VersionState::Managed, {}, QStringLiteral("Azure"), true, false, false},
        {VersionState::Unknown, {}, QStringLiteral("not known"), false, false, false},
    };
    for (const Case& c : cases) {
        const VersionRowViewModel row(Row(c.state, c.behind));
        EXPECT_EQ(row.Tag(), c.tag);
        EXPECT_EQ(row.IsOk(), c.ok) << c.tag.toStdString();
        EXPECT_EQ(row.IsWarning(), c.warning) << c.tag.toStdString();
        EXPECT_EQ(row.IsCritical(), c.critical) << c.tag.toStdString();
    }
    VersionRow row = Row(VersionState::Current);
    EXPECT_EQ(VersionRowViewModel(row).Build(), QString());
    row.Version = QStringLiteral("16.0.4135.4");
    EXPECT_EQ(VersionRowViewModel(row).Build(), QStringLiteral("16.0.4135.4"));
    row.Update = QStringLiteral("CU12");
    EXPECT_EQ(VersionRowViewModel(row).Build(), QStringLiteral("CU12, 16.0.4135.4"));
}

TEST(CultureNumber, WritesTheFormatWithTheLocalesSeparators) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CultureNumber(12345.6, u"N0"), QStringLiteral("12.346"));
    EXPECT_EQ(CultureNumber(3.14, u"0.#"), QStringLiteral("3,1"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(CultureNumber(12345.6, u"N0"), QStringLiteral("12,346"));
    EXPECT_EQ(CultureNumber(-3.14, u"0.#"), QStringLiteral("-3.1"));
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace quillmar::views
