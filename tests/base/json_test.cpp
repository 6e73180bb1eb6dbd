#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmar;
using namespace quillmar::json;

namespace {

constexpr qsizetype kCap = 1 << 20;

Value Strict(QByteArrayView text) { return Parse(text, ParseOptions::Strict(kCap)); }
Value Lenient(QByteArrayView text) { return Parse(text, ParseOptions::Lenient(kCap)); }

// Parses `text` expecting a syntax error and returns it.
SyntaxError SyntaxErrorOf(QByteArrayView text, const ParseOptions& options) {
    try {
        Parse(text, options);
    } catch (const SyntaxError& e) {
        return e;
    }
    ADD_FAILURE() << "parsed: " << text.toByteArray().toStdString();
    return SyntaxError({}, 0, {}, 0, 0, {});
}

TEST(Json, LenientParseNamesTheLineAndPathOfABadValue) {
    const QByteArray text = "{\n"
                            "  // watched servers\n"
                            "  \"servers\": [\n"
                            "    { \"server\": \"a\", },\n"
                            "    { \"server\": \"b\" },\n"
                            "    { \"name\": tru }\n"
                            "  ],\n"
                            "}\n";
    const auto error = SyntaxErrorOf(text, ParseOptions::Lenient(kCap));
    EXPECT_EQ(error.Line(), 6);
    EXPECT_EQ(error.Path(), QStringLiteral("$.servers[2].name"));
    EXPECT_EQ(error.Problem(), QStringLiteral("Invalid value."));
    EXPECT_EQ(error.Message(), QStringLiteral("Invalid value. Path: $.servers[2].name | Line: 6."));
}

TEST(Json, StrictParseRefusesCommentsAndTrailingCommas) {
    const std::pair<QByteArray, int> cases[] = {
        {"{\n  // note\n  \"a\": 1\n}", 2},
        {"{\"a\": 1 /* note */}", 1},
        {"{\"a\": 1,\n}", 2},
        {"[1, 2,]", 1},
    };
    for (const auto& [text, line] : cases) {
        const auto error = SyntaxErrorOf(text, ParseOptions::Strict(kCap));
        EXPECT_EQ(error.Line(), line) << text.toStdString();
        EXPECT_NO_THROW(Lenient(text)) << text.toStdString();
    }
}

TEST(Json, SyntaxErrorPositions) {
    struct Case {
        QByteArray text;
        int line;
        qsizetype offsetInLine;
        const char16_t* path;
    };
    const Case cases[] = {
        {"hello", 1, 0, u"$"},
        {"", 1, 0, u"$"},
        {"{\"a\": [1, 2}", 1, 11, u"$.a[2]"},
        {"{\"a\": {\"b c\": x}}", 1, 14, u"$.a['b c']"},
        {"\xEF\xBB\xBF{\"a\":\n\n  -}", 3, 3, u"$.a"},
        {"{} {}", 1, 3, u"$"},
        {QByteArray("{}\0{}", 5), 1, 2, u"$"},
        {"{\"a\": \"\xC3\x28\"}", 1, 7, u"$.a"},    // bad UTF-8
        {"{\"a\": \"\\ud800\"}", 1, 7, u"$.a"},   // lone surrogate
        {"{\"a\": \"line\nbreak\"}", 1, 11, u"$.a"}, // raw control character
        {"[1e999]", 1, 1, u"$[0]"},
    };
    for (const auto& c : cases) {
        const auto error = SyntaxErrorOf(c.text, ParseOptions::Lenient(kCap));
        EXPECT_EQ(error.Line(), c.line) << c.text.toStdString();
        EXPECT_EQ(error.OffsetInLine(), c.offsetInLine) << c.text.toStdString();
        EXPECT_EQ(error.Path(), QString::fromUtf16(c.path)) << c.text.toStdString();
    }
}

TEST(Json, RefusesOversizeTextBeforeParsingAndDeepNesting) {
    const QByteArray text = "[" + QByteArray(100, ' ') + "]";
    EXPECT_THROW(Parse(text, ParseOptions::Strict(50)), JsonError);
    EXPECT_NO_THROW(Parse(text, ParseOptions::Strict(text.size())));
    // The cap is checked on the length alone: a broken text over the cap is not read.
    try {
        Parse(QByteArray(60, '{'), ParseOptions::Strict(50));
        FAIL();
    } catch (const SyntaxError&) {
        FAIL() << "parsed before the cap was checked";
    } catch (const JsonError& e) {
        EXPECT_FALSE(e.Line());
    }
    EXPECT_THROW(Parse("{}", ParseOptions{}), ArgumentOutOfRangeError);

    const QByteArray deep64 = QByteArray(64, '[') + QByteArray(64, ']');
    EXPECT_NO_THROW(Strict(deep64));
    const QByteArray deep65 = QByteArray(65, '[') + QByteArray(65, ']');
    const auto error = SyntaxErrorOf(deep65, ParseOptions::Strict(kCap));
    EXPECT_TRUE(error.Problem().contains(QStringLiteral("depth")));
    EXPECT_NO_THROW(SyntaxErrorOf(QByteArray(100000, '['), ParseOptions::Strict(kCap)));
}

TEST(Json, KeepsMemberOrderKindsAndLines) {
    const Value root = Lenient("{\n"
                               "  \"zeta\": 1,\n"
                               "  \"alpha\": [true, null, 2.50, 9223372036854775808, -0, 1e2],\n"
                               "  \"mid\": {\"é\": \"x\\u00e9\\n\"}\n"
                               "}");
    ASSERT_TRUE(root.IsObject());
    ASSERT_EQ(root.Members().size(), 3u);
    EXPECT_EQ(root.Members()[0].name, QStringLiteral("zeta"));
    EXPECT_EQ(root.Members()[1].name, QStringLiteral("alpha"));
    EXPECT_EQ(root.Members()[2].name, QStringLiteral("mid"));
    EXPECT_EQ(root.Line(), 1);
    EXPECT_EQ(root.Members()[1].value.Line(), 3);
    EXPECT_EQ(root.Members()[2].value.Members()[0].value.Line(), 4);

    const auto& items = root.Find(u"alpha")->Items();
    EXPECT_EQ(items[0].kind(), Kind::Bool);
    EXPECT_EQ(items[1].kind(), Kind::Null);
    EXPECT_EQ(items[2].kind(), Kind::Float);
    EXPECT_EQ(items[2].Number(), 2.5);
    EXPECT_EQ(items[2].NumberText(), QStringLiteral("2.50"));
    EXPECT_EQ(items[3].kind(), Kind::Float); // beyond 64 bits
    EXPECT_EQ(items[4].kind(), Kind::Integer);
    EXPECT_EQ(items[5].kind(), Kind::Float);
    EXPECT_EQ(root.Find(u"mid")->Find(u"é")->String(), QStringLiteral("xé\n"));

    // Written back, the members keep their order and floats their text.
    EXPECT_EQ(Write(root).toStdString(), std::string("{\"zeta\":1,\"alpha\":[true,null,2.50,9223372036854775808,0,1e2],"
                                      "\"mid\":{\"é\":\"xé\\n\"}}"));
    EXPECT_EQ(Strict(Write(root)), root);
}

TEST(Json, WritesIndentedWithChosenLineEnding) {
    Value server = Value::MakeObject();
    server.Add(QStringLiteral("server"), u"sql01\\prod");
    server.Add(QStringLiteral("quote"), "say \"hi\"\t<&>'");
    server.Add(QStringLiteral("empty"), Value::MakeArray());
    server.Add(QStringLiteral("ratio"), 0.1);
    server.Add(QStringLiteral("big"), qint64{1} << 40);
    Value root = Value::MakeObject();
    root.Add(QStringLiteral("name"), u"Estate");
    root.Add(QStringLiteral("servers"), Value(Value::Array{server}));

    const QByteArray crlf = Write(root, {2, "\r\n", "\r\n"});
    EXPECT_EQ(crlf, QByteArray("{\r\n"
                               "  \"name\": \"Estate\",\r\n"
                               "  \"servers\": [\r\n"
                               "    {\r\n"
                               "      \"server\": \"sql01\\\\prod\",\r\n"
                               "      \"quote\": \"say \\\"hi\\\"\\t<&>'\",\r\n"
                               "      \"empty\": [],\r\n"
                               "      \"ratio\": 0.1,\r\n"
                               "      \"big\": 1099511627776\r\n"
                               "    }\r\n"
                               "  ]\r\n"
                               "}\r\n"));
    EXPECT_EQ(Write(root, {4}).count("\n    \"name\""), 1);
    EXPECT_EQ(Strict(crlf), root);

    EXPECT_THROW(Write(Value(std::numeric_limits<double>::quiet_NaN())), JsonError);
    EXPECT_EQ(Write(Value(1e21)), QByteArray("1e+21"));
    EXPECT_EQ(Write(Value(QString(QChar(u'\x01')))), QByteArray("\"\\u0001\""));
}

TEST(Json, NodeReadsNameLineAndPath) {
    const Value root = Lenient("{\n"
                               "  \"Servers\": [\n"
                               "    {\"server\": \"a\", \"port\": 1433},\n"
                               "    {\"server\": \"b\", \"port\": \"1433\", \"when\": \"2024-02-29T10:00:00Z\"},\n"
                               "    {\"server\": \"c\", \"port\": 4294967296, \"x\": null}\n"
                               "  ]\n"
                               "}");
    const Node doc(root);
    EXPECT_FALSE(doc.Find(u"servers"));
    const auto servers = doc.Find(u"servers", true);
    ASSERT_TRUE(servers);
    const auto items = servers->Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Find(u"port")->AsInt32(), 1433);
    EXPECT_EQ(items[1].Find(u"when")->AsDateTime(), DateTime::FromParts(2024, 2, 29, 10));
    EXPECT_TRUE(items[2].Find(u"x"));
    EXPECT_FALSE(items[2].FindValue(u"x"));
    EXPECT_EQ(items[2].Find(u"port")->AsInt64(), 4294967296);

    auto errorOf = [](auto read) -> JsonError {
        try {
            read();
        } catch (const JsonError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return JsonError({});
    };
    const auto wrongKind = errorOf([&] { items[1].Find(u"port")->AsInt32(); });
    EXPECT_EQ(wrongKind.Path(), QStringLiteral("$.Servers[1].port"));
    EXPECT_EQ(wrongKind.Line(), 4);
    EXPECT_EQ(wrongKind.Message(),
              QStringLiteral("The JSON value could not be converted to Int32. Path: $.Servers[1].port | Line: 4."));
    EXPECT_EQ(errorOf([&] { items[2].Find(u"port")->AsInt32(); }).Path(), QStringLiteral("$.Servers[2].port"));
    EXPECT_EQ(errorOf([&] { items[0].Find(u"server")->Find(u"x"); }).Path(), QStringLiteral("$.Servers[0].server"));
    EXPECT_EQ(errorOf([&] { items[0].Find(u"server")->AsDateTime(); }).Line(), 3);
}

TEST(Json, PathsQuoteNamesThatADotCannotHold) {
    EXPECT_EQ(AppendName(QStringLiteral("$"), u"name"), QStringLiteral("$.name"));
    EXPECT_EQ(AppendName(QStringLiteral("$.a"), u"b.c"), QStringLiteral("$.a['b.c']"));
    EXPECT_EQ(AppendName(QStringLiteral("$"), u"it's"), QStringLiteral("$['it\\'s']"));
}

TEST(Json, DuplicateMembersReadTheLast) {
    const Value root = Strict(R"({"a": 1, "A": 2, "a": 3})");
    EXPECT_EQ(root.Find(u"a")->Int(), 3);
    EXPECT_EQ(root.Find(u"A")->Int(), 2);
    EXPECT_EQ(root.Find(u"a", true)->Int(), 3);
    Value edited = root;
    edited.Set(QStringLiteral("A"), u"two");
    EXPECT_EQ(Write(edited), QByteArray(R"({"a":1,"A":"two","a":3})"));
}

// Only the document's own leading byte-order mark is no content: a string or
// a member name that starts with U+FEFF keeps it, raw or escaped, however
// many follow, and writes back to text that reads the same.
TEST(Json, KeepsAByteOrderMarkThatStartsAString) {
    const QString mark(QChar(0xFEFF));
    struct Case {
        const char* text;
        QString name;
        QString value;
    };
    for (const Case& c : {
             Case{R"({"\ufeffk":"\ufeffab"})", mark + QStringLiteral("k"), mark + QStringLiteral("ab")},
             Case{"{\"\xEF\xBB\xBFk\":\"\xEF\xBB\xBF\xEF\xBB\xBF\"}", mark + QStringLiteral("k"), mark + mark},
             Case{"\xEF\xBB\xBF{\"k\":\"\xEF\xBB\xBF" "ab\"}", QStringLiteral("k"), mark + QStringLiteral("ab")},
             Case{R"({"a\ufeff":"\ufeff\ufeff"})", QStringLiteral("a") + mark, mark + mark},
         }) {
        SCOPED_TRACE(c.text);
        for (const Value& root : {Strict(c.text), Lenient(c.text)}) {
            ASSERT_EQ(root.Members().size(), 1u);
            EXPECT_EQ(root.Members()[0].name, c.name);
            EXPECT_EQ(root.Members()[0].value.String(), c.value);
            EXPECT_EQ(Strict(Write(root)), root);
            EXPECT_EQ(Strict(Write(root, {2, "\r\n", "\r\n"})), root);
        }
    }
    EXPECT_EQ(Strict("\"\\ufeff\"").String(), mark);
    EXPECT_EQ(Strict("[\"\xEF\xBB\xBF\"]").Items()[0].String(), mark);
}

} // namespace
