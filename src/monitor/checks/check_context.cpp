#include "monitor/checks/check_context.h"

#include "base/record.h"

#include <algorithm>
#include <chrono>

namespace quillmar::checks {

bool CheckContext::operator==(const CheckContext& other) const {
    return Connection == other.Connection && Server == other.Server && Options == other.Options &&
           NowUtc == other.NowUtc;
}

QString CheckContext::ToString() const {
    return quillmar::RecordText(TypeName)
        .Add(u"Connection", Connection ? QStringLiteral("Connection") : QString())
        .Add(u"Server", Server)
        .Add(u"Options", Options)
        .Add(u"NowUtc", NowUtc)
        .Add(u"IsAzureDatabase", IsAzureDatabase())
        .Done();
}

int CheckContext::TimeoutOf(const health::HealthOptions& options) { return std::max(1, options.TimeoutSeconds); }

QCoro::Task<void> CheckContext::ForEachRowAsync(sql::SqlCommand command, std::function<void(const Row&)> onRow,
                                                std::stop_token token) const {
    command.Timeout = std::chrono::seconds(CommandTimeoutSeconds());
    co_await sql::ForEachRowAsync(*Connection, std::move(command), std::move(onRow), std::move(token));
}

} // namespace quillmar::checks
