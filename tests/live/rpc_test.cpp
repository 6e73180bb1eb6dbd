// sp_executesql against a live server: typed parameters of every type the
// client sends come back as they went, NULLs included; a call with 200
// parameters; and a transaction in a scratch database of the test's own,
// with an application lock, that creates and fills a table and rolls it all
// back.

#include "live_support.h"

#include "run_task.h"
#include "tds/errors.h"
#include "tds/rpc.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>

namespace quillmar::live {
namespace {

using tds::SqlParameter;
using tds::SqlValue;

// One parameter as sent, and the column that echoes it.
struct Echo {
    SqlParameter parameter;
    QStringList types;
};

// Every type the client declares parameters with, the (max) sizes included.
// The nvarchar(max) value is long enough to travel in many chunks.
std::vector<Echo> EveryParameter(bool nulls) {
    auto value = [nulls](auto v) { return nulls ? std::nullopt : std::optional(v); };
    const QStringList decimalTypes{QStringLiteral("decimal"), QStringLiteral("numeric")};
    return {
        {SqlParameter::Int(QStringLiteral("@int_value"), value(int32_t(INT32_MAX))), {"int"}},
        {SqlParameter::BigInt(QStringLiteral("@bigint_value"), value(int64_t(INT64_MIN))), {"bigint"}},
        {SqlParameter::Bit(QStringLiteral("@bit_value"), value(false)), {"bit"}},
        {SqlParameter::Float(QStringLiteral("@float_value"), value(123456789.125)), {"float"}},
        {SqlParameter::Decimal(QStringLiteral("@decimal_value"), 38, 9,
                               value(Decimal(u"-12345678901234567890.123456789", 38))),
         decimalTypes},
        {SqlParameter::NVarChar(QStringLiteral("@nvarchar_value"), 40, value(QStringLiteral("nvarchar Ω 😀"))),
         {"nvarchar"}},
        {SqlParameter::NVarChar(QStringLiteral("@nvarchar_max_value"), SqlParameter::kMax,
                                value(QStringLiteral("ab").repeated(100'000))),
         {"nvarchar"}},
        {SqlParameter::VarChar(QStringLiteral("@varchar_value"), 40, value(QStringLiteral("varchar echo"))), {"varchar"}},
        {SqlParameter::VarChar(QStringLiteral("@varchar_max_value"), SqlParameter::kMax,
                               value(QStringLiteral("varchar max echo"))),
         {"varchar"}},
        // 3 ms is 0.9 of a three-hundredth: the client rounds it to 1/300 s,
        // which reads back as 3 ms.
        {SqlParameter::DateTime(QStringLiteral("@datetime_value"), value(tds::SqlDateTime{Ticks(2026, 12, 1, 6) + 30'000})),
         {"datetime"}},
        {SqlParameter::DateTime2(QStringLiteral("@datetime2_value"), 7,
                                 value(tds::SqlDateTime{Ticks(2026, 12, 1, 6) + 1'234'567})),
         {"datetime2"}},
        {SqlParameter::Date(QStringLiteral("@date_value"), value(tds::SqlDate{int32_t(Ticks(2026, 12, 1) / tds::kTicksPerDay)})),
         {"date"}},
        {SqlParameter::DateTimeOffset(QStringLiteral("@datetimeoffset_value"), 7,
                                      value(tds::SqlDateTimeOffset{Ticks(2026, 12, 1, 4) + 1'234'567, 120})),
         {"datetimeoffset"}},
        {SqlParameter::UniqueIdentifier(QStringLiteral("@uniqueidentifier_value"),
                                        value(QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")))),
         {"uniqueidentifier"}},
        {SqlParameter::VarBinary(QStringLiteral("@varbinary_value"), 10, value(QByteArray::fromHex("0A0B0C"))),
         {"varbinary"}},
        {SqlParameter::VarBinary(QStringLiteral("@varbinary_max_value"), SqlParameter::kMax,
                                 value(QByteArray::fromHex("CAFE"))),
         {"varbinary"}},
    };
}

class LiveRpc : public LiveTest {
protected:
    // Runs the statement with the parameters through sp_executesql and gives
    // its first result set (StatementFailed when it fails).
    ResultRows Call(tds::Connection& connection, const QString& statement, QList<SqlParameter> parameters) {
        auto result = std::make_shared<ResultRows>();
        try {
            test::RunTask(ReadFirstResultAsync(&connection, tds::Command(statement, std::move(parameters)), result),
                          kTaskLimit);
        } catch (const std::exception& e) {
            throw StatementFailed(statement, e);
        }
        return *result;
    }

    // SELECT @x AS x, ... for every parameter, checked column by column.
    void ExpectEcho(bool nulls) {
        const std::vector<Echo> echoes = EveryParameter(nulls);
        QStringList columns;
        QList<SqlParameter> parameters;
        std::vector<ExpectedColumn> expected;
        for (const Echo& e : echoes) {
            const QString column = e.parameter.name.mid(1);
            columns << e.parameter.name + QStringLiteral(" AS ") + column;
            parameters << e.parameter;
            expected.push_back({column, e.types, e.parameter.value});
        }
        auto connection = Open();
        const ResultRows r = Call(*connection, QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                                                   QLatin1Char(';'),
                                  parameters);
        EXPECT_EQ(r.rows.size(), 1u) << "statement: " << r.statement.toStdString();
        ExpectRow(r, 0, expected);
    }
};

TEST_F(LiveRpc, EchoesAParameterOfEveryType) { ExpectEcho(false); }

TEST_F(LiveRpc, EchoesATypedNullOfEveryType) { ExpectEcho(true); }

TEST_F(LiveRpc, TakesACallWith200Parameters) {
    QStringList terms;
    QList<SqlParameter> parameters;
    for (int i = 1; i <= 200; ++i) {
        terms << QStringLiteral("@p%1").arg(i);
        parameters << SqlParameter::Int(QStringLiteral("@p%1").arg(i), i);
    }
    auto connection = Open();
    const ResultRows r =
        Call(*connection, QStringLiteral("SELECT ") + terms.join(QStringLiteral(" + ")) + QStringLiteral(" AS total;"),
             parameters);
    ExpectRow(r, 0, {{"total", {"int"}, int32_t(200 * 201 / 2)}});
}

// A database made for one run of the test, with a name nobody else uses, and
// dropped when the test ends, whatever happened in it.
class LiveTransaction : public LiveRpc {
protected:
    void TearDown() override {
        if (!created_) return;
        try {
            auto connection = Open();
            // Put out any other session first; some servers have no
            // SINGLE_USER, and a plain drop then takes the database away.
            try {
                Query(*connection,
                      QStringLiteral("ALTER DATABASE [%1] SET SINGLE_USER WITH ROLLBACK IMMEDIATE;").arg(database_));
            } catch (const StatementFailed& e) {
                std::printf("The scratch database is dropped without SINGLE_USER: %s\n", e.what());
            }
            Query(*connection, QStringLiteral("DROP DATABASE [%1];").arg(database_));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the scratch database " << database_.toStdString() << " was not dropped: " << e.what();
        }
    }

    // Our own name, made of letters, digits and "_" only, so it can stand in
    // the statement text (a database name cannot be a parameter).
    const QString database_ = QStringLiteral("quillmar_live_") + QUuid::createUuid().toString(QUuid::Id128);
    bool created_ = false;
};

TEST_F(LiveTransaction, RollsBackATableFilledUnderAnApplicationLock) {
    auto connection = Open();
    try {
        Query(*connection, QStringLiteral("CREATE DATABASE [%1];").arg(database_));
    } catch (const StatementFailed& e) {
        if (QString::fromStdString(e.what()).contains(QStringLiteral("error 262 ")))
            GTEST_SKIP() << "the login may not create a database: " << e.what();
        throw;
    }
    created_ = true;
    Query(*connection, QStringLiteral("USE [%1];").arg(database_));
    const SqlParameter resource = SqlParameter::NVarChar(QStringLiteral("@resource"), 255, QStringLiteral("quillmar.live"));

    try {
        test::RunTask(connection->BeginTransactionAsync(), kTaskLimit);
    } catch (const std::exception& e) {
        throw StatementFailed(QStringLiteral("(beginning a transaction)"), e);
    }
    EXPECT_TRUE(connection->InTransaction());
    // 0: granted at once; the lock belongs to the transaction.
    ExpectRow(Call(*connection, QStringLiteral(
                  "DECLARE @result int; EXEC @result = sp_getapplock @Resource = @resource, @LockMode = 'Exclusive', "
                  "@LockOwner = 'Transaction', @LockTimeout = 5000; SELECT @result AS lock_result;"),
                   {resource}),
              0, {{"lock_result", {"int"}, int32_t(0)}});
    ExpectRow(Call(*connection, QStringLiteral("SELECT APPLOCK_MODE('public', @resource, 'Transaction') AS lock_mode;"),
                   {resource}),
              0, {{"lock_mode", {"nvarchar"}, QStringLiteral("Exclusive")}});
    Query(*connection, QStringLiteral("CREATE TABLE dbo.live_rows (id int NOT NULL PRIMARY KEY, name nvarchar(50) NOT NULL);"));
    const QString insert = QStringLiteral("INSERT INTO dbo.live_rows (id, name) VALUES (1, @first), (2, @second), (3, @third);");
    int64_t inserted = -1;
    try {
        inserted = test::RunTask(
            connection->ExecuteNonQueryAsync(
                tds::Command(insert, {SqlParameter::NVarChar(QStringLiteral("@first"), 50, QStringLiteral("one")),
                                      SqlParameter::NVarChar(QStringLiteral("@second"), 50, QStringLiteral("two")),
                                      SqlParameter::NVarChar(QStringLiteral("@third"), 50, QStringLiteral("three"))})),
            kTaskLimit);
    } catch (const std::exception& e) {
        throw StatementFailed(insert, e);
    }
    EXPECT_EQ(inserted, 3) << "statement: " << insert.toStdString() << "\nrows affected";
    ExpectRow(Query(*connection, QStringLiteral("SELECT COUNT(*) AS row_count FROM dbo.live_rows;")), 0,
              {{"row_count", {"int"}, int32_t(3)}});

    try {
        test::RunTask(connection->RollbackAsync(), kTaskLimit);
    } catch (const std::exception& e) {
        throw StatementFailed(QStringLiteral("(rolling back the transaction)"), e);
    }
    EXPECT_FALSE(connection->InTransaction());
    // The table and the lock went with the transaction.
    ExpectRow(Query(*connection, QStringLiteral("SELECT OBJECT_ID(N'dbo.live_rows') AS table_id;")), 0,
              {{"table_id", {"int"}, SqlValue{}}});
    ExpectRow(Call(*connection, QStringLiteral("SELECT APPLOCK_MODE('public', @resource, 'Transaction') AS lock_mode_after;"),
                   {resource}),
              0, {{"lock_mode_after", {"nvarchar"}, QStringLiteral("NoLock")}});
    Query(*connection, QStringLiteral("USE master;"));
}

} // namespace
} // namespace quillmar::live
