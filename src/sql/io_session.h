#pragma once

#include "sql/io_threads.h"
#include "sql/sql_session.h"

#include <QObject>

#include <memory>

namespace quillmar::sql {

// A session whose connection runs on an I/O thread (see IoThreads) while its
// user stays on its own thread: every statement and transaction step is
// handed to the I/O thread and its result handed back, and the connection is
// used, closed and destroyed on the I/O thread alone. Rows come back in
// batches, so a small result costs one trip there and back per statement.
// A close (or the end of the session) while a statement runs stops it; the
// connection is closed on its thread once the statement has unwound there,
// and what the statement's frames need lives as long as they do.
class IoSession final : public ISqlSession {
public:
    // `inner` was opened on I/O thread `index` of `threads`.
    IoSession(std::unique_ptr<ISqlSession> inner, std::shared_ptr<IoThreads> threads, int index);
    ~IoSession() override;
    IoSession(const IoSession&) = delete;
    IoSession& operator=(const IoSession&) = delete;

    QCoro::Task<void> BeginTransactionAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> CommitAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> RollbackAsync(std::stop_token stop = {}) override;
    bool InTransaction() const override;
    QString ServerVersion() const override;
    bool IsOpen() const override;
    void Close() override;

    // Rows one trip to the I/O thread brings back at most.
    static constexpr int kRowsPerBatch = 256;

protected:
    QCoro::Task<std::unique_ptr<RowSource>> OpenRowsAsync(SqlCommand command, std::stop_token stop) override;

private:
    class Rows;
    struct Core;
    using Step = QCoro::Task<void> (ISqlSession::*)(std::stop_token);
    // Runs a transaction step on the I/O thread.
    static QCoro::Task<void> StepAsync(std::shared_ptr<Core> core, Step step, std::stop_token stop);
    // The same, on the I/O thread.
    static QCoro::Task<void> StepHereAsync(std::shared_ptr<Core> core, Step step, std::stop_token stop);
    static QCoro::Task<std::unique_ptr<RowSource>> OpenRowsOnAsync(std::shared_ptr<Core> core, SqlCommand command,
                                                                   std::stop_token stop);
    static QCoro::Task<std::unique_ptr<RowSource>> OpenRowsHereAsync(std::shared_ptr<Core> core, SqlCommand command,
                                                                     std::stop_token stop);

    // Shared with the statements under way, which may outlive the session.
    std::shared_ptr<Core> core_;
    // Kept alive while the session lives: the connection ends on its thread.
    // Never held by what runs there, which must not end its own thread.
    std::shared_ptr<IoThreads> threads_;
    QString serverVersion_;
    bool closed_ = false;
};

} // namespace quillmar::sql
