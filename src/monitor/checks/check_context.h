#pragma once

#include "base/coroutine_rules.h"
#include "base/datetime.h"
#include "base/record.h"
#include "monitor/health/server_records.h"
#include "sql/column.h"
#include "sql/sql_session.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <tuple>
#include <vector>

namespace quillmar::checks {

// The current row of a result, as the row readers see it: Column reads its
// values by ordinal.
using sql::Row;
namespace Column = sql::Column;

// What the sampler and every area check of one check stand on: the check's
// one session (the runner owns and closes it), the facts of the server, the
// limits, and the time the check started.
struct CheckContext {
    sql::ISqlSession* Connection = nullptr;
    health::ServerFacts Server;
    health::HealthOptions Options;
    DateTime NowUtc;

    bool IsAzureDatabase() const { return Server.Kind == health::ServerKind::AzureSqlDatabase; }

    // The connection by identity, the rest by value; the text form names
    // the connection only by whether there is one.
    bool operator==(const CheckContext&) const = default;
    static constexpr QStringView TypeName = u"CheckContext";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Connection", &CheckContext::Connection,
                   +[](sql::ISqlSession* const& connection) {
                       return connection ? QStringLiteral("Connection") : QString();
                   }),
            Member(u"Server", &CheckContext::Server),
            Member(u"Options", &CheckContext::Options),
            Member(u"NowUtc", &CheckContext::NowUtc)};
    }
    static constexpr auto Shown() { return std::tuple{Computed(u"IsAzureDatabase", &CheckContext::IsAzureDatabase)}; }
    QString ToString() const { return TextOf(*this); }

    // The command time-out of every statement: TimeoutSeconds, at least 1.
    int CommandTimeoutSeconds() const { return TimeoutOf(Options); }
    static int TimeoutOf(const health::HealthOptions& options);

    // Runs `sql` on the session with the command time-out and gives one
    // value per row of its first result, made by `read` from the row, in the
    // server's order; an empty list when there are no rows. The parameters
    // travel apart from the text, typed, in the order given.
    template <typename T, ClosureSafeInCoAwait Read>
    QCoro::Task<std::vector<T>> ListAsync(QString sql, Read read, std::stop_token token,
                                          QList<sql::SqlParameter> parameters = {}) const {
        return ListOfAsync<T>(sql::SqlCommand(std::move(sql), std::move(parameters)), std::move(read),
                              std::move(token));
    }
    // The same for a statement that declares its columns, or a text made
    // from parts with the shape it returns: the columns are checked before
    // the first row is read.
    template <typename T, ClosureSafeInCoAwait Read>
    QCoro::Task<std::vector<T>> ListAsync(const sql::Statement& statement, Read read, std::stop_token token,
                                          QList<sql::SqlParameter> parameters = {}) const {
        return ListOfAsync<T>(sql::SqlCommand(statement, std::move(parameters)), std::move(read), std::move(token));
    }
    template <typename T, ClosureSafeInCoAwait Read>
    QCoro::Task<std::vector<T>> ListAsync(const sql::ResultShape& shape, QString sql, Read read,
                                          std::stop_token token, QList<sql::SqlParameter> parameters = {}) const {
        return ListOfAsync<T>(sql::SqlCommand(shape, std::move(sql), std::move(parameters)), std::move(read),
                              std::move(token));
    }

    // The part of ListAsync that does not depend on the row type: runs the
    // command with the command time-out and calls `onRow` for each row.
    QCoro::Task<void> ForEachRowOfAsync(sql::SqlCommand command, std::function<void(const Row&)> onRow,
                                        std::stop_token token) const;
    // The same for a callable that may be made inside a co_await expression.
    template <ClosureSafeInCoAwait OnRow>
    QCoro::Task<void> ForEachRowAsync(sql::SqlCommand command, OnRow onRow, std::stop_token token) const {
        return ForEachRowOfAsync(std::move(command), std::function<void(const Row&)>(std::move(onRow)),
                                 std::move(token));
    }

private:
    template <typename T, ClosureSafeInCoAwait Read>
    QCoro::Task<std::vector<T>> ListOfAsync(sql::SqlCommand command, Read read, std::stop_token token) const;
};

template <typename T, ClosureSafeInCoAwait Read>
QCoro::Task<std::vector<T>> CheckContext::ListOfAsync(sql::SqlCommand command, Read read, std::stop_token token) const {
    std::vector<T> rows;
    co_await ForEachRowAsync(
        std::move(command), [&rows, &read](const Row& row) { rows.push_back(read(row)); }, token);
    co_return rows;
}

} // namespace quillmar::checks
