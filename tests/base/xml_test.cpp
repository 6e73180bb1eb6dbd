#include "base/xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>

using namespace quillmar::xml;
using namespace Qt::StringLiterals;

namespace {

const QString kNs = u"xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\""_s;

ReadOptions Everything() {
    ReadOptions options;
    options.keepText = true;
    return options;
}

constexpr QStringView kSome[] = {u"NodeId", u"Name", u"StatementText", u"PhysicalOp"};

ReadOptions Some() {
    ReadOptions options;
    options.attributes = kSome;
    return options;
}

// The fast reader must give what QXmlStreamReader gives for every text it
// takes, and hand the rest to it, whatever is kept.
void ExpectAgreement(const QString& text, bool fastTakesIt) {
    for (const ReadOptions& options : {Everything(), Some()}) {
        SCOPED_TRACE(options.keepText ? "everything kept" : "some attributes kept");
        const std::optional<Tree> fast = Tree::ReadFastOnly(text, options);
        const Tree general = Tree::ReadGeneral(text, options);
        EXPECT_EQ(fast.has_value(), fastTakesIt) << "fast reader";
        if (fast) {
            EXPECT_EQ(general.Error(), ReadError::None) << "taken by the fast reader only";
            EXPECT_TRUE(*fast == general) << "the readers disagree";
        }
        EXPECT_TRUE(Tree::Read(text, options) == general);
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
             u"<ShowPlanXML "_s + kNs + u"><Other Name=\"n\" Impact=\"9\" Unknown=\"u\"/></ShowPlanXML>"_s, true},
        Case{"line ends in text and CDATA",
             u"<a>x\r\ny\rz\n<![CDATA[p\r\nq\rr\r]]>\r&#13;&#10;\r\n</a>"_s, true},
        Case{"text around and between children", u"<a> one <b>two<c/>three</b>\t four </a>"_s, true},
        Case{"a line end right before markup", u"<a>x\r<b/>\r\n<!-- c -->\r</a>"_s, true}));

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


// Reads `text` with both readers (the fast one must take it) and checks
// each tree.
template <typename Check>
void WithBothReaders(const QString& text, const ReadOptions& options, Check check) {
    const std::optional<Tree> fast = Tree::ReadFastOnly(text, options);
    ASSERT_TRUE(fast) << "declined by the fast reader";
    check(*fast);
    check(Tree::ReadGeneral(text, options));
}

TEST(XmlTree, TextIsTheCharacterDataInsideInDocumentOrder) {
    const QString text = u"<a>one<b>two&amp;<![CDATA[<3]]></b>\r\nfour<!-- not text --><?pi nor this?>&#x1F600;</a>"_s;
    WithBothReaders(text, Everything(), [](const Tree& tree) {
        EXPECT_EQ(tree.Text(0), u"onetwo&<3\nfour\U0001F600"_s);
        EXPECT_EQ(tree.Text(1), u"two&<3"_s);
    });
    // Text not asked for is not kept.
    WithBothReaders(text, Some(), [](const Tree& tree) { EXPECT_EQ(tree.Text(0), QString()); });
}

TEST(XmlTree, ElementsKeepTheirNamespaceAndOnlyUnqualifiedAttributes) {
    const QString text = u"<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:a/><b xmlns=\"\"><p:c/></b><c p:x=\"1\" x=\"2\"/></r>"_s;
    WithBothReaders(text, Everything(), [](const Tree& tree) {
        ASSERT_EQ(tree.Size(), 5u);
        const std::pair<QStringView, QStringView> expected[] = {
            {u"r", u"urn:d"}, {u"a", u"urn:p"}, {u"b", u""}, {u"c", u"urn:p"}, {u"c", u"urn:d"}};
        for (Tree::Index e = 0; e < tree.Size(); ++e) {
            EXPECT_EQ(tree.LocalName(e), expected[e].first) << e;
            EXPECT_EQ(tree.NamespaceUri(e), expected[e].second) << e;
        }
        EXPECT_EQ(tree.NamespaceOf(2), 0u);
        EXPECT_EQ(tree.NamespaceOf(1), tree.FindNamespace(u"urn:p"));
        EXPECT_EQ(tree.FindNamespace(u"urn:none"), Tree::kNone);
        // "p:x" is in a namespace: only the unqualified "x" is kept.
        EXPECT_EQ(tree.Attribute(4, u"x"), u"2"_s);
        EXPECT_FALSE(tree.Attribute(0, u"xmlns"));
    });
}

TEST(XmlTree, OnlyTheListedAttributesAreKept) {
    static constexpr QStringView kKeep[] = {u"Keep"};
    ReadOptions options;
    options.attributes = kKeep;
    WithBothReaders(u"<Drop Keep=\"1\" Drop=\"2\"><Keep Keep=\"3\" Other=\"4\"/></Drop>"_s, options, [](const Tree& tree) {
        ASSERT_EQ(tree.Size(), 2u);
        EXPECT_EQ(tree.Attribute(0, u"Keep"), u"1"_s);
        EXPECT_FALSE(tree.Attribute(0, u"Drop"));
        EXPECT_EQ(tree.LocalName(0), u"Drop");
        EXPECT_EQ(tree.Attribute(1, u"Keep"), u"3"_s);
        EXPECT_FALSE(tree.Attribute(1, u"Other"));
        EXPECT_FALSE(tree.Attribute(Tree::kNone, u"Keep"));
    });
}

TEST(XmlTree, ATextThatBreaksPartWayKeepsWhatCameBefore) {
    ReadOptions small = Everything();
    small.maxCharacters = 10;
    const struct {
        const char* name;
        QString text;
        ReadOptions options;
        ReadError error;
        Tree::Index size;
        std::vector<Tree::Index> unclosed;
    } cases[] = {
        {"cut short", u"<r><a x=\"1\">one</a><b>tw"_s, Everything(), ReadError::NotWellFormed, 3, {0, 2}},
        {"end tags that do not match", u"<r><a x=\"1\">one</a><b></c></r>"_s, Everything(), ReadError::NotWellFormed, 3, {0, 2}},
        {"an entity nobody declared", u"<r><a x=\"1\">one</a><b>&e;</b></r>"_s, Everything(), ReadError::NotWellFormed, 3, {0, 2}},
        {"a second root", u"<r><a x=\"1\">one</a></r><s/>"_s, Everything(), ReadError::NotWellFormed, 2, {}},
        {"text after the root", u"<r><a x=\"1\">one</a></r>x"_s, Everything(), ReadError::NotWellFormed, 2, {}},
        {"a DTD", u"<!DOCTYPE r [<!ENTITY e \"x\">]><r><a x=\"1\">one</a></r>"_s, Everything(), ReadError::Dtd, 0, {}},
        {"longer than the limit", u"<r><a x=\"1\">one</a></r>"_s, small, ReadError::TooLong, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Tree::ReadFastOnly(c.text, c.options));
        const Tree tree = Tree::Read(c.text, c.options);
        EXPECT_EQ(tree.Error(), c.error);
        EXPECT_FALSE(tree.ErrorText().isEmpty());
        ASSERT_EQ(tree.Size(), c.size);
        for (Tree::Index e = 0; e < tree.Size(); ++e) {
            const bool unclosed = std::find(c.unclosed.begin(), c.unclosed.end(), e) != c.unclosed.end();
            EXPECT_EQ(tree.Closed(e), !unclosed) << e;
            // The elements the text broke inside end where it broke.
            if (unclosed) {
                EXPECT_EQ(tree.End(e), tree.Size()) << e;
            }
        }
        if (c.size >= 2) {
            // What came before the break is whole.
            EXPECT_EQ(tree.LocalName(1), u"a");
            EXPECT_EQ(tree.Attribute(1, u"x"), u"1"_s);
            EXPECT_EQ(tree.Text(1), u"one"_s);
            EXPECT_EQ(tree.End(1), 2u);
        }
        EXPECT_FALSE(Element::RootOf(std::make_shared<const Tree>(tree)));
    }
    const Tree whole = Tree::Read(u"<r/>"_s, Everything());
    EXPECT_EQ(whole.Error(), ReadError::None);
    EXPECT_TRUE(whole.ErrorText().isEmpty());
    EXPECT_TRUE(whole.Closed(0));
}

// A large text reaches QXmlStreamReader in pieces; nothing may depend on
// where they are cut.
TEST(XmlTree, LargeTextsReadTheSameWhereverThePiecesAreCut) {
    QString text = u"<r>"_s;
    for (int i = 0; text.size() < 300'000; ++i)
        text += u"<e n=\"%1\" v=\"a\r\nb\">line %1\r\n<![CDATA[x\ry]]>&amp;&#x1F600;</e>\r"_s.arg(i);
    text += u"</r>"_s;
    const std::optional<Tree> fast = Tree::ReadFastOnly(text, Everything());
    ASSERT_TRUE(fast);
    EXPECT_TRUE(*fast == Tree::ReadGeneral(text, Everything()));

    // "]]>" may not stand in text, wherever it falls: here it straddles the
    // end of the first piece, right after a '<' a little before it.
    for (qsizetype shift = -3; shift <= 3; ++shift) {
        QString broken = u"<r><a>"_s + QString(60'000, u'x') + u"<b>"_s;
        broken += QString(64 * 1024 - 1 + shift - broken.size(), u'y') + u"]]>z</b></a></r>"_s;
        const Tree tree = Tree::ReadGeneral(broken, Everything());
        EXPECT_EQ(tree.Error(), ReadError::NotWellFormed) << shift;
    }
}

TEST(XmlElement, KeepsTextInDocumentOrderAndFindsDescendants) {
    const std::optional<Element> root = Element::RootOf(std::make_shared<const Tree>(Tree::Read(
        u"<a x=\"1\" xmlns:n=\"urn:n\" n:y=\"2\">one<b>two<c id=\"c1\">three</c></b>four<c id=\"c2\"/><n:c id=\"c3\"/></a>"_s,
        Everything())));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name(), u"a");
    EXPECT_EQ(root->Text(), QStringLiteral("onetwothreefour"));
    EXPECT_EQ(root->AttributeText(u"x"), QStringLiteral("1"));
    EXPECT_EQ(root->AttributeText(u"missing"), QString());
    // Attributes and elements in a namespace are not read by their local name.
    EXPECT_FALSE(root->Attribute(u"y"));
    EXPECT_EQ(root->Children(u"c").size(), 1u);
    EXPECT_EQ(root->Child(u"c")->AttributeText(u"id"), QStringLiteral("c2"));
    EXPECT_EQ(root->Find(u"c")->AttributeText(u"id"), QStringLiteral("c1"));
    EXPECT_EQ(root->Find(u"a")->Name(), u"a");
    EXPECT_FALSE(root->Find(u"d"));
    EXPECT_EQ(root->Child(u"b")->Text(), QStringLiteral("twothree"));
}

} // namespace
