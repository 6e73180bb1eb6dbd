#include "monitor/queries/showplan_tree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iterator>

using namespace quillmar::queries::showplan;
using namespace Qt::StringLiterals;

namespace {

const QString kNs = u"xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\""_s;

// The fast reader must give what QXmlStreamReader gives for every showplan
// it takes.
void ExpectAgreement(const QString& text, bool fastTakesIt) {
    const auto fast = Tree::LoadFastOnly(text);
    const auto general = Tree::LoadGeneral(text);
    const auto loaded = Tree::Load(text);
    EXPECT_EQ(fast.has_value(), fastTakesIt) << "fast reader";
    if (fast) {
        ASSERT_TRUE(general.has_value()) << "taken by the fast reader only";
        EXPECT_TRUE(*fast == *general) << "the readers disagree";
    }
    ASSERT_EQ(loaded.has_value(), general.has_value());
    if (loaded) {
        EXPECT_TRUE(*loaded == *general);
    }
}

TEST(ShowplanTreeTest, ElementsHaveKindsOnlyInTheShowplanNamespace) {
    const auto tree = Tree::Load(u"<p:ShowPlanXML xmlns:p=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\">"
                                 "<p:RelOp NodeId='1'/><RelOp NodeId='2'/><x "_s + kNs +
                                 u"><Warnings/><p:Other/></x><f:RelOp xmlns:f=\"urn:f\"/></p:ShowPlanXML>"_s);
    ASSERT_TRUE(tree);
    const std::pair<Kind, bool> expected[] = {{Kind::ShowPlanXML, true}, {Kind::RelOp, true}, {Kind::Other, false},
                                              {Kind::Other, true},       {Kind::Warnings, true}, {Kind::Other, true},
                                              {Kind::Other, false}};
    ASSERT_EQ(tree->Size(), std::size(expected));
    for (Tree::Index e = 0; e < tree->Size(); ++e) {
        EXPECT_EQ(tree->KindOf(e), expected[e].first) << e;
        EXPECT_EQ(tree->InShowplanNamespace(e), expected[e].second) << e;
    }
    EXPECT_EQ(tree->Attribute(2, Attr::NodeId), u"2"_s);
    EXPECT_EQ(tree->FirstChild(tree->Root(), Kind::RelOp), 1u);
    EXPECT_EQ(tree->FirstChild(3, Kind::RelOp), Tree::kNone);
}

TEST(ShowplanTreeTest, AttributeValuesAreNormalisedAsXmlSays) {
    const auto tree = Tree::LoadFastOnly(
        u"<ShowPlanXML "_s + kNs + u"><RelOp PhysicalOp=\"a\r\nb\tc&#10;d &lt;&#x1F600;\"/></ShowPlanXML>"_s);
    ASSERT_TRUE(tree);
    const Tree::Index relOp = tree->FirstChild(tree->Root(), Kind::RelOp);
    ASSERT_NE(relOp, Tree::kNone);
    EXPECT_EQ(tree->Attribute(relOp, Attr::PhysicalOp), u"a b c\nd <\U0001F600"_s);
}

TEST(ShowplanTreeTest, FixturesAreReadAlikeByBothReaders) {
    const QDir fixtures(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/queries/fixtures"));
    const QStringList names = fixtures.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ExpectAgreement(QString::fromUtf8(file.readAll()), !name.startsWith(u"doctype"));
    }
}

} // namespace
