#include "monitor/details/detail_frame.h"

#include "base/errors.h"
#include "sql/column.h"
#include "sql/sql_errors.h"
#include "monitor/details/detail_statements.h"
#include "monitor/health/health_rules.h"

#include <chrono>
#include <utility>
#include <vector>

namespace quillmar::details {

sql::SqlCommand Command(const sql::Statement& statement, QList<sql::SqlParameter> parameters) {
    return sql::SqlCommand(statement, std::move(parameters), std::chrono::seconds(kCommandTimeoutSeconds));
}

sql::SqlCommand Command(const sql::ResultShape& shape, QString sql, QList<sql::SqlParameter> parameters) {
    return sql::SqlCommand(shape, std::move(sql), std::move(parameters), std::chrono::seconds(kCommandTimeoutSeconds));
}

QCoro::Task<std::optional<sql::SqlValue>> ScalarAsync(sql::ISqlSession& session, const sql::Statement& statement,
                                                      std::stop_token token, QList<sql::SqlParameter> parameters) {
    // The command is made before the first suspension: the statement is the
    // caller's.
    sql::SqlCommand command = Command(statement, std::move(parameters));
    co_return co_await session.ScalarAsync(std::move(command), token);
}

bool IsPermission(const tds::SqlServerError& error, const std::stop_token& token) {
    return !token.stop_requested() && sql::IsPermissionError(error);
}

QCoro::Task<health::ServerKind> KindAsync(sql::ISqlSession& session, std::stop_token token) {
    using KindRow = std::pair<int, bool>;
    const std::vector<KindRow> rows = co_await ListAsync<KindRow>(
        session, statements::Kind,
        [](const sql::Row& row) {
            return KindRow{sql::Column::Int(row, 0).value_or(0), sql::Column::Int(row, 1) == 1};
        },
        token);
    if (rows.empty()) throw InvalidOperationError(QStringLiteral("The server did not give its engine edition."));
    co_return health::HealthRules::KindOf(rows.front().first, rows.front().second);
}

QCoro::Task<std::optional<DateTime>> StartedAsync(sql::ISqlSession& session, std::stop_token token) {
    try {
        const std::optional<sql::SqlValue> started =
            co_await ScalarAsync(session, statements::Started, token);
        if (started) co_return sql::Column::Utc(*started);
    } catch (const tds::SqlServerError& error) {
        if (!IsPermission(error, token) && (error.Number() != 208 || token.stop_requested())) throw;
    }
    co_return std::nullopt;
}

} // namespace quillmar::details
