#include "monitor/checks/check_context.h"

#include "base/record.h"

#include <algorithm>
#include <chrono>

namespace quillmar::checks {

int CheckContext::TimeoutOf(const health::HealthOptions& options) { return std::max(1, options.TimeoutSeconds); }

QCoro::Task<void> CheckContext::ForEachRowOfAsync(sql::SqlCommand command, std::function<void(const Row&)> onRow,
                                                std::stop_token token) const {
    command.Timeout = std::chrono::seconds(CommandTimeoutSeconds());
    co_await sql::ForEachRowOfAsync(*Connection, std::move(command), std::move(onRow), std::move(token));
}

} // namespace quillmar::checks
