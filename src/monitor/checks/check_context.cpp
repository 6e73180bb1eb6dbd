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

int CheckContext::TimeoutOf(const health::HealthOptions& options) { return std::max(1, options.TimeoutSeconds); }

QCoro::Task<void> CheckContext::ForEachRowAsync(QString sql, std::function<void(const Row&)> onRow,
                                                std::stop_token token, QList<sql::SqlParameter> parameters) const {
    co_await sql::ForEachRowAsync(
        *Connection,
        sql::SqlCommand(std::move(sql), std::move(parameters), std::chrono::seconds(CommandTimeoutSeconds())),
        std::move(onRow), std::move(token));
}

} // namespace quillmar::checks
