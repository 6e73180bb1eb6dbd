#pragma once

#include "base/coroutine_rules.h"

#include "base/errors.h"
#include "tds/rpc.h"
#include "tds/value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

// One open session with a SQL Server database, as every monitor read sees it:
// run a statement with typed parameters and a time-out, read the rows of its
// first result, a scalar or the rows affected, and run a local transaction.
// The TDS connection is one implementation (TdsSession), a scripted
// in-memory session another (ScriptedSession).
namespace quillmar::sql {

using tds::SqlParameter;
using tds::SqlValue;

// The kinds of value a result column holds, as far as the column readers
// care: a bit, a whole number, an exact fraction, an approximate number,
// text, a date or date-time (with or without offset), a time of day, bytes, a
// uniqueidentifier, or a value of any of these (sql_variant). A statement may
// declare a column as a Number: any of the four numeric families, for
// expressions whose exact numeric type the server chooses.
enum class ColumnFamily : uint8_t { Bit, Integer, Decimal, Float, Text, DateTime, Time, Binary, Guid, Variant, Number };

// "integer", "date-time", ...: for error messages.
QString NameOf(ColumnFamily family);

// A column of a result as the server describes it.
struct ResultColumn {
    ResultColumn() = default;
    ResultColumn(QString name, ColumnFamily family) : Name(std::move(name)), Family(family) {}
    QString Name;
    ColumnFamily Family = ColumnFamily::Variant;
    bool operator==(const ResultColumn&) const = default;
};

// A column a statement says its first result has. An empty name stands for a
// column the select list leaves unnamed (an expression without an alias),
// which the server sends without a name.
struct DeclaredColumn {
    QStringView Name;
    ColumnFamily Family;
};

constexpr DeclaredColumn TextColumn(QStringView name = {}) { return {name, ColumnFamily::Text}; }
constexpr DeclaredColumn IntegerColumn(QStringView name = {}) { return {name, ColumnFamily::Integer}; }
constexpr DeclaredColumn NumberColumn(QStringView name = {}) { return {name, ColumnFamily::Number}; }
constexpr DeclaredColumn DateColumn(QStringView name = {}) { return {name, ColumnFamily::DateTime}; }
constexpr DeclaredColumn FloatColumn(QStringView name = {}) { return {name, ColumnFamily::Float}; }
constexpr DeclaredColumn BinaryColumn(QStringView name = {}) { return {name, ColumnFamily::Binary}; }
constexpr DeclaredColumn GuidColumn(QStringView name = {}) { return {name, ColumnFamily::Guid}; }

// What a statement says it returns: its name, for messages, and the columns
// of its first result, in order.
struct ResultShape {
    QStringView Statement;
    std::span<const DeclaredColumn> Columns;
};

// A statement of fixed text with the columns it returns.
struct Statement {
    constexpr Statement(QStringView name, QStringView sql, std::span<const DeclaredColumn> columns)
        : Name(name), Sql(sql), Columns(columns) {}
    QStringView Name;
    QStringView Sql;
    std::span<const DeclaredColumn> Columns;

    constexpr ResultShape Shape() const { return ResultShape{Name, Columns}; }
    QString Text() const { return Sql.toString(); }
    // The text, where only the text matters (scripts of tests, matching).
    constexpr operator QStringView() const { return Sql; }
};

// One text a statement is sent as, with its shape: the fixed statements and
// each form of those made from parts, as a list of every statement of a
// library gives them.
struct StatementText {
    ResultShape Shape;
    QString Text;
};

// Whether a server column of `actual` satisfies a declaration of `declared`:
// the same family, with bit also taken as an integer (CASE and CONVERT give
// int where a catalog view gives bit), any numeric family as a Number, and
// sql_variant as anything.
bool Satisfies(ColumnFamily actual, ColumnFamily declared);

// A result whose columns are not the ones its statement declares. The
// message names the statement and the first column that differs. Readers
// that carry on after a refused read carry on after this too: the server
// answered, only not with what this program can read.
class ResultShapeError : public InvalidOperationError {
public:
    using InvalidOperationError::InvalidOperationError;
    QString TypeName() const override { return QStringLiteral("ResultShapeError"); }
};

// Checks a result's columns against the shape: the same number, and each in
// its place with the declared name (ignoring case; an unnamed declaration
// takes any name) and a satisfying family. ResultShapeError otherwise;
// nothing is read before the check passes.
void CheckColumns(const ResultShape& shape, const QList<ResultColumn>& columns);

// One statement to run. The parameters travel apart from the text, typed, in
// the order given; with none the text runs as a batch. No time-out: the
// session's default (30 seconds). A shape makes the reader check the first
// result's columns before the first row.
struct SqlCommand {
    static constexpr std::chrono::seconds kDefaultTimeout{30};

    // Constructors, not aggregate initialization: GCC 12 destroys an
    // aggregate temporary twice when it is made inside a co_await expression.
    SqlCommand(QString text = {}, QList<SqlParameter> parameters = {},
               std::optional<std::chrono::seconds> timeout = std::nullopt)
        : Text(std::move(text)), Parameters(std::move(parameters)), Timeout(timeout) {}
    SqlCommand(const ResultShape& shape, QString text, QList<SqlParameter> parameters = {},
               std::optional<std::chrono::seconds> timeout = std::nullopt)
        : Text(std::move(text)), Parameters(std::move(parameters)), Timeout(timeout), Shape(shape) {}
    SqlCommand(const Statement& statement, QList<SqlParameter> parameters = {},
               std::optional<std::chrono::seconds> timeout = std::nullopt)
        : SqlCommand(statement.Shape(), statement.Text(), std::move(parameters), timeout) {}

    QString Text;
    QList<SqlParameter> Parameters;
    std::optional<std::chrono::seconds> Timeout;
    std::optional<ResultShape> Shape;
};

// Where a RowReader's rows come from: one per session kind.
class RowSource {
public:
    virtual ~RowSource() = default;
    // The first result's columns; empty when the statement gave no result.
    virtual QList<ResultColumn> Columns() const = 0;
    // Moves to the next row; false once the result has ended (the rest of
    // the response read and its errors raised).
    virtual QCoro::Task<bool> ReadAsync(std::stop_token stop) = 0;
    virtual const SqlValue& Value(int ordinal) const = 0;
    // Reads the rest of the response, raises its errors and gives the rows
    // affected (-1 when none).
    virtual QCoro::Task<int64_t> CloseAsync(std::stop_token stop) = 0;
};

// The rows of a statement's first result, read one at a time; the current
// row's values stay valid until the next read. Belongs to the session that
// made it and must not outlive it.
class RowReader {
public:
    RowReader() = default;
    explicit RowReader(std::unique_ptr<RowSource> source);
    RowReader(RowReader&&) noexcept = default;
    RowReader& operator=(RowReader&&) noexcept = default;

    QCoro::Task<bool> ReadAsync(std::stop_token stop = {});
    // Reads the rest of the response, raises its errors and gives the rows
    // affected (-1 when none).
    QCoro::Task<int64_t> CloseAsync(std::stop_token stop = {});

    const QList<ResultColumn>& Columns() const { return columns_; }
    int FieldCount() const { return static_cast<int>(columns_.size()); }
    // The current row's value of column `ordinal`; InvalidOperationError
    // before the first row, after the last, and for an ordinal out of range.
    const SqlValue& Value(int ordinal) const;
    bool IsNull(int ordinal) const { return tds::IsNull(Value(ordinal)); }

private:
    std::unique_ptr<RowSource> source_;
    QList<ResultColumn> columns_;
    bool onRow_ = false;
};

// The current row, as the row-reading functions hand it on.
using Row = RowReader;

// The first statement of a session whose reads must not hold others up:
// every later statement waits at most five seconds for a lock and is the
// preferred deadlock victim.
inline constexpr QStringView kLowPriorityOptions = u"SET LOCK_TIMEOUT 5000; SET DEADLOCK_PRIORITY LOW;";

class ISqlSession {
public:
    virtual ~ISqlSession() = default;

    // Runs the statement and reads up to its first result. With a shape, the
    // result's columns are checked before anything is read from them (see
    // CheckColumns). SQL Server errors before the first result are raised
    // here; later ones when the rows end.
    QCoro::Task<RowReader> QueryAsync(SqlCommand command, std::stop_token stop = {});
    // The first column of the first row; none for NULL or no row.
    QCoro::Task<std::optional<SqlValue>> ScalarAsync(SqlCommand command, std::stop_token stop = {});
    // Rows affected by INSERT, UPDATE, DELETE and the like; -1 when none.
    QCoro::Task<int64_t> ExecuteAsync(SqlCommand command, std::stop_token stop = {});

    // A local transaction around the statements that follow. Begin while one
    // is open, or commit when none is, raise InvalidOperationError; roll back
    // when none is open does nothing, so it can always follow a failure.
    virtual QCoro::Task<void> BeginTransactionAsync(std::stop_token stop = {}) = 0;
    virtual QCoro::Task<void> CommitAsync(std::stop_token stop = {}) = 0;
    virtual QCoro::Task<void> RollbackAsync(std::stop_token stop = {}) = 0;
    virtual bool InTransaction() const = 0;

    // "16.00.4135"
    virtual QString ServerVersion() const = 0;
    virtual bool IsOpen() const = 0;
    // Ends the session; the destructor does too.
    virtual void Close() = 0;

protected:
    // Sends the command and reads up to its first result.
    virtual QCoro::Task<std::unique_ptr<RowSource>> OpenRowsAsync(SqlCommand command, std::stop_token stop) = 0;
};

// Calls `onRow` for each row of the command's first result, in the server's
// order.
QCoro::Task<void> ForEachRowOfAsync(ISqlSession& session, SqlCommand command, std::function<void(const Row&)> onRow,
                                    std::stop_token stop = {});

// The same for a callable that may be made inside a co_await expression.
template <ClosureSafeInCoAwait OnRow>
QCoro::Task<void> ForEachRowAsync(ISqlSession& session, SqlCommand command, OnRow onRow, std::stop_token stop = {}) {
    return ForEachRowOfAsync(session, std::move(command), std::function<void(const Row&)>(std::move(onRow)),
                             std::move(stop));
}

// One value per row of the command's first result, made by `read` from the
// row, in the server's order; an empty list when there are no rows.
template <typename T, ClosureSafeInCoAwait Read>
QCoro::Task<std::vector<T>> ListAsync(ISqlSession& session, SqlCommand command, Read read, std::stop_token stop = {}) {
    std::vector<T> rows;
    co_await ForEachRowAsync(
        session, std::move(command), [&rows, &read](const Row& row) { rows.push_back(read(row)); }, stop);
    co_return rows;
}

} // namespace quillmar::sql
