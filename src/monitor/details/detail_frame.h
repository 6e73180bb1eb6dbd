#pragma once

#include "base/datetime.h"
#include "monitor/health/health_state.h"
#include "sql/sql_session.h"
#include "tds/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>
#include <vector>

// What the on-demand reads of one server share (the server details, the
// inventory and the queries): one session per read, closed on every way out,
// and a fixed command time-out of 60 seconds, whatever the project's limits
// say.
namespace quillmar::details {

inline constexpr int kCommandTimeoutSeconds = 60;

// The statement with the fixed time-out; the parameters travel typed, apart
// from the text, and the columns are checked as the statement declares them.
sql::SqlCommand Command(const sql::Statement& statement, QList<sql::SqlParameter> parameters = {});
// A text made from parts, with the shape it returns.
sql::SqlCommand Command(const sql::ResultShape& shape, QString sql, QList<sql::SqlParameter> parameters = {});

// One value per row of the statement's first result, made by `read`, with
// the fixed time-out (sql::ListAsync with a Command for texts made from
// parts).
template <typename T, typename Read>
QCoro::Task<std::vector<T>> ListAsync(sql::ISqlSession& session, const sql::Statement& statement, Read read,
                                      std::stop_token token, QList<sql::SqlParameter> parameters = {}) {
    return sql::ListAsync<T>(session, Command(statement, std::move(parameters)), std::move(read), std::move(token));
}

// The first column of the first row; none for a database NULL or no row.
QCoro::Task<std::optional<sql::SqlValue>> ScalarAsync(sql::ISqlSession& session, const sql::Statement& statement,
                                                      std::stop_token token, QList<sql::SqlParameter> parameters = {});

// Whether SQL Server refused for want of a permission (errors 229, 262, 297,
// 300, 916, 2571, 15247); never once the read has been cancelled, so that a
// cancellation reaches the caller.
bool IsPermission(const tds::SqlServerError& error, const std::stop_token& token);

// The kind of server from its engine edition and the rdsadmin database.
QCoro::Task<health::ServerKind> KindAsync(sql::ISqlSession& session, std::stop_token token);

// When SQL Server last started, in UTC; none when the server gives none, when
// the sign-in may not see it, or when the view does not exist there (208).
QCoro::Task<std::optional<DateTime>> StartedAsync(sql::ISqlSession& session, std::stop_token token);

} // namespace quillmar::details
