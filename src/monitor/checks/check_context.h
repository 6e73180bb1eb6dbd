#pragma once

#include "core/datetime.h"
#include "monitor/health/server_records.h"
#include "tds/connection.h"
#include "tds/rpc.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::checks {

// The current row of a result, as the row readers see it: Column reads its
// values by ordinal.
using Row = tds::Reader;

// What the sampler and every area check of one check stand on: the check's
// one connection (the runner owns and closes it), the facts of the server,
// the limits, and the time the check started.
struct CheckContext {
    tds::Connection* Connection = nullptr;
    health::ServerFacts Server;
    health::HealthOptions Options;
    DateTime NowUtc;

    bool IsAzureDatabase() const { return Server.Kind == health::ServerKind::AzureSqlDatabase; }

    // The connection by identity, the rest by value.
    bool operator==(const CheckContext& other) const;
    QString ToString() const;
    static constexpr QStringView TypeName = u"CheckContext";

    // The command time-out of every statement: TimeoutSeconds, at least 1.
    int CommandTimeoutSeconds() const;

    // Runs `sql` on the connection with the command time-out and gives one
    // value per row of its first result, made by `read` from the row, in the
    // server's order; an empty list when there are no rows. The parameters
    // travel apart from the text, typed, in the order given.
    template <typename T, typename Read>
    QCoro::Task<std::vector<T>> ListAsync(QString sql, Read read, std::stop_token token,
                                          QList<tds::SqlParameter> parameters = {}) const;

    // The part of ListAsync that does not depend on the row type: calls
    // `onRow` for each row.
    QCoro::Task<void> ForEachRowAsync(QString sql, std::function<void(const Row&)> onRow, std::stop_token token,
                                      QList<tds::SqlParameter> parameters = {}) const;
};

// Runs a statement that returns no rows; without a time-out the connection's
// default applies.
QCoro::Task<void> ExecuteAsync(tds::Connection& connection, QString sql, std::optional<int> timeoutSeconds,
                               std::stop_token token);

template <typename T, typename Read>
QCoro::Task<std::vector<T>> CheckContext::ListAsync(QString sql, Read read, std::stop_token token,
                                                    QList<tds::SqlParameter> parameters) const {
    std::vector<T> rows;
    co_await ForEachRowAsync(
        std::move(sql), [&rows, &read](const Row& row) { rows.push_back(read(row)); }, token, std::move(parameters));
    co_return rows;
}

} // namespace quillmar::checks
