#pragma once

// What every live test shares: the fixture that skips when no server is
// named, opening a connection with the live settings, reading a statement's
// first result set, and comparisons whose failures name the statement, the
// column and both values.

#include "live_settings.h"
#include "tds/connection.h"
#include "tds/value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <vector>

namespace quillmar::live {

struct ResultColumn {
    QString name;
    QString typeName;
};

// The first result set of one statement, and the messages of its request.
struct ResultRows {
    QString statement;
    std::vector<ResultColumn> columns;
    std::vector<std::vector<tds::SqlValue>> rows;
    QList<tds::SqlError> infos;
};

// A statement (or an open) failed where the test expected it to work. Its
// text names the statement and the failure, so that gtest's report of an
// escaping exception says which statement it was.
class StatementFailed : public std::runtime_error {
public:
    StatementFailed(const QString& statement, const std::exception& error);
};

// "int 42", "nvarchar 'abc'", "NULL", ... for failure messages. Long texts
// are cut, with their length.
QString ValueText(const tds::SqlValue& value);
// The failure with its kind and, for a SQL Server error, every number, class
// and state.
QString ErrorText(const std::exception& error);

// "-12.30" with its precision: the decimal the server sends for it.
tds::SqlDecimal Decimal(QStringView text, uint8_t precision);
// Ticks since 0001-01-01 of a date and time with no zone.
int64_t Ticks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// One column as the statement should give it: its name, the type names the
// server may send for it, and its value.
struct ExpectedColumn {
    QString name;
    QStringList types;
    tds::SqlValue value;
    // Texts that the server may give in another case (login and database names).
    Qt::CaseSensitivity textCase = Qt::CaseSensitive;
};

// Checks that `row` of the result has exactly these columns with these
// values. Every difference is a failure naming the statement, the column and
// what was read against what was expected.
void ExpectRow(const ResultRows& result, size_t row, const std::vector<ExpectedColumn>& expected);

// Reads the first result set of the command into `into` to its end, then
// closes the reader, raising any error that followed the rows; the rows read
// before it stay in `into`.
QCoro::Task<void> ReadFirstResultAsync(tds::Connection* connection, tds::Command command,
                                       std::shared_ptr<ResultRows> into, std::stop_token stop = {});

// How long any one task of a live test may take.
inline constexpr std::chrono::seconds kTaskLimit{60};

class LiveTest : public ::testing::Test {
protected:

    // Skips, saying why, when no server is named; fails when one is named
    // without the login to use.
    void SetUp() override;

    const LiveSettings& Live() const { return Settings(); }
    // Opens a connection with the live settings (StatementFailed otherwise).
    std::unique_ptr<tds::Connection> Open();
    // The statement's first result set (StatementFailed when it fails).
    ResultRows Query(tds::Connection& connection, const QString& statement);
};

} // namespace quillmar::live
