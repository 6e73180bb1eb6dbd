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

#include <optional>
#include <stop_token>

// What the on-demand reads of one server share (the server details and the
// inventory): one connection per read, closed on every way out, and a fixed
// command time-out of 60 seconds, whatever the project's limits say.
namespace quillmar::details {

inline constexpr int kCommandTimeoutSeconds = 60;

// A context that lends the row reader the connection and the fixed time-out;
// its server facts are placeholders that nothing reads.
checks::CheckContext ReadContext(tds::Connection& connection);

// The first column of the first row with the fixed time-out; none for a
// database NULL or no row. The parameters travel typed, apart from the text.
QCoro::Task<std::optional<tds::SqlValue>> ScalarAsync(tds::Connection& connection, QString sql, std::stop_token token,
                                                      QList<tds::SqlParameter> parameters = {});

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
