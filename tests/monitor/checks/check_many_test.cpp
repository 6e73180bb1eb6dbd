// Many checks at once on one SqlService.

#include "check_fixture.h"

#include "core/diagnostics.h"
#include "run_task.h"
#include "sql/io_threads.h"
#include "sql/sql_service_impl.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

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

// Lines of the diagnostics logs in `folder` that hold `text`.
int LogLinesWith(const QString& folder, const QString& text) {
    int count = 0;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (QString::fromUtf8(line).contains(text)) ++count;
    }
    return count;
}

QCoro::Task<int> AwaitEnded(std::vector<QCoro::Task<health::HealthReport>> checks) {
    int ended = 0;
    for (auto& check : checks) {
        // A stopped check ends in OperationCanceledError, one whose
        // connection broke may end in a failure of its own.
        try {
            (void)co_await std::move(check);
        } catch (...) {
        }
        ++ended;
    }
    co_return ended;
}

// The text of the script's statement at `index`.
QString StatementAt(const QJsonObject& script, int index) {
    return script[QStringLiteral("statements")][index][QStringLiteral("match")][QStringLiteral("equals")].toString();
}

TEST(CheckMany, EveryConnectionGoesBackToItsPoolOrIsClosedWithItsReasonLogged) {
    QTemporaryDir logs;
    ASSERT_TRUE(DiagnosticLog::TurnOn(logs.path()));
    // Checks that end well, checks meeting a server error, checks whose
    // server drops the connection midway, and checks stopped while the
    // server holds a statement back.
    const QJsonObject script = ReadScript(QStringLiteral("sqlserver-windows"));
    const QString failing = StatementAt(script, 1);
    const QString midway = StatementAt(script, 2);
    QJsonObject erring = script;
    SetResponses(erring, failing, QJsonArray{ErrorResponse(229)});
    QJsonObject dropping = script;
    SetResponses(dropping, midway, QJsonArray{QJsonObject{{QStringLiteral("drop"), true}}});
    QJsonObject holding = script;
    SetResponses(holding, midway, QJsonArray{QJsonObject{{QStringLiteral("delayMs"), 600000}}});
    const std::array<std::unique_ptr<sqlsim::Simulator>, 4> simulators = {
        quillmar::test::StartSimulator(script), quillmar::test::StartSimulator(erring),
        quillmar::test::StartSimulator(dropping), quillmar::test::StartSimulator(holding)};
    SimulatorSql sql;
    for (const auto& simulator : simulators) sql.Remember(*simulator);
    // As the program makes its services: pooled, on I/O threads.
    auto service = std::make_shared<sql::SqlService>(nullptr, sql.Passwords, sql::SessionPoolOptions{},
                                                     std::make_shared<sql::IoThreads>(2));
    const HealthCheckService checks(service, TestEnvironment());

    constexpr int kEach = 8;
    std::stop_source stop;
    std::vector<QCoro::Task<health::HealthReport>> running;
    for (int i = 0; i < kEach; ++i) {
        for (std::size_t s = 0; s < simulators.size(); ++s) {
            const std::stop_token token = s == 3 ? stop.get_token() : std::stop_token();
            running.push_back(checks.CheckAsync(TargetOn(*simulators[s], QStringLiteral("db%1").arg(i)), {}, token));
        }
    }
    ASSERT_TRUE(quillmar::test::WaitUntil(
        [&] { return simulators[3]->Statements().count(midway) == kEach; }, std::chrono::seconds(60)));
    stop.request_stop();
    EXPECT_EQ(quillmar::test::RunTask(AwaitEnded(std::move(running)), std::chrono::seconds(120)),
              kEach * int(simulators.size()));

    const auto opened = [&] { return LogLinesWith(logs.path(), QStringLiteral("[Sql] Opened ")); };
    const auto closed = [&] { return LogLinesWith(logs.path(), QStringLiteral("[Sql] Closed ")); };
    // Sessions are handed back on their I/O threads after the checks end.
    quillmar::test::WaitUntil([&] { return service->PooledConnections() + closed() == opened(); },
                              std::chrono::seconds(30));
    EXPECT_GE(opened(), kEach * int(simulators.size()));
    EXPECT_EQ(service->PooledConnections() + closed(), opened());
    EXPECT_GE(service->PooledConnections(), 2 * kEach);
    EXPECT_GE(LogLinesWith(logs.path(), QStringLiteral(": it had ended (the network, the server or the protocol failed)")),
              kEach);
    DiagnosticLog::TurnOff();
    service->ClearPool();
    for (const auto& simulator : simulators) {
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator->OpenConnections() == 0; }));
        simulator->Stop();
    }
}

} // namespace
} // namespace quillmar::checks::test
