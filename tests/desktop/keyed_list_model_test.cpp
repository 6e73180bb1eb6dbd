#include "desktop/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "view_test_support.h"

namespace quillmar::desktop {
namespace {

class TestRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ Key CONSTANT)
    Q_PROPERTY(int state READ State WRITE SetState NOTIFY stateChanged)
    Q_PROPERTY(QString name READ Name WRITE SetName NOTIFY nameChanged)

public:
    explicit TestRow(QString key, int state = 0) : key_(std::move(key)), state_(state), name_(key_) {}

    QString Key() const { return key_; }
    int State() const { return state_; }
    QString Name() const { return name_; }
    void SetState(int state) {
        if (state_ == state) return;
        state_ = state;
        emit stateChanged();
    }
    void SetName(const QString& name) {
        if (name_ == name) return;
        name_ = name;
        emit nameChanged();
    }

signals:
    void stateChanged();
    void nameChanged();

private:
    QString key_;
    int state_ = 0;
    QString name_;
};

using Model = KeyedListModel<TestRow>;

// A model with the model tester attached from its construction.
struct Fixture {
    Model model{[](const TestRow& row) { return row.Key(); }};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    QStringList Keys() const {
        QStringList keys;
        for (int i = 0; i < model.Count(); ++i) keys << model.At(i)->Key();
        return keys;
    }
    static std::vector<std::unique_ptr<TestRow>> Rows(const QStringList& keys) {
        std::vector<std::unique_ptr<TestRow>> rows;
        for (const QString& key : keys) rows.push_back(std::make_unique<TestRow>(key));
        return rows;
    }
    // An item of a refresh: a key and a state.
    struct Item {
        QString key;
        int state = 0;
    };
    void Merge(const std::vector<Item>& items) {
        model.Merge(
            items, [](const Item& item) { return item.key; },
            [](const Item& item) { return std::make_unique<TestRow>(item.key, item.state); },
            [](TestRow& row, const Item& item) { row.SetState(item.state); });
    }
    static std::vector<Item> Items(const QString& keys, int state = 0) {
        std::vector<Item> items;
        for (const QChar key : keys) items.push_back({QString(key), state});
        return items;
    }
};

QStringList Split(const QString& keys) {
    QStringList list;
    for (const QChar key : keys) list << QString(key);
    return list;
}

TEST(KeyedListModel, InsertsAndRemovesRangesAndFindsRowsByKey) {
    Fixture f;
    QSignalSpy count(&f.model, &KeyedListModelBase::countChanged);
    f.model.Insert(0, Fixture::Rows({"a", "e"}));
    f.model.Insert(1, Fixture::Rows({"b", "c", "d"}));
    f.model.Append(std::make_unique<TestRow>("f"));
    EXPECT_EQ(f.Keys(), Split("abcdef"));
    EXPECT_EQ(f.model.IndexOf("d"), 3);
    EXPECT_EQ(f.model.indexOfKey(QStringLiteral("f")), 5);
    EXPECT_EQ(f.model.IndexOf("z"), -1);

    QPointer<TestRow> removed(f.model.Find("c"));
    f.model.Remove(1, 3);
    EXPECT_EQ(f.Keys(), Split("aef"));
    EXPECT_EQ(f.model.IndexOf("f"), 2);
    EXPECT_FALSE(f.model.Contains("c"));
    // Still readable by a delegate during this turn, deleted on a later one.
    ASSERT_FALSE(removed.isNull());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(removed.isNull());

    EXPECT_TRUE(f.model.RemoveKey("a"));
    EXPECT_FALSE(f.model.RemoveKey("a"));
    EXPECT_EQ(f.model.IndexOf("e"), 0);
    EXPECT_EQ(count.count(), 5);
    // A row object is found by itself, not by its key: another object with a
    // listed key, or of another type, is none of the list's.
    EXPECT_EQ(f.model.RowOf(f.model.Find("f")), 1);
    const TestRow twin("f");
    const QObject stranger;
    EXPECT_EQ(f.model.RowOf(&twin), -1);
    EXPECT_EQ(f.model.RowOf(&stranger), -1);
    EXPECT_EQ(f.model.RowOf(nullptr), -1);

    // A key taken, twice in one insert, or a row with a parent: nothing changes.
    EXPECT_THROW(f.model.Insert(0, Fixture::Rows({"x", "e"})), ArgumentError);
    EXPECT_THROW(f.model.Insert(0, Fixture::Rows({"x", "x"})), ArgumentError);
    QObject parent;
    auto adopted = std::make_unique<TestRow>("y");
    adopted->setParent(&parent);
    EXPECT_THROW(f.model.Append(std::move(adopted)), ArgumentError);
    EXPECT_EQ(f.Keys(), Split("ef"));
    EXPECT_FALSE(f.model.Contains("x"));

    f.model.Clear();
    EXPECT_EQ(f.model.Count(), 0);
}

TEST(KeyedListModel, RolesAreTheRowTypesProperties) {
    Fixture f;
    f.model.Append(std::make_unique<TestRow>("a", 4));
    const QModelIndex first = f.model.index(0);
    EXPECT_EQ(f.model.roleNames().value(f.model.roleOf("state")), "state");
    EXPECT_EQ(f.model.data(first, f.model.roleOf("state")).toInt(), 4);
    EXPECT_EQ(f.model.data(first, f.model.roleOf("name")).toString(), QStringLiteral("a"));
    EXPECT_EQ(f.model.data(first, KeyedListModelBase::kItemRole).value<QObject*>(), f.model.At(0));
    EXPECT_EQ(f.model.roleOf("item"), KeyedListModelBase::kItemRole);
    EXPECT_EQ(f.model.roleOf("objectName"), -1);
    EXPECT_EQ(f.model.roleOf("missing"), -1);
}

struct MergeCase {
    const char* name;
    QString before;
    QString after;
    int removes;   // rowsRemoved signals
    int inserts;   // rowsInserted signals
    int moves;     // rowsMoved signals
    int layouts;   // layoutChanged signals
};

class KeyedListMerge : public testing::TestWithParam<MergeCase> {};

// Long lists for the cases that reorder many rows.
const QString kForty = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd");
QString Reversed(QString text) {
    std::reverse(text.begin(), text.end());
    return text;
}

TEST_P(KeyedListMerge, FollowsTheNewOrderKeepingRowsInPlace) {
    const MergeCase& c = GetParam();
    Fixture f;
    f.Merge(Fixture::Items(c.before));
    std::map<QString, QPointer<TestRow>> was;
    for (int i = 0; i < f.model.Count(); ++i) was[f.model.At(i)->Key()] = f.model.At(i);

    QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&f.model, &QAbstractItemModel::rowsMoved);
    QSignalSpy layouts(&f.model, &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    f.Merge(Fixture::Items(c.after, 1));

    EXPECT_EQ(f.Keys(), Split(c.after));
    for (int i = 0; i < f.model.Count(); ++i) {
        TestRow* row = f.model.At(i);
        EXPECT_EQ(f.model.IndexOf(row->Key()), i);
        EXPECT_EQ(row->State(), 1) << row->Key().toStdString();
        if (was.contains(row->Key())) {
            EXPECT_EQ(row, was[row->Key()].data()) << "kept " << row->Key().toStdString();
        }
    }
    EXPECT_EQ(removed.count(), c.removes);
    EXPECT_EQ(inserted.count(), c.inserts);
    EXPECT_EQ(moved.count(), c.moves);
    EXPECT_EQ(layouts.count(), c.layouts);
    EXPECT_EQ(resets.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedListMerge,
    testing::Values(MergeCase{"Unchanged", "abcde", "abcde", 0, 0, 0, 0},
                    MergeCase{"FirstFill", "", "abc", 0, 1, 0, 0},
                    MergeCase{"Emptied", "abc", "", 1, 0, 0, 0},
                    MergeCase{"InsertMiddle", "abcd", "abxyzcd", 0, 1, 0, 0},
                    MergeCase{"InsertEnds", "bc", "abcd", 0, 2, 0, 0},
                    MergeCase{"RemoveRanges", "abcdefg", "adg", 2, 0, 0, 0},
                    MergeCase{"MoveFirstToEnd", "abcde", "bcdea", 0, 0, 1, 0},
                    MergeCase{"MoveLastToFront", "abcde", "eabcd", 0, 0, 1, 0},
                    MergeCase{"SwapTwo", "abcde", "adcbe", 0, 0, 2, 0},
                    MergeCase{"Mixed", "abcdefgh", "hxbcyfgz", 2, 3, 1, 0},
                    MergeCase{"AllNew", "abc", "xyz", 1, 1, 0, 0},
                    MergeCase{"ManyMovesAsOneLayout", kForty, Reversed(kForty), 0, 0, 0, 1},
                    MergeCase{"ManyMovesAndRemoves", kForty, Reversed(kForty.mid(5)) + "!", 1, 1, 0, 1}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(KeyedListModel, MergeRefusesDuplicateKeysChangingNothing) {
    for (const QString& keys : {QStringLiteral("aba"), QStringLiteral("xcx"), QStringLiteral("bb")}) {
        Fixture f;
        f.Merge(Fixture::Items(QStringLiteral("abc")));
        QSignalSpy any(&f.model, &QAbstractItemModel::rowsAboutToBeRemoved);
        EXPECT_THROW(f.Merge(Fixture::Items(keys, 5)), ArgumentError) << keys.toStdString();
        EXPECT_EQ(f.Keys(), Split("abc"));
        EXPECT_EQ(f.model.At(0)->State(), 0);
        EXPECT_EQ(any.count(), 0);
        EXPECT_FALSE(f.model.Contains("x"));
    }
}

TEST(KeyedListModel, ChangesAreCoalescedPerTurnWithTheirRoles) {
    Fixture f;
    f.Merge(Fixture::Items(QStringLiteral("abcdefgh")));
    const int state = f.model.roleOf("state");
    const int name = f.model.roleOf("name");
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);

    // One row, one role.
    f.model.Find("c")->SetName("C");
    f.model.Find("c")->SetName("C2");
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{name});
    EXPECT_EQ(f.model.data(f.model.index(2), name).toString(), QStringLiteral("C2"));

    // Rows here and there: one notification over them, with every role that
    // changed; a removed row's change goes with it.
    changed.clear();
    for (const char* key : {"b", "d", "h"}) f.model.Find(key)->SetState(2);
    f.model.Find("f")->SetName("F");
    f.model.RemoveKey("h");
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 5);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), (QList<int>{state, name}));

    // Every row changing, delivered at once when asked.
    changed.clear();
    for (int i = 0; i < f.model.Count(); ++i) f.model.At(i)->SetState(9);
    f.model.FlushChanges();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), f.model.Count() - 1);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{state});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changed.count(), 1);
}

// Rows are told apart by the list in runs of slots: a long list, rows gone
// and their slots taken by new rows, still marks the row that changed, and
// only for a change signal of a role.
TEST(KeyedListModel, ALongListMarksTheRowThatChangedAfterItsSlotsAreReused) {
    Fixture f;
    std::vector<Fixture::Item> items;
    for (int i = 0; i < 40; ++i) items.push_back({QStringLiteral("r%1").arg(i, 2, 10, QChar(u'0'))});
    f.Merge(items);
    const int state = f.model.roleOf("state");
    const int name = f.model.roleOf("name");
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    const auto changedRows = [&] {
        QCoreApplication::sendPostedEvents();
        if (changed.count() != 1) return std::tuple(-1, -1, QList<int>());
        const auto result = std::tuple(changed[0][0].toModelIndex().row(), changed[0][1].toModelIndex().row(),
                                       changed[0][2].value<QList<int>>());
        changed.clear();
        return result;
    };

    f.model.Find("r17")->SetState(1);
    f.model.Find("r33")->SetState(1);
    EXPECT_EQ(changedRows(), std::tuple(17, 33, QList<int>{state}));
    items[17].state = items[33].state = 1;

    // A removed row is deleted on a later turn and its slot goes to the next
    // new row; a late signal of the old one changes nothing.
    QPointer<TestRow> gone(f.model.Find("r20"));
    f.model.RemoveKey("r20");
    gone->SetName("late");
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(changed.count(), 0);
    items.erase(items.begin() + 20);
    items.push_back({QStringLiteral("new")});
    f.Merge(items);
    f.model.Find("new")->SetName("named");
    EXPECT_EQ(changedRows(), std::tuple(39, 39, QList<int>{name}));

    // A signal that is no property's change signal is no change of the list.
    f.model.Find("r05")->setObjectName(QStringLiteral("renamed"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changed.count(), 0);
}

// A view's current item and selection live in a selection model over a
// sorting and filtering proxy: they stay on the same rows through merges and
// through state changes that re-sort and re-filter.
TEST(KeyedListModel, SelectionAndCurrentFollowTheirRowsThroughAProxy) {
    Fixture f;
    f.Merge(Fixture::Items(QStringLiteral("abcdefgh")));
    for (int i = 0; i < f.model.Count(); ++i) f.model.At(i)->SetState(i);
    f.model.FlushChanges();

    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&f.model);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSortRole(f.model.roleOf("state"));
    proxy.setFilterRole(f.model.roleOf("state"));
    proxy.setFilterRegularExpression(QStringLiteral("^(?!99$)"));
    proxy.setDynamicSortFilter(true);
    proxy.sort(0, Qt::DescendingOrder);
    QItemSelectionModel selection(&proxy);

    const auto keyAt = [&](const QModelIndex& index) {
        return proxy.data(index, KeyedListModelBase::kItemRole).value<TestRow*>()->Key();
    };
    const auto proxyKeys = [&] {
        QStringList keys;
        for (int i = 0; i < proxy.rowCount(); ++i) keys << keyAt(proxy.index(i, 0));
        return keys;
    };
    const auto selectedKeys = [&] {
        QStringList keys;
        for (const QModelIndex& index : selection.selectedRows()) keys << keyAt(index);
        keys.sort();
        return keys;
    };
    ASSERT_EQ(proxyKeys(), Split("hgfedcba"));
    const auto select = [&](const char* key) {
        return proxy.mapFromSource(f.model.index(f.model.IndexOf(key)));
    };
    selection.setCurrentIndex(select("c"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection.select(select("f"), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // A refresh: rows removed, inserted, one moved; kept rows keep their state.
    std::vector<Fixture::Item> items;
    for (const QChar key : QStringLiteral("hxbcyfga")) {
        const TestRow* row = f.model.Find(QString(key));
        items.push_back({QString(key), row != nullptr ? row->State() : 20 + static_cast<int>(items.size())});
    }
    f.Merge(items);
    EXPECT_EQ(proxyKeys(), Split("yxhgfcba"));
    EXPECT_EQ(keyAt(selection.currentIndex()), QStringLiteral("c"));
    EXPECT_EQ(selectedKeys(), Split("cf"));

    // States change: the proxy re-sorts the current row to the top and drops
    // a selected row its filter no longer takes.
    f.model.Find("c")->SetState(50);
    f.model.Find("f")->SetState(99);
    f.model.Find("a")->SetState(30);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(proxyKeys(), Split("cayxhgb"));
    EXPECT_EQ(selection.currentIndex(), proxy.index(0, 0));
    EXPECT_EQ(selectedKeys(), Split("c"));

    // A reorder told as one layout change keeps them too.
    std::vector<Fixture::Item> grown;
    for (int i = 0; i < f.model.Count(); ++i) grown.push_back({f.model.At(i)->Key(), f.model.At(i)->State()});
    for (int i = 0; i < 30; ++i) grown.push_back({QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), 0});
    f.Merge(grown);
    std::reverse(grown.begin(), grown.end());
    QSignalSpy layouts(&f.model, &QAbstractItemModel::layoutChanged);
    f.Merge(grown);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(keyAt(selection.currentIndex()), QStringLiteral("c"));
    EXPECT_EQ(selectedKeys(), Split("c"));
}

// The same without a proxy: a selection model over the list itself keeps its
// rows through single moves and through a layout change.
TEST(KeyedListModel, SelectionOnTheListFollowsMovedRows) {
    for (const QString& after : {QStringLiteral("bcdea"), Reversed(kForty)}) {
        Fixture f;
        f.Merge(Fixture::Items(after == QStringLiteral("bcdea") ? QStringLiteral("abcde") : kForty));
        QItemSelectionModel selection(&f.model);
        selection.setCurrentIndex(f.model.index(f.model.IndexOf("a")), QItemSelectionModel::ClearAndSelect);
        selection.select(f.model.index(f.model.IndexOf("c")), QItemSelectionModel::Select);
        f.Merge(Fixture::Items(after));
        EXPECT_EQ(selection.currentIndex().row(), f.model.IndexOf("a")) << after.toStdString();
        QList<int> rows;
        for (const QModelIndex& index : selection.selectedIndexes()) rows << index.row();
        std::sort(rows.begin(), rows.end());
        QList<int> expected{f.model.IndexOf("a"), f.model.IndexOf("c")};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected) << after.toStdString();
    }
}

// A ListView over the list: delegates reach their row through "item"; a
// refresh keeps the view where it was (its scroll position and current row)
// and shows the rows' new values.
TEST(KeyedListModel, AListViewStaysWhereItWasThroughARefresh) {
    auto engine = test::MakeEngine();
    Fixture f;
    std::vector<Fixture::Item> items;
    for (int i = 0; i < 100; ++i) items.push_back({QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), 0});
    f.Merge(items);
    std::unique_ptr<QQuickWindow> window(test::MakeWindow(*engine, R"(
Window {
    id: window
    required property QtObject rows
    width: 200; height: 200
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: window.rows
        delegate: Text {
            required property QtObject item
            objectName: "row " + item.key
            height: 20
            text: item.name + " " + item.state
        }
    }
})",
                                                          {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&f.model)}}));
    ASSERT_TRUE(window);
    window->show();
    auto* list = test::Find<QObject>(window.get(), "list");
    ASSERT_TRUE(list != nullptr);
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return list->property("count").toInt() == 100; }));
    list->setProperty("contentY", 400);
    list->setProperty("currentIndex", f.model.IndexOf("k025"));
    // The text of the delegate named `name`, empty while it is not made.
    const auto text = [&](const char* name) {
        auto* content = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* row : content->childItems())
            if (row->objectName() == QLatin1StringView(name)) return row->property("text").toString();
        return QString();
    };
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !text("row k022").isEmpty(); }));

    // A refresh: rows gone and new below the view, a row moved there, states changed.
    std::vector<Fixture::Item> next;
    for (const auto& item : items) {
        if (item.key == u"k060") continue;
        if (item.key == u"k070") next.push_back({QStringLiteral("n000"), 0});
        next.push_back({item.key, item.key == u"k022" ? 3 : 0});
    }
    std::rotate(next.begin() + 80, next.begin() + 81, next.end());
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    f.Merge(next);
    f.model.Find("k023")->SetName(QStringLiteral("renamed"));
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return text("row k023") == u"renamed 0"; })) << text("row k023").toStdString();
    EXPECT_EQ(text("row k022"), QStringLiteral("k022 3"));
    EXPECT_EQ(list->property("contentY").toDouble(), 400.0);
    EXPECT_EQ(list->property("currentIndex").toInt(), f.model.IndexOf("k025"));
    EXPECT_EQ(list->property("count").toInt(), 100);
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
} // namespace quillmar::desktop

#include "keyed_list_model_test.moc"
