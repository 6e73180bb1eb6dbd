// Many checks at once on one SqlService.

#include "check_fixture.h"

#include "run_task.h"

#include <array>
#include <vector>

namespace quillmar::checks::test {
namespace {

QCoro::Task<std::vector<health::HealthReport>> AwaitAll(std::vector<QCoro::Task<health::HealthReport>> checks) {
    std::vector<health::HealthReport> reports;
    for (auto& check : checks) reports.push_back(co_await std::move(check));
    co_return reports;
}

TEST(CheckMany, FiftyServersAtOnceOnOneService) {
    const std::array<QString, 5> kinds = {"sqlserver-windows", "sqlserver-linux", "azure-sql-database",
                                          "azure-sql-managed-instance", "amazon-rds"};
    std::array<sqlsim::Simulator, 5> simulators;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        simulators[i].LoadScriptFile(ScriptPath(kinds[i]));
        simulators[i].Start();
    }
    SimulatorSql sql;
    for (const sqlsim::Simulator& simulator : simulators) sql.Remember(simulator);
    const HealthCheckService service(sql.Service, TestEnvironment());

    std::vector<QCoro::Task<health::HealthReport>> checks;
    std::vector<sql::SqlTarget> targets;
    for (int i = 0; i < 50; ++i) {
        targets.push_back(TargetOn(simulators[static_cast<std::size_t>(i) % simulators.size()],
                                   QStringLiteral("db%1").arg(i)));
        checks.push_back(service.CheckAsync(targets.back(), {}, {}));
    }
    const std::vector<health::HealthReport> reports =
        quillmar::test::RunTask(AwaitAll(std::move(checks)), std::chrono::seconds(120));

    ASSERT_EQ(reports.size(), 50u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const health::HealthReport& report = reports[i];
        EXPECT_EQ(report.Target, targets[i]);
        EXPECT_FALSE(report.Error) << report.Error.value_or(QString()).toStdString();
        ASSERT_TRUE(report.Server);
        EXPECT_EQ(report.Server->Name, reports[i % kinds.size()].Server->Name);
        EXPECT_EQ(report.Cpu.State, reports[i % kinds.size()].Cpu.State);
    }
    for (sqlsim::Simulator& simulator : simulators) {
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator.OpenConnections() == 0; }));
        EXPECT_EQ(simulator.Logins().size(), 10u);
        simulator.Stop();
    }
}

} // namespace
} // namespace quillmar::checks::test
