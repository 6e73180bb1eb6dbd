#include "base/shared_list.h"

#include <gtest/gtest.h>

#include <QString>

using namespace quillmar;

namespace {

struct Row {
    QString name;
    SharedList<int> values;
    bool operator==(const Row&) const = default;
};

TEST(SharedList, ComparesByIdentityNotContent) {
    const SharedList<int> a{1, 2, 3};
    const SharedList<int> sameContent(std::vector<int>{1, 2, 3});
    const SharedList<int> copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, sameContent);
    EXPECT_EQ(SharedList<int>(), SharedList<int>());
    EXPECT_NE(SharedList<int>(), SharedList<int>(std::vector<int>{}));

    // A record holding a list compares its list by identity too.
    const Row r1{QStringLiteral("x"), a};
    EXPECT_EQ(r1, (Row{QStringLiteral("x"), copy}));
    EXPECT_NE(r1, (Row{QStringLiteral("x"), sameContent}));
}

TEST(SharedList, ReadsLikeAVector) {
    const SharedList<QString> list{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(list[1], QStringLiteral("b"));
    EXPECT_EQ(list.front(), QStringLiteral("a"));
    QString joined;
    for (const auto& item : list) joined += item;
    EXPECT_EQ(joined, QStringLiteral("ab"));
    EXPECT_EQ(list.Items().size(), 2u);

    const SharedList<QString> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_THROW((void)none.at(0), std::out_of_range);
}

} // namespace
