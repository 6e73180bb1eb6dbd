#include "sql/io_session.h"

#include "base/errors.h"
#include "sql/tds_session.h"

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

// What the session shares with its statements. `inner` is read and dropped
// on the I/O thread alone; `state` is written there while the caller waits
// for the statement and read by the caller after it.
struct IoSession::Core {
    struct State {
        bool open = false;
        bool inTransaction = false;
    };

    std::shared_ptr<ISqlSession> inner;
    QObject* io = nullptr;
    State state;
    // Set by the close, on the caller's thread, and read there: rows of a
    // closed session make no further trip, which might overtake the close
    // on its way to the I/O thread.
    bool closed = false;

    void RequireOpen() const {
        if (closed) throw InvalidOperationError(TdsSession::ClosedText());
    }

    // The inner session's state, read on the I/O thread once a request ended.
    void Note() {
        state.open = inner && inner->IsOpen();
        state.inTransaction = inner && inner->InTransaction();
    }
    // The inner session for a request starting on the I/O thread.
    static std::shared_ptr<ISqlSession> Inner(Core* core) {
        if (!core->inner) throw InvalidOperationError(TdsSession::ClosedText());
        return core->inner;
    }
};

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

    Rows(std::shared_ptr<RowReader> reader, std::shared_ptr<Core> core)
        : reader_(std::move(reader)), core_(std::move(core)), columns_(reader_->Columns()) {}
    ~Rows() override { DropOn(core_->io, std::move(reader_)); }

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
        if (batch_.closed) DropOn(core_->io, std::move(reader_));
    }

    QList<ResultColumn> Columns() const override { return columns_; }

    QCoro::Task<bool> ReadAsync(std::stop_token stop) override {
        if (next_ >= batch_.rows.size() && !batch_.ended) {
            core_->RequireOpen();
            // This object, and so the reader, lives on while the batch is read.
            RowReader* reader = reader_.get();
            Batch batch = co_await RunOn<Batch>(
                core_->io, [reader](std::stop_token relayed) { return FillAsync(reader, std::move(relayed)); }, stop);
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
        core_->RequireOpen();
        RowReader* reader = reader_.get();
        const int64_t affected = co_await RunOn<int64_t>(
            core_->io, [reader](std::stop_token relayed) { return reader->CloseAsync(std::move(relayed)); }, stop);
        batch_.closed = true;
        batch_.affected = affected;
        DropOn(core_->io, std::move(reader_));
        co_return affected;
    }

private:
    std::shared_ptr<RowReader> reader_;
    std::shared_ptr<Core> core_;
    QList<ResultColumn> columns_;
    Batch batch_;
    size_t next_ = 0;
    const std::vector<SqlValue>* current_ = nullptr;
};

IoSession::IoSession(std::unique_ptr<ISqlSession> inner, std::shared_ptr<IoThreads> threads, int index)
    : core_(std::make_shared<Core>()), threads_(std::move(threads)) {
    core_->io = threads_->Anchor(index);
    core_->inner = std::move(inner);
    serverVersion_ = core_->inner->ServerVersion();
    core_->Note();
}

IoSession::~IoSession() { Close(); }

bool IoSession::InTransaction() const { return !closed_ && core_->state.inTransaction; }

QString IoSession::ServerVersion() const { return serverVersion_; }

bool IoSession::IsOpen() const { return !closed_ && core_->state.open; }

void IoSession::Close() {
    if (closed_) return;
    closed_ = true;
    core_->closed = true;
    // Closing hands the connection to its pool, or ends it, on its thread.
    // A statement under way there is stopped by the inner session's close,
    // which closes the connection once the statement has unwound; a
    // statement on its way there finds the session closed. (A stop of its
    // own sent after it could overtake the close, and the statement, ended
    // early, would hand its connection back as if nothing had happened.)
    QMetaObject::invokeMethod(
        core_->io,
        [core = core_] {
            if (const std::shared_ptr<ISqlSession> inner = std::exchange(core->inner, nullptr)) inner->Close();
        },
        Qt::QueuedConnection);
}

// The caller's side of a request holds `core` for as long as the request
// runs; the I/O thread's side takes its own hold of it when it starts.

QCoro::Task<void> IoSession::StepAsync(std::shared_ptr<Core> core, Step step, std::stop_token stop) {
    co_await RunOn<void>(
        core->io, [&core, step](std::stop_token relayed) { return StepHereAsync(core, step, std::move(relayed)); },
        std::move(stop));
}

QCoro::Task<void> IoSession::StepHereAsync(std::shared_ptr<Core> core, Step step, std::stop_token stop) {
    const std::shared_ptr<ISqlSession> inner = Core::Inner(core.get());
    std::exception_ptr failure;
    try {
        co_await ((*inner).*step)(std::move(stop));
    } catch (...) {
        failure = std::current_exception();
    }
    core->Note();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> IoSession::BeginTransactionAsync(std::stop_token stop) {
    if (closed_) throw InvalidOperationError(TdsSession::ClosedText());
    return StepAsync(core_, &ISqlSession::BeginTransactionAsync, std::move(stop));
}

QCoro::Task<void> IoSession::CommitAsync(std::stop_token stop) {
    if (closed_) throw InvalidOperationError(TdsSession::ClosedText());
    return StepAsync(core_, &ISqlSession::CommitAsync, std::move(stop));
}

QCoro::Task<void> IoSession::RollbackAsync(std::stop_token stop) {
    if (closed_) throw InvalidOperationError(TdsSession::ClosedText());
    return StepAsync(core_, &ISqlSession::RollbackAsync, std::move(stop));
}

QCoro::Task<std::unique_ptr<RowSource>> IoSession::OpenRowsAsync(SqlCommand command, std::stop_token stop) {
    if (closed_) throw InvalidOperationError(TdsSession::ClosedText());
    return OpenRowsOnAsync(core_, std::move(command), std::move(stop));
}

QCoro::Task<std::unique_ptr<RowSource>> IoSession::OpenRowsOnAsync(std::shared_ptr<Core> core, SqlCommand command,
                                                                   std::stop_token stop) {
    auto rows = co_await RunOn<std::unique_ptr<RowSource>>(
        core->io,
        [&core, &command](std::stop_token relayed) {
            return OpenRowsHereAsync(core, std::move(command), std::move(relayed));
        },
        std::move(stop));
    co_return rows;
}

QCoro::Task<std::unique_ptr<RowSource>> IoSession::OpenRowsHereAsync(std::shared_ptr<Core> core, SqlCommand command,
                                                                     std::stop_token stop) {
    std::exception_ptr failure;
    std::unique_ptr<Rows> rows;
    try {
        const std::shared_ptr<ISqlSession> inner = Core::Inner(core.get());
        // The statement's shape is checked on the caller's side, by the
        // reader it gets.
        command.Shape.reset();
        RowReader opened = co_await inner->QueryAsync(std::move(command), stop);
        auto reader = std::make_shared<RowReader>(std::move(opened));
        rows = std::make_unique<Rows>(reader, core);
        Rows::Batch first = co_await Rows::FillAsync(reader.get(), stop);
        rows->Take(std::move(first));
    } catch (...) {
        failure = std::current_exception();
    }
    core->Note();
    if (failure) std::rethrow_exception(failure);
    std::unique_ptr<RowSource> source = std::move(rows);
    co_return source;
}

} // namespace quillmar::sql
