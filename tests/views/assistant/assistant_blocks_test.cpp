#include "views/assistant/assistant_blocks.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <ostream>

#include "qstring_printer.h"

namespace quillmar::views {
void PrintTo(const AssistantBlock& block, std::ostream* out) {
    *out << block.ToString().toStdString();
}
void PrintTo(const AssistantSpan& span, std::ostream* out) {
    *out << span.ToString().toStdString();
}

namespace {

AssistantBlock Prose(const char* text) {
    return {false, QString(), QString::fromUtf8(text)};
}
AssistantBlock Code(const char* language, const char* text) {
    return {true, QString::fromUtf8(language), QString::fromUtf8(text)};
}

struct SplitCase {
    const char* name;
    const char* text;
    QList<AssistantBlock> blocks;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CutsProseAndCodeBlocks) {
    EXPECT_EQ(AssistantBlocks::Split(QString::fromUtf8(GetParam().text)), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitTest,
    ::testing::Values(
        SplitCase{"ProseCodeProse", "Run this:\n```sql\nSELECT 1;\n```\nThen look.",
                  {Prose("Run this:"), Code("sql", "SELECT 1;"), Prose("Then look.")}},
        SplitCase{"OpenFenceIsCodeAlready", "Run this:\n```sql\nSELECT 1;", {Prose("Run this:"), Code("sql", "SELECT 1;")}},
        SplitCase{"OpenFenceAtTheEndIsEmptyCode", "Run this:\n```sql", {Prose("Run this:"), Code("sql", "")}},
        SplitCase{"FenceWithoutLanguage", "```\nx\n```", {Code("", "x")}},
        SplitCase{"LanguageTrimmed", "```  bash  \nls\n```", {Code("bash", "ls")}},
        SplitCase{"IndentedFenceIsProse", "  ```\nx", {Prose("```\nx")}},
        SplitCase{"FenceWithWordInsideIsCode", "```\na\n```sql\nb\n```", {Code("", "a\n```sql\nb")}},
        SplitCase{"FenceWithSpacesAroundCloses", "```\na\n  ```  \nafter", {Code("", "a"), Prose("after")}},
        SplitCase{"TwoFencesWithBlankLinesBetween", "```\na\n```\n\n  \n```\nb\n```", {Code("", "a"), Code("", "b")}},
        SplitCase{"BlankLinesOnly", "\n \n\t\n", {}},
        SplitCase{"EmptyText", "", {}},
        SplitCase{"CrLfAsLf", "one\r\n\r\ntwo\r\n```sql\r\nA\r\n\r\nB\r\n```\r\n",
                  {Prose("one\n\ntwo"), Code("sql", "A\n\nB")}},
        SplitCase{"LoneCrStaysInItsLine", "a\rb\n```\nc\r\n```", {Prose("a\rb"), Code("", "c")}},
        SplitCase{"ProseKeepsInnerBlankLines", "  first\n\n\nsecond  \n", {Prose("first\n\n\nsecond")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitTest, ClosingAFenceKeepsTheBlockAsItWas) {
    const QString streaming = QStringLiteral("Try:\n```sql\nSELECT name\n\nFROM sys.databases;");
    const auto before = AssistantBlocks::Split(streaming);
    const auto after = AssistantBlocks::Split(streaming + QStringLiteral("\n```\nDone."));
    const QList<AssistantBlock> open{Prose("Try:"), Code("sql", "SELECT name\n\nFROM sys.databases;")};
    EXPECT_EQ(before, open);
    EXPECT_EQ(after, open + QList<AssistantBlock>{Prose("Done.")});
}

struct SpansCase {
    const char* name;
    const char* text;
    QList<AssistantSpan> spans;
};

class SpansTest : public ::testing::TestWithParam<SpansCase> {};

AssistantSpan Plain(const char* text) {
    return {false, QString::fromUtf8(text)};
}
AssistantSpan CodeSpan(const char* text) {
    return {true, QString::fromUtf8(text)};
}

TEST_P(SpansTest, MarksCodeBetweenBackticks) {
    EXPECT_EQ(AssistantBlocks::Spans(QString::fromUtf8(GetParam().text)), GetParam().spans);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SpansTest,
    ::testing::Values(SpansCase{"OneName", "Look at `dbo.Orders` now", {Plain("Look at "), CodeSpan("dbo.Orders"), Plain(" now")}},
                      SpansCase{"EmptyPair", "a `` b", {Plain("a "), Plain("``"), Plain(" b")}},
                      SpansCase{"SingleBacktick", "it`s here", {Plain("it`s here")}},
                      SpansCase{"Empty", "", {}},
                      SpansCase{"CodeAtBothEnds", "`a`-`b`", {CodeSpan("a"), Plain("-"), CodeSpan("b")}},
                      SpansCase{"PairAcrossLines", "x `a\nb` y", {Plain("x "), CodeSpan("a\nb"), Plain(" y")}},
                      SpansCase{"ThirdBacktickUnmatched", "`a` and ` b", {CodeSpan("a"), Plain(" and ` b")}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgumentsCase {
    const char* name;
    std::optional<QString> json;
    QString lines;
    std::optional<QString> script;
};

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, ShowsTheArgumentsAndTheScript) {
    EXPECT_EQ(AssistantBlocks::ArgumentLines(GetParam().json), GetParam().lines);
    EXPECT_EQ(AssistantBlocks::ScriptOf(GetParam().json), GetParam().script);
}

const QString kNotJson = QStringLiteral("server: sql1");
const QString kArray = QStringLiteral("[1, 2]");
const QString kString = QStringLiteral("\"SELECT 1 AS a\"");

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"StringWithLineBreakAndNumber", QStringLiteral(R"({"sql":"SELECT 1\nFROM t","top": 10})"),
                      QStringLiteral("sql: SELECT 1\nFROM t\ntop: 10"), QStringLiteral("SELECT 1\nFROM t")},
        ArgumentsCase{"ValuesAsWritten",
                      QStringLiteral(R"({ "n" : 1.50e+3 , "ok":true,"none":null, "list": [1, "a" ,{"b":2}], "o":{ "x" : "y z" } })"),
                      QStringLiteral("n: 1.50e+3\nok: true\nnone: null\nlist: [1, \"a\" ,{\"b\":2}]\no: { \"x\" : \"y z\" }"),
                      std::nullopt},
        ArgumentsCase{"EscapesUnescaped", QStringLiteral(R"({"q":"say \"hi\"\t\u00e9\ud83d\ude00 \/"})"),
                      QStringLiteral("q: say \"hi\"\t\u00e9") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" /"),
                      QStringLiteral("say \"hi\"\t\u00e9") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" /")},
        ArgumentsCase{"LongestStringFirstOfEqual", QStringLiteral(R"({"a":"x y","n":12345678,"b":"p q","c":"one"})"),
                      QStringLiteral("a: x y\nn: 12345678\nb: p q\nc: one"), QStringLiteral("x y")},
        ArgumentsCase{"SingleWordsAreNoScript", QStringLiteral(R"({"server":"sql1","view":"files"})"),
                      QStringLiteral("server: sql1\nview: files"), std::nullopt},
        ArgumentsCase{"EmptyObject", QStringLiteral(" {} "), QString(), std::nullopt},
        ArgumentsCase{"Blank", QStringLiteral("  "), QString(), std::nullopt},
        ArgumentsCase{"None", std::nullopt, QString(), std::nullopt},
        ArgumentsCase{"Array", kArray, kArray, std::nullopt},
        ArgumentsCase{"JsonString", kString, kString, std::nullopt},
        ArgumentsCase{"NotJson", kNotJson, kNotJson, std::nullopt},
        ArgumentsCase{"TrailingComma", QStringLiteral(R"({"a":"b c",})"), QStringLiteral(R"({"a":"b c",})"), std::nullopt},
        ArgumentsCase{"Comment", QStringLiteral("{\"a\":1 /* no */}"), QStringLiteral("{\"a\":1 /* no */}"), std::nullopt},
        ArgumentsCase{"TextAfterTheObject", QStringLiteral(R"({"a":"b c"} x)"), QStringLiteral(R"({"a":"b c"} x)"), std::nullopt},
        ArgumentsCase{"BadNumber", QStringLiteral(R"({"a":01})"), QStringLiteral(R"({"a":01})"), std::nullopt},
        ArgumentsCase{"RawControlCharacter", QStringLiteral("{\"a\":\"b\tc\"}"), QStringLiteral("{\"a\":\"b\tc\"}"), std::nullopt},
        ArgumentsCase{"BadEscape", QStringLiteral(R"({"a":"\x"})"), QStringLiteral(R"({"a":"\x"})"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArgumentsTest, DeepNestingIsRefusedNotOverflowed) {
    const QString deep = QStringLiteral("{\"a\":") + QString(100000, u'[') + QString(100000, u']') + u'}';
    EXPECT_EQ(AssistantBlocks::ArgumentLines(deep), deep);
    const QString shallow = QStringLiteral("{\"a\":") + QString(200, u'[') + QString(200, u']') + u'}';
    EXPECT_EQ(AssistantBlocks::ArgumentLines(shallow), QStringLiteral("a: ") + QString(200, u'[') + QString(200, u']'));
}

TEST(SizeTextTest, SwitchesFromKilobytesToMegabytes) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(SizeText(500), QStringLiteral("0 KB"));
    EXPECT_EQ(SizeText(999'999), QStringLiteral("999 KB"));
    EXPECT_EQ(SizeText(1'000'000), QStringLiteral("1 MB"));
    EXPECT_EQ(SizeText(1'550'000), QStringLiteral("1.6 MB"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SizeText(1'550'000), QStringLiteral("1,6 MB"));
    QLocale::setDefault(QLocale::c());
}

TEST(InlineCodeTest, EscapesEverySpan) {
    const QString reply = QStringLiteral("<b>x</b> & `<img src=\"http://127.0.0.1/\">`\nnext");
    EXPECT_TRUE(InlineCode::hasCode(reply));
    EXPECT_FALSE(InlineCode::hasCode(QStringLiteral("no `code here")));
    const QString html = InlineCode::html(reply, QStringLiteral("#e6e6e6"));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; ")));
    EXPECT_TRUE(html.contains(QStringLiteral("background-color: #e6e6e6;\">&lt;img src=&quot;http://127.0.0.1/&quot;&gt;</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<br/>next")));
    // A background that is no colour cannot smuggle a style in.
    EXPECT_TRUE(InlineCode::html(QStringLiteral("`a`"), QStringLiteral("red;} <img"))
                    .contains(QStringLiteral("background-color: transparent;")));
}

} // namespace
} // namespace quillmar::views
