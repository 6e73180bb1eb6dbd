#include "sql/sql_session.h"

#include "base/errors.h"

namespace quillmar::sql {

namespace {

QString Quoted(QStringView text) { return QStringLiteral("\"") + text.toString() + QStringLiteral("\""); }

QString ColumnText(const ResultShape& shape, qsizetype index) {
    const QStringView name = shape.Columns[static_cast<std::size_t>(index)].Name;
    QString text = QStringLiteral("Column ") + QString::number(index + 1);
    if (!name.isEmpty()) text += QStringLiteral(" (") + Quoted(name) + QStringLiteral(")");
    return text + QStringLiteral(" of the statement ") + shape.Statement.toString();
}

} // namespace

QString NameOf(ColumnFamily family) {
    switch (family) {
    case ColumnFamily::Bit: return QStringLiteral("bit");
    case ColumnFamily::Integer: return QStringLiteral("integer");
    case ColumnFamily::Decimal: return QStringLiteral("decimal");
    case ColumnFamily::Float: return QStringLiteral("floating-point");
    case ColumnFamily::Text: return QStringLiteral("text");
    case ColumnFamily::DateTime: return QStringLiteral("date-time");
    case ColumnFamily::Time: return QStringLiteral("time");
    case ColumnFamily::Binary: return QStringLiteral("binary");
    case ColumnFamily::Guid: return QStringLiteral("uniqueidentifier");
    case ColumnFamily::Variant: return QStringLiteral("sql_variant");
    case ColumnFamily::Number: return QStringLiteral("number");
    }
    return QStringLiteral("unknown");
}

bool Satisfies(ColumnFamily actual, ColumnFamily declared) {
    if (actual == declared || actual == ColumnFamily::Variant) return true;
    const bool numeric = actual == ColumnFamily::Bit || actual == ColumnFamily::Integer ||
                         actual == ColumnFamily::Decimal || actual == ColumnFamily::Float;
    if (declared == ColumnFamily::Number) return numeric;
    return actual == ColumnFamily::Bit && declared == ColumnFamily::Integer;
}

void CheckColumns(const ResultShape& shape, const QList<ResultColumn>& columns) {
    const auto declared = static_cast<qsizetype>(shape.Columns.size());
    if (columns.size() != declared) {
        throw ResultShapeError(QStringLiteral("The statement ") + shape.Statement.toString() +
                                    QStringLiteral(" returned ") + QString::number(columns.size()) +
                                    QStringLiteral(" columns where ") + QString::number(declared) +
                                    QStringLiteral(" were declared."));
    }
    for (qsizetype i = 0; i < declared; ++i) {
        const DeclaredColumn& expected = shape.Columns[static_cast<std::size_t>(i)];
        const ResultColumn& actual = columns[i];
        if (!expected.Name.isEmpty() && actual.Name.compare(expected.Name, Qt::CaseInsensitive) != 0) {
            throw ResultShapeError(ColumnText(shape, i) + QStringLiteral(" came named ") + Quoted(actual.Name) +
                                        QStringLiteral("."));
        }
        if (!Satisfies(actual.Family, expected.Family)) {
            throw ResultShapeError(ColumnText(shape, i) + QStringLiteral(" came as ") + NameOf(actual.Family) +
                                        QStringLiteral(" where ") + NameOf(expected.Family) +
                                        QStringLiteral(" was declared."));
        }
    }
}

RowReader::RowReader(std::unique_ptr<RowSource> source) : source_(std::move(source)) {
    if (source_) columns_ = source_->Columns();
}

QCoro::Task<bool> RowReader::ReadAsync(std::stop_token stop) {
    onRow_ = false;
    if (!source_) co_return false;
    const bool more = co_await source_->ReadAsync(std::move(stop));
    onRow_ = more;
    co_return more;
}

QCoro::Task<int64_t> RowReader::CloseAsync(std::stop_token stop) {
    onRow_ = false;
    if (!source_) co_return -1;
    co_return co_await source_->CloseAsync(std::move(stop));
}

const SqlValue& RowReader::Value(int ordinal) const {
    if (!onRow_) throw InvalidOperationError(QStringLiteral("There is no current row to read."));
    if (ordinal < 0 || ordinal >= FieldCount()) {
        throw InvalidOperationError(QStringLiteral("The row has no column ") + QString::number(ordinal) +
                                    QStringLiteral("."));
    }
    return source_->Value(ordinal);
}

QCoro::Task<RowReader> ISqlSession::QueryAsync(SqlCommand command, std::stop_token stop) {
    const std::optional<ResultShape> shape = command.Shape;
    std::unique_ptr<RowSource> source = co_await OpenRowsAsync(std::move(command), std::move(stop));
    RowReader reader(std::move(source));
    // A statement that gave no result has no rows to misread.
    if (shape && reader.FieldCount() > 0) CheckColumns(*shape, reader.Columns());
    co_return reader;
}

QCoro::Task<std::optional<SqlValue>> ISqlSession::ScalarAsync(SqlCommand command, std::stop_token stop) {
    RowReader reader = co_await QueryAsync(std::move(command), stop);
    std::optional<SqlValue> value;
    const bool row = co_await reader.ReadAsync(stop);
    if (row && reader.FieldCount() > 0 && !reader.IsNull(0)) value = reader.Value(0);
    co_await reader.CloseAsync(stop);
    co_return value;
}

QCoro::Task<int64_t> ISqlSession::ExecuteAsync(SqlCommand command, std::stop_token stop) {
    RowReader reader = co_await QueryAsync(std::move(command), stop);
    co_return co_await reader.CloseAsync(stop);
}

QCoro::Task<void> ForEachRowOfAsync(ISqlSession& session, SqlCommand command, std::function<void(const Row&)> onRow,
                                  std::stop_token stop) {
    // A reader left early (a row that cannot be read) is drained by the
    // session before its next statement.
    RowReader reader = co_await session.QueryAsync(std::move(command), stop);
    for (;;) {
        const bool more = co_await reader.ReadAsync(stop);
        if (!more) break;
        onRow(reader);
    }
}

} // namespace quillmar::sql
