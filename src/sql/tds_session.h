#pragma once

#include "sql/sql_session.h"
#include "tds/connection.h"

#include <memory>

namespace quillmar::sql {

// A session over one open TDS connection, which it owns and closes. One
// statement runs at a time; a reader left unread is drained before the next.
class TdsSession final : public ISqlSession {
public:
    explicit TdsSession(std::unique_ptr<tds::Connection> connection);
    ~TdsSession() override;
    TdsSession(const TdsSession&) = delete;
    TdsSession& operator=(const TdsSession&) = delete;

    tds::Connection& Connection() const { return *connection_; }

    QCoro::Task<void> BeginTransactionAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> CommitAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> RollbackAsync(std::stop_token stop = {}) override;
    bool InTransaction() const override;
    QString ServerVersion() const override;
    bool IsOpen() const override;
    void Close() override;

    // The family of the values a column of this TDS type holds.
    static ColumnFamily FamilyOf(const tds::TypeInfo& type);

protected:
    QCoro::Task<std::unique_ptr<RowSource>> OpenRowsAsync(SqlCommand command, std::stop_token stop) override;

private:
    std::unique_ptr<tds::Connection> connection_;
};

} // namespace quillmar::sql
