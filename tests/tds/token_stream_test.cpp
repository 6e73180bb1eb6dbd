// A whole response fed whole, split at every byte, byte by byte, cut short
// at every length and followed by stray bytes.
#include "tds/token_stream.h"
#include "wire_builder.h"

#include <gtest/gtest.h>

using namespace quillmar::tds;
using namespace quillmar::tds::test;

namespace {

// One decoded token, flattened so two runs can be compared.
struct Seen {
    TokenKind kind;
    std::vector<SqlValue> row;
    int32_t number = 0;
    uint16_t status = 0;
    QString text;
    bool operator==(const Seen&) const = default;
};

QByteArray Response() {
    const QByteArray latin1 = Latin1Collation();
    QByteArray big;
    for (int i = 0; i < 3000; ++i) big += Wire().Utf16(QStringLiteral("ab")).bytes;
    QByteArray s;
    s += EnvChangeText(1, QStringLiteral("monitor"), QStringLiteral("master"));
    s += Message(0xAB, 5701, 0, QStringLiteral("Changed database context to 'monitor'."));
    s += ColMetadata({{Wire().U8(0x26).U8(4).bytes, QStringLiteral("id")},
                      {Wire().U8(0xE7).U16(100).Raw(latin1).bytes, QStringLiteral("name")},
                      {Wire().U8(0xE7).U16(0xFFFF).Raw(latin1).bytes, QStringLiteral("body")},
                      {Wire().U8(0x2A).U8(7).bytes, QStringLiteral("at")},
                      {Wire().U8(0x6A).U8(9).U8(18).U8(4).bytes, QStringLiteral("amount")},
                      {Wire().U8(0x68).U8(1).bytes, QStringLiteral("flag")}});
    // ROW with every value.
    s += Wire().U8(0xD1).U8(4).U32(1).U16(6).Utf16(QStringLiteral("one")).U64(uint64_t(big.size()))
             .U32(4000).Raw(big.left(4000)).U32(uint32_t(big.size() - 4000)).Raw(big.mid(4000)).U32(0)
             .U8(8).Raw(QByteArray(5, '\1')).Raw({0x10, 0x20, 0x0A}).U8(9).U8(1).U64(5).U8(1).U8(1).bytes;
    // NBCROW: name, body and flag NULL (bits 1, 2, 5).
    s += Wire().U8(0xD2).U8(0b00100110).U8(4).U32(2).U8(8).Raw(QByteArray(5, '\2')).Raw({0x10, 0x20, 0x0A}).U8(9).U8(0).U64(7).bytes;
    s += Done(0xFD, 0x0011, 0xC1, 2);
    s += Message(0xAA, 8134, 16, QStringLiteral("Divide by zero error encountered."));
    s += Done(0xFD, 0x0002, 0xC1, 0);
    return s;
}

DecodeResult Drain(TokenStreamParser& parser, std::vector<Seen>& seen) {
    for (;;) {
        DecodeResult d = parser.Next();
        if (!d.IsOk()) return d;
        Seen s{parser.Kind(), {}, 0, 0, {}};
        switch (parser.Kind()) {
        case TokenKind::Row: s.row = parser.Row(); break;
        case TokenKind::Error:
        case TokenKind::Info: s.number = parser.Message().number; s.text = parser.Message().message; break;
        case TokenKind::Done: s.status = parser.Done().status; break;
        case TokenKind::EnvChange: s.text = parser.EnvChange().newText; break;
        case TokenKind::ColMetadata: s.number = int32_t(parser.Columns().size()); break;
        default: break;
        }
        seen.push_back(std::move(s));
    }
}

void Feed(TokenStreamParser& parser, const QByteArray& bytes, qsizetype from, qsizetype to) {
    parser.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()) + from, size_t(to - from));
}

std::vector<Seen> Whole(const QByteArray& bytes) {
    TokenStreamParser parser;
    std::vector<Seen> seen;
    Feed(parser, bytes, 0, bytes.size());
    EXPECT_TRUE(Drain(parser, seen).IsNeedMore());
    EXPECT_TRUE(parser.Idle());
    return seen;
}

TEST(TokenStream, ReadsAWholeResponse) {
    std::vector<Seen> seen = Whole(Response());
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].kind, TokenKind::EnvChange);
    EXPECT_EQ(seen[0].text, QStringLiteral("monitor"));
    EXPECT_EQ(seen[1].number, 5701);
    EXPECT_EQ(seen[2].kind, TokenKind::ColMetadata);
    EXPECT_EQ(seen[2].number, 6);
    ASSERT_EQ(seen[3].kind, TokenKind::Row);
    EXPECT_TRUE(seen[3].row[0] == SqlValue(int32_t(1)));
    EXPECT_TRUE(seen[3].row[1] == SqlValue(QStringLiteral("one")));
    EXPECT_EQ(std::get<QString>(seen[3].row[2]).size(), 6000);
    EXPECT_TRUE(seen[3].row[5] == SqlValue(true));
    ASSERT_EQ(seen[4].kind, TokenKind::Row);
    EXPECT_TRUE(IsNull(seen[4].row[1]));
    EXPECT_TRUE(IsNull(seen[4].row[2]));
    EXPECT_TRUE(seen[4].row[0] == SqlValue(int32_t(2)));
    EXPECT_TRUE((seen[4].row[4] == SqlValue(SqlDecimal{true, 18, 4, 7, 0})));
    EXPECT_TRUE(IsNull(seen[4].row[5]));
    EXPECT_EQ(seen[6].kind, TokenKind::Error);
    EXPECT_EQ(seen[6].number, 8134);
}

TEST(TokenStream, SplitAtEveryByteGivesTheSameTokens) {
    const QByteArray bytes = Response();
    const std::vector<Seen> expected = Whole(bytes);
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        TokenStreamParser parser;
        std::vector<Seen> seen;
        Feed(parser, bytes, 0, cut);
        ASSERT_TRUE(Drain(parser, seen).IsNeedMore()) << "cut at " << cut;
        Feed(parser, bytes, cut, bytes.size());
        ASSERT_TRUE(Drain(parser, seen).IsNeedMore()) << "cut at " << cut;
        ASSERT_TRUE(seen == expected) << "cut at " << cut;
    }
}

TEST(TokenStream, ByteByByteGivesTheSameTokens) {
    const QByteArray bytes = Response();
    TokenStreamParser parser;
    std::vector<Seen> seen;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        Feed(parser, bytes, i, i + 1);
        ASSERT_TRUE(Drain(parser, seen).IsNeedMore()) << "at " << i;
    }
    EXPECT_TRUE(seen == Whole(bytes));
}

TEST(TokenStream, EveryTruncatedPrefixWaitsAndNeverMisreads) {
    const QByteArray bytes = Response();
    const std::vector<Seen> expected = Whole(bytes);
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        // An exact-size copy, so a read past its end is caught by the sanitizer.
        QByteArray prefix = bytes.left(length);
        TokenStreamParser parser;
        std::vector<Seen> seen;
        Feed(parser, prefix, 0, prefix.size());
        ASSERT_TRUE(Drain(parser, seen).IsNeedMore()) << "length " << length;
        ASSERT_LT(seen.size(), expected.size() + 1);
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_TRUE(seen[i] == expected[i]) << "length " << length;
    }
}

TEST(TokenStream, StrayBytesAfterTheResponseAreRefused) {
    const QByteArray bytes = Response();
    for (uint8_t stray : {0x00, 0x02, 0x7F, 0xC0}) {
        TokenStreamParser parser;
        std::vector<Seen> seen;
        QByteArray withStray = bytes + QByteArray(1, char(stray));
        Feed(parser, withStray, 0, withStray.size());
        DecodeResult d = Drain(parser, seen);
        EXPECT_TRUE(d.IsMalformed());
        EXPECT_EQ(seen.size(), Whole(bytes).size());
    }
}

TEST(TokenStream, ResetForgetsHalfReadTokensAndColumns) {
    const QByteArray bytes = Response();
    TokenStreamParser parser;
    Feed(parser, bytes, 0, bytes.size() / 2);
    std::vector<Seen> seen;
    Drain(parser, seen);
    parser.Reset();
    EXPECT_TRUE(parser.Idle());
    EXPECT_TRUE(parser.Columns().empty());
    QByteArray done = Done(0xFD, 0x0020, 0, 0);
    Feed(parser, done, 0, done.size());
    ASSERT_TRUE(parser.Next().IsOk());
    EXPECT_TRUE(parser.Done().IsAttentionAck());
}

} // namespace
