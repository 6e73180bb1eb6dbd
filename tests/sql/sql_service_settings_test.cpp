#include "sql/sql_service_settings.h"

#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quillmar;
using namespace quillmar::sql;
using namespace std::chrono_literals;

namespace {

TEST(SqlClientSettings, ReadsEachSettingAndKeepsTheDefaultForAnythingElse) {
    const SessionPoolOptions defaults;
    struct Case {
        const char* value;
        int threads;
        std::chrono::milliseconds idle;
        int maxIdle;
    };
    const std::vector<Case> cases{
        {nullptr, 0, defaults.IdleTimeout, defaults.MaxIdle},
        {"", 0, defaults.IdleTimeout, defaults.MaxIdle},
        {"1", 1, 1s, 1},
        {" 12 ", 12, 12s, 12},
        {"256", 256, 256s, 256},
        {"0", 0, defaults.IdleTimeout, 0},
        {"257", 0, 257s, 257},
        {"86401", 0, defaults.IdleTimeout, 86401},
        {"1000001", 0, defaults.IdleTimeout, defaults.MaxIdle},
        {"-1", 0, defaults.IdleTimeout, defaults.MaxIdle},
        {"four", 0, defaults.IdleTimeout, defaults.MaxIdle},
        {"2.5", 0, defaults.IdleTimeout, defaults.MaxIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        test::ScopedEnvironment environment;
        const std::optional<QByteArray> value = c.value ? std::optional<QByteArray>(c.value) : std::nullopt;
        environment.Set(SqlClientSettings::kIoThreadsVariable, value);
        environment.Set(SqlClientSettings::kIdleSecondsVariable, value);
        environment.Set(SqlClientSettings::kMaxIdleVariable, value);
        const SqlClientSettings settings = SqlClientSettings::FromEnvironment();
        EXPECT_EQ(settings.IoThreads, c.threads);
        EXPECT_EQ(settings.Pooling.IdleTimeout, c.idle);
        EXPECT_EQ(settings.Pooling.MaxIdle, c.maxIdle);
        EXPECT_EQ(settings.Pooling.MaxIdlePerKey, defaults.MaxIdlePerKey);
    }
}

} // namespace
