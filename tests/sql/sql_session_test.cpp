// The session seam: the scripted session's answers and records, the row
// reader and the statement-shape check, and the TDS session against the
// simulator (column families from the wire, a shape refused before any row
// is read, the session usable after).

#include "sql/scripted_session.h"
#include "sql/sql_service_impl.h"
#include "sql/tds_session.h"

#include "base/errors.h"
#include "raised.h"
#include "run_task.h"
#include "sqlsim/simulator.h"
#include "tds/errors.h"

#include <gtest/gtest.h>

#include <QFile>

namespace quillmar::sql {
namespace {

using namespace std::chrono_literals;
using quillmar::test::RunTask;

using quillmar::test::Raised;

constexpr DeclaredColumn kPairColumns[] = {{u"name", ColumnFamily::Text}, {u"size_mb", ColumnFamily::Integer}};
constexpr ResultShape kPair{u"Pair", kPairColumns};

std::vector<std::pair<QString, qint64>> Pairs(ISqlSession& session, SqlCommand command) {
    return RunTask(ListAsync<std::pair<QString, qint64>>(
        session, std::move(command),
        [](const Row& row) {
            return std::pair<QString, qint64>{std::get<QString>(row.Value(0)), std::get<int64_t>(row.Value(1))};
        }));
}

TEST(ScriptedSession, AnswersInTurnRepeatingTheLastAndRecordsWhatWasSent) {
    ScriptedSession session;
    session.On(QStringLiteral("SELECT a"),
               {ScriptedSession::Error(1205, QStringLiteral("Chosen as deadlock victim.")),
                ScriptedSession::Result({{QStringLiteral("data"), int64_t{12}}, {QStringLiteral("log"), int64_t{3}}})});

    const auto victim = Raised<tds::SqlServerError>([&] { Pairs(session, SqlCommand(kPair, QStringLiteral("SELECT a"))); });
    EXPECT_EQ(victim.Number(), 1205);
    const QList<SqlParameter> parameters{SqlParameter::Int(QStringLiteral("@rows"), 5)};
    const auto expected = std::vector<std::pair<QString, qint64>>{{QStringLiteral("data"), 12}, {QStringLiteral("log"), 3}};
    EXPECT_EQ(Pairs(session, SqlCommand(kPair, QStringLiteral("SELECT a"), parameters, 7s)), expected);
    EXPECT_EQ(Pairs(session, SqlCommand(kPair, QStringLiteral("SELECT a"))), expected);

    ASSERT_EQ(session.Received().size(), 3u);
    EXPECT_EQ(session.Texts(), QStringList(3, QStringLiteral("SELECT a")));
    EXPECT_EQ(session.Received()[1].Parameters, parameters);
    EXPECT_EQ(session.Received()[1].Timeout, 7s);
    EXPECT_EQ(session.Received()[2].Timeout, std::nullopt);

    const auto unscripted = Raised<InvalidOperationError>([&] { RunTask(session.ExecuteAsync(QStringLiteral("SELECT b"))); });
    EXPECT_EQ(unscripted.Message(), QStringLiteral("The script has no answer for: SELECT b"));
}

TEST(ScriptedSession, ScalarsNonQueriesAndEmptyResults) {
    ScriptedSession session;
    session.On(QStringLiteral("one"), ScriptedSession::Result({{int32_t{4}, QStringLiteral("x")}}))
        .On(QStringLiteral("null"), ScriptedSession::Result({{std::monostate{}}}))
        .On(QStringLiteral("none"), ScriptedSession::Result({}, {ResultColumn(QStringLiteral("n"), ColumnFamily::Integer)}))
        .On(QStringLiteral("update"), ScriptedSession::Result({}, {}, 17));

    EXPECT_EQ(RunTask(session.ScalarAsync(QStringLiteral("one"))), std::optional<SqlValue>(int32_t{4}));
    EXPECT_EQ(RunTask(session.ScalarAsync(QStringLiteral("null"))), std::nullopt);
    EXPECT_EQ(RunTask(session.ScalarAsync(QStringLiteral("none"))), std::nullopt);
    EXPECT_EQ(RunTask(session.ExecuteAsync(QStringLiteral("update"))), 17);
    EXPECT_TRUE(RunTask(ListAsync<int>(session, QStringLiteral("none"), [](const Row&) { return 1; })).empty());

    RowReader reader = RunTask(session.QueryAsync(QStringLiteral("one")));
    EXPECT_EQ(reader.FieldCount(), 2);
    EXPECT_THROW(reader.Value(0), InvalidOperationError); // before the first row
    ASSERT_TRUE(RunTask(reader.ReadAsync()));
    EXPECT_THROW(reader.Value(2), InvalidOperationError);
    EXPECT_FALSE(RunTask(reader.ReadAsync()));
    EXPECT_THROW(reader.Value(0), InvalidOperationError); // after the last

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(RunTask(session.ScalarAsync(QStringLiteral("one"), stop.get_token())), OperationCanceledError);
    session.Close();
    EXPECT_FALSE(session.IsOpen());
    EXPECT_THROW(RunTask(session.ScalarAsync(QStringLiteral("one"))), InvalidOperationError);
}

TEST(ScriptedSession, TransactionsAreRecordedAndMayBeScriptedToFail) {
    ScriptedSession session;
    RunTask(session.RollbackAsync()); // nothing open: nothing happens
    RunTask(session.BeginTransactionAsync());
    EXPECT_TRUE(session.InTransaction());
    EXPECT_THROW(RunTask(session.BeginTransactionAsync()), InvalidOperationError);
    RunTask(session.CommitAsync());
    EXPECT_FALSE(session.InTransaction());
    EXPECT_THROW(RunTask(session.CommitAsync()), InvalidOperationError);

    session.On(ScriptedSession::CommitText, ScriptedSession::Error(3902));
    RunTask(session.BeginTransactionAsync());
    EXPECT_THROW(RunTask(session.CommitAsync()), tds::SqlServerError);
    EXPECT_FALSE(session.InTransaction());
    EXPECT_EQ(session.Texts(), (QStringList{ScriptedSession::BeginText, ScriptedSession::CommitText,
                                            ScriptedSession::BeginText, ScriptedSession::CommitText}));
}

TEST(ResultShapeCheck, NamesTheStatementAndTheFirstColumnThatDiffers) {
    using F = ColumnFamily;
    static constexpr DeclaredColumn columns[] = {TextColumn(u"name"), IntegerColumn(), DateColumn(u"created"),
                                                 NumberColumn(u"size")};
    static constexpr ResultShape shape{u"Databases", columns};
    const auto with = [](F second, F size, const QString& created = QStringLiteral("created")) {
        return QList<ResultColumn>{ResultColumn(QStringLiteral("name"), F::Text), ResultColumn({}, second),
                                   ResultColumn(created, F::DateTime), ResultColumn(QStringLiteral("size"), size)};
    };
    struct Case {
        const char* name;
        QList<ResultColumn> columns;
        QString error; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"as declared", with(F::Integer, F::Decimal), {}},
        {"names ignore case",
         {ResultColumn("NAME", F::Text), ResultColumn({}, F::Integer), ResultColumn("Created", F::DateTime),
          ResultColumn("SIZE", F::Float)},
         {}},
        {"an unnamed declaration takes any name",
         {ResultColumn("name", F::Text), ResultColumn("n", F::Integer), ResultColumn("created", F::DateTime),
          ResultColumn("size", F::Integer)},
         {}},
        {"bit for an integer", with(F::Bit, F::Bit), {}},
        {"sql_variant", with(F::Variant, F::Variant), {}},
        {"one column fewer",
         with(F::Integer, F::Float).mid(0, 3),
         "The statement Databases returned 3 columns where 4 were declared."},
        {"a column renamed",
         with(F::Integer, F::Float, QStringLiteral("create_date")),
         "Column 3 (\"created\") of the statement Databases came named \"create_date\"."},
        {"a date for an integer",
         with(F::DateTime, F::Float),
         "Column 2 of the statement Databases came as date-time where integer was declared."},
        {"a decimal for an integer",
         with(F::Decimal, F::Float),
         "Column 2 of the statement Databases came as decimal where integer was declared."},
        {"text for a number",
         with(F::Integer, F::Text),
         "Column 4 (\"size\") of the statement Databases came as text where number was declared."},
    };
    for (const Case& c : cases) {
        try {
            CheckColumns(shape, c.columns);
            EXPECT_TRUE(c.error.isEmpty()) << c.name << ": accepted";
        } catch (const ResultShapeError& error) {
            EXPECT_EQ(error.Message(), c.error) << c.name;
        }
    }
}

TEST(ResultShapeCheck, RefusesAScriptedResultBeforeAnyRowIsRead) {
    ScriptedSession session;
    session.On(QStringLiteral("SELECT a"),
               ScriptedSession::Result({{int64_t{12}, QStringLiteral("data")}},
                                       {ResultColumn(QStringLiteral("size_mb"), ColumnFamily::Integer),
                                        ResultColumn(QStringLiteral("name"), ColumnFamily::Text)}));
    int rows = 0;
    const auto error = Raised<ResultShapeError>([&] {
        RunTask(ForEachRowAsync(session, SqlCommand(kPair, QStringLiteral("SELECT a")), [&](const Row&) { ++rows; }));
    });
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Column 1 (\"name\") of the statement Pair"))) << error.what();
}

// The TDS session over the simulator: families as the wire declares them,
// and a shape check that leaves the connection usable.
class TdsSessionOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/all_types.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        sim_.LoadScriptJson(file.readAll());
        sim_.Start();
    }
    std::unique_ptr<TdsSession> Open() {
        tds::ConnectionSettings settings;
        settings.dataSource = sim_.ServerName();
        settings.initialCatalog = QStringLiteral("master");
        settings.trustServerCertificate = true;
        tds::LoginCredential login{QStringLiteral("monitor"), tds::SecretText(QStringLiteral("S3cret!pw"))};
        return std::make_unique<TdsSession>(RunTask(tds::Connection::OpenAsync(settings, login), 30s));
    }
    sqlsim::Simulator sim_;
};

TEST_F(TdsSessionOnSimulator, GivesTheFamiliesOfTheWireTypes) {
    const auto session = Open();
    RowReader reader = RunTask(session->QueryAsync(QStringLiteral("SELECT * FROM all_types")));
    std::map<QString, ColumnFamily> families;
    for (const ResultColumn& column : reader.Columns()) families[column.Name] = column.Family;
    using F = ColumnFamily;
    const std::map<QString, ColumnFamily> expected = {
        {"c_tinyint", F::Integer}, {"c_smallint", F::Integer},  {"c_int", F::Integer},       {"c_bigint", F::Integer},
        {"c_bit", F::Bit},         {"c_real", F::Float},        {"c_float", F::Float},       {"c_decimal", F::Decimal},
        {"c_numeric", F::Decimal}, {"c_money", F::Decimal},     {"c_smallmoney", F::Decimal}, {"c_datetime", F::DateTime},
        {"c_smalldatetime", F::DateTime}, {"c_date", F::DateTime}, {"c_time", F::Time},      {"c_datetime2", F::DateTime},
        {"c_datetimeoffset", F::DateTime}, {"c_char", F::Text}, {"c_varchar", F::Text},      {"c_varcharmax", F::Text},
        {"c_text", F::Text},       {"c_nchar", F::Text},        {"c_nvarchar", F::Text},     {"c_nvarcharmax", F::Text},
        {"c_ntext", F::Text},      {"c_binary", F::Binary},     {"c_varbinary", F::Binary},  {"c_varbinarymax", F::Binary},
        {"c_image", F::Binary},    {"c_guid", F::Guid},         {"c_xml", F::Text},
    };
    for (const auto& [name, family] : expected) {
        ASSERT_TRUE(families.count(name)) << name.toStdString();
        EXPECT_EQ(families[name], family) << name.toStdString();
    }
    RunTask(reader.CloseAsync());
    session->Close();
}

TEST_F(TdsSessionOnSimulator, RefusesAnotherShapeAndStaysUsable) {
    const auto session = Open();
    static constexpr DeclaredColumn columns[] = {{u"c_tinyint", ColumnFamily::Text}};
    static constexpr ResultShape shape{u"AllTypes", columns};
    const auto error = Raised<ResultShapeError>(
        [&] { RunTask(session->ScalarAsync(SqlCommand(shape, QStringLiteral("SELECT * FROM all_types")))); });
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("The statement AllTypes returned "))) << error.what();
    // The unread answer is drained before the next statement.
    EXPECT_TRUE(RunTask(session->ScalarAsync(QStringLiteral("SELECT 1 FROM all_types"))).has_value());
    EXPECT_TRUE(session->IsOpen());
    session->Close();
}

} // namespace
} // namespace quillmar::sql
