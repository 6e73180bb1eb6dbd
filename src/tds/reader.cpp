#include "tds/connection.h"

namespace quillmar::tds {

namespace {

[[noreturn]] void NullValue() {
    throw InvalidOperationError(QStringLiteral("Data is Null. This method or property cannot be called on Null values."));
}

[[noreturn]] void WrongType(const QString& from, const char* to) {
    throw InvalidOperationError(QStringLiteral("A %1 value cannot be read as %2.").arg(from, QLatin1String(to)));
}

} // namespace

Reader::Reader(Connection* connection, uint64_t request, bool hasResult, std::chrono::seconds timeout)
    : connection_(connection), request_(request), hasResult_(hasResult), finished_(!hasResult), timeout_(timeout) {}

Reader::Reader(Reader&& other) noexcept { *this = std::move(other); }

Reader& Reader::operator=(Reader&& other) noexcept {
    connection_ = std::exchange(other.connection_, nullptr);
    request_ = other.request_;
    hasResult_ = other.hasResult_;
    onRow_ = std::exchange(other.onRow_, false);
    finished_ = std::exchange(other.finished_, true);
    timeout_ = other.timeout_;
    return *this;
}

bool Reader::Current() const { return connection_ && connection_->request_ == request_; }

QCoro::Task<bool> Reader::ReadAsync(std::stop_token stop) {
    onRow_ = false;
    if (finished_) co_return false;
    if (!Current() || connection_->phase_ != Connection::Phase::Busy) {
        finished_ = true;
        throw InvalidOperationError(QStringLiteral("The reader's request has already ended."));
    }
    Connection* c = connection_;
    const Deadline deadline = DeadlineAfter(timeout_);
    try {
        for (;;) {
            const bool more = co_await c->NextTokenAsync(deadline, stop);
            if (!more) break;
            TokenKind kind = c->parser_.Kind();
            if (kind == TokenKind::Row) {
                onRow_ = true;
                co_return true;
            }
            if (kind == TokenKind::Done || kind == TokenKind::ColMetadata) {
                // The first result set has ended: the rest is drained, and
                // any error in it raised.
                co_await c->DrainAsync(deadline, stop);
                break;
            }
        }
    } catch (...) {
        finished_ = true;
        throw;
    }
    finished_ = true;
    c->ThrowIfErrors();
    co_return false;
}

QCoro::Task<int64_t> Reader::CloseAsync(std::stop_token stop) {
    onRow_ = false;
    if (!Current()) co_return -1;
    Connection* c = connection_;
    if (!finished_) {
        finished_ = true;
        if (c->phase_ == Connection::Phase::Busy) co_await c->DrainAsync(DeadlineAfter(timeout_), stop);
    }
    c->ThrowIfErrors();
    co_return c->response_.RecordsAffected();
}

int Reader::FieldCount() const {
    if (!hasResult_ || !Current()) return 0;
    return int(connection_->parser_.Columns().size());
}

const Column& Reader::ColumnAt(int ordinal) const {
    if (ordinal < 0 || ordinal >= FieldCount())
        throw ArgumentOutOfRangeError(QStringLiteral("Index was outside the bounds of the array."), QStringLiteral("ordinal"));
    return connection_->parser_.Columns()[size_t(ordinal)];
}

int Reader::Ordinal(const QString& name) const {
    for (int i = 0; i < FieldCount(); ++i)
        if (ColumnAt(i).name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void Reader::CheckRow(int ordinal) const {
    ColumnAt(ordinal);
    if (!onRow_) throw InvalidOperationError(QStringLiteral("Invalid attempt to read when no data is present."));
}

const SqlValue& Reader::Value(int ordinal) const {
    CheckRow(ordinal);
    return connection_->parser_.Row()[size_t(ordinal)];
}

bool Reader::Bool(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* b = std::get_if<bool>(&v)) return *b;
    WrongType(SqlTypeName(ordinal), "bool");
}

int64_t Reader::Int64(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<int64_t>(&v)) return *x;
    if (auto* x = std::get_if<int32_t>(&v)) return *x;
    if (auto* x = std::get_if<int16_t>(&v)) return *x;
    if (auto* x = std::get_if<uint8_t>(&v)) return *x;
    WrongType(SqlTypeName(ordinal), "a 64-bit integer");
}

int32_t Reader::Int32(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<int32_t>(&v)) return *x;
    if (auto* x = std::get_if<int16_t>(&v)) return *x;
    if (auto* x = std::get_if<uint8_t>(&v)) return *x;
    WrongType(SqlTypeName(ordinal), "a 32-bit integer");
}

double Reader::Double(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<double>(&v)) return *x;
    if (auto* x = std::get_if<float>(&v)) return double(*x);
    if (auto* x = std::get_if<SqlDecimal>(&v)) return x->ToDouble();
    if (auto* x = std::get_if<SqlMoney>(&v)) return x->ToDouble();
    WrongType(SqlTypeName(ordinal), "a double");
}

QString Reader::String(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<QString>(&v)) return *x;
    WrongType(SqlTypeName(ordinal), "text");
}

QByteArray Reader::Bytes(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<QByteArray>(&v)) return *x;
    WrongType(SqlTypeName(ordinal), "bytes");
}

QUuid Reader::Guid(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<QUuid>(&v)) return *x;
    WrongType(SqlTypeName(ordinal), "a uniqueidentifier");
}

SqlDecimal Reader::Decimal(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<SqlDecimal>(&v)) return *x;
    WrongType(SqlTypeName(ordinal), "a decimal");
}

int64_t Reader::DateTimeTicks(int ordinal) const {
    const SqlValue& v = Value(ordinal);
    if (tds::IsNull(v)) NullValue();
    if (auto* x = std::get_if<SqlDateTime>(&v)) return x->ticks;
    if (auto* x = std::get_if<SqlDate>(&v)) return x->Ticks();
    WrongType(SqlTypeName(ordinal), "a date and time");
}

} // namespace quillmar::tds
