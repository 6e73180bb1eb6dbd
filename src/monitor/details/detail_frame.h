#pragma once

#include "core/datetime.h"
#include "monitor/checks/check_context.h"
#include "monitor/health/health_state.h"
#include "tds/connection.h"
#include "tds/errors.h"
#include "tds/rpc.h"
#include "tds/value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

// What the on-demand reads of one server share (the server details and the
// inventory): one connection per read, closed on every way out, and a fixed
// command time-out of 60 seconds, whatever the project's limits say.
namespace quillmar::details {

inline constexpr int kCommandTimeoutSeconds = 60;

// Closes the read's connection on every way out of the read.
class OwnedConnection {
public:
    explicit OwnedConnection(std::unique_ptr<tds::Connection> connection) : connection_(std::move(connection)) {}
    OwnedConnection(const OwnedConnection&) = delete;
    OwnedConnection& operator=(const OwnedConnection&) = delete;
    ~OwnedConnection() {
        if (connection_) connection_->Close();
    }
    tds::Connection& operator*() const { return *connection_; }
    tds::Connection* get() const { return connection_.get(); }

private:
    std::unique_ptr<tds::Connection> connection_;
};

// A context that lends the row reader the connection and the fixed time-out;
// its server facts are placeholders that nothing reads.
checks::CheckContext ReadContext(tds::Connection& connection);

// The rows of a statement with parameters, as CheckContext::ListAsync reads
// the rows of one without: one value per row of the first result, made by
// `read`, in the server's order, with the fixed time-out.
template <typename T, typename Read>
QCoro::Task<std::vector<T>> ListAsync(tds::Connection& connection, QString sql, Read read, std::stop_token token,
                                      QList<tds::SqlParameter> parameters) {
    tds::Command command(std::move(sql), std::move(parameters), std::chrono::seconds(kCommandTimeoutSeconds));
    std::vector<T> rows;
    tds::Reader reader = co_await connection.ExecuteReaderAsync(std::move(command), token);
    while (co_await reader.ReadAsync(token)) rows.push_back(read(reader));
    co_return rows;
}

// The first column of the first row with the fixed time-out; none for a
// database NULL or no row.
QCoro::Task<std::optional<tds::SqlValue>> ScalarAsync(tds::Connection& connection, QString sql,
                                                      std::stop_token token);

// Whether SQL Server refused for want of a permission (errors 229, 262, 297,
// 300, 916, 2571, 15247); never once the read has been cancelled, so that a
// cancellation reaches the caller.
bool IsPermission(const tds::SqlServerError& error, const std::stop_token& token);

// The kind of server from its engine edition and the rdsadmin database.
QCoro::Task<health::ServerKind> KindAsync(const checks::CheckContext& reader, std::stop_token token);

// When SQL Server last started, in UTC; none when the server gives none, when
// the sign-in may not see it, or when the view does not exist there (208).
QCoro::Task<std::optional<DateTime>> StartedAsync(tds::Connection& connection, std::stop_token token);

} // namespace quillmar::details
