// The check context: equality by session identity and member values, its
// text form, and the rows, time-out and parameters of its statements.

#include "area_fixture.h"

#include "monitor/checks/check_context.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {
namespace {

using namespace std::chrono_literals;
using quillmar::test::RunTask;

TEST(CheckContext, EqualOverTheSameSessionAndValuesOnly) {
    sql::ScriptedSession first;
    sql::ScriptedSession second;
    const health::ServerFacts facts = FactsOf(health::ServerKind::SqlServer);
    const CheckContext context{&first, facts, {}, CheckTime()};

    EXPECT_EQ(context, (CheckContext{&first, facts, {}, CheckTime()}));
    EXPECT_NE(context, (CheckContext{&second, facts, {}, CheckTime()}));
    EXPECT_NE(context, (CheckContext{&first, FactsOf(health::ServerKind::AzureSqlDatabase), {}, CheckTime()}));
    health::HealthOptions other;
    other.TimeoutSeconds = 7;
    EXPECT_NE(context, (CheckContext{&first, facts, other, CheckTime()}));
    EXPECT_NE(context, (CheckContext{&first, facts, {}, CheckTime().AddSeconds(1)}));
}

TEST(CheckContext, ListsRowsInOrderWithTheTimeOutAndParameters) {
    sql::ScriptedSession session;
    session.On(QStringLiteral("SELECT n"), sql::ScriptedSession::Result({{int32_t{3}}, {int32_t{1}}, {std::monostate{}}}))
        .On(QStringLiteral("SELECT none"), sql::ScriptedSession::Result(std::vector<std::vector<sql::SqlValue>>{}));
    health::HealthOptions options;
    options.TimeoutSeconds = 0;
    const CheckContext context{&session, FactsOf(health::ServerKind::SqlServer), options, CheckTime()};
    const auto read = [](const Row& row) { return Column::Int(row, 0); };

    const QList<sql::SqlParameter> parameters{sql::SqlParameter::Int(QStringLiteral("@rows"), 5)};
    EXPECT_EQ(RunTask(context.ListAsync<std::optional<int>>(QStringLiteral("SELECT n"), read, {}, parameters)),
              (std::vector<std::optional<int>>{3, 1, std::nullopt}));
    EXPECT_TRUE(RunTask(context.ListAsync<std::optional<int>>(QStringLiteral("SELECT none"), read, {})).empty());

    ASSERT_EQ(session.Received().size(), 2u);
    EXPECT_EQ(session.Received()[0].Parameters, parameters);
    EXPECT_EQ(session.Received()[0].Timeout, 1s);
    EXPECT_EQ(session.Received()[1].Timeout, 1s);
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
