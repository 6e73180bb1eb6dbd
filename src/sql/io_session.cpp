#include "sql/io_session.h"

#include "base/errors.h"

#include <QMetaObject>

#include <utility>
#include <vector>

namespace quillmar::sql {

namespace {

// Destroys `doomed` on the thread `there` lives on.
template <typename T>
void DropOn(QObject* there, std::shared_ptr<T> doomed) {
    if (!doomed) return;
    QMetaObject::invokeMethod(there, [doomed = std::move(doomed)]() mutable { doomed.reset(); }, Qt::QueuedConnection);
}

} // namespace

// The rows of a statement, brought from the I/O thread a batch at a time.
// The reader itself stays on the I/O thread; once its result has ended it is
// closed there at once, so a small result needs no second trip.
class IoSession::Rows final : public RowSource {
public:
    // Not an aggregate: GCC 12 destroys an aggregate temporary twice when it
    // is made inside a co_await expression.
    struct Batch {
        Batch() = default;
        std::vector<std::vector<SqlValue>> rows;
        // The result has ended, or a read failed: no more batches.
        bool ended = false;
        // Raised once the rows before it have been read.
        std::exception_ptr failure;
        // The reader was closed on the I/O thread: its count, or its failure.
        bool closed = false;
        int64_t affected = -1;
        std::exception_ptr closeFailure;
    };

    // The lambdas handed to RunOn capture plain pointers only: GCC 12 may
    // destroy a closure made inside a co_await expression twice, which a
    // captured shared pointer does not survive.
    Rows(std::shared_ptr<RowReader> reader, QObject* io)
        : reader_(std::move(reader)), io_(io), columns_(reader_->Columns()) {}
    ~Rows() override { DropOn(io_, std::move(reader_)); }

    // Reads the next batch from `reader`, on the I/O thread.
    static QCoro::Task<Batch> FillAsync(RowReader* reader, std::stop_token stop) {
        Batch batch;
        try {
            const int fields = reader->FieldCount();
            while (int(batch.rows.size()) < kRowsPerBatch) {
                const bool more = co_await reader->ReadAsync(stop);
                if (!more) {
                    batch.ended = true;
                    break;
                }
                std::vector<SqlValue> row;
                row.reserve(size_t(fields));
                for (int i = 0; i < fields; ++i) row.push_back(reader->Value(i));
                batch.rows.push_back(std::move(row));
            }
        } catch (...) {
            batch.failure = std::current_exception();
            batch.ended = true;
        }
        if (batch.ended && !batch.failure) {
            batch.closed = true;
            try {
                batch.affected = co_await reader->CloseAsync(stop);
            } catch (...) {
                batch.closeFailure = std::current_exception();
            }
        }
        co_return batch;
    }

    void Take(Batch batch) {
        batch_ = std::move(batch);
        next_ = 0;
        current_ = nullptr;
        // A closed reader has nothing left to say: it goes now, on its thread.
        if (batch_.closed) DropOn(io_, std::move(reader_));
    }

    QList<ResultColumn> Columns() const override { return columns_; }

    QCoro::Task<bool> ReadAsync(std::stop_token stop) override {
        if (next_ >= batch_.rows.size() && !batch_.ended) {
            // This object, and so the reader, lives on while the batch is read.
            RowReader* reader = reader_.get();
            Batch batch = co_await RunOn<Batch>(
                io_, [reader](std::stop_token relayed) { return FillAsync(reader, std::move(relayed)); }, stop);
            Take(std::move(batch));
        }
        if (next_ < batch_.rows.size()) {
            current_ = &batch_.rows[next_++];
            co_return true;
        }
        current_ = nullptr;
        if (batch_.failure) std::rethrow_exception(std::exchange(batch_.failure, nullptr));
        co_return false;
    }

    const SqlValue& Value(int ordinal) const override { return (*current_)[size_t(ordinal)]; }

    QCoro::Task<int64_t> CloseAsync(std::stop_token stop) override {
        current_ = nullptr;
        if (batch_.closed) {
            if (batch_.closeFailure) std::rethrow_exception(batch_.closeFailure);
            co_return batch_.affected;
        }
        RowReader* reader = reader_.get();
        const int64_t affected = co_await RunOn<int64_t>(
            io_, [reader](std::stop_token relayed) { return reader->CloseAsync(std::move(relayed)); }, stop);
        batch_.closed = true;
        batch_.affected = affected;
        DropOn(io_, std::move(reader_));
        co_return affected;
    }

private:
    std::shared_ptr<RowReader> reader_;
    QObject* io_;
    QList<ResultColumn> columns_;
    Batch batch_;
    size_t next_ = 0;
    const std::vector<SqlValue>* current_ = nullptr;
};

IoSession::IoSession(std::unique_ptr<ISqlSession> inner, std::shared_ptr<IoThreads> threads, int index)
    : inner_(std::move(inner)), threads_(std::move(threads)), io_(threads_->Anchor(index)) {
    serverVersion_ = inner_->ServerVersion();
    Note();
}

IoSession::~IoSession() { Close(); }

void IoSession::Note() {
    state_.open = inner_->IsOpen();
    state_.inTransaction = inner_->InTransaction();
}

bool IoSession::InTransaction() const { return inner_ && state_.inTransaction; }

QString IoSession::ServerVersion() const { return serverVersion_; }

bool IoSession::IsOpen() const { return inner_ && state_.open; }

void IoSession::Close() {
    if (!inner_) return;
    state_ = {};
    // Closing hands the connection to its pool, or ends it, on its thread.
    QMetaObject::invokeMethod(
        io_, [inner = std::exchange(inner_, nullptr)] { inner->Close(); }, Qt::QueuedConnection);
}

QCoro::Task<void> IoSession::StepAsync(QCoro::Task<void> (ISqlSession::*step)(std::stop_token), std::stop_token stop) {
    if (!inner_) throw InvalidOperationError(QStringLiteral("The session is closed."));
    co_await RunOn<void>(
        io_, [this, step](std::stop_token relayed) { return StepHereAsync(step, std::move(relayed)); }, stop);
}

QCoro::Task<void> IoSession::StepHereAsync(QCoro::Task<void> (ISqlSession::*step)(std::stop_token), std::stop_token stop) {
    std::exception_ptr failure;
    try {
        co_await ((*inner_).*step)(std::move(stop));
    } catch (...) {
        failure = std::current_exception();
    }
    Note();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> IoSession::BeginTransactionAsync(std::stop_token stop) {
    return StepAsync(&ISqlSession::BeginTransactionAsync, std::move(stop));
}

QCoro::Task<void> IoSession::CommitAsync(std::stop_token stop) {
    return StepAsync(&ISqlSession::CommitAsync, std::move(stop));
}

QCoro::Task<void> IoSession::RollbackAsync(std::stop_token stop) {
    return StepAsync(&ISqlSession::RollbackAsync, std::move(stop));
}

QCoro::Task<std::unique_ptr<RowSource>> IoSession::OpenRowsAsync(SqlCommand command, std::stop_token stop) {
    if (!inner_) throw InvalidOperationError(QStringLiteral("The session is closed."));
    auto rows = co_await RunOn<std::unique_ptr<RowSource>>(
        io_,
        [this, &command](std::stop_token relayed) { return OpenRowsHereAsync(std::move(command), std::move(relayed)); },
        stop);
    co_return rows;
}

QCoro::Task<std::unique_ptr<RowSource>> IoSession::OpenRowsHereAsync(SqlCommand command, std::stop_token stop) {
    std::exception_ptr failure;
    std::unique_ptr<Rows> rows;
    try {
        // The statement's shape is checked on the caller's side, by the
        // reader it gets.
        command.Shape.reset();
        RowReader opened = co_await inner_->QueryAsync(std::move(command), stop);
        auto reader = std::make_shared<RowReader>(std::move(opened));
        rows = std::make_unique<Rows>(reader, io_);
        Rows::Batch first = co_await Rows::FillAsync(reader.get(), stop);
        rows->Take(std::move(first));
    } catch (...) {
        failure = std::current_exception();
    }
    Note();
    if (failure) std::rethrow_exception(failure);
    std::unique_ptr<RowSource> source = std::move(rows);
    co_return source;
}

} // namespace quillmar::sql
