// The SQL Server client against a live server: sign-in, the version, every
// column type it reads, long and code-page texts, several result sets,
// errors and messages, time-outs and cancellation. Every value is computed by
// the server from literals, so no table of ours is needed.

#include "live_support.h"

#include "base/errors.h"
#include "run_task.h"
#include "tds/errors.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

namespace quillmar::live {
namespace {

using namespace std::chrono_literals;
using tds::SqlValue;

class LiveClient : public LiveTest {};

const QString kStillUsable = QStringLiteral("SELECT 1 AS still_usable;");
// Long enough that a server which never saw the ATTENTION would be caught.
const QString kWait = QStringLiteral("WAITFOR DELAY '00:00:20';");
constexpr qint64 kWaitStoppedWithinMs = 10'000;
const QString kShortWait = QStringLiteral("WAITFOR DELAY '00:00:00.010';");

// One column of the every-type statements: the type as declared in CAST, the
// literal, the type names the server may send, and the value it computes.
struct TypedLiteral {
    QString declaration;
    QString literal;
    QString column;
    QStringList types;
    SqlValue value;
};

const std::vector<TypedLiteral>& EveryType() {
    const QStringList decimalTypes{QStringLiteral("decimal"), QStringLiteral("numeric")};
    static const std::vector<TypedLiteral> types = {
        {"tinyint", "255", "tinyint_value", {"tinyint"}, uint8_t(255)},
        {"smallint", "-32768", "smallint_value", {"smallint"}, int16_t(-32768)},
        {"int", "-2147483648", "int_value", {"int"}, int32_t(INT32_MIN)},
        {"bigint", "-9223372036854775808", "bigint_value", {"bigint"}, int64_t(INT64_MIN)},
        {"bit", "1", "bit_value", {"bit"}, true},
        {"real", "-3.25", "real_value", {"real"}, -3.25f},
        // Exact in a double, not in a real: a float read as real would differ.
        {"float", "123456789.125", "float_value", {"float"}, 123456789.125},
        {"decimal(38, 9)", "-12345678901234567890.123456789", "decimal_value", decimalTypes,
         Decimal(u"-12345678901234567890.123456789", 38)},
        {"numeric(5, 2)", "123.45", "numeric_value", decimalTypes, Decimal(u"123.45", 5)},
        {"money", "-922337203685477.5808", "money_value", {"money"}, tds::SqlMoney{INT64_MIN}},
        {"smallmoney", "214748.3647", "smallmoney_value", {"smallmoney"}, tds::SqlMoney{INT32_MAX}},
        {"date", "'2026-12-01'", "date_value", {"date"}, tds::SqlDate{int32_t(Ticks(2026, 12, 1) / tds::kTicksPerDay)}},
        {"time(7)", "'13:45:30.1234567'", "time_value", {"time"},
         tds::SqlTime{(13 * 3600 + 45 * 60 + 30) * tds::kTicksPerSecond + 1234567}},
        // datetime keeps three-hundredths of a second: .997 is 299/300, read
        // as whole milliseconds.
        {"datetime", "'2026-12-01T06:00:00.997'", "datetime_value", {"datetime"},
         tds::SqlDateTime{Ticks(2026, 12, 1, 6) + 9'970'000}},
        {"smalldatetime", "'2026-12-01T06:30:00'", "smalldatetime_value", {"smalldatetime"},
         tds::SqlDateTime{Ticks(2026, 12, 1, 6, 30)}},
        {"datetime2(7)", "'2026-12-01T06:00:00.1234567'", "datetime2_value", {"datetime2"},
         tds::SqlDateTime{Ticks(2026, 12, 1, 6) + 1234567}},
        {"datetimeoffset(7)", "'2026-12-01T06:00:00.1234567+02:00'", "datetimeoffset_value", {"datetimeoffset"},
         tds::SqlDateTimeOffset{Ticks(2026, 12, 1, 4) + 1234567, 120}},
        {"char(5)", "'abc'", "char_value", {"char"}, QStringLiteral("abc  ")},
        {"varchar(20)", "'varchar text'", "varchar_value", {"varchar"}, QStringLiteral("varchar text")},
        {"varchar(max)", "'varchar max text'", "varchar_max_value", {"varchar"}, QStringLiteral("varchar max text")},
        {"text", "'legacy text'", "text_value", {"text"}, QStringLiteral("legacy text")},
        {"nchar(4)", "N'Ωμ'", "nchar_value", {"nchar"}, QStringLiteral("Ωμ  ")},
        {"nvarchar(20)", "N'nvarchar Ω 😀'", "nvarchar_value", {"nvarchar"}, QStringLiteral("nvarchar Ω 😀")},
        {"nvarchar(max)", "N'nvarchar max Ω'", "nvarchar_max_value", {"nvarchar"}, QStringLiteral("nvarchar max Ω")},
        {"ntext", "N'legacy ntext Ω'", "ntext_value", {"ntext"}, QStringLiteral("legacy ntext Ω")},
        // binary(n) pads with zero bytes on the right.
        {"binary(4)", "0x0102", "binary_value", {"binary"}, QByteArray::fromHex("01020000")},
        {"varbinary(10)", "0x0A0B0C", "varbinary_value", {"varbinary"}, QByteArray::fromHex("0A0B0C")},
        {"varbinary(max)", "0xCAFE", "varbinary_max_value", {"varbinary"}, QByteArray::fromHex("CAFE")},
        {"image", "0xBEEF", "image_value", {"image"}, QByteArray::fromHex("BEEF")},
        {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "uniqueidentifier_value", {"uniqueidentifier"},
         QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"))},
        // The server keeps xml in its own form and writes an empty element
        // with a space before "/>".
        {"xml", "N'<a b=\"1\"/>'", "xml_value", {"xml"}, QStringLiteral("<a b=\"1\" />")},
    };
    return types;
}

// SELECT CAST(<literal or NULL> AS <type>) AS <column>, ... for every type.
QString EveryTypeStatement(bool nulls) {
    QStringList columns;
    for (const TypedLiteral& t : EveryType())
        columns << QStringLiteral("CAST(%1 AS %2) AS %3")
                       .arg(nulls ? QStringLiteral("NULL") : t.literal, t.declaration, t.column);
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QLatin1Char(';');
}

std::vector<ExpectedColumn> EveryTypeExpected(bool nulls) {
    std::vector<ExpectedColumn> expected;
    for (const TypedLiteral& t : EveryType()) expected.push_back({t.column, t.types, nulls ? SqlValue{} : t.value});
    return expected;
}

// Runs a statement that must fail and gives its failure; a statement that
// succeeds, or fails otherwise than with `E`, is a test failure naming it.
template <typename E>
std::optional<E> ExpectFailure(tds::Connection& connection, tds::Command command, std::stop_token stop = {}) {
    const QString statement = command.text;
    try {
        test::RunTask(ReadFirstResultAsync(&connection, std::move(command), std::make_shared<ResultRows>(), stop),
                      kTaskLimit);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "statement: " << statement.toStdString() << "\nfailed otherwise than expected: "
                      << ErrorText(e).toStdString();
        return std::nullopt;
    }
    ADD_FAILURE() << "statement: " << statement.toStdString() << "\nsucceeded where it should have failed";
    return std::nullopt;
}

void ExpectStillUsable(tds::Connection& connection, const char* after);

// Why the server cannot make a statement wait, which the time-out and
// cancellation tests need (some servers that speak TDS have no WAITFOR);
// none when it can. Only the server's own refusal counts: any other failure
// is the client's and ends the test.
std::optional<std::string> WaitforMissing(tds::Connection& connection) {
    try {
        test::RunTask(ReadFirstResultAsync(&connection, tds::Command{kShortWait}, std::make_shared<ResultRows>()),
                      kTaskLimit);
    } catch (const tds::SqlServerError& e) {
        return "the server refused " + kShortWait.toStdString() + ", so no statement can be made to wait: " +
               ErrorText(e).toStdString();
    }
    return std::nullopt;
}

TEST_F(LiveClient, SignsInOverTlsWithASqlLogin) {
    auto connection = Open();
    const ResultRows r = Query(*connection, QStringLiteral(
        "SELECT CAST(CONNECTIONPROPERTY('auth_scheme') AS nvarchar(40)) AS auth_scheme, "
        "CAST(CONNECTIONPROPERTY('net_transport') AS nvarchar(40)) AS net_transport, "
        "SUSER_SNAME() AS login_name, DB_NAME() AS database_name;"));
    ExpectRow(r, 0, {{"auth_scheme", {"nvarchar"}, QStringLiteral("SQL")},
                     {"net_transport", {"nvarchar"}, QStringLiteral("TCP")},
                     {"login_name", {"nvarchar"}, Live().user, Qt::CaseInsensitive},
                     {"database_name", {"nvarchar"}, Live().database, Qt::CaseInsensitive}});
    EXPECT_EQ(connection->Database().compare(Live().database, Qt::CaseInsensitive), 0)
        << "(signing in) the login's database change named " << connection->Database().toStdString();
}

// The client always encrypts; the server's own view of the session says so
// too, for a login allowed to read it.
TEST_F(LiveClient, TheServerSeesTheSessionEncrypted) {
    auto connection = Open();
    const QString statement =
        QStringLiteral("SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID;");
    ResultRows r;
    try {
        r = Query(*connection, statement);
    } catch (const StatementFailed& e) {
        // Without VIEW SERVER STATE the view is refused (297, 300).
        if (QString::fromStdString(e.what()).contains(QRegularExpression(QStringLiteral("error (297|300) "))))
            GTEST_SKIP() << "the login may not read sys.dm_exec_connections (VIEW SERVER STATE): " << e.what();
        throw;
    }
    ExpectRow(r, 0, {{"encrypt_option", {"nvarchar"}, QStringLiteral("TRUE")}});
}

TEST_F(LiveClient, ReportsTheServersVersion) {
    auto connection = Open();
    const ResultRows r = Query(*connection, QStringLiteral(
        "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)) AS product_version, @@VERSION AS version_text;"));
    ASSERT_EQ(r.rows.size(), 1u) << "statement: " << r.statement.toStdString();
    const QString product = std::get<QString>(r.rows[0][0]);
    const QString text = std::get<QString>(r.rows[0][1]);
    const QString version = connection->ServerVersion();
    // The client's form: major and minor in two digits, the build in four.
    const auto form = QRegularExpression(QStringLiteral("^(\\d{2})\\.(\\d{2})\\.(\\d{4})$")).match(version);
    ASSERT_TRUE(form.hasMatch()) << "ServerVersion() gave " << version.toStdString();
    const QStringList parts = product.split(QLatin1Char('.'));
    ASSERT_GE(parts.size(), 3) << "statement: " << r.statement.toStdString() << "\nproduct_version: read "
                               << product.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form.captured(i + 1).toInt(), parts[i].toInt())
            << "statement: " << r.statement.toStdString() << "\nServerVersion() " << version.toStdString()
            << " differs from product_version " << product.toStdString() << " in part " << i + 1;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Microsoft SQL ")))
        << "statement: " << r.statement.toStdString() << "\nversion_text: read " << text.toStdString();
}

TEST_F(LiveClient, AWrongPasswordIsRefusedWith18456) {
    const tds::LoginCredential wrong{
        Live().user, tds::SecretText(QStringLiteral("not-the-password-") + QUuid::createUuid().toString(QUuid::Id128))};
    try {
        test::RunTask(tds::Connection::OpenAsync(Live().Connection(), wrong), kTaskLimit);
        FAIL() << "(opening " << Live().server.toStdString() << " with a wrong password) succeeded";
    } catch (const tds::SqlServerError& e) {
        EXPECT_EQ(e.Number(), 18456) << "(opening with a wrong password)\n" << ErrorText(e).toStdString();
        EXPECT_EQ(int(e.Errors().first().severity), 14) << ErrorText(e).toStdString();
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Login failed for user '")))
            << "(opening with a wrong password)\nmessage: " << e.Message().toStdString();
    }
}

TEST_F(LiveClient, ReadsAValueOfEveryColumnType) {
    auto connection = Open();
    const ResultRows r = Query(*connection, EveryTypeStatement(false));
    EXPECT_EQ(r.rows.size(), 1u) << "statement: " << r.statement.toStdString();
    ExpectRow(r, 0, EveryTypeExpected(false));
}

TEST_F(LiveClient, ReadsANullOfEveryColumnType) {
    auto connection = Open();
    const ResultRows r = Query(*connection, EveryTypeStatement(true));
    EXPECT_EQ(r.rows.size(), 1u) << "statement: " << r.statement.toStdString();
    ExpectRow(r, 0, EveryTypeExpected(true));
}

// sql_variant carries its base type with each value. (The simulator cannot
// send sql_variant, so only a real server runs this one.)
TEST_F(LiveClient, ReadsSqlVariantValues) {
    auto connection = Open();
    const ResultRows r = Query(*connection, QStringLiteral(
        "SELECT CAST(CAST(42 AS int) AS sql_variant) AS int_variant, "
        "CAST(CAST(N'variant' AS nvarchar(10)) AS sql_variant) AS nvarchar_variant, "
        "CAST(CAST(123.45 AS decimal(5, 2)) AS sql_variant) AS decimal_variant, "
        "CAST(CAST('2026-12-01T06:00:00.123' AS datetime2(3)) AS sql_variant) AS datetime2_variant, "
        "CAST(NULL AS sql_variant) AS null_variant;"));
    const QStringList variant{QStringLiteral("sql_variant")};
    ExpectRow(r, 0, {{"int_variant", variant, int32_t(42)},
                     {"nvarchar_variant", variant, QStringLiteral("variant")},
                     {"decimal_variant", variant, Decimal(u"123.45", 5)},
                     {"datetime2_variant", variant, tds::SqlDateTime{Ticks(2026, 12, 1, 6) + 1'230'000}},
                     {"null_variant", variant, SqlValue{}}});
}

TEST_F(LiveClient, ReadsAnNvarcharMaxOf200000Characters) {
    auto connection = Open();
    // REPLICATE stops at 8,000 bytes unless its input is a max type.
    const ResultRows r =
        Query(*connection, QStringLiteral("SELECT REPLICATE(CAST(N'ab' AS nvarchar(max)), 100000) AS long_text;"));
    ASSERT_EQ(r.rows.size(), 1u) << "statement: " << r.statement.toStdString();
    EXPECT_EQ(r.columns[0].typeName, QStringLiteral("nvarchar")) << "statement: " << r.statement.toStdString();
    ASSERT_TRUE(std::holds_alternative<QString>(r.rows[0][0]))
        << "statement: " << r.statement.toStdString() << "\nlong_text: read " << ValueText(r.rows[0][0]).toStdString();
    const QString& text = std::get<QString>(r.rows[0][0]);
    const QString expected = QStringLiteral("ab").repeated(100'000);
    qsizetype differs = 0;
    while (differs < std::min(text.size(), expected.size()) && text[differs] == expected[differs]) ++differs;
    EXPECT_EQ(text.size(), expected.size()) << "statement: " << r.statement.toStdString() << "\nlong_text: read "
                                            << text.size() << " characters";
    EXPECT_EQ(differs, std::min(text.size(), expected.size()))
        << "statement: " << r.statement.toStdString() << "\nlong_text differs at character " << differs << ": read "
        << ValueText(text.mid(differs, 20)).toStdString();
}

// Text with characters outside ASCII that the database's code page holds,
// read back from varchar: the bytes are decoded with the column's collation.
TEST_F(LiveClient, ReadsVarcharInTheServersCodePage) {
    static const std::map<int, QString> samples = {
        {874, QStringLiteral("ภาษาไทย")},
        {932, QStringLiteral("日本語のテキスト")},
        {936, QStringLiteral("简体中文文本")},
        {949, QStringLiteral("한국어 텍스트")},
        {950, QStringLiteral("繁體中文")},
        {1250, QStringLiteral("Żółć, gęślą jaźń")},
        {1251, QStringLiteral("Съешь же ещё")},
        {1252, QStringLiteral("Grüße, café, naïve – 5 € “quoted”")},
        {1253, QStringLiteral("Καλημέρα κόσμε")},
        {1254, QStringLiteral("Günaydın, İstanbul, şeker")},
        {65001, QStringLiteral("Grüße, 日本語, 😀")},
    };
    auto connection = Open();
    const ResultRows page = Query(*connection, QStringLiteral(
        "SELECT CAST(COLLATIONPROPERTY(CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS nvarchar(128)), "
        "'CodePage') AS int) AS code_page;"));
    ASSERT_EQ(page.rows.size(), 1u) << "statement: " << page.statement.toStdString();
    ASSERT_TRUE(std::holds_alternative<int32_t>(page.rows[0][0]))
        << "statement: " << page.statement.toStdString() << "\ncode_page: read " << ValueText(page.rows[0][0]).toStdString();
    const int codePage = std::get<int32_t>(page.rows[0][0]);
    const auto sample = samples.find(codePage);
    if (sample == samples.end()) GTEST_SKIP() << "no sample text for the database's code page " << codePage;
    const ResultRows r =
        Query(*connection, QStringLiteral("SELECT CAST(N'%1' AS varchar(100)) AS code_page_text;").arg(sample->second));
    ExpectRow(r, 0, {{"code_page_text", {"varchar"}, sample->second}});
}

// The client reads the first result set; the others are drained with it and
// the connection stays in step for the next statement.
TEST_F(LiveClient, DrainsTheResultSetsAfterTheFirst) {
    auto connection = Open();
    const ResultRows r = Query(*connection, QStringLiteral(
        "SELECT 1 AS first_set; SELECT N'second' AS second_set; SELECT 3 AS third_set;"));
    EXPECT_EQ(r.rows.size(), 1u) << "statement: " << r.statement.toStdString();
    ExpectRow(r, 0, {{"first_set", {"int"}, int32_t(1)}});
    ExpectStillUsable(*connection, "several result sets");
}

TEST_F(LiveClient, RaisesAnErrorThatFollowsRows) {
    auto connection = Open();
    const QString statement = QStringLiteral(
        "SELECT n FROM (VALUES (1), (2)) AS v(n) ORDER BY n; THROW 51000, N'live: raised after two rows', 1;");
    auto rows = std::make_shared<ResultRows>();
    try {
        test::RunTask(ReadFirstResultAsync(connection.get(), tds::Command{statement}, rows), kTaskLimit);
        ADD_FAILURE() << "statement: " << statement.toStdString() << "\nended without an error";
    } catch (const tds::SqlServerError& e) {
        EXPECT_EQ(e.Number(), 51000) << "statement: " << statement.toStdString() << '\n' << ErrorText(e).toStdString();
        EXPECT_EQ(int(e.Errors().first().severity), 16) << "statement: " << statement.toStdString();
        EXPECT_EQ(int(e.Errors().first().state), 1) << "statement: " << statement.toStdString();
        EXPECT_EQ(e.Message(), QStringLiteral("live: raised after two rows")) << "statement: " << statement.toStdString();
    }
    EXPECT_EQ(rows->rows.size(), 2u) << "statement: " << statement.toStdString() << "\nthe rows before the error";
    ExpectRow(*rows, 0, {{"n", {"int"}, int32_t(1)}});
    ExpectRow(*rows, 1, {{"n", {"int"}, int32_t(2)}});
    ExpectStillUsable(*connection, "an error after rows");
}

TEST_F(LiveClient, TakesSeverity10AsAMessageNotAnError) {
    auto connection = Open();
    const ResultRows r = Query(*connection, QStringLiteral(
        "RAISERROR(N'live: a note of severity 10', 10, 1); SELECT 2 AS after_note;"));
    ExpectRow(r, 0, {{"after_note", {"int"}, int32_t(2)}});
    ASSERT_EQ(r.infos.size(), 1) << "statement: " << r.statement.toStdString();
    const tds::SqlError& note = r.infos.first();
    EXPECT_EQ(note.number, 50000) << "statement: " << r.statement.toStdString();
    EXPECT_EQ(int(note.severity), 10) << "statement: " << r.statement.toStdString();
    EXPECT_EQ(int(note.state), 1) << "statement: " << r.statement.toStdString();
    EXPECT_EQ(note.message, QStringLiteral("live: a note of severity 10")) << "statement: " << r.statement.toStdString();
}

TEST_F(LiveClient, ACommandTimeOutStopsTheWaitWithErrorMinus2) {
    auto connection = Open();
    if (const auto missing = WaitforMissing(*connection)) GTEST_SKIP() << *missing;
    QElapsedTimer clock;
    clock.start();
    const auto error = ExpectFailure<tds::SqlServerError>(*connection, tds::Command{kWait, 1s});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Number(), tds::ClientError::Timeout)
        << "statement: " << kWait.toStdString() << '\n' << ErrorText(*error).toStdString();
    EXPECT_LT(clock.elapsed(), kWaitStoppedWithinMs) << "statement: " << kWait.toStdString()
                                                     << "\nthe time-out did not stop the wait";
    // The client keeps a connection whose server acknowledged the ATTENTION;
    // one it closed instead is as good, and is not used again.
    if (connection->IsOpen()) ExpectStillUsable(*connection, "a command time-out");
}

TEST_F(LiveClient, CancellationStopsTheWait) {
    auto connection = Open();
    if (const auto missing = WaitforMissing(*connection)) GTEST_SKIP() << *missing;
    std::stop_source cancel;
    // The timer ends with the test, even when the statement fails before it fires.
    QObject context;
    QTimer::singleShot(300ms, &context, [&cancel] { cancel.request_stop(); });
    QElapsedTimer clock;
    clock.start();
    const auto error = ExpectFailure<OperationCanceledError>(*connection, tds::Command{kWait, 60s}, cancel.get_token());
    EXPECT_TRUE(error.has_value());
    EXPECT_LT(clock.elapsed(), kWaitStoppedWithinMs) << "statement: " << kWait.toStdString()
                                                     << "\ncancelling did not stop the wait";
    if (connection->IsOpen()) ExpectStillUsable(*connection, "a cancellation");
}

void ExpectStillUsable(tds::Connection& connection, const char* after) {
    auto r = std::make_shared<ResultRows>();
    try {
        test::RunTask(ReadFirstResultAsync(&connection, tds::Command{kStillUsable}, r), kTaskLimit);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "statement: " << kStillUsable.toStdString() << "\nafter " << after
                      << " failed: " << ErrorText(e).toStdString();
        return;
    }
    ExpectRow(*r, 0, {{"still_usable", {"int"}, int32_t(1)}});
}

} // namespace
} // namespace quillmar::live
