// The check context: equality by connection identity and member values, its
// text form, and the command time-out every statement gets.

#include "area_fixture.h"

#include "monitor/checks/check_context.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {
namespace {

using namespace std::chrono_literals;
using quillmar::test::RunTask;

class CheckContextTest : public AreaOnSimulator {};

TEST_F(CheckContextTest, EqualOverTheSameConnectionAndValuesOnly) {
    Serve(ScriptOf({}));
    const auto first = RunTask(OpenAsync(), 20s);
    const auto second = RunTask(OpenAsync(), 20s);
    const health::ServerFacts facts = FactsOf(health::ServerKind::SqlServer);
    const CheckContext context{first.get(), facts, {}, CheckTime()};

    EXPECT_EQ(context, (CheckContext{first.get(), facts, {}, CheckTime()}));
    EXPECT_NE(context, (CheckContext{second.get(), facts, {}, CheckTime()}));
    EXPECT_NE(context, (CheckContext{first.get(), FactsOf(health::ServerKind::AzureSqlDatabase), {}, CheckTime()}));
    health::HealthOptions other;
    other.TimeoutSeconds = 7;
    EXPECT_NE(context, (CheckContext{first.get(), facts, other, CheckTime()}));
    EXPECT_NE(context, (CheckContext{first.get(), facts, {}, CheckTime().AddSeconds(1)}));
    first->Close();
    second->Close();
}

TEST(CheckContextText, ListsTheMembersThenTheComputedOne) {
    const CheckContext azure{nullptr, FactsOf(health::ServerKind::AzureSqlDatabase), {}, CheckTime()};
    EXPECT_TRUE(azure.IsAzureDatabase());
    const QString text = azure.ToString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("CheckContext { Connection = ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(", IsAzureDatabase = True }"))) << text.toStdString();
}

TEST(CheckContextTimeOut, IsTheLimitAndAtLeastOneSecond) {
    for (const auto& [limit, expected] : std::vector<std::pair<int, int>>{{30, 30}, {1, 1}, {0, 1}, {-5, 1}}) {
        health::HealthOptions options;
        options.TimeoutSeconds = limit;
        const CheckContext context{nullptr, FactsOf(health::ServerKind::SqlServer), options, CheckTime()};
        EXPECT_EQ(context.CommandTimeoutSeconds(), expected) << limit;
    }
}

} // namespace
} // namespace quillmar::checks::test
