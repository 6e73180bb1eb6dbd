#include "monitor/queries/showplan_tree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using namespace quillmar::queries::showplan;
using namespace Qt::StringLiterals;

namespace {

const QString kNs = u"xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\""_s;

// The fast reader must give what QXmlStreamReader gives for every text it
// takes, and hand the rest to it.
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

struct Case {
    const char* name;
    QString text;
    bool fastTakesIt;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

class ReaderAgreement : public testing::TestWithParam<Case> {};

TEST_P(ReaderAgreement, FastReaderAgreesWithTheGeneralOne) {
    ExpectAgreement(GetParam().text, GetParam().fastTakesIt);
}

// Taken: what showplans hold, written in every way XML allows.
INSTANTIATE_TEST_SUITE_P(
    Taken, ReaderAgreement,
    testing::Values(
        Case{"declaration", u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<ShowPlanXML "_s + kNs + u"/>"_s, true},
        Case{"declaration in single quotes, standalone",
             u"<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><ShowPlanXML "_s + kNs + u"/>"_s, true},
        Case{"no declaration", u"<ShowPlanXML "_s + kNs + u"><RelOp NodeId=\"1\"></RelOp></ShowPlanXML>"_s, true},
        Case{"no namespace", u"<ShowPlanXML><RelOp NodeId=\"1\"/></ShowPlanXML>"_s, true},
        Case{"prefixed showplan namespace",
             u"<p:ShowPlanXML xmlns:p=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\"><p:RelOp NodeId='1'/>"
             "<RelOp NodeId='2'/></p:ShowPlanXML>"_s,
             true},
        Case{"default namespace undone inside",
             u"<ShowPlanXML "_s + kNs + u"><x xmlns=\"\"><RelOp NodeId=\"3\"/></x><RelOp NodeId=\"4\"/></ShowPlanXML>"_s,
             true},
        Case{"foreign namespace and qualified attributes",
             u"<ShowPlanXML "_s + kNs +
                 u" xmlns:f=\"urn:f\" f:Name=\"no\" xml:lang=\"en\"><f:RelOp NodeId=\"5\" f:NodeId=\"6\"/></ShowPlanXML>"_s,
             true},
        Case{"references in values",
             u"<ShowPlanXML "_s + kNs +
                 u"><StmtSimple StatementText=\"a &lt; b &amp;&amp; c &gt; d &quot;e&quot; &apos;f&apos; &#65;&#x42;&#x1F600;\"/>"
                 "</ShowPlanXML>"_s,
             true},
        Case{"white space in values",
             u"<ShowPlanXML "_s + kNs +
                 u"><StmtSimple StatementText=\"a\r\nb\rc\nd\te &#10;&#13;&#9;&#32;f\"/></ShowPlanXML>"_s,
             true},
        Case{"quotes of the other kind in values",
             u"<ShowPlanXML "_s + kNs + u"><RelOp PhysicalOp='say \"hi\"' LogicalOp=\"it's > 2\"/></ShowPlanXML>"_s,
             true},
        Case{"spaces around equals and before the end",
             u"<ShowPlanXML "_s + kNs + u" ><RelOp NodeId = \"1\"\n\tPhysicalOp\r\n=\t'x' ></RelOp ></ShowPlanXML >"_s,
             true},
        Case{"text, CDATA, comments and instructions",
             u"<!-- before --><?pi data?><ShowPlanXML "_s + kNs +
                 u">text &amp; &#x3C; > ]] ]><![CDATA[<not> ]] a tag]]><!----><?target?><?xml-stylesheet href='a'?>"
                 "</ShowPlanXML>\n<!-- after -->\n<?done ?>\n"_s,
             true},
        Case{"names with dots, dashes and digits",
             u"<ShowPlanXML "_s + kNs + u"><a.b-c_1 d.e-f_2=\"1\"/></ShowPlanXML>"_s, true},
        Case{"characters beyond the basic plane",
             u"<ShowPlanXML "_s + kNs + u"><StmtSimple StatementText=\"\U0001F600 \u00E9\u4E2D\"/>\U0001F600</ShowPlanXML>"_s,
             true},
        Case{"kept attributes on a foreign element",
             u"<ShowPlanXML "_s + kNs + u"><Other Name=\"n\" Impact=\"9\" Unknown=\"u\"/></ShowPlanXML>"_s, true}));

// Declined: everything the fast reader leaves to QXmlStreamReader, whether
// that reads it or refuses it.
INSTANTIATE_TEST_SUITE_P(
    Declined, ReaderAgreement,
    testing::Values(
        Case{"empty", u""_s, false}, Case{"only space", u"  \n"_s, false},
        Case{"DTD", u"<!DOCTYPE ShowPlanXML><ShowPlanXML "_s + kNs + u"/>"_s, false},
        Case{"DTD with an entity",
             u"<!DOCTYPE a [<!ENTITY e \"x\">]><ShowPlanXML "_s + kNs + u" Name=\"&e;\"/>"_s, false},
        Case{"undeclared entity", u"<ShowPlanXML Name=\"&e;\"/>"_s, false},
        Case{"byte order mark", u"\uFEFF<ShowPlanXML/>"_s, false},
        Case{"declaration not first", u" <?xml version=\"1.0\"?><ShowPlanXML/>"_s, false},
        Case{"declaration of another version", u"<?xml version=\"1.1\"?><ShowPlanXML/>"_s, false},
        Case{"declaration out of order", u"<?xml encoding=\"utf-8\" version=\"1.0\"?><ShowPlanXML/>"_s, false},
        Case{"non-ASCII name", u"<ShowPlanXML><R\u00E9lOp/></ShowPlanXML>"_s, false},
        Case{"mismatched end tag", u"<ShowPlanXML><a></b></ShowPlanXML>"_s, false},
        Case{"unclosed", u"<ShowPlanXML><a>"_s, false},
        Case{"two roots", u"<ShowPlanXML/><ShowPlanXML/>"_s, false},
        Case{"text after the root", u"<ShowPlanXML/>x"_s, false},
        Case{"text before the root", u"x<ShowPlanXML/>"_s, false},
        Case{"duplicate attribute", u"<ShowPlanXML Name=\"1\" Name=\"2\"/>"_s, false},
        Case{"duplicate expanded attribute",
             u"<ShowPlanXML xmlns:a=\"urn:x\" xmlns:b=\"urn:x\" a:n=\"1\" b:n=\"2\"/>"_s, false},
        Case{"attributes run together", u"<ShowPlanXML a=\"1\"b=\"2\"/>"_s, false},
        Case{"unquoted value", u"<ShowPlanXML a=1/>"_s, false},
        Case{"less-than in a value", u"<ShowPlanXML a=\"<\"/>"_s, false},
        Case{"bare ampersand", u"<ShowPlanXML>a & b</ShowPlanXML>"_s, false},
        Case{"reference to a control character", u"<ShowPlanXML a=\"&#1;\"/>"_s, false},
        Case{"reference beyond Unicode", u"<ShowPlanXML a=\"&#x110000;\"/>"_s, false},
        Case{"reference to a surrogate", u"<ShowPlanXML a=\"&#xD800;\"/>"_s, false},
        Case{"control character", u"<ShowPlanXML>\u0001</ShowPlanXML>"_s, false},
        Case{"lone surrogate in a value", u"<ShowPlanXML Name=\"a"_s + QChar(0xD800) + u"b\"/>"_s, false},
        Case{"lone low surrogate in text", u"<ShowPlanXML>"_s + QChar(0xDC00) + u"</ShowPlanXML>"_s, false},
        Case{"non-character", u"<ShowPlanXML>\uFFFE</ShowPlanXML>"_s, false},
        Case{"CDATA end in text", u"<ShowPlanXML>]]></ShowPlanXML>"_s, false},
        Case{"CDATA outside the root", u"<![CDATA[x]]><ShowPlanXML/>"_s, false},
        Case{"double dash in a comment", u"<ShowPlanXML><!-- a -- b --></ShowPlanXML>"_s, false},
        Case{"comment ending in a dash", u"<ShowPlanXML><!-- a ---></ShowPlanXML>"_s, false},
        Case{"unclosed comment", u"<ShowPlanXML/><!-- a"_s, false},
        Case{"instruction named xml later", u"<ShowPlanXML><?XML a?></ShowPlanXML>"_s, false},
        Case{"undeclared element prefix", u"<p:ShowPlanXML/>"_s, false},
        Case{"undeclared attribute prefix", u"<ShowPlanXML p:a=\"1\"/>"_s, false},
        Case{"empty prefixed declaration", u"<ShowPlanXML xmlns:p=\"\"/>"_s, false},
        Case{"prefix bound to the XML namespace",
             u"<ShowPlanXML xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>"_s, false},
        Case{"two colons", u"<a:b:c xmlns:a=\"urn:a\"/>"_s, false},
        Case{"markup declaration in content", u"<ShowPlanXML><!ELEMENT x ANY></ShowPlanXML>"_s, false}),
    CaseName);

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
