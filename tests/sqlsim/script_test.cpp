// The script reader, the encoding of values into column data, and the choice
// of response: pure functions, checked without a connection.

#include "base/errors.h"
#include "sqlsim/protocol.h"
#include "sqlsim/script.h"
#include "sqlsim/state.h"
#include "sqlsim/types.h"

#include <QDate>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace quillmar::sqlsim {
namespace {

// 100 ns since 0001-01-01 UTC.
qint64 DateTimeTicks(int year, int month, int day, int hour, int minute, int second) {
    const qint64 days = QDate(year, month, day).toJulianDay() - QDate(1, 1, 1).toJulianDay();
    return (days * 86400 + hour * 3600 + minute * 60 + second) * 10'000'000;
}

QByteArray Encoded(const char* type, const QJsonValue& value) {
    return EncodeValue(ParseColumnType(QString::fromLatin1(type), DefaultCollation()), value);
}

TEST(SqlsimValues, EncodeAsTheServerDoes) {
    struct Case {
        const char* type;
        QJsonValue value;
        const char* hex;
    };
    const Case cases[] = {
        {"int", 1, "0401000000"},
        {"int NOT NULL", -2, "feffffff"},
        {"bigint", QStringLiteral("-9223372036854775808"), "080000000000000080"},
        {"bit", true, "0101"},
        // datetime counts 1/300 s: .999 rounds into the next day.
        {"datetime", QStringLiteral("2026-12-01T23:59:59.999"), "08" "14b50000" "00000000"},
        {"datetime", QStringLiteral("1900-01-01T00:00:01.003"), "08" "00000000" "2d010000"},
        {"smalldatetime", QStringLiteral("1900-01-02T00:00:30"), "04" "0100" "0100"},
        {"date", QStringLiteral("0001-01-02"), "03010000"},
        {"time(0)", QStringLiteral("00:01:00.5"), "033d0000"},
        {"datetime2(1)", QStringLiteral("0001-01-01T00:00:00.25"), "06" "030000" "000000"},
        // UTC time and date, then the offset in minutes.
        {"datetimeoffset(0)", QStringLiteral("0001-01-02T01:00:00+01:00"), "08" "000000" "010000" "3c00"},
        // Decimals round half away from zero; the sign byte is 1 for positive.
        {"decimal(5,2)", QStringLiteral("1.005"), "05" "01" "65000000"},
        {"decimal(5,2)", -1.004, "05" "00" "64000000"},
        {"numeric(20,0)", QStringLiteral("1e19"), "0d" "01" "0000e8890423c78a00000000"},
        {"money", QStringLiteral("-0.0001"), "08" "ffffffff" "ffffffff"},
        {"money", 1, "08" "00000000" "10270000"},
        {"smallmoney", QStringLiteral("1.5"), "04983a0000"},
        {"real", 0.5, "040000003f"},
        {"uniqueidentifier", QStringLiteral("01020304-0506-0708-090A-0B0C0D0E0F10"),
         "10" "04030201" "0605" "0807" "090a0b0c0d0e0f10"},
        {"char(3)", QStringLiteral("é"), "0300" "e92020"},
        {"varchar(3) COLLATE Cyrillic_General_CI_AS", QStringLiteral("Ж"), "0100c6"},
        {"nchar(2)", QStringLiteral("a"), "0400" "61002000"},
        {"binary(3)", QStringLiteral("base64:AQ=="), "0300" "010000"},
        {"varbinary(max)", QStringLiteral("base64:AQI="), "0200000000000000" "02000000" "0102" "00000000"},
        {"nvarchar(max)", QStringLiteral(""), "0000000000000000" "00000000"},
        {"image", QStringLiteral("base64:AQ=="), "10" "01010101010101010101010101010101" "0000000000000000" "01000000" "01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Encoded(c.type, c.value).toHex(), QByteArray(c.hex));
    }
}

TEST(SqlsimValues, LargeValuesTravelInSeveralChunks) {
    const QByteArray data = Encoded("nvarchar(max)", QString(5000, QLatin1Char('x')));
    // Total length, chunks of 4000 and 6000 bytes... then the terminator.
    EXPECT_EQ(data.left(8).toHex(), QByteArray("1027000000000000"));
    EXPECT_EQ(data.mid(8, 4).toHex(), QByteArray("a00f0000"));
    EXPECT_EQ(data.mid(8 + 4 + 4000, 4).toHex(), QByteArray("a00f0000"));
    EXPECT_EQ(data.size(), 8 + 3 * 4 + 10000 + 4);
    EXPECT_EQ(data.right(4).toHex(), QByteArray("00000000"));
}

TEST(SqlsimValues, RefusesValuesThatDoNotFit) {
    struct Case {
        const char* type;
        QJsonValue value;
    };
    const Case cases[] = {
        {"tinyint", 256},          {"int", 1.5},
        {"bit", 2},                {"decimal(3,1)", QStringLiteral("100")},
        {"decimal(38,0)", QStringLiteral("1e38")},
        {"smallmoney", 214749},    {"varchar(2)", QStringLiteral("abc")},
        {"nvarchar(1)", QStringLiteral("ab")},
        {"varchar(5)", QStringLiteral("漢")},  // not in code page 1252
        {"binary(1)", QStringLiteral("AQ==")}, {"varbinary(4)", QStringLiteral("base64:!!")},
        {"date", QStringLiteral("2026-02-30")}, {"datetime", QStringLiteral("1752-12-31T00:00:00")},
        {"smalldatetime", QStringLiteral("2079-06-07T00:00:00")},
        {"datetime2", QStringLiteral("2026-01-01T00:00:00+01:00")},
        {"time(0)", QStringLiteral("23:59:59.9")}, {"uniqueidentifier", QStringLiteral("not-a-guid")},
        {"int", QJsonValue()},  // null is not a value
        {"bigint", 9223372036854775808.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_THROW(Encoded(c.type, c.value), FormatError);
    }
}

TEST(SqlsimTypes, ReadsDeclarations) {
    const auto t = ParseColumnType(QStringLiteral("Decimal ( 38 , 6 ) not null"), DefaultCollation());
    EXPECT_EQ(t.kind, TypeKind::Decimal);
    EXPECT_EQ(t.precision, 38);
    EXPECT_EQ(t.scale, 6);
    EXPECT_FALSE(t.nullable);
    EXPECT_EQ(ParseColumnType(QStringLiteral("float(24)"), DefaultCollation()).kind, TypeKind::Real);
    EXPECT_EQ(ParseColumnType(QStringLiteral("datetime2"), DefaultCollation()).scale, 7);
    EXPECT_TRUE(ParseColumnType(QStringLiteral("varchar(max)"), DefaultCollation()).IsMax());
    EXPECT_EQ(ParseColumnType(QStringLiteral("char"), DefaultCollation()).length, 1);
    for (const char* bad : {"int(4)", "varchar(8001)", "nvarchar(4001)", "char(max)", "decimal(39)",
                            "decimal(5,6)", "time(8)", "int COLLATE Latin1_General_CI_AS",
                            "varchar(5) COLLATE Klingon_CI_AS", "sql_variant", "int NULL NULL"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseColumnType(QString::fromLatin1(bad), DefaultCollation()), FormatError);
    }
}

TEST(SqlsimTypes, CollationBytes) {
    EXPECT_EQ(DefaultCollation().Bytes().toHex(), QByteArray("0904d00000"));
    EXPECT_EQ(FindCollation(QStringLiteral("sql_latin1_general_cp1_ci_as"))->Bytes().toHex(), QByteArray("0904d00034"));
}

TEST(SqlsimRows, NbcRowOnlyWhereShorter) {
    std::vector<ColumnDef> columns = {
        {QStringLiteral("a"), ParseColumnType(QStringLiteral("int"), DefaultCollation())},
        {QStringLiteral("b"), ParseColumnType(QStringLiteral("nvarchar(10)"), DefaultCollation())},
    };
    const QByteArray one = EncodeValue(columns[0].type, 1);
    // No NULL: the bitmap would only add a byte.
    EXPECT_EQ(quint8(EncodeRow(columns, {one, EncodeValue(columns[1].type, QStringLiteral("x"))})[0]), 0xD1);
    // A NULL nvarchar costs two bytes in ROW, nothing in NBCROW but the bitmap.
    const QByteArray nbc = EncodeRow(columns, {one, std::nullopt});
    EXPECT_EQ(nbc.toHex(), QByteArray("d2" "02" "0401000000"));
    // A NULL int costs one byte either way: ROW.
    columns.pop_back();
    EXPECT_EQ(EncodeRow(columns, {std::nullopt}).toHex(), QByteArray("d100"));
}

TEST(SqlsimScript, RefusesMistakesWithTheirPath) {
    struct Case {
        const char* json;
        const char* path;
    };
    const Case cases[] = {
        {R"({"statments": []})", "$.statments"},
        {R"({"version": "16"})", "$.version"},
        {R"({"logins": [{"user": "a"}]})", "$.logins[0].password"},
        {R"({"statements": [{"match": {"like": "x"}, "responses": [{}]}]})", "$.statements[0].match.like"},
        {R"({"statements": [{"match": {"regex": "("}, "responses": [{}]}]})", "$.statements[0].match.regex"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": []}]})", "$.statements[0].responses"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"name": "a", "type": "integer"}]}]}]})",
         "$.statements[0].responses[0].columns[0].type"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"name": "a", "type": "int"}], "rows": [[1, 2]]}]}]})",
         "$.statements[0].responses[0].rows[0]"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{}, {"results": [{"columns": [{"type": "int NOT NULL"}], "rows": [[1], [null]]}]}]}]})",
         "$.statements[0].responses[1].results[0].rows[1][0]"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"rows": [[1]]}]}]})", "$.statements[0].responses[0]"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"error": {"message": "m"}}]}]})",
         "$.statements[0].responses[0].error.number"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"delayMs": -1}]}]})", "$.statements[0].responses[0].delayMs"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"flood": {"kind": "rows"}}]}]})",
         "$.statements[0].responses[0].flood.kind"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"stray": {"flood": {"kind": "info", "count": 0}}}]}]})",
         "$.statements[0].responses[0].stray.flood.count"},
        {R"({"loginFlood": {"kind": "info", "every": 1}})", "$.loginFlood.every"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"name": "a", "type": "int"}], "between": {"column": "b", "from": "@f", "to": "@t"}}]}]})",
         "$.statements[0].responses[0].between.column"},
        {R"j({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"name": "a", "type": "varchar(9)"}], "between": {"column": 0, "from": "@f", "to": "@t"}}]}]})j",
         "$.statements[0].responses[0].between.column"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"name": "a", "type": "int"}], "between": {"column": 0, "from": "@f"}}]}]})",
         "$.statements[0].responses[0].between.to"},
        {R"({"statements": [{"match": {"equals": "x"}, "responses": [{"between": {"column": 0, "from": "@f", "to": "@t"}}]}]})",
         "$.statements[0].responses[0]"},
        {R"({"statements": [{"match": {"equals": "x"}, "cycle": 1, "responses": [{}]}]})", "$.statements[0].cycle"},
        {R"([1])", "$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            ParseScript(QByteArray(c.json));
            ADD_FAILURE() << "accepted";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.Path(), QString::fromLatin1(c.path)) << e.Message().toStdString();
        }
    }
}

TEST(SqlsimScript, BrokenJsonNamesItsLine) {
    try {
        ParseScript("{\n  \"version\": \"16.0.1\",\n  oops\n}");
        ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.Line(), 3);
    }
}

TEST(SqlsimScript, MatchesAndAnswersInOrderThenRepeatsTheLast) {
    SharedState state;
    state.SetScript(ParseScript(R"({"statements": [
        {"match": {"regex": "^SELECT\\s+a$"}, "responses": [{"rowsAffected": 1}, {"rowsAffected": 2}]},
        {"match": {"contains": ["b", "c"]}, "responses": [{"rowsAffected": 3}]},
        {"match": {"equals": " SELECT d "}, "responses": [{"rowsAffected": 4}]}]})"));
    auto affected = [&](const char* text) {
        RecordedRequest batch;
        batch.text = QString::fromLatin1(text);
        const auto answer = state.Record(batch);
        return answer.response ? *answer.response->rowsAffected : -1;
    };
    EXPECT_EQ(affected("SELECT a"), 1);
    EXPECT_EQ(affected("SELECT  a"), 2);
    EXPECT_EQ(affected("SELECT a"), 2);
    EXPECT_EQ(affected("x c y b"), 3);
    EXPECT_EQ(affected("x c y"), -1);
    EXPECT_EQ(affected("SELECT d\r\n"), 4);
    EXPECT_EQ(affected("SELECT a;"), -1);
    EXPECT_EQ(state.statements.size(), 7);
    // A new script starts its counters over.
    state.SetScript(state.script);
    EXPECT_EQ(affected("SELECT a"), 1);
}

TEST(SqlsimScript, CyclingStatementStartsOverAfterItsLastResponse) {
    SharedState state;
    state.SetScript(ParseScript(R"({"statements": [
        {"match": {"equals": "SELECT a"}, "cycle": true,
         "responses": [{"rowsAffected": 1}, {"rowsAffected": 2}, {"rowsAffected": 3}]},
        {"match": {"equals": "SELECT b"}, "cycle": false, "responses": [{"rowsAffected": 4}, {"rowsAffected": 5}]}]})"));
    auto affected = [&](const char* text) {
        RecordedRequest batch;
        batch.text = QString::fromLatin1(text);
        return *state.Record(batch).response->rowsAffected;
    };
    std::vector<qint64> seen;
    for (int i = 0; i < 7; ++i) seen.push_back(affected("SELECT a"));
    EXPECT_EQ(seen, (std::vector<qint64>{1, 2, 3, 1, 2, 3, 1}));
    for (int i = 0; i < 3; ++i) seen.push_back(affected("SELECT b"));
    EXPECT_EQ(std::vector<qint64>(seen.begin() + 7, seen.end()), (std::vector<qint64>{4, 5, 5}));
}

TEST(SqlsimScript, KeepsWholeNumbersExactFromTheScriptToTheWire) {
    const auto script = ParseScript(R"json({"statements": [
        {"match": {"equals": "SELECT @b", "parameters": {"@b": 9007199254740993}},
         "responses": [{"columns": [{"name": "b", "type": "bigint NOT NULL"}, {"name": "d", "type": "decimal(19,0)"}],
                        "rows": [[9007199254740993, 9007199254740993],
                                 [-9223372036854775808, -9223372036854775807]]}]}]})json");
    ASSERT_EQ(script->statements.size(), 1u);
    const ScriptStatement& statement = script->statements[0];
    // ROW, the bigint's eight bytes, then the decimal's length, sign and
    // magnitude; 2^53 + 1 is 0x0020000000000001.
    const QByteArray rows = statement.responses[0].results[0].rows.toHex();
    EXPECT_EQ(rows, QByteArray("d1" "0100000000002000" "09" "01" "0100000000002000"
                               "d1" "0000000000000080" "09" "00" "ffffffffffffff7f"));

    const ParameterMatch& wanted = statement.match.parameters.at(0);
    auto given = [](const char* value) {
        return RecordedParameter{QStringLiteral("@b"), QStringLiteral("bigint"), QStringLiteral("bigint"),
                                 QString::fromLatin1(value)};
    };
    EXPECT_TRUE(wanted.Matches(given("9007199254740993")));
    EXPECT_FALSE(wanted.Matches(given("9007199254740992")));
    EXPECT_FALSE(wanted.Matches(given("9007199254740994")));
}

TEST(SqlsimScript, WindowKeepsTheRowsBetweenTwoParameters) {
    const auto script = ParseScript(R"json({"statements": [
        {"match": {"equals": "times"},
         "responses": [{"columns": [{"name": "n", "type": "int"}, {"name": "at", "type": "datetime2(3)"}],
                        "rows": [[1, "2026-12-01T05:59:59.999"], [2, "2026-12-01T06:00:00"], [3, null],
                                 [4, "2026-12-01T07:30:00"], [5, "2026-12-01T08:00:00.001"]],
                        "between": {"column": "at", "from": "@from", "to": "to"}}]},
        {"match": {"equals": "numbers"},
         "responses": [{"results": [{"columns": [{"type": "float"}, {"type": "int"}],
                                     "rows": [[0.5, 1], [2, 2], [10, 3]],
                                     "between": {"column": 0, "from": "@low", "to": "@high"}}]}]}]})json");
    auto given = [](const char* name, const char* type, std::optional<QString> value) {
        return RecordedParameter{QString::fromLatin1(name), QString::fromLatin1(type), QString::fromLatin1(type),
                                 std::move(value)};
    };
    // The indexes of the kept rows, found by their tokens.
    auto kept = [](const ResultSet& set, const std::vector<RecordedParameter>& parameters) {
        const auto [rows, count] = set.RowsFor(parameters);
        QList<int> indexes;
        for (qsizetype at = 0; at < rows.size();) {
            int found = -1;
            for (size_t i = 0; i < set.rowTokens.size(); ++i)
                if (rows.mid(at).startsWith(set.rowTokens[i])) found = int(i);
            if (found < 0) break;
            indexes << found + 1;
            at += set.rowTokens[size_t(found)].size();
        }
        EXPECT_EQ(count, indexes.size());
        return indexes;
    };
    const ResultSet& times = script->statements[0].responses[0].results[0];
    // Both bounds count, the row's precision and the parameter's differ, and
    // an offset is taken to UTC; NULL is in no window.
    EXPECT_EQ(kept(times, {given("@from", "datetime2(7)", QStringLiteral("2026-12-01T06:00:00.0000000")),
                           given("@to", "datetime2(7)", QStringLiteral("2026-12-01T08:00:00.0010000"))}),
              (QList<int>{2, 4, 5}));
    EXPECT_EQ(kept(times, {given("@from", "datetimeoffset(7)", QStringLiteral("2026-12-01T07:00:00.0000000+02:00")),
                           given("@TO", "datetime2(7)", QStringLiteral("2026-12-01T07:59:59.9999999"))}),
              (QList<int>{1, 2, 4}));
    // A NULL or missing bound holds nothing, as SQL compares with NULL.
    EXPECT_EQ(kept(times, {given("@from", "datetime2(7)", std::nullopt),
                           given("@to", "datetime2(7)", QStringLiteral("2026-12-02T00:00:00"))}),
              QList<int>{});
    EXPECT_EQ(kept(times, {given("@to", "datetime2(7)", QStringLiteral("2026-12-02T00:00:00"))}), QList<int>{});

    const ResultSet& numbers = script->statements[1].responses[0].results[0];
    const auto [rows, count] =
        numbers.RowsFor({given("@low", "decimal(5,2)", QStringLiteral("0.50")), given("@high", "int", QStringLiteral("9"))});
    EXPECT_EQ(count, 2);
}

// A script with a clock sends its times as far before the answer's moment as
// they were before the clock: past midnight, today is the new day, a day
// given with its moment falls where that moment moved, and the window judges
// the moved times.
TEST(SqlsimScript, ClockMovesEveryDateAndTimeOnByTheTimePassed) {
    const QByteArray columns = R"json("columns": [{"type": "datetime"}, {"type": "date"}, {"type": "date"},
                                                  {"type": "datetimeoffset(0)"}, {"type": "time(0)"}, {"type": "datetime2(0)"}])json";
    const auto script = ParseScript(R"json({"clock": "2026-12-01T23:00:00", "statements": [
        {"match": {"equals": "x"}, "responses": [{)json" + columns + R"json(,
         "rows": [["2026-12-01T22:10:00", "2026-12-01", "2026-12-01T20:00:00", "2026-12-01T23:30:00+02:00", "10:00:00",
                   "2026-11-30T23:00:00"]]}]},
        {"match": {"equals": "w"}, "responses": [{"columns": [{"type": "int"}, {"name": "at", "type": "datetime2(0)"}],
         "rows": [[1, "2026-12-01T21:00:00"], [2, "2026-12-01T22:30:00"]],
         "between": {"column": "at", "from": "@from", "to": "@to"}}]}]})json");
    const auto expected = ParseScript(R"json({"statements": [
        {"match": {"equals": "x"}, "responses": [{)json" + columns + R"json(,
         "rows": [["2026-12-02T00:10:00", "2026-12-02", "2026-12-01", "2026-12-02T01:30:00+02:00", "10:00:00",
                   "2026-12-01T01:00:00"]]}]}]})json");
    const qint64 twoHoursAfter = DateTimeTicks(2026, 12, 2, 1, 0, 0);
    EXPECT_EQ(script->statements[0].responses[0].results[0].RowsFor({}, twoHoursAfter).first,
              expected->statements[0].responses[0].results[0].rows);

    const ResultSet& window = script->statements[1].responses[0].results[0];
    const std::vector<RecordedParameter> lastHour{
        {QStringLiteral("@from"), QStringLiteral("datetime2(7)"), QStringLiteral("datetime2(7)"), QStringLiteral("2026-12-02T00:00:00")},
        {QStringLiteral("@to"), QStringLiteral("datetime2(7)"), QStringLiteral("datetime2(7)"), QStringLiteral("2026-12-02T01:00:00")}};
    EXPECT_EQ(window.RowsFor(lastHour, twoHoursAfter).second, 1);
    // At the clock itself nothing moves.
    EXPECT_EQ(window.RowsFor(lastHour, DateTimeTicks(2026, 12, 1, 23, 0, 0)).second, 0);
}

// Events at a steady rhythm keep their moments: the set's times move only
// when the next step begins, every eight hours from the newest event; with
// "texts" the times written inside a document move alike.
TEST(SqlsimScript, StepsMoveTimesOnlyWhenTheNextEventIsDue) {
    const auto script = ParseScript(R"json({"clock": "2026-12-01T09:30:00", "statements": [
        {"match": {"equals": "x"}, "responses": [{"columns": [{"type": "datetime2(0)"}],
         "rows": [["2026-12-01T05:28:00"], ["2026-11-30T21:28:00"]],
         "steps": {"seconds": 28800, "from": "2026-12-01T05:28:00"}}]},
        {"match": {"equals": "y"}, "responses": [{"columns": [{"type": "nvarchar(max)"}],
         "rows": [["<event timestamp=\"2026-12-01T05:28:00.250Z\" build=\"16.0.4135.4\"/>"]],
         "texts": true, "steps": {"seconds": 28800, "from": "2026-12-01T05:28:00"}}]}]})json");
    const auto document = ParseScript(R"json({"statements": [{"match": {"equals": "y"}, "responses": [{"columns": [{"type": "nvarchar(max)"}],
         "rows": [["<event timestamp=\"2026-12-01T13:28:00.250Z\" build=\"16.0.4135.4\"/>"]]}]}]})json");
    EXPECT_EQ(script->statements[1].responses[0].results[0].RowsFor({}, DateTimeTicks(2026, 12, 1, 14, 0, 0)).first,
              document->statements[0].responses[0].results[0].rows);
    const auto expected = [](const char* newest, const char* older) {
        return ParseScript(QByteArray(R"json({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"type": "datetime2(0)"}],
         "rows": [[")json") + newest + R"json("], [")json" + older + R"json("]]}]}]})json")
            ->statements[0].responses[0].results[0].rows;
    };
    const ResultSet& set = script->statements[0].responses[0].results[0];
    struct Case {
        qint64 at;
        const char* newest;
        const char* older;
    };
    const Case cases[] = {
        {DateTimeTicks(2026, 12, 1, 9, 30, 0), "2026-12-01T05:28:00", "2026-11-30T21:28:00"},
        {DateTimeTicks(2026, 12, 1, 13, 27, 59), "2026-12-01T05:28:00", "2026-11-30T21:28:00"},
        {DateTimeTicks(2026, 12, 1, 13, 28, 0), "2026-12-01T13:28:00", "2026-12-01T05:28:00"},
        {DateTimeTicks(2026, 12, 2, 6, 0, 0), "2026-12-02T05:28:00", "2026-12-01T21:28:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        EXPECT_EQ(set.RowsFor({}, c.at).first, expected(c.newest, c.older));
    }
    try {
        ParseScript(R"json({"statements": [{"match": {"equals": "x"}, "responses": [{"columns": [{"type": "date"}],
            "steps": {"seconds": 0, "from": "2026-12-01T05:28:00"}}]}]})json");
        ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.Path(), QStringLiteral("$.statements[0].responses[0].steps.seconds"));
    }
}

TEST(SqlsimScript, UnmatchedStatementsGetTheServersAnswer) {
    struct Case {
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"SELECT * FROM dbo.[Orders] o", "Invalid object name 'dbo.Orders'."},
        {"select x from sys . dm_exec_sessions", "Invalid object name 'sys.dm_exec_sessions'."},
        {"UPDATE #work SET a = 1", "Invalid object name '#work'."},
        {"SELECT 1", "Invalid object name 'SELECT 1'."},
    };
    for (const auto& c : cases) {
        const auto error = InvalidObjectError(QString::fromLatin1(c.statement), QStringLiteral("srv"));
        EXPECT_EQ(error.number, 208);
        EXPECT_EQ(error.severity, 16);
        EXPECT_EQ(error.text, QString::fromLatin1(c.message));
    }
    EXPECT_TRUE(IsSessionOptions(QStringLiteral("SET LOCK_TIMEOUT 5000; SET DEADLOCK_PRIORITY LOW;")));
    EXPECT_TRUE(IsSessionOptions(QStringLiteral("set textsize 2147483647\nset quoted_identifier on\n")));
    EXPECT_FALSE(IsSessionOptions(QStringLiteral("SET NOCOUNT ON; SELECT * FROM t")));
    EXPECT_FALSE(IsSessionOptions(QStringLiteral("  ")));
}

} // namespace
} // namespace quillmar::sqlsim
