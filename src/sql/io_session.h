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
    struct State {
        bool open = false;
        bool inTransaction = false;
    };
    // Runs a transaction step on the I/O thread.
    QCoro::Task<void> StepAsync(QCoro::Task<void> (ISqlSession::*step)(std::stop_token), std::stop_token stop);
    // The inner session's state, read on the I/O thread once a request ended.
    void Note();
    // The same, on the I/O thread.
    QCoro::Task<void> StepHereAsync(QCoro::Task<void> (ISqlSession::*step)(std::stop_token), std::stop_token stop);
    QCoro::Task<std::unique_ptr<RowSource>> OpenRowsHereAsync(SqlCommand command, std::stop_token stop);

    std::shared_ptr<ISqlSession> inner_;
    // Kept alive while the session lives: the connection ends on its thread.
    std::shared_ptr<IoThreads> threads_;
    QObject* io_;
    QString serverVersion_;
    State state_;
};

} // namespace quillmar::sql
