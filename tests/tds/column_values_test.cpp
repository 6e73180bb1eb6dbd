// Every column type through the token stream: its TYPE_INFO in COLMETADATA,
// one value in a ROW, and the value the reader gets.
#include "tds/token_stream.h"
#include "wire_builder.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace quillmar::tds;
using namespace quillmar::tds::test;

namespace {

int32_t DaysFrom1(int y, int m, int d) { return int32_t(QDate(1, 1, 1).daysTo(QDate(y, m, d))); }
int32_t DaysFrom1900(int y, int m, int d) { return int32_t(QDate(1900, 1, 1).daysTo(QDate(y, m, d))); }
QByteArray Le(uint64_t v, int n) {
    Wire w;
    for (int i = 0; i < n; ++i) w.U8(uint8_t(v >> (8 * i)));
    return w.bytes;
}
QByteArray Coll(const char* hex) { return QByteArray::fromHex(hex); }

struct ValueCase {
    const char* name;
    QByteArray typeInfo;
    QByteArray value;
    SqlValue expected;
    const char* sqlType;
};

QByteArray TextPointer() { return Wire().U8(16).Raw(QByteArray(16, 'p')).Raw(QByteArray(8, 't')).bytes; }
QByteArray TableName() { return Wire().U8(1).UsVarChar(QStringLiteral("t")).bytes; }

std::vector<ValueCase> Cases() {
    const int64_t day = kTicksPerDay;
    const int32_t dec1 = DaysFrom1(2026, 12, 1);
    const uint64_t time7 = (13ull * 3600 + 45 * 60 + 30) * 10'000'000ull + 5'000'000ull;
    const QByteArray latin1 = Latin1Collation();
    return {
        {"tinyint", Wire().U8(0x26).U8(1).bytes, Wire().U8(1).U8(0xFF).bytes, uint8_t(255), "tinyint"},
        {"smallint", Wire().U8(0x26).U8(2).bytes, Wire().U8(2).U16(0xFFFE).bytes, int16_t(-2), "smallint"},
        {"int", Wire().U8(0x26).U8(4).bytes, Wire().U8(4).U32(1234).bytes, int32_t(1234), "int"},
        {"bigint", Wire().U8(0x26).U8(8).bytes, Wire().U8(8).U64(~0ull).bytes, int64_t(-1), "bigint"},
        {"int NULL", Wire().U8(0x26).U8(4).bytes, Wire().U8(0).bytes, std::monostate{}, "int"},
        {"int NOT NULL", Wire().U8(0x38).bytes, Wire().U32(uint32_t(-7)).bytes, int32_t(-7), "int"},
        {"NULL type", Wire().U8(0x1F).bytes, QByteArray(), std::monostate{}, "null"},
        {"bit", Wire().U8(0x68).U8(1).bytes, Wire().U8(1).U8(1).bytes, true, "bit"},
        {"bit NOT NULL", Wire().U8(0x32).bytes, Wire().U8(0).bytes, false, "bit"},
        {"bit NULL", Wire().U8(0x68).U8(1).bytes, Wire().U8(0).bytes, std::monostate{}, "bit"},
        {"real", Wire().U8(0x6D).U8(4).bytes, Wire().U8(4).U32(0x3FC00000).bytes, 1.5f, "real"},
        {"float", Wire().U8(0x6D).U8(8).bytes, Wire().U8(8).U64(0x4002000000000000ull).bytes, 2.25, "float"},
        {"float NOT NULL", Wire().U8(0x3E).bytes, Wire().U64(0xC002000000000000ull).bytes, -2.25, "float"},
        {"money", Wire().U8(0x6E).U8(8).bytes, Wire().U8(8).U32(0).U32(123456).bytes, SqlMoney{123456}, "money"},
        {"money negative", Wire().U8(0x6E).U8(8).bytes, Wire().U8(8).U32(~0u).U32(~0u).bytes, SqlMoney{-1}, "money"},
        {"money high half first", Wire().U8(0x3C).bytes, Wire().U32(1).U32(0).bytes, SqlMoney{int64_t(1) << 32}, "money"},
        {"smallmoney", Wire().U8(0x6E).U8(4).bytes, Wire().U8(4).U32(uint32_t(-50000)).bytes, SqlMoney{-50000}, "smallmoney"},
        {"datetime", Wire().U8(0x6F).U8(8).bytes,
         Wire().U8(8).U32(uint32_t(DaysFrom1900(2026, 12, 1))).U32(6 * 3600 * 300).bytes,
         SqlDateTime{dec1 * day + 6 * 3600 * kTicksPerSecond}, "datetime"},
        {"datetime 1/300 s rounds to 3 ms", Wire().U8(0x3D).bytes, Wire().U32(0).U32(1).bytes,
         SqlDateTime{DaysFrom1(1900, 1, 1) * day + 3 * 10'000}, "datetime"},
        {"datetime 2/300 s rounds to 7 ms", Wire().U8(0x3D).bytes, Wire().U32(0).U32(2).bytes,
         SqlDateTime{DaysFrom1(1900, 1, 1) * day + 7 * 10'000}, "datetime"},
        {"datetime before 1900", Wire().U8(0x3D).bytes, Wire().U32(uint32_t(-53690)).U32(0).bytes,
         SqlDateTime{DaysFrom1(1753, 1, 1) * day}, "datetime"},
        {"smalldatetime", Wire().U8(0x6F).U8(4).bytes, Wire().U8(4).U16(uint16_t(DaysFrom1900(2026, 12, 1))).U16(361).bytes,
         SqlDateTime{dec1 * day + 361 * 60 * kTicksPerSecond}, "smalldatetime"},
        {"date", Wire().U8(0x28).bytes, Wire().U8(3).Raw(Le(uint64_t(dec1), 3)).bytes, SqlDate{dec1}, "date"},
        {"date NULL", Wire().U8(0x28).bytes, Wire().U8(0).bytes, std::monostate{}, "date"},
        {"time(7)", Wire().U8(0x29).U8(7).bytes, Wire().U8(5).Raw(Le(time7, 5)).bytes, SqlTime{int64_t(time7)}, "time"},
        {"time(0)", Wire().U8(0x29).U8(0).bytes, Wire().U8(3).Raw(Le(1, 3)).bytes, SqlTime{kTicksPerSecond}, "time"},
        {"datetime2(3)", Wire().U8(0x2A).U8(3).bytes,
         Wire().U8(7).Raw(Le(6ull * 3600 * 1000 + 123, 4)).Raw(Le(uint64_t(dec1), 3)).bytes,
         SqlDateTime{dec1 * day + 6 * 3600 * kTicksPerSecond + 1'230'000}, "datetime2"},
        {"datetimeoffset(7)", Wire().U8(0x2B).U8(7).bytes,
         Wire().U8(10).Raw(Le(6ull * 3600 * 10'000'000, 5)).Raw(Le(uint64_t(dec1), 3)).U16(120).bytes,
         SqlDateTimeOffset{dec1 * day + 6 * 3600 * kTicksPerSecond, 120}, "datetimeoffset"},
        {"decimal(18,4)", Wire().U8(0x6A).U8(9).U8(18).U8(4).bytes, Wire().U8(9).U8(1).U64(123456789).bytes,
         SqlDecimal{false, 18, 4, 123456789, 0}, "decimal"},
        {"numeric(5,2) negative", Wire().U8(0x6C).U8(5).U8(5).U8(2).bytes, Wire().U8(5).U8(0).U32(150).bytes,
         SqlDecimal{true, 5, 2, 150, 0}, "numeric"},
        {"decimal(38,0) beyond 64 bits", Wire().U8(0x6A).U8(17).U8(38).U8(0).bytes, Wire().U8(17).U8(1).U64(0).U64(1).bytes,
         SqlDecimal{false, 38, 0, 0, 1}, "decimal"},
        {"uniqueidentifier", Wire().U8(0x24).U8(16).bytes,
         Wire().U8(16).Raw(QByteArray::fromHex("33221100554477668899aabbccddeeff")).bytes,
         QUuid(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}")), "uniqueidentifier"},
        {"varchar code page 1252", Wire().U8(0xA7).U16(10).Raw(latin1).bytes, Wire().U16(3).Raw({0x80, 0xE9, 0x81}).bytes,
         QString::fromUtf8("\u20ac\u00e9\u0081"), "varchar"},
        {"varchar UTF-8 collation", Wire().U8(0xA7).U16(10).Raw(Coll("0904000400")).bytes,
         Wire().U16(5).Raw({0xC3, 0xA9, 0xE2, 0x82, 0xAC}).bytes, QString::fromUtf8("\u00e9\u20ac"), "varchar"},
        {"varchar code page 1251", Wire().U8(0xA7).U16(10).Raw(Coll("1904d00000")).bytes, Wire().U16(1).U8(0xC0).bytes,
         QString::fromUtf8("\u0410"), "varchar"},
        {"char code page 932", Wire().U8(0xAF).U16(2).Raw(Coll("1104d00000")).bytes, Wire().U16(2).Raw({0x82, 0xA0}).bytes,
         QString::fromUtf8("\u3042"), "char"},
        {"varchar empty", Wire().U8(0xA7).U16(10).Raw(latin1).bytes, Wire().U16(0).bytes, QStringLiteral(""), "varchar"},
        {"varchar NULL", Wire().U8(0xA7).U16(10).Raw(latin1).bytes, Wire().U16(0xFFFF).bytes, std::monostate{}, "varchar"},
        {"nvarchar", Wire().U8(0xE7).U16(20).Raw(latin1).bytes, Wire().U16(4).Utf16(QStringLiteral("hi")).bytes,
         QStringLiteral("hi"), "nvarchar"},
        {"nchar NULL", Wire().U8(0xEF).U16(4).Raw(latin1).bytes, Wire().U16(0xFFFF).bytes, std::monostate{}, "nchar"},
        {"varbinary", Wire().U8(0xA5).U16(4).bytes, Wire().U16(2).Raw({0xDE, 0xAD}).bytes, QByteArray::fromHex("dead"), "varbinary"},
        {"binary", Wire().U8(0xAD).U16(2).bytes, Wire().U16(2).Raw({1, 2}).bytes, QByteArray::fromHex("0102"), "binary"},
        {"nvarchar(max) in chunks", Wire().U8(0xE7).U16(0xFFFF).Raw(latin1).bytes,
         Wire().U64(4).U32(2).Utf16(QStringLiteral("h")).U32(2).Utf16(QStringLiteral("i")).U32(0).bytes, QStringLiteral("hi"), "nvarchar"},
        {"nvarchar(max) of unknown length", Wire().U8(0xE7).U16(0xFFFF).Raw(latin1).bytes,
         Wire().U64(~0ull - 1).U32(4).Utf16(QStringLiteral("hi")).U32(0).bytes, QStringLiteral("hi"), "nvarchar"},
        {"varchar(max)", Wire().U8(0xA7).U16(0xFFFF).Raw(latin1).bytes, Wire().U64(2).U32(2).Raw({'o', 'k'}).U32(0).bytes,
         QStringLiteral("ok"), "varchar"},
        {"varbinary(max) NULL", Wire().U8(0xA5).U16(0xFFFF).bytes, Wire().U64(~0ull).bytes, std::monostate{}, "varbinary"},
        {"varbinary(max) empty", Wire().U8(0xA5).U16(0xFFFF).bytes, Wire().U64(0).U32(0).bytes, QByteArray(""), "varbinary"},
        {"xml", Wire().U8(0xF1).U8(0).bytes, Wire().U64(8).U32(8).Utf16(QStringLiteral("<a/>")).U32(0).bytes,
         QStringLiteral("<a/>"), "xml"},
        {"xml with schema", Wire().U8(0xF1).U8(1).BVarChar(QStringLiteral("db")).BVarChar(QStringLiteral("dbo")).UsVarChar(QStringLiteral("c")).bytes,
         Wire().U64(~0ull).bytes, std::monostate{}, "xml"},
        {"text", Wire().U8(0x23).U32(0x7FFFFFFF).Raw(latin1).Raw(TableName()).bytes,
         Wire().Raw(TextPointer()).U32(3).Raw({'a', 'b', 'c'}).bytes, QStringLiteral("abc"), "text"},
        {"ntext NULL", Wire().U8(0x63).U32(0x7FFFFFFE).Raw(latin1).Raw(TableName()).bytes, Wire().U8(0).bytes, std::monostate{}, "ntext"},
        {"image", Wire().U8(0x22).U32(0x7FFFFFFF).Raw(TableName()).bytes, Wire().Raw(TextPointer()).U32(2).Raw({1, 2}).bytes,
         QByteArray::fromHex("0102"), "image"},
        {"sql_variant int", Wire().U8(0x62).U32(8016).bytes, Wire().U32(6).U8(0x38).U8(0).U32(7).bytes, int32_t(7), "sql_variant"},
        {"sql_variant nvarchar", Wire().U8(0x62).U32(8016).bytes,
         Wire().U32(2 + 7 + 4).U8(0xE7).U8(7).Raw(latin1).U16(8000).Utf16(QStringLiteral("hi")).bytes, QStringLiteral("hi"), "sql_variant"},
        {"sql_variant decimal", Wire().U8(0x62).U32(8016).bytes, Wire().U32(2 + 2 + 5).U8(0x6A).U8(2).U8(10).U8(2).U8(1).U32(1234).bytes,
         SqlDecimal{false, 10, 2, 1234, 0}, "sql_variant"},
        {"sql_variant NULL", Wire().U8(0x62).U32(8016).bytes, Wire().U32(0).bytes, std::monostate{}, "sql_variant"},
    };
}

class ColumnValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ColumnValues, DecodeFromOneRow) {
    const ValueCase& c = GetParam();
    QByteArray stream = ColMetadata({{c.typeInfo, QStringLiteral("c")}}) + QByteArray(1, char(0xD1)) + c.value + Done();
    TokenStreamParser parser;
    parser.Feed(reinterpret_cast<const uint8_t*>(stream.constData()), size_t(stream.size()));
    DecodeResult d = parser.Next();
    ASSERT_TRUE(d.IsOk()) << d.Describe().toStdString();
    ASSERT_EQ(parser.Kind(), TokenKind::ColMetadata);
    EXPECT_EQ(parser.Columns()[0].type.SqlTypeName().toStdString(), c.sqlType);
    d = parser.Next();
    ASSERT_TRUE(d.IsOk()) << d.Describe().toStdString();
    ASSERT_EQ(parser.Kind(), TokenKind::Row);
    EXPECT_TRUE(parser.Row()[0] == c.expected) << "index " << parser.Row()[0].index() << " vs " << c.expected.index();
    ASSERT_TRUE(parser.Next().IsOk());
    EXPECT_EQ(parser.Kind(), TokenKind::Done);
    EXPECT_TRUE(parser.Idle());
}

INSTANTIATE_TEST_SUITE_P(Types, ColumnValues, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name)) name += std::isalnum(uint8_t(ch)) ? ch : '_';
    return name;
});

TEST(SqlDecimal, ConvertsToDoubleAsTheCommonClientDoes) {
    EXPECT_EQ((SqlDecimal{false, 18, 4, 123456789, 0}.ToDouble()), double(123456789) / 1e4);
    EXPECT_EQ((SqlDecimal{true, 5, 2, 150, 0}.ToDouble()), -1.5);
    EXPECT_EQ((SqlDecimal{false, 38, 0, 0, 1}.ToDouble()), 18446744073709551616.0);
    // The two halves become doubles apart: 2^64 + 1 is not representable and
    // the low half's 1 is lost before the sum.
    EXPECT_EQ((SqlDecimal{false, 38, 2, 1, 1}.ToDouble()), (1.0 + 18446744073709551616.0) / 100.0);
    EXPECT_EQ((SqlDecimal{false, 38, 38, 1, 0}.ToDouble()), 1.0 / 1e38);
}

TEST(SqlDecimal, WritesItsScale) {
    EXPECT_EQ((SqlDecimal{false, 18, 4, 123456789, 0}.ToString()), QStringLiteral("12345.6789"));
    EXPECT_EQ((SqlDecimal{true, 5, 2, 5, 0}.ToString()), QStringLiteral("-0.05"));
    EXPECT_EQ((SqlDecimal{true, 5, 2, 0, 0}.ToString()), QStringLiteral("0.00"));
    EXPECT_EQ((SqlDecimal{false, 38, 0, 0, 1}.ToString()), QStringLiteral("18446744073709551616"));
    EXPECT_EQ(SqlMoney{-50000}.ToString(), QStringLiteral("-5.0000"));
    EXPECT_EQ(SqlMoney{123456}.ToDouble(), 12.3456);
}

struct MalformedCase {
    const char* name;
    QByteArray stream;
    const char* problem;
};

std::vector<MalformedCase> MalformedCases() {
    const QByteArray latin1 = Latin1Collation();
    auto oneColumn = [](const QByteArray& type, const QByteArray& value) {
        return ColMetadata({{type, QStringLiteral("c")}}) + QByteArray(1, char(0xD1)) + value;
    };
    return {
        {"unknown token", Wire().U8(0x01).bytes, "unknown token (0x01)"},
        {"unknown data type", ColMetadata({{Wire().U8(0x99).bytes, QStringLiteral("c")}}), "unknown data type (0x99)"},
        {"legacy decimal type", ColMetadata({{Wire().U8(0x37).U8(5).U8(5).U8(0).bytes, QStringLiteral("c")}}), "unknown data type (0x37)"},
        {"intn of three bytes", ColMetadata({{Wire().U8(0x26).U8(3).bytes, QStringLiteral("c")}}), "invalid length"},
        {"decimal precision 39", ColMetadata({{Wire().U8(0x6A).U8(17).U8(39).U8(0).bytes, QStringLiteral("c")}}), "precision"},
        {"time scale 8", ColMetadata({{Wire().U8(0x29).U8(8).bytes, QStringLiteral("c")}}), "scale above 7"},
        {"too many columns", Wire().U8(0x81).U16(5000).bytes, "column count"},
        {"encrypted column", Wire().U8(0x81).U16(1).U32(0).U16(0x0801).U8(0x38).BVarChar(QStringLiteral("c")).bytes, "encrypted"},
        {"row before metadata", Wire().U8(0xD1).U32(1).bytes, "row without column metadata"},
        {"value longer than its column", oneColumn(Wire().U8(0xA7).U16(2).Raw(latin1).bytes, Wire().U16(3).Raw({1, 2, 3}).bytes), "longer than its column"},
        {"odd Unicode length", oneColumn(Wire().U8(0xE7).U16(20).Raw(latin1).bytes, Wire().U16(3).Raw({1, 2, 3}).bytes), "odd byte count"},
        {"int value of two bytes", oneColumn(Wire().U8(0x26).U8(4).bytes, Wire().U8(2).U16(1).bytes), "value length"},
        {"decimal sign 2", oneColumn(Wire().U8(0x6A).U8(5).U8(9).U8(0).bytes, Wire().U8(5).U8(2).U32(1).bytes), "decimal sign"},
        {"decimal of 39 digits", oneColumn(Wire().U8(0x6A).U8(17).U8(38).U8(0).bytes, Wire().U8(17).U8(1).U64(~0ull).U64(~0ull).bytes), "38 digits"},
        {"datetime past midnight", oneColumn(Wire().U8(0x3D).bytes, Wire().U32(0).U32(300 * 86400).bytes), "beyond a day"},
        {"date after 9999", oneColumn(Wire().U8(0x28).bytes, Wire().U8(3).Raw({0xFF, 0xFF, 0xFF}).bytes), "9999"},
        {"offset of 15 hours", oneColumn(Wire().U8(0x2B).U8(0).bytes, Wire().U8(8).Raw({0, 0, 0, 0, 0, 0}).U16(900).bytes), "offset"},
        {"chunk beyond the total", oneColumn(Wire().U8(0xA5).U16(0xFFFF).bytes, Wire().U64(2).U32(3).bytes), "chunk beyond"},
        {"chunks short of the total", oneColumn(Wire().U8(0xA5).U16(0xFFFF).bytes, Wire().U64(4).U32(2).Raw({1, 2}).U32(0).bytes), "do not add up"},
        {"variant of unknown base", oneColumn(Wire().U8(0x62).U32(8016).bytes, Wire().U32(3).U8(0x99).U8(0).U8(1).bytes), "unknown base type"},
        {"message longer than its fields", Wire().U8(0xAA).U16(3).Raw({1, 2, 3}).bytes, "message token shorter"},
        {"envchange of unknown type", Wire().U8(0xE3).U16(3).U8(99).U8(0).U8(0).bytes, "unknown ENVCHANGE type (0x63)"},
        {"envchange with bytes left over", Wire().U8(0xE3).U16(4).U8(1).U8(0).U8(0).U8(7).bytes, "token longer than its content"},
    };
}

class MalformedStreams : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStreams, AreRefusedWithTheirProblem) {
    const MalformedCase& c = GetParam();
    TokenStreamParser parser;
    parser.Feed(reinterpret_cast<const uint8_t*>(c.stream.constData()), size_t(c.stream.size()));
    DecodeResult d;
    for (int i = 0; i < 10 && (d = parser.Next()).IsOk();) ++i;
    ASSERT_TRUE(d.IsMalformed()) << "status " << int(d.status);
    EXPECT_NE(d.Describe().toStdString().find(c.problem), std::string::npos) << d.Describe().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bytes, MalformedStreams, ::testing::ValuesIn(MalformedCases()), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name)) name += std::isalnum(uint8_t(ch)) ? ch : '_';
    return name;
});

TEST(TokenStreamLimits, CapLongValuesAndLongTokens) {
    TokenStreamLimits limits;
    limits.maxValueBytes = 8;
    limits.maxTokenBytes = 64;
    {
        TokenStreamParser parser(limits);
        QByteArray s = ColMetadata({{Wire().U8(0xA5).U16(0xFFFF).bytes, QStringLiteral("c")}}) + QByteArray(1, char(0xD1)) +
                       Wire().U64(~0ull - 1).U32(6).Raw(QByteArray(6, 'x')).U32(6).bytes;
        parser.Feed(reinterpret_cast<const uint8_t*>(s.constData()), size_t(s.size()));
        ASSERT_TRUE(parser.Next().IsOk());
        DecodeResult d = parser.Next();
        EXPECT_TRUE(d.IsMalformed());
    }
    {
        // Column metadata that never ends stops at the cap instead of growing.
        TokenStreamParser parser(limits);
        QByteArray s = Wire().U8(0x81).U16(100).bytes;
        for (int i = 0; i < 10; ++i) s += Wire().U32(0).U16(0).U8(0x38).BVarChar(QStringLiteral("column")).bytes;
        parser.Feed(reinterpret_cast<const uint8_t*>(s.constData()), size_t(s.size()));
        EXPECT_TRUE(parser.Next().IsMalformed());
    }
}

// Feeds the stream in packet-like pieces, reading every token each piece
// completes, as the connection does; the first failure, or Ok with the rows
// read once the stream ends.
DecodeResult ReadInPieces(TokenStreamParser& parser, const QByteArray& stream, int& rows, qsizetype piece = 16) {
    rows = 0;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        parser.Feed(reinterpret_cast<const uint8_t*>(stream.constData() + at), size_t(std::min(piece, stream.size() - at)));
        for (;;) {
            DecodeResult d = parser.Next();
            if (d.IsNeedMore()) break;
            if (!d.IsOk()) return d;
            if (parser.Kind() == TokenKind::Row) ++rows;
        }
    }
    return {};
}

TEST(TokenStreamLimits, MemoryBudgetBoundsWhatOneRowHolds) {
    const QByteArray maxBinary = Wire().U8(0xA5).U16(0xFFFF).bytes;
    const QByteArray maxText = Wire().U8(0xE7).U16(0xFFFF).Raw(Latin1Collation()).bytes;
    const QByteArray image = Wire().U8(0x22).U32(0x7FFFFFFF).Raw(TableName()).bytes;
    auto plp = [](int bytes) { return Wire().U64(uint64_t(bytes)).U32(uint32_t(bytes)).Raw(QByteArray(bytes, 'x')).U32(0).bytes; };
    auto chunked = [](int chunk, int count) {
        Wire w;
        w.U64(~0ull - 1);
        for (int i = 0; i < count; ++i) w.U32(uint32_t(chunk)).Raw(QByteArray(chunk, 'x'));
        return w.U32(0).bytes;
    };
    const QByteArray row(1, char(0xD1));
    struct Case {
        const char* name;
        QByteArray stream;
        bool overBudget;
        int rows;
    };
    // A budget of 200 bytes; the stream comes 16 bytes at a time.
    for (const Case& c : {
             Case{"a value of the budget's size, known up front",
                  ColMetadata({{maxBinary, QStringLiteral("c")}}) + row + plp(200), true, 0},
             Case{"chunks of unknown total that grow past it",
                  ColMetadata({{maxBinary, QStringLiteral("c")}}) + row + chunked(50, 5), true, 0},
             Case{"three values that fit alone but not together",
                  ColMetadata({{maxText, QStringLiteral("a")}, {maxText, QStringLiteral("b")}, {maxText, QStringLiteral("c")}}) +
                      row + plp(80) + plp(80) + plp(80),
                  true, 0},
             Case{"a text pointer value past it", ColMetadata({{image, QStringLiteral("c")}}) + row + TextPointer() +
                                                      Wire().U32(300).Raw(QByteArray(300, 'x')).bytes,
                  true, 0},
             Case{"many rows that each fit", ColMetadata({{maxBinary, QStringLiteral("c")}}) + row + plp(120) + row + plp(120) +
                                                 row + plp(120) + Done(),
                  false, 3},
             Case{"a large value, then a small one in its column", ColMetadata({{maxText, QStringLiteral("a")}, {maxText, QStringLiteral("b")}}) +
                                                                    row + plp(140) + plp(8) + row + plp(8) + plp(140) + Done(),
                  false, 2},
         }) {
        TokenStreamLimits limits;
        limits.memoryBudget = 200;
        TokenStreamParser parser(limits);
        int rows = 0;
        const DecodeResult d = ReadInPieces(parser, c.stream, rows);
        EXPECT_EQ(d.IsOverBudget(), c.overBudget) << c.name << ": " << d.Describe().toStdString();
        if (!c.overBudget) {
            EXPECT_TRUE(d.IsOk()) << c.name;
            EXPECT_EQ(rows, c.rows) << c.name;
            EXPECT_LE(parser.HeldBytes(), 200u) << c.name;
        }
    }
}

} // namespace

