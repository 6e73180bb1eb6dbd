#include "monitor/details/detail_frame.h"

#include "core/errors.h"
#include "monitor/checks/column.h"
#include "monitor/checks/sql_errors.h"
#include "monitor/details/detail_statements.h"
#include "monitor/health/health_rules.h"

#include <chrono>
#include <utility>
#include <vector>

namespace quillmar::details {

checks::CheckContext ReadContext(tds::Connection& connection) {
    health::HealthOptions options;
    options.TimeoutSeconds = kCommandTimeoutSeconds;
    return checks::CheckContext{&connection, health::ServerFacts{}, options, DateTime{}};
}

QCoro::Task<std::optional<tds::SqlValue>> ScalarAsync(tds::Connection& connection, QString sql, std::stop_token token,
                                                      QList<tds::SqlParameter> parameters) {
    tds::Command command(std::move(sql), std::move(parameters), std::chrono::seconds(kCommandTimeoutSeconds));
    co_return co_await connection.ExecuteScalarAsync(std::move(command), token);
}

bool IsPermission(const tds::SqlServerError& error, const std::stop_token& token) {
    return !token.stop_requested() && checks::IsPermissionError(error);
}

QCoro::Task<health::ServerKind> KindAsync(const checks::CheckContext& reader, std::stop_token token) {
    using KindRow = std::pair<int, bool>;
    const std::vector<KindRow> rows = co_await reader.ListAsync<KindRow>(
        statements::Kind.toString(),
        [](const checks::Row& row) {
            return KindRow{checks::Column::Int(row, 0).value_or(0), checks::Column::Int(row, 1) == 1};
        },
        token);
    if (rows.empty()) throw InvalidOperationError(QStringLiteral("The server did not give its engine edition."));
    co_return health::HealthRules::KindOf(rows.front().first, rows.front().second);
}

QCoro::Task<std::optional<DateTime>> StartedAsync(tds::Connection& connection, std::stop_token token) {
    try {
        const std::optional<tds::SqlValue> started =
            co_await ScalarAsync(connection, statements::Started.toString(), token);
        if (started) co_return checks::Column::Utc(*started);
    } catch (const tds::SqlServerError& error) {
        if (!IsPermission(error, token) && (error.Number() != 208 || token.stop_requested())) throw;
    }
    co_return std::nullopt;
}

} // namespace quillmar::details
