#include "monitor/checks/check_context.h"

#include "monitor/health/record_text.h"

#include <algorithm>
#include <chrono>

namespace quillmar::checks {

bool CheckContext::operator==(const CheckContext& other) const {
    return Connection == other.Connection && Server == other.Server && Options == other.Options &&
           NowUtc == other.NowUtc;
}

QString CheckContext::ToString() const {
    return health::RecordText(TypeName)
        .Add(u"Connection", Connection ? QStringLiteral("Connection") : QString())
        .Add(u"Server", Server)
        .Add(u"Options", Options)
        .Add(u"NowUtc", NowUtc)
        .Add(u"IsAzureDatabase", IsAzureDatabase())
        .Done();
}

int CheckContext::CommandTimeoutSeconds() const { return std::max(1, Options.TimeoutSeconds); }

QCoro::Task<void> CheckContext::ForEachRowAsync(QString sql, std::function<void(const Row&)> onRow,
                                                std::stop_token token, QList<tds::SqlParameter> parameters) const {
    const tds::Command command(std::move(sql), std::move(parameters), std::chrono::seconds(CommandTimeoutSeconds()));
    // A reader left early (a row that cannot be read) is drained by the
    // connection before its next request.
    tds::Reader reader = co_await Connection->ExecuteReaderAsync(command, token);
    while (co_await reader.ReadAsync(token)) onRow(reader);
}

QCoro::Task<void> ExecuteAsync(tds::Connection& connection, QString sql, std::optional<int> timeoutSeconds,
                               std::stop_token token) {
    tds::Command command{std::move(sql)};
    if (timeoutSeconds) command.timeout = std::chrono::seconds(*timeoutSeconds);
    co_await connection.ExecuteNonQueryAsync(command, token);
}

} // namespace quillmar::checks
