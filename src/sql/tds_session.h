#pragma once

#include "sql/sql_session.h"
#include "tds/connection.h"

#include <QThread>

#include <functional>
#include <memory>

namespace quillmar::sql {

struct TdsLink;

// A session over one open TDS connection, which it owns. One statement runs
// at a time; a reader left unread is drained before the next. Closing hands
// the connection to `release` when there is one (a pool, which decides
// whether to keep it), else closes it. A close while a request runs (a
// statement, a row being read, a transaction step) stops that request, and
// the connection is closed, not handed back, once the request's frame has
// unwound: the request and the rows it gave keep the connection alive until
// then, so destroying the session mid-statement is safe too. Used and closed
// on the thread that made it (the connection's thread): a statement from
// another thread raises InvalidOperationError, and a close from another
// ends the program.
class TdsSession final : public ISqlSession {
public:
    using Release = std::function<void(std::unique_ptr<tds::Connection>)>;
    explicit TdsSession(std::unique_ptr<tds::Connection> connection, Release release = {});
    ~TdsSession() override;
    TdsSession(const TdsSession&) = delete;
    TdsSession& operator=(const TdsSession&) = delete;

    // InvalidOperationError once closed.
    tds::Connection& Connection() const;

    QCoro::Task<void> BeginTransactionAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> CommitAsync(std::stop_token stop = {}) override;
    QCoro::Task<void> RollbackAsync(std::stop_token stop = {}) override;
    bool InTransaction() const override;
    QString ServerVersion() const override;
    bool IsOpen() const override;
    void Close() override;

    static QString WrongThreadText();
    static QString ClosedText();

    // The family of the values a column of this TDS type holds.
    static ColumnFamily FamilyOf(const tds::TypeInfo& type);

protected:
    QCoro::Task<std::unique_ptr<RowSource>> OpenRowsAsync(SqlCommand command, std::stop_token stop) override;

private:
    // Shared with the requests under way and the rows given.
    std::shared_ptr<TdsLink> link_;
    QString serverVersion_;
};

} // namespace quillmar::sql
