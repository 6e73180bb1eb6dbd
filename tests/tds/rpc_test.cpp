// Commands with typed parameters (sp_executesql) and transactions, against
// the simulator, which records each parameter's declared type and value.

#include "sim_support.h"

#include <QDate>

using namespace quillmar;
using namespace quillmar::tds;
using namespace quillmar::tds::test;
using quillmar::test::RunTask;

namespace {

const char* const kScript = R"json({
  "logins": [ { "user": "monitor", "password": "S3cret!pw" } ],
  "statements": [
    { "match": { "equals": "SELECT h FROM dbo.history WHERE hash = @hash AND at >= @since AND day = @from",
                 "parameters": { "@hash": { "type": "varchar(18)", "value": "0x1F2E3D4C5B6A7988" },
                                 "@since": { "type": "datetime2(7)", "value": "2026-12-01T06:00:00.1234567" },
                                 "@from": { "type": "date", "value": "2026-12-01" } } },
      "responses": [ { "columns": [ { "name": "h", "type": "int" } ], "rows": [ [ 7 ] ] } ] },
    { "match": { "regex": "^(UPDATE|SELECT every|SELECT many)" }, "responses": [ { "rowsAffected": 1 } ] }
  ] })json";

int64_t Ticks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int64_t fraction = 0) {
    const int64_t days = QDate(year, month, day).toJulianDay() - QDate(1, 1, 1).toJulianDay();
    return days * kTicksPerDay + (int64_t(hour) * 3600 + minute * 60 + second) * kTicksPerSecond + fraction;
}

class Parameters : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(kScript);
        sim_.Start();
        connection_ = RunTask(Connection::OpenAsync(SimSettings(sim_.ServerName()), Monitor()), 20s);
    }

    int64_t Run(const QString& text, QList<SqlParameter> parameters) {
        return RunTask(connection_->ExecuteNonQueryAsync(Command(text, std::move(parameters))), 20s);
    }
    sqlsim::RecordedRequest Last() const { return sim_.Requests().back(); }

    sqlsim::Simulator sim_;
    std::unique_ptr<Connection> connection_;
};

TEST_F(Parameters, ArriveWithTheirDeclaredTypesAndTheStatementMatchesOnThem) {
    const QList<SqlParameter> parameters = {
        SqlParameter::VarChar(QStringLiteral("@hash"), 18, QStringLiteral("0x1F2E3D4C5B6A7988")),
        SqlParameter::DateTime2(QStringLiteral("@since"), 7, SqlDateTime{Ticks(2026, 12, 1, 6, 0, 0, 1234567)}),
        SqlParameter::Date(QStringLiteral("@from"), SqlDate{int32_t(Ticks(2026, 12, 1) / kTicksPerDay)}),
    };
    const auto rows = RunTask(ReadAll(*connection_, Command(QStringLiteral("SELECT h FROM dbo.history WHERE hash = @hash AND at >= "
                                                                           "@since AND day = @from"),
                                                            parameters)),
                              20s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SqlValue(int32_t(7)));
    const auto request = Last();
    EXPECT_EQ(request.kind, sqlsim::RequestKind::Rpc);
    EXPECT_EQ(request.procedure, QStringLiteral("sp_executesql"));
    ASSERT_EQ(request.parameters.size(), 3u);
    EXPECT_EQ(request.parameters[0].type, QStringLiteral("varchar(18)"));
    EXPECT_EQ(request.parameters[0].wireType, QStringLiteral("varchar(18)"));
    EXPECT_EQ(request.parameters[1].type, QStringLiteral("datetime2(7)"));
    EXPECT_EQ(request.parameters[2].type, QStringLiteral("date"));
}

TEST_F(Parameters, EveryTypeWithAValueAndAsATypedNull) {
    SqlDecimal minus12345;
    minus12345.negative = true;
    minus12345.precision = 6;
    minus12345.scale = 3;
    minus12345.low = 12345;
    const QByteArray big(9000, '\x07');
    struct Case {
        SqlParameter parameter;
        const char* type;
        QString value;
    };
    const std::vector<Case> cases = {
        {SqlParameter::Int(QStringLiteral("@i"), -7), "int", QStringLiteral("-7")},
        {SqlParameter::BigInt(QStringLiteral("@b"), 9007199254740993), "bigint", QStringLiteral("9007199254740993")},
        {SqlParameter::Bit(QStringLiteral("@f"), true), "bit", QStringLiteral("1")},
        {SqlParameter::Float(QStringLiteral("@r"), 0.1), "float", QStringLiteral("0.1")},
        // Rescaled to the declared scale.
        {SqlParameter::Decimal(QStringLiteral("@d"), 10, 4, minus12345), "decimal(10,4)", QStringLiteral("-12.3450")},
        {SqlParameter::NVarChar(QStringLiteral("@n"), 40, QStringLiteral("Zoë ✓")), "nvarchar(40)", QStringLiteral("Zoë ✓")},
        {SqlParameter::NVarChar(QStringLiteral("@nm"), SqlParameter::kMax, QString(5000, QLatin1Char('x'))), "nvarchar(max)",
         QString(5000, QLatin1Char('x'))},
        // In the code page of the server's collation (1252).
        {SqlParameter::VarChar(QStringLiteral("@v"), 18, QStringLiteral("café €")), "varchar(18)", QStringLiteral("café €")},
        // Three-hundredths of a second, rounded.
        {SqlParameter::DateTime(QStringLiteral("@dt"), SqlDateTime{Ticks(2026, 12, 1, 6, 0, 0, 20'000)}), "datetime",
         QStringLiteral("2026-12-01T06:00:00.003")},
        {SqlParameter::DateTime2(QStringLiteral("@d2"), 7, SqlDateTime{Ticks(2026, 12, 1, 6, 0, 0, 1234567)}), "datetime2(7)",
         QStringLiteral("2026-12-01T06:00:00.1234567")},
        // Rounding to whole seconds carries into the next day.
        {SqlParameter::DateTime2(QStringLiteral("@d0"), 0, SqlDateTime{Ticks(2026, 12, 1, 23, 59, 59, 6'000'000)}), "datetime2(0)",
         QStringLiteral("2026-12-02T00:00:00")},
        {SqlParameter::Date(QStringLiteral("@day"), SqlDate{int32_t(Ticks(2026, 12, 1) / kTicksPerDay)}), "date",
         QStringLiteral("2026-12-01")},
        {SqlParameter::DateTimeOffset(QStringLiteral("@o"), 3, SqlDateTimeOffset{Ticks(2026, 12, 1, 4, 0, 0, 1234567), 120}),
         "datetimeoffset(3)", QStringLiteral("2026-12-01T06:00:00.123+02:00")},
        {SqlParameter::UniqueIdentifier(QStringLiteral("@g"), QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"))),
         "uniqueidentifier", QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
        {SqlParameter::VarBinary(QStringLiteral("@bin"), 16, QByteArray("\x00\x01\x02\xff", 4)), "varbinary(16)",
         QStringLiteral("base64:AAEC/w==")},
        {SqlParameter::VarBinary(QStringLiteral("@big"), SqlParameter::kMax, big), "varbinary(max)",
         QStringLiteral("base64:") + QString::fromLatin1(big.toBase64())},
    };
    QList<SqlParameter> values, nulls;
    for (const Case& c : cases) {
        values.append(c.parameter);
        SqlParameter null = c.parameter;
        null.value = std::monostate{};
        nulls.append(null);
    }
    EXPECT_EQ(Run(QStringLiteral("SELECT every type"), values), 1);
    const auto sent = Last();
    EXPECT_EQ(Run(QStringLiteral("SELECT every type"), nulls), 1);
    const auto sentNulls = Last();
    ASSERT_EQ(sent.parameters.size(), cases.size());
    ASSERT_EQ(sentNulls.parameters.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].type);
        EXPECT_EQ(sent.parameters[i].name, cases[i].parameter.name);
        EXPECT_EQ(sent.parameters[i].type, QString::fromLatin1(cases[i].type));
        EXPECT_EQ(sent.parameters[i].wireType, QString::fromLatin1(cases[i].type));
        EXPECT_EQ(sent.parameters[i].value, cases[i].value);
        EXPECT_EQ(sentNulls.parameters[i].type, QString::fromLatin1(cases[i].type));
        EXPECT_FALSE(sentNulls.parameters[i].value.has_value());
    }
}

TEST_F(Parameters, UpToTwoThousandOneHundredInOneCall) {
    for (int count : {201, kMaxParameters}) {
        QList<SqlParameter> many;
        for (int i = 0; i < count; ++i) many.append(SqlParameter::Int(QStringLiteral("@p%1").arg(i), i));
        EXPECT_EQ(Run(QStringLiteral("SELECT many"), many), 1);
        const auto request = Last();
        ASSERT_EQ(request.parameters.size(), size_t(count));
        EXPECT_EQ(request.parameters.back().name, QStringLiteral("@p%1").arg(count - 1));
        EXPECT_EQ(request.parameters.back().value, QString::number(count - 1));
    }
}

TEST_F(Parameters, WhatCannotBeSentIsRefusedBeforeAnythingGoes) {
    SqlDecimal tooBig;
    tooBig.precision = 38;
    tooBig.low = 1000000; // 1,000,000 does not fit decimal(6,2)
    auto wrongKind = SqlParameter::Int(QStringLiteral("@w"), 1);
    wrongKind.value = QStringLiteral("1");
    QList<SqlParameter> tooMany;
    for (int i = 0; i <= kMaxParameters; ++i) tooMany.append(SqlParameter::Int(QStringLiteral("@p%1").arg(i), i));
    struct Case {
        const char* what;
        QList<SqlParameter> parameters;
    };
    const Case cases[] = {
        {"a name without @", {SqlParameter::Int(QStringLiteral("id"), 1)}},
        {"a name that would end the declaration", {SqlParameter::Int(QStringLiteral("@a int, @b"), 1)}},
        {"a name twice", {SqlParameter::Int(QStringLiteral("@a"), 1), SqlParameter::Int(QStringLiteral("@A"), 2)}},
        {"2,101 parameters", tooMany},
        {"a value of another kind", {wrongKind}},
        {"nvarchar longer than declared", {SqlParameter::NVarChar(QStringLiteral("@n"), 3, QStringLiteral("four"))}},
        {"varchar longer than declared", {SqlParameter::VarChar(QStringLiteral("@v"), 3, QStringLiteral("four"))}},
        {"varchar outside the code page", {SqlParameter::VarChar(QStringLiteral("@v"), 10, QStringLiteral("Ω"))}},
        {"varbinary longer than declared", {SqlParameter::VarBinary(QStringLiteral("@b"), 2, QByteArray(3, 'x'))}},
        {"a decimal beyond its precision", {SqlParameter::Decimal(QStringLiteral("@d"), 6, 2, tooBig)}},
        {"a float that is no number", {SqlParameter::Float(QStringLiteral("@f"), std::nan(""))}},
        {"a datetime before 1753", {SqlParameter::DateTime(QStringLiteral("@t"), SqlDateTime{Ticks(1752, 12, 31)})}},
        {"an offset beyond 14 hours", {SqlParameter::DateTimeOffset(QStringLiteral("@o"), 7, SqlDateTimeOffset{0, 900})}},
    };
    const size_t before = sim_.Requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raised<ArgumentError>([&] { Run(QStringLiteral("UPDATE t SET x = 1"), c.parameters); });
    }
    EXPECT_EQ(sim_.Requests().size(), before);
    // The connection goes on.
    EXPECT_EQ(Run(QStringLiteral("UPDATE t SET x = @x"), {SqlParameter::Int(QStringLiteral("@x"), 1)}), 1);
    // Sizes and scales a type does not have are refused when made.
    Raised<ArgumentError>([] { SqlParameter::NVarChar(QStringLiteral("@n"), 4001, {}); });
    Raised<ArgumentError>([] { SqlParameter::VarChar(QStringLiteral("@n"), 0, {}); });
    Raised<ArgumentError>([] { SqlParameter::DateTime2(QStringLiteral("@n"), 8, {}); });
    Raised<ArgumentError>([] { SqlParameter::Decimal(QStringLiteral("@n"), 5, 6, {}); });
}

TEST_F(Parameters, AnErrorInTheCallIsRaisedAndTheConnectionGoesOn) {
    const auto e = Raised<SqlServerError>([&] {
        Run(QStringLiteral("SELECT x FROM dbo.missing WHERE id = @id"), {SqlParameter::Int(QStringLiteral("@id"), 1)});
    });
    EXPECT_EQ(e.Number(), 208);
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid object name 'dbo.missing'."));
    EXPECT_EQ(Run(QStringLiteral("UPDATE t SET x = @x"), {SqlParameter::Int(QStringLiteral("@x"), 1)}), 1);
}

TEST_F(Parameters, DeclarationsReadAsSqlServerWritesThem) {
    EXPECT_EQ(SqlParameter::Decimal(QStringLiteral("@d"), 18, 2, {}).Declaration(), QStringLiteral("@d decimal(18,2)"));
    EXPECT_EQ(SqlParameter::NVarChar(QStringLiteral("@n"), SqlParameter::kMax, {}).Declaration(), QStringLiteral("@n nvarchar(max)"));
    EXPECT_EQ(SqlParameter::DateTimeOffset(QStringLiteral("@o"), 0, {}).Declaration(), QStringLiteral("@o datetimeoffset(0)"));
    EXPECT_EQ(SqlParameter::UniqueIdentifier(QStringLiteral("@g"), {}).Declaration(), QStringLiteral("@g uniqueidentifier"));
}

TEST_F(Parameters, ATransactionsDescriptorTravelsWithEveryRequestInside) {
    EXPECT_FALSE(connection_->InTransaction());
    RunTask(connection_->BeginTransactionAsync(), 20s);
    EXPECT_TRUE(connection_->InTransaction());
    const uint64_t first = connection_->Session().transactionDescriptor;
    EXPECT_EQ(Run(QStringLiteral("UPDATE t SET x = @x"), {SqlParameter::Int(QStringLiteral("@x"), 1)}), 1);
    EXPECT_EQ(RunTask(connection_->ExecuteNonQueryAsync(Command(QStringLiteral("UPDATE t SET y = 2"))), 20s), 1);
    RunTask(connection_->CommitAsync(), 20s);
    EXPECT_FALSE(connection_->InTransaction());

    RunTask(connection_->BeginTransactionAsync(), 20s);
    const uint64_t second = connection_->Session().transactionDescriptor;
    EXPECT_EQ(Run(QStringLiteral("UPDATE t SET x = @x"), {SqlParameter::Int(QStringLiteral("@x"), 2)}), 1);
    RunTask(connection_->RollbackAsync(), 20s);
    EXPECT_EQ(Run(QStringLiteral("UPDATE t SET x = @x"), {SqlParameter::Int(QStringLiteral("@x"), 3)}), 1);

    using Kind = sqlsim::RequestKind;
    struct Expect {
        Kind kind;
        uint64_t descriptor;
    };
    const Expect expected[] = {{Kind::BeginTransaction, 0}, {Kind::Rpc, first},    {Kind::Batch, first},
                               {Kind::CommitTransaction, first}, {Kind::BeginTransaction, 0}, {Kind::Rpc, second},
                               {Kind::RollbackTransaction, second}, {Kind::Rpc, 0}};
    const auto requests = sim_.Requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].kind, expected[i].kind);
        EXPECT_EQ(requests[i].transactionDescriptor, expected[i].descriptor);
    }
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
}

TEST_F(Parameters, TransactionCallsOutOfOrder) {
    // A roll back with nothing open does nothing, so it can follow any failure.
    RunTask(connection_->RollbackAsync(), 20s);
    Raised<InvalidOperationError>([&] { RunTask(connection_->CommitAsync(), 20s); });
    RunTask(connection_->BeginTransactionAsync(), 20s);
    Raised<InvalidOperationError>([&] { RunTask(connection_->BeginTransactionAsync(), 20s); });
    RunTask(connection_->RollbackAsync(), 20s);
    EXPECT_EQ(sim_.Requests().size(), 2u);
    EXPECT_TRUE(connection_->IsOpen());
}

} // namespace
