// How a check turns failures into states and reports, and which failures
// reach the caller.

#include "check_fixture.h"

#include "core/scrub.h"
#include "monitor/checks/check_statements.h"
#include "run_task.h"
#include "scripted_json.h"
#include "sql/scripted_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <functional>

namespace quillmar::checks::test {
namespace {

using health::HealthReport;
using health::HealthState;

const QString kServerState = QStringLiteral("Needs the VIEW SERVER STATE permission.");
const QString kDeadlockVictim = QStringLiteral(
    "Transaction (Process ID 61) was deadlocked on lock resources with another process and has been chosen as the "
    "deadlock victim. Rerun the transaction.");

tds::SqlServerError ServerError(std::initializer_list<int> numbers) {
    QList<tds::SqlError> errors;
    for (int number : numbers) {
        tds::SqlError error;
        error.number = number;
        error.severity = 14;
        error.message = QStringLiteral("error %1").arg(number);
        errors.append(error);
    }
    return tds::SqlServerError(errors);
}

template <typename Record>
QCoro::Task<Record> Fail(tds::SqlServerError error) {
    throw error;
    co_return Record{};
}

class CheckFailures : public ::testing::Test {
protected:
    void Serve(const QString& script) {
        simulator_.LoadScriptFile(ScriptPath(script));
        simulator_.Start();
        sql_.Remember(simulator_);
    }
    void Serve(const QJsonObject& script) {
        simulator_.LoadScriptJson(QJsonDocument(script).toJson());
        simulator_.Start();
        sql_.Remember(simulator_);
    }

    HealthReport Check(health::HealthOptions options = {}, CheckEnvironment environment = TestEnvironment(),
                       std::stop_token token = {}) {
        return CheckOf(TargetOn(simulator_), options, std::move(environment), token);
    }

    HealthReport CheckOf(sql::SqlTarget target, health::HealthOptions options = {},
                         CheckEnvironment environment = TestEnvironment(), std::stop_token token = {}) {
        const HealthCheckService service(sql_.Service, std::move(environment));
        return quillmar::test::RunTask(service.CheckAsync(std::move(target), options, token));
    }

    void TearDown() override {
        // Whatever the outcome, the check closed its connection.
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator_.OpenConnections() == 0; }));
        simulator_.Stop();
    }

    sqlsim::Simulator simulator_;
    SimulatorSql sql_;
};

TEST_F(CheckFailures, ServerNotListeningGivesTheUnreachableReport) {
    Serve("sqlserver-windows");
    const sql::SqlTarget target = TargetOn(simulator_);
    simulator_.Stop();
    const HealthReport report = CheckOf(target);
    ExpectSameReport(report, HealthReport::Unreachable(target, CheckTime(), tds::ClientText::ConnectionRefused(target.Server)));
    EXPECT_EQ(report.Overall(), HealthState::Failed);
    EXPECT_EQ(report.Checks().size(), 11u);
}

TEST_F(CheckFailures, EntraWithoutSignInGivesTheOpenersSentence) {
    Serve("azure-sql-database");
    sql::SqlTarget target = TargetOn(simulator_);
    target.SignIn = sql::SqlSignIn::Entra;
    target.UserName.reset();
    ExpectSameReport(CheckOf(target), HealthReport::Unreachable(target, CheckTime(), sql::SqlService::SignInFirstText()));
    EXPECT_TRUE(simulator_.Logins().empty());
}

TEST_F(CheckFailures, PasswordNeededOrRefusedReachesTheCaller) {
    Serve("sqlserver-windows-login-refused");
    try {
        Check();
        ADD_FAILURE() << "a refused password gave a report";
    } catch (const SqlPasswordRequiredException& e) {
        EXPECT_TRUE(e.WasRefused());
    }
    // The refused password is forgotten: the next check asks for it at once.
    try {
        Check();
        ADD_FAILURE() << "a missing password gave a report";
    } catch (const SqlPasswordRequiredException& e) {
        EXPECT_FALSE(e.WasRefused());
    }
    EXPECT_EQ(simulator_.Logins().size(), 1u);
}

TEST_F(CheckFailures, ArgumentErrorsAndCancellationAtOpenReachTheCaller) {
    Serve("sqlserver-windows");
    sql::SqlTarget blank = TargetOn(simulator_);
    blank.Server = QStringLiteral("  ");
    EXPECT_THROW(CheckOf(blank), ArgumentError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(Check({}, TestEnvironment(), stop.get_token()), OperationCanceledError);
}

TEST_F(CheckFailures, FactsStatementErrorGivesTheUnreachableReportWithoutRowValues) {
    QJsonObject script = ReadScript("sqlserver-windows");
    const QString message = QStringLiteral(
        "Violation of PRIMARY KEY constraint 'PK_Facts'. Cannot insert duplicate key in object 'dbo.Facts'. "
        "The duplicate key value is (Jane Citizen).");
    SetResponses(script, statements::ServerProperties, {ErrorResponse(2627, message, 14)});
    Serve(script);
    const HealthReport report = Check();
    ASSERT_TRUE(report.Error);
    EXPECT_EQ(*report.Error, SqlErrors::WithoutValues(message));
    EXPECT_FALSE(report.Error->contains("Jane"));
    EXPECT_FALSE(report.Server);
}

TEST_F(CheckFailures, FactsWithoutARowEndTheCheck) {
    QJsonObject script = ReadScript("sqlserver-windows");
    QJsonObject empty = Responses(script, statements::ServerProperties)[0].toObject();
    empty["rows"] = QJsonArray{};
    SetResponses(script, statements::ServerProperties, {empty});
    Serve(script);
    EXPECT_THROW(Check(), InvalidOperationError);
}

TEST_F(CheckFailures, RefusedSystemAndHostViewsLeaveThoseFactsAbsent) {
    Serve("sqlserver-windows-facts-refused");
    const HealthReport report = Check();
    ASSERT_TRUE(report.Server);
    EXPECT_EQ(*report.Server, (health::ServerFacts{"SQLPROD01", "16.0.4135.4",
                                                   "Enterprise Edition: Core-based Licensing (64-bit)",
                                                   health::ServerKind::SqlServer, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt}));
    EXPECT_FALSE(report.Error);
    // Without a host platform the CPU area has no machine figure.
    EXPECT_EQ(report.Cpu.MachinePercent, std::nullopt);
    EXPECT_EQ(report.Cpu.Summary, "SQL Server is using 12% of the CPU, 11% on average over the last 5 minutes.");
    EXPECT_EQ(report.Memory.State, HealthState::Ok);
}

TEST_F(CheckFailures, NullFactsCountAsNothing) {
    QJsonObject script = ReadScript("amazon-rds");
    const QJsonArray columns{QJsonObject{{"name", "name"}, {"type", "nvarchar(256)"}},
                             QJsonObject{{"name", "version"}, {"type", "nvarchar(128)"}},
                             QJsonObject{{"name", "edition"}, {"type", "nvarchar(128)"}},
                             QJsonObject{{"name", "engine"}, {"type", "int"}},
                             QJsonObject{{"name", "rds"}, {"type", "int"}}};
    SetResponses(script, statements::ServerProperties,
                 {QJsonObject{{"columns", columns},
                              {"rows", QJsonArray{QJsonValue(QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                                                             QJsonValue()})}}}});
    SetResponses(script, statements::HostInfo,
                 {QJsonObject{{"columns", QJsonArray{QJsonObject{{"name", "host_platform"}, {"type", "nvarchar(256)"}}}},
                              {"rows", QJsonArray{QJsonValue(QJsonArray{QJsonValue()})}}}});
    Serve(script);
    const HealthReport report = Check();
    ASSERT_TRUE(report.Server);
    EXPECT_EQ(report.Server->Name, "");
    EXPECT_EQ(report.Server->Kind, health::ServerKind::SqlServer);
    EXPECT_EQ(report.Server->HostPlatform, QString(""));
    // As SQL Server, the server is asked about availability groups.
    ASSERT_TRUE(report.AvailabilityGroups);
    EXPECT_EQ(report.AvailabilityGroups->State, HealthState::Failed);
}

TEST_F(CheckFailures, PermissionRefusalOfOneAreaIsNotAvailable) {
    Serve("sqlserver-windows-permission");
    const HealthReport report = Check();
    EXPECT_EQ(report.Waits, health::WaitsHealth::Failure(HealthState::NotAvailable, kServerState));
    EXPECT_EQ(report.Cpu.State, HealthState::Ok);
    EXPECT_EQ(report.Memory.State, HealthState::Ok);
    EXPECT_EQ(report.AvailabilityGroups->State, HealthState::Warning);
}

TEST_F(CheckFailures, AzureDatabaseNeedsTheDatabaseStatePermission) {
    QJsonObject script = ReadScript("azure-sql-database");
    SetResponses(script, statements::Waits(true),
                 {ErrorResponse(297, "The user does not have permission to perform this action.", 16)});
    Serve(script);
    EXPECT_EQ(Check().Waits, health::WaitsHealth::Failure(HealthState::NotAvailable,
                                                          "Needs the VIEW DATABASE STATE permission."));
}

TEST_F(CheckFailures, DeadlockVictimIsTriedOnceMore) {
    Serve("sqlserver-windows-deadlock-once");
    const HealthReport report = Check();
    EXPECT_EQ(report.Cpu.State, HealthState::Ok);
    EXPECT_EQ(report.Cpu.SqlPercent, 12);
    EXPECT_EQ(simulator_.Statements().count(statements::SchedulerMonitor.Text()), 2);
}

TEST_F(CheckFailures, DeadlockVictimTwiceFailsTheArea) {
    Serve("sqlserver-windows-deadlock-twice");
    const HealthReport report = Check();
    EXPECT_EQ(report.Cpu, health::CpuHealth::Failure(HealthState::Failed, "Could not check: " + kDeadlockVictim));
    EXPECT_EQ(simulator_.Statements().count(statements::SchedulerMonitor.Text()), 2);
    // The check goes on with the next area.
    EXPECT_EQ(report.Memory.State, HealthState::Ok);
}

TEST_F(CheckFailures, DeadlockThenPermissionIsRetriedThenNotAvailable) {
    QJsonObject script = ReadScript("sqlserver-windows");
    const QJsonObject both{{"error", QJsonArray{QJsonObject{{"number", 1205}, {"class", 13}, {"message", kDeadlockVictim}},
                                                QJsonObject{{"number", 229}, {"class", 14},
                                                            {"message", "The SELECT permission was denied."}}}}};
    SetResponses(script, statements::ServerMemory, {both});
    Serve(script);
    EXPECT_EQ(Check().Memory, health::MemoryHealth::Failure(HealthState::NotAvailable, kServerState));
    EXPECT_EQ(simulator_.Statements().count(statements::ServerMemory.Text()), 2);
}

TEST_F(CheckFailures, LockTimeOutFailsItsArea) {
    Serve("sqlserver-windows-lock-timeout");
    const HealthReport report = Check();
    EXPECT_EQ(report.Memory,
              health::MemoryHealth::Failure(HealthState::Failed, "Could not check: Lock request time out period exceeded."));
    EXPECT_EQ(report.Waits.State, HealthState::Ok);
}

TEST_F(CheckFailures, CommandTimeOutFailsItsAreaNotTheCheck) {
    QJsonObject script = ReadScript("sqlserver-windows");
    QJsonObject slow = Responses(script, statements::ServerMemory).at(0).toObject();
    slow.insert("delayMs", 2500);
    SetResponses(script, statements::ServerMemory, {slow});
    Serve(script);
    health::HealthOptions options;
    options.TimeoutSeconds = 0; // raised to one second
    const HealthReport report = Check(options);
    EXPECT_EQ(report.Memory, health::MemoryHealth::Failure(HealthState::Failed,
                                                           "Could not check: " + tds::ClientText::Timeout()));
    EXPECT_GE(simulator_.AttentionCount(), 1);
    // The connection stays usable for the areas after it.
    EXPECT_EQ(report.Waits.State, HealthState::Ok);
    EXPECT_EQ(report.AvailabilityGroups->State, HealthState::Warning);
}

TEST_F(CheckFailures, WithoutViewServerStateTheActivitySaysWhy) {
    QJsonObject script = ReadScript("sqlserver-windows");
    const QJsonObject refused =
        ErrorResponse(300, "VIEW SERVER STATE permission was denied on object 'server', database 'master'.", 14);
    for (const QString& statement :
         {statements::ActivityCounters.Text(), statements::ActivityWaits(false), statements::ActivityFiles.Text(),
          statements::WaitingTasks.Text(), statements::SchedulerMonitor.Text(),
          statements::ServerMemory.Text(), statements::Waits(false)})
        SetResponses(script, statement, {refused});
    Serve(script);
    const HealthReport report = Check();
    health::ServerActivity expected;
    expected.SampleSeconds = 1.0;
    expected.Note = kServerState;
    EXPECT_EQ(report.Activity, expected);
    EXPECT_EQ(report.Cpu, health::CpuHealth::Failure(HealthState::NotAvailable, kServerState));
    EXPECT_EQ(report.Memory.State, HealthState::NotAvailable);
    EXPECT_EQ(report.Waits.State, HealthState::NotAvailable);
}

TEST_F(CheckFailures, AreaFailuresBesideSqlServerErrorsEndTheCheck) {
    Serve("sqlserver-windows");
    CheckEnvironment environment = TestEnvironment();
    environment.Areas.Disk = [](const CheckContext&, std::stop_token) {
        return Fail<health::DiskHealth>(ServerError({229}));
    };
    environment.Areas.Backups = [](const CheckContext&, std::stop_token) {
        return Fail<health::BackupHealth>(ServerError({229}));
    };
    environment.Areas.FailedJobs = [](const CheckContext&, std::stop_token) {
        return Fail<health::JobHealth>(ServerError({50000}));
    };
    const HealthReport report = Check({}, environment);
    EXPECT_EQ(report.Disk, health::DiskHealth::Failure(HealthState::NotAvailable, kServerState));
    EXPECT_EQ(report.Backups,
              health::BackupHealth::Failure(HealthState::NotAvailable,
                                            "Needs read access to msdb, where SQL Server keeps its backup history."));
    EXPECT_EQ(report.FailedJobs, health::JobHealth::Failure(HealthState::Failed, "Could not check: error 50000"));

    // A failure that is not SQL Server's ends the check; no partial report.
    environment.Areas.Blocking = [](const CheckContext&, std::stop_token) -> QCoro::Task<health::BlockingHealth> {
        throw FormatError(QStringLiteral("unreadable"));
    };
    EXPECT_THROW(Check({}, environment), FormatError);
    // So does an area left out of the program.
    environment = TestEnvironment();
    environment.Areas.LongQueries = nullptr;
    EXPECT_THROW(Check({}, environment), InvalidOperationError);
}

TEST_F(CheckFailures, SqlServerErrorsAfterCancellationEndTheCheck) {
    Serve("sqlserver-windows");
    auto stop = std::make_shared<std::stop_source>();
    CheckEnvironment environment = TestEnvironment();
    environment.Areas.Deadlocks = [stop](const CheckContext&, std::stop_token) {
        stop->request_stop();
        return Fail<health::DeadlockHealth>(ServerError({1205}));
    };
    EXPECT_THROW(Check({}, environment, stop->get_token()), tds::SqlServerError);
}

TEST_F(CheckFailures, CancellationDuringTheSampleDelay) {
    Serve("sqlserver-windows");
    CheckEnvironment environment = TestEnvironment();
    environment.Clock = SampleClock::System();
    std::stop_source stop;
    // The stop is armed when the delay begins, so on a busy machine it can
    // neither come before the first sample nor after the delay; the timer
    // belongs to an object of the test, so it cannot outlive it.
    QObject timerOwner;
    environment.Clock.Delay = [&stop, &timerOwner, delay = environment.Clock.Delay](TimeSpan span,
                                                                                  std::stop_token token) {
        QTimer::singleShot(50, &timerOwner, [&stop] { stop.request_stop(); });
        return delay(span, std::move(token));
    };
    EXPECT_THROW(Check({}, environment, stop.get_token()), OperationCanceledError);
    // It stopped in the delay: the second sample was never taken.
    EXPECT_EQ(simulator_.Statements().count(statements::ActivityCounters.Text()), 1);
}

TEST_F(CheckFailures, TheRealDelayWaitsAboutASecond) {
    Serve("sqlserver-linux");
    CheckEnvironment environment = TestEnvironment();
    environment.Clock = SampleClock::System();
    const HealthReport report = Check({}, environment);
    ASSERT_TRUE(report.Activity);
    EXPECT_GE(report.Activity->SampleSeconds, 1.0);
    EXPECT_LT(report.Activity->SampleSeconds, 30.0);
    ASSERT_TRUE(report.Activity->BatchRequestsPerSecond);
    EXPECT_LE(*report.Activity->BatchRequestsPerSecond, 612.0);
}

// Hands out scripted sessions answering from one script: whole checks with
// no socket.
class ScriptedSql final : public sql::ISqlService {
public:
    explicit ScriptedSql(QJsonObject script) : script_(std::move(script)) {}
    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(sql::SqlTarget, std::stop_token) override {
        auto scripted = std::make_unique<sql::ScriptedSession>();
        quillmar::test::LoadScript(*scripted, script_);
        std::unique_ptr<sql::ISqlSession> session = std::move(scripted);
        co_return session;
    }

private:
    QJsonObject script_;
};

// The columns of the first answer to `statement` as `edit` leaves them, in
// the Windows server's script matched by text alone (as the scripted
// session matches).
QJsonObject WindowsScriptWith(QStringView statement, const std::function<void(QJsonArray&)>& edit) {
    QJsonObject script = ReadScript("sqlserver-windows");
    QJsonArray entries = script["statements"].toArray();
    for (QJsonValueRef entry : entries) {
        QJsonObject object = entry.toObject();
        QJsonObject match = object["match"].toObject();
        match.remove("parameters");
        object["match"] = match;
        entry = object;
    }
    script["statements"] = entries;
    QJsonArray responses = Responses(script, statement);
    QJsonObject first = responses[0].toObject();
    QJsonArray columns = first["columns"].toArray();
    edit(columns);
    first["columns"] = columns;
    responses[0] = first;
    SetResponses(script, statement, responses);
    return script;
}

// Sets one member ("name", "type") of one column.
std::function<void(QJsonArray&)> Changed(int index, const QString& member, const QString& value) {
    return [index, member, value](QJsonArray& columns) {
        QJsonObject column = columns[index].toObject();
        column[member] = value;
        columns[index] = column;
    };
}

HealthReport CheckOnScript(const QJsonObject& script) {
    const HealthCheckService service(std::make_shared<ScriptedSql>(script), TestEnvironment());
    sql::SqlTarget target;
    target.Server = QStringLiteral("sql01");
    return quillmar::test::RunTask(service.CheckAsync(target, {}, {}));
}

// A server that answers a statement with other columns than it declares
// fails what reads that statement, with the statement and the column named,
// as a refused statement does; nothing is misread and the check goes on.
TEST(CheckOnScript, OtherColumnsFailOnlyWhatReadsThem) {
    const HealthReport unchanged = CheckOnScript(WindowsScriptWith(statements::ServerMemory.Text(), [](QJsonArray&) {}));
    ASSERT_FALSE(unchanged.Error);
    ASSERT_EQ(unchanged.Memory.State, HealthState::Ok);
    ASSERT_TRUE(unchanged.Server && unchanged.Server->HostPlatform);
    ASSERT_TRUE(unchanged.Activity && unchanged.Activity->BatchRequestsPerSecond);

    // An area fails; the next one is still checked on the same session.
    const HealthReport memory =
        CheckOnScript(WindowsScriptWith(statements::ServerMemory.Text(), Changed(2, "name", "state_desc")));
    EXPECT_EQ(memory.Memory, health::MemoryHealth::Failure(
                                 HealthState::Failed, "Could not check: Column 3 (\"system_memory_state_desc\") of the "
                                                      "statement ServerMemory came named \"state_desc\"."));
    EXPECT_FALSE(memory.Error);
    EXPECT_EQ(memory.Waits.State, unchanged.Waits.State);
    EXPECT_EQ(memory.Disk.Summary, unchanged.Disk.Summary);

    // One read of the activity sample is left out, the others are kept.
    const HealthReport activity =
        CheckOnScript(WindowsScriptWith(statements::ActivityCounters.Text(), Changed(1, "type", "nvarchar(20)")));
    ASSERT_TRUE(activity.Activity);
    EXPECT_FALSE(activity.Activity->BatchRequestsPerSecond);
    EXPECT_EQ(activity.Activity->ReadMbPerSecond, unchanged.Activity->ReadMbPerSecond);
    EXPECT_EQ(activity.Memory, unchanged.Memory);

    // An optional fact stays absent, as when its view is missing.
    const HealthReport host = CheckOnScript(WindowsScriptWith(statements::HostInfo.Text(), Changed(0, "type", "int")));
    ASSERT_TRUE(host.Server);
    EXPECT_FALSE(host.Server->HostPlatform);
    EXPECT_EQ(host.Memory, unchanged.Memory);

    // Without the server's properties nothing can be checked.
    const HealthReport properties =
        CheckOnScript(WindowsScriptWith(statements::ServerProperties.Text(), Changed(0, "type", "int")));
    EXPECT_EQ(properties.Error,
              QStringLiteral("Column 1 of the statement ServerProperties came as integer where text was declared."));
    EXPECT_FALSE(properties.Server);
}

} // namespace
} // namespace quillmar::checks::test
