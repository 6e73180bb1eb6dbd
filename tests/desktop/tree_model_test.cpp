#include "desktop/tree_model.h"

#include <QAbstractItemModelTester>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "view_test_support.h"

namespace quillmar::desktop {
namespace {

// An operator of a plan, as the plan window's tree shows one.
struct Op {
    static constexpr QStringView TypeName = u"Op";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Name", &Op::Name), Member(u"Cost", &Op::Cost), Member(u"Object", &Op::Object),
                          Member(u"Warnings", &Op::Warnings), Member(u"Children", &Op::Children)};
    }

    QString Name;
    Real Cost = 0;
    std::optional<QString> Object;
    SharedList<QString> Warnings;
    SharedList<Op> Children;

    bool operator==(const Op&) const = default;
};

Op Leaf(const char* name, double cost = 1) {
    return Op{QString::fromLatin1(name), cost, std::nullopt, {}, {}};
}
Op Parent(const char* name, std::vector<Op> children) {
    return Op{QString::fromLatin1(name), 10, QStringLiteral("[dbo].[Orders]"), {QStringLiteral("Spill")}, std::move(children)};
}

// select (join (scan a, sort (scan b))), and a second statement's lone scan.
std::vector<Op> Plan() {
    return {Parent("Select", {Parent("Join", {Leaf("Scan a"), Parent("Sort", {Leaf("Scan b", 2.5)})})}), Leaf("Scan c")};
}

using TreeOfOps = TreeModel<Op>;

std::vector<TreeRole<Op>> Roles() {
    auto roles = FieldRoles<Op>();
    roles.push_back({"costText", [](const Op& op) { return QVariant(QString::number(static_cast<double>(op.Cost), 'f', 1)); }});
    return roles;
}

struct TreeFixture {
    TreeOfOps model{Roles(), &Op::Children};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    QString NameOf(const QModelIndex& index) const { return model.data(index, model.roleOf("name")).toString(); }
    QStringList Names(const QModelIndexList& indexes) const {
        QStringList names;
        for (const QModelIndex& index : indexes) names << NameOf(index);
        return names;
    }
};

TEST(TreeModel, ShowsTheRecordsTreeWithNamedRoles) {
    TreeFixture f;
    QSignalSpy count(&f.model, &TreeModelBase::countChanged);
    f.model.Reset(Plan());
    EXPECT_EQ(f.model.Count(), 6);
    EXPECT_EQ(count.count(), 1);
    ASSERT_EQ(f.model.rowCount(), 2);

    const QModelIndex select = f.model.index(0, 0);
    const QModelIndex join = f.model.index(0, 0, select);
    const QModelIndex sort = f.model.index(1, 0, join);
    const QModelIndex scanB = f.model.index(0, 0, sort);
    EXPECT_EQ(f.NameOf(scanB), QStringLiteral("Scan b"));
    EXPECT_EQ(f.model.parent(scanB), sort);
    EXPECT_EQ(f.model.parent(f.model.parent(sort)), select);
    EXPECT_FALSE(f.model.parent(select).isValid());
    EXPECT_EQ(f.model.rowCount(join), 2);
    EXPECT_EQ(f.model.rowCount(scanB), 0);
    EXPECT_FALSE(f.model.index(2, 0, join).isValid());
    EXPECT_FALSE(f.model.index(0, 1, join).isValid());
    EXPECT_EQ(f.NameOf(f.model.index(1, 0)), QStringLiteral("Scan c"));
    EXPECT_EQ(f.model.RecordAt(sort)->Name, QStringLiteral("Sort"));

    // Members as roles, absent ones null; computed roles beside them; no
    // role for the children.
    EXPECT_DOUBLE_EQ(f.model.data(scanB, f.model.roleOf("cost")).toDouble(), 2.5);
    EXPECT_EQ(f.model.data(scanB, f.model.roleOf("costText")).toString(), QStringLiteral("2.5"));
    EXPECT_TRUE(f.model.data(scanB, f.model.roleOf("object")).isNull());
    EXPECT_EQ(f.model.data(sort, f.model.roleOf("object")).toString(), QStringLiteral("[dbo].[Orders]"));
    EXPECT_EQ(f.model.data(sort, f.model.roleOf("warnings")).toStringList(), QStringList{QStringLiteral("Spill")});
    EXPECT_EQ(f.model.roleOf("children"), -1);
    EXPECT_FALSE(f.model.data(sort, Qt::DisplayRole).isValid());

    // A new tree replaces the old one whole.
    QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
    QSignalSpy expansion(&f.model, &TreeModelBase::expansionChanged);
    f.model.Reset({Leaf("Insert")});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(expansion.count(), 1);
    EXPECT_EQ(f.model.rowCount(), 1);
    EXPECT_EQ(f.NameOf(f.model.index(0, 0)), QStringLiteral("Insert"));
    f.model.Clear();
    EXPECT_EQ(f.model.Count(), 0);
    EXPECT_TRUE(f.model.expandedIndexes().isEmpty());
}

TEST(TreeModel, TellsTheViewWhichNodesToOpenParentsFirst) {
    struct Case {
        const char* name;
        std::function<void(TreeOfOps&)> ask;
        QStringList expanded;
    };
    const std::vector<Case> cases{
        {"nothing asked", [](TreeOfOps&) {}, {}},
        {"all", [](TreeOfOps& m) { m.ExpandAll(); }, {"Select", "Join", "Sort"}},
        {"one level", [](TreeOfOps& m) { m.ExpandLevels(1); }, {"Select"}},
        {"two levels", [](TreeOfOps& m) { m.ExpandLevels(2); }, {"Select", "Join"}},
        {"costly ones", [](TreeOfOps& m) { m.SetExpansion([](const Op& op, int) { return op.Name != u"Join"; }); }, {"Select", "Sort"}},
    };
    for (const Case& c : cases) {
        TreeFixture f;
        f.model.Reset(Plan());
        QSignalSpy expansion(&f.model, &TreeModelBase::expansionChanged);
        c.ask(f.model);
        EXPECT_EQ(f.Names(f.model.expandedIndexes()), c.expanded) << c.name;
        EXPECT_EQ(expansion.count(), c.expanded.isEmpty() ? 0 : 1) << c.name;
    }
}

// The helper's indexes open the rows of a Qt Quick TreeView as asked.
TEST(TreeModel, OpensATreeViewAsAsked) {
    auto engine = test::MakeEngine();
    TreeFixture f;
    f.model.Reset(Plan());
    f.model.ExpandLevels(1);
    std::unique_ptr<QQuickWindow> window(test::MakeWindow(*engine, R"(
Window {
    id: window
    required property QtObject treeModel
    property alias tree: tree
    width: 300; height: 300
    TreeView {
        id: tree
        objectName: "tree"
        anchors.fill: parent
        model: window.treeModel
        delegate: Text { required property string name; text: name }
        function expandAsAsked() {
            for (const index of model.expandedIndexes()) {
                expandToIndex(index)
                expand(cellAtIndex(index).y)
            }
        }
        Component.onCompleted: expandAsAsked()
        Connections {
            target: window.treeModel
            function onExpansionChanged() { tree.expandAsAsked() }
        }
    }
})",
                                                          {{QStringLiteral("treeModel"), QVariant::fromValue<QObject*>(&f.model)}}));
    ASSERT_TRUE(window);
    window->show();
    auto* tree = test::Find<QObject>(window.get(), "tree");
    ASSERT_TRUE(tree != nullptr);
    const auto rows = [&] { return tree->property("rows").toInt(); };
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return rows() == 3; })) << rows(); // Select, Join, Scan c

    f.model.ExpandAll();
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return rows() == 6; })) << rows();

    f.model.Reset({Parent("Update", {Leaf("Scan d")})});
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return rows() == 2; })) << rows();
}

} // namespace
} // namespace quillmar::desktop
