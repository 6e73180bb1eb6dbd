#include "sql/tds_session.h"

#include "base/errors.h"
#include "sql/session_pool.h"
#include "sql/stop_either.h"

#include <QThread>

#include <utility>

namespace quillmar::sql {

// What a session shares with its requests under way and the rows it gave.
struct TdsLink {
    std::unique_ptr<tds::Connection> connection;
    TdsSession::Release release;
    QThread* thread = nullptr;
    // Requests awaiting the connection (statements, reads, transaction steps).
    int requests = 0;
    // Closed by the session's user; the connection may still be here while
    // a request unwinds or rows hold it.
    bool closed = false;
    // Fires on a close, stopping the requests under way.
    std::stop_source closing;
    // Closed after a close that came while a request ran; the object stays.
    bool ended = false;

    // The connection for a new request: InvalidOperationError once closed or
    // on another thread.
    tds::Connection& Use() const {
        if (closed || !connection) throw InvalidOperationError(TdsSession::ClosedText());
        if (QThread::currentThread() != thread) throw InvalidOperationError(TdsSession::WrongThreadText());
        return *connection;
    }

    // Hands the connection back or closes it. A close that came while a
    // request ran leaves the connection in doubt: it is closed, and the
    // object stays until the last reader of it has gone.
    void Finish(bool interrupted) {
        if (!connection) return;
        if (interrupted) {
            if (std::exchange(ended, true)) return;
            CloseConnection(*connection, connection->IsOpen()
                                             ? QStringLiteral("its session closed while a request ran")
                                             : NotReusableReason(*connection));
            return;
        }
        if (release)
            std::exchange(release, {})(std::move(connection));
        else
            CloseConnection(*connection, u"its session closed (connections are not pooled)");
        connection.reset();
    }
};

namespace {

// One request on the connection, for as long as its frame awaits: stopped
// by its own token or by a close, and the last to unwind after a close
// closes the connection.
class Request {
public:
    Request(std::shared_ptr<TdsLink> link, const std::stop_token& stop)
        : link_(std::move(link)), stop_(stop, link_->closing.get_token()) {
        ++link_->requests;
    }
    ~Request() {
        if (--link_->requests == 0 && link_->closed) link_->Finish(true);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    std::stop_token Token() const { return stop_.Token(); }

private:
    std::shared_ptr<TdsLink> link_;
    StopEither stop_;
};

class TdsRows final : public RowSource {
public:
    TdsRows(tds::Reader reader, std::shared_ptr<TdsLink> link) : reader_(std::move(reader)), link_(std::move(link)) {
        for (int i = 0; i < reader_.FieldCount(); ++i) {
            const tds::Column& column = reader_.ColumnAt(i);
            columns_.append(ResultColumn(column.name, TdsSession::FamilyOf(column.type)));
        }
    }
    QList<ResultColumn> Columns() const override { return columns_; }
    QCoro::Task<bool> ReadAsync(std::stop_token stop) override {
        (void)link_->Use();
        const Request request(link_, stop);
        const bool more = co_await reader_.ReadAsync(request.Token());
        co_return more;
    }
    const SqlValue& Value(int ordinal) const override {
        if (link_->closed) throw InvalidOperationError(TdsSession::ClosedText());
        return reader_.Value(ordinal);
    }
    QCoro::Task<int64_t> CloseAsync(std::stop_token stop) override {
        (void)link_->Use();
        const Request request(link_, stop);
        const int64_t affected = co_await reader_.CloseAsync(request.Token());
        co_return affected;
    }

private:
    tds::Reader reader_;
    // Keeps the connection the reader points at.
    std::shared_ptr<TdsLink> link_;
    QList<ResultColumn> columns_;
};

using Step = QCoro::Task<void> (tds::Connection::*)(std::stop_token);

QCoro::Task<void> StepAsync(std::shared_ptr<TdsLink> link, Step step, std::stop_token stop) {
    tds::Connection& connection = link->Use();
    const Request request(link, stop);
    co_await (connection.*step)(request.Token());
}

QCoro::Task<std::unique_ptr<RowSource>> OpenRowsOn(std::shared_ptr<TdsLink> link, SqlCommand command,
                                                   std::stop_token stop) {
    tds::Connection& connection = link->Use();
    tds::Command request(std::move(command.Text), std::move(command.Parameters),
                         command.Timeout.value_or(SqlCommand::kDefaultTimeout));
    std::unique_ptr<RowSource> rows;
    {
        const Request running(link, stop);
        tds::Reader reader = co_await connection.ExecuteReaderAsync(std::move(request), running.Token());
        rows = std::make_unique<TdsRows>(std::move(reader), link);
    }
    co_return rows;
}

} // namespace

TdsSession::TdsSession(std::unique_ptr<tds::Connection> connection, Release release)
    : link_(std::make_shared<TdsLink>()) {
    if (!connection) throw ArgumentMissingError(QStringLiteral("connection"));
    serverVersion_ = connection->ServerVersion();
    link_->connection = std::move(connection);
    link_->release = std::move(release);
    link_->thread = QThread::currentThread();
}

TdsSession::~TdsSession() { Close(); }

tds::Connection& TdsSession::Connection() const { return link_->Use(); }

QString TdsSession::WrongThreadText() {
    return QStringLiteral("A SQL session is used only on the thread that opened it.");
}

QString TdsSession::ClosedText() { return QStringLiteral("The session is closed."); }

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
    return OpenRowsOn(link_, std::move(command), std::move(stop));
}

QCoro::Task<void> TdsSession::BeginTransactionAsync(std::stop_token stop) {
    return StepAsync(link_, &tds::Connection::BeginTransactionAsync, std::move(stop));
}

QCoro::Task<void> TdsSession::CommitAsync(std::stop_token stop) {
    return StepAsync(link_, &tds::Connection::CommitAsync, std::move(stop));
}

QCoro::Task<void> TdsSession::RollbackAsync(std::stop_token stop) {
    return StepAsync(link_, &tds::Connection::RollbackAsync, std::move(stop));
}

bool TdsSession::InTransaction() const {
    return !link_->closed && link_->connection && link_->connection->InTransaction();
}

QString TdsSession::ServerVersion() const { return serverVersion_; }

bool TdsSession::IsOpen() const { return !link_->closed && link_->connection && link_->connection->IsOpen(); }

void TdsSession::Close() {
    if (link_->closed) return;
    // Its connection's sockets, timers and pool belong to that thread.
    if (QThread::currentThread() != link_->thread) qFatal("%s", qPrintable(WrongThreadText()));
    link_->closed = true;
    if (link_->requests > 0) {
        // The request stops; the last frame to unwind closes the connection.
        link_->closing.request_stop();
        return;
    }
    link_->Finish(false);
}

} // namespace quillmar::sql
