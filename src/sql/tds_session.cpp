#include "sql/tds_session.h"

#include "base/errors.h"

#include <QThread>

#include <utility>

namespace quillmar::sql {

namespace {

class TdsRows final : public RowSource {
public:
    explicit TdsRows(tds::Reader reader) : reader_(std::move(reader)) {
        for (int i = 0; i < reader_.FieldCount(); ++i) {
            const tds::Column& column = reader_.ColumnAt(i);
            columns_.append(ResultColumn(column.name, TdsSession::FamilyOf(column.type)));
        }
    }
    QList<ResultColumn> Columns() const override { return columns_; }
    QCoro::Task<bool> ReadAsync(std::stop_token stop) override { return reader_.ReadAsync(std::move(stop)); }
    const SqlValue& Value(int ordinal) const override { return reader_.Value(ordinal); }
    QCoro::Task<int64_t> CloseAsync(std::stop_token stop) override { return reader_.CloseAsync(std::move(stop)); }

private:
    tds::Reader reader_;
    QList<ResultColumn> columns_;
};

} // namespace

TdsSession::TdsSession(std::unique_ptr<tds::Connection> connection, Release release)
    : connection_(std::move(connection)), release_(std::move(release)), thread_(QThread::currentThread()) {
    if (!connection_) throw ArgumentMissingError(QStringLiteral("connection"));
    serverVersion_ = connection_->ServerVersion();
}

TdsSession::~TdsSession() { Close(); }

tds::Connection& TdsSession::Connection() const {
    if (!connection_) throw InvalidOperationError(QStringLiteral("The session is closed."));
    if (QThread::currentThread() != thread_) throw InvalidOperationError(WrongThreadText());
    return *connection_;
}

QString TdsSession::WrongThreadText() {
    return QStringLiteral("A SQL session is used only on the thread that opened it.");
}

ColumnFamily TdsSession::FamilyOf(const tds::TypeInfo& type) {
    using tds::ValueFamily;
    switch (type.family) {
    case ValueFamily::Bit: return ColumnFamily::Bit;
    case ValueFamily::TinyInt:
    case ValueFamily::SmallInt:
    case ValueFamily::Int:
    case ValueFamily::BigInt: return ColumnFamily::Integer;
    case ValueFamily::Decimal:
    case ValueFamily::SmallMoney:
    case ValueFamily::Money: return ColumnFamily::Decimal;
    case ValueFamily::Real:
    case ValueFamily::Float: return ColumnFamily::Float;
    case ValueFamily::AnsiText:
    case ValueFamily::UnicodeText:
    case ValueFamily::Xml: return ColumnFamily::Text;
    case ValueFamily::SmallDateTime:
    case ValueFamily::DateTime:
    case ValueFamily::Date:
    case ValueFamily::DateTime2:
    case ValueFamily::DateTimeOffset: return ColumnFamily::DateTime;
    case ValueFamily::Time: return ColumnFamily::Time;
    case ValueFamily::Binary: return ColumnFamily::Binary;
    case ValueFamily::Guid: return ColumnFamily::Guid;
    case ValueFamily::Null:
    case ValueFamily::Variant: break;
    }
    return ColumnFamily::Variant;
}

QCoro::Task<std::unique_ptr<RowSource>> TdsSession::OpenRowsAsync(SqlCommand command, std::stop_token stop) {
    tds::Command request(std::move(command.Text), std::move(command.Parameters),
                         command.Timeout.value_or(SqlCommand::kDefaultTimeout));
    tds::Reader reader = co_await Connection().ExecuteReaderAsync(std::move(request), std::move(stop));
    co_return std::make_unique<TdsRows>(std::move(reader));
}

QCoro::Task<void> TdsSession::BeginTransactionAsync(std::stop_token stop) {
    return Connection().BeginTransactionAsync(std::move(stop));
}

QCoro::Task<void> TdsSession::CommitAsync(std::stop_token stop) { return Connection().CommitAsync(std::move(stop)); }

QCoro::Task<void> TdsSession::RollbackAsync(std::stop_token stop) {
    return Connection().RollbackAsync(std::move(stop));
}

bool TdsSession::InTransaction() const { return connection_ && connection_->InTransaction(); }

QString TdsSession::ServerVersion() const { return serverVersion_; }

bool TdsSession::IsOpen() const { return connection_ && connection_->IsOpen(); }

void TdsSession::Close() {
    if (!connection_) return;
    // Its connection's sockets, timers and pool belong to that thread.
    if (QThread::currentThread() != thread_) qFatal("%s", qPrintable(WrongThreadText()));
    if (release_)
        std::exchange(release_, {})(std::move(connection_));
    else
        connection_->Close();
    connection_.reset();
}

} // namespace quillmar::sql
