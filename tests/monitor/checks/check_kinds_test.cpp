// A whole check of each kind of server against its simulator script.

#include "check_fixture.h"

#include "monitor/checks/check_statements.h"
#include "run_task.h"

namespace quillmar::checks::test {
namespace {

using health::HealthState;
using health::ServerKind;
using health::WaitInfo;

class CheckKinds : public ::testing::Test {
protected:
    health::HealthReport Check(const QString& script) {
        simulator_.LoadScriptFile(ScriptPath(script));
        simulator_.Start();
        sql_.Remember(simulator_);
        const HealthCheckService service(sql_.Service, TestEnvironment());
        return quillmar::test::RunTask(service.CheckAsync(TargetOn(simulator_), {}, {}));
    }

    health::HealthReport Expected(health::ServerFacts facts, health::ServerActivity activity, health::CpuHealth cpu,
                                  health::MemoryHealth memory, health::WaitsHealth waits,
                                  health::AvailabilityHealth availability) const {
        return {TargetOn(simulator_), std::move(facts), CheckTime(),  std::move(cpu),
                std::move(memory),    std::move(waits), StandInBlocking(), StandInDeadlocks(),
                StandInLongQueries(), StandInDisk(),    StandInLogSpace(), StandInBackups(),
                StandInJobs(),        std::nullopt,     std::move(availability), std::move(activity)};
    }

    void TearDown() override {
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator_.OpenConnections() == 0; }));
        simulator_.Stop();
    }

    sqlsim::Simulator simulator_;
    SimulatorSql sql_;
};

DateTime Utc(int year, int month, int day, int hour, int minute) {
    return DateTime::FromParts(year, month, day, hour, minute, 0, 0, DateTimeKind::Utc);
}

const QString kData = QStringLiteral("reading data pages from disk into memory");
const QString kParallel = QStringLiteral("parallel queries waiting for their threads");
const QString kLog = QStringLiteral("writing the transaction log to disk");
const QString kTurns = QStringLiteral("queries taking turns on busy CPUs");
const QString kLock = QStringLiteral("waiting for a lock another session holds");
const QString kNetwork = QStringLiteral("applications reading their results slowly");
const QString kMemory = QStringLiteral("queries waiting for memory to run");
const QString kReplica = QStringLiteral("an availability group replica writing the log");

TEST_F(CheckKinds, SqlServerOnWindowsWithAnAvailabilityGroup) {
    const health::HealthReport report = Check("sqlserver-windows");
    ExpectSameReport(
        report,
        Expected({"SQLPROD01", "16.0.4135.4", "Enterprise Edition: Core-based Licensing (64-bit)", ServerKind::SqlServer,
                  Utc(2026, 3, 1, 5, 12), 16, 131072, "Windows"},
                 {1.0, 1840, 2310, 96, 4, 37, 11, 9, 740, 25, 8.5, 384, 343, 214, 3, std::nullopt},
                 {HealthState::Ok,
                  "SQL Server is using 12% of the CPU, 11% on average over the last 5 minutes. The whole machine is at 20%.",
                  12, 11, 20, 5},
                 {HealthState::Ok,
                  "SQL Server uses 102 GB of the machine's 128 GB, with 17.6 GB free. Pages stay in memory for 87 minutes.",
                  131072, 18022, 104448, 106496, 5230, 0, std::nullopt},
                 {HealthState::Ok, "Most time is spent waiting on CXPACKET (43.8%): parallel queries waiting for their threads.",
                  std::vector<WaitInfo>{{"CXPACKET", kParallel, 91233820, 8812204, 43.8},
                                        {"PAGEIOLATCH_SH", kData, 60212097, 4410237, 28.9},
                                        {"WRITELOG", kLog, 20110268, 7712095, 9.7},
                                        {"SOS_SCHEDULER_YIELD", kTurns, 15400182, 30112988, 7.4},
                                        {"LCK_M_U", kLock, 12004311, 20331, 5.8},
                                        {"ASYNC_NETWORK_IO", kNetwork, 8800336, 990124, 4.2},
                                        {"RESOURCE_SEMAPHORE", kMemory, 410022, 311, 0.2},
                                        {"THREADPOOL", "no free worker threads to start new requests", 12011, 42, 0.0}}},
                 {HealthState::Warning,
                  "AG-Sales: replica SQLPROD02 is partly healthy. AG-Sales: Orders on SQLPROD02 is partly healthy "
                  "(SYNCHRONIZING).",
                  std::vector<health::AvailabilityReplica>{
                      {"AG-Sales", "SQLPROD02", "SECONDARY", "CONNECTED", "PARTIALLY_HEALTHY", HealthState::Warning},
                      {"AG-Sales", "SQLPROD01", "PRIMARY", "CONNECTED", "HEALTHY", HealthState::Ok}},
                  std::vector<health::AvailabilityDatabase>{
                      {"AG-Sales", "Orders", "SQLPROD02", "SYNCHRONIZING", "PARTIALLY_HEALTHY", false, "", HealthState::Warning},
                      {"AG-Sales", "Orders", "SQLPROD01", "SYNCHRONIZED", "HEALTHY", false, "", HealthState::Ok},
                      {"AG-Sales", "Sales", "SQLPROD01", "SYNCHRONIZED", "HEALTHY", false, "", HealthState::Ok},
                      {"AG-Sales", "Sales", "SQLPROD02", "SYNCHRONIZED", "HEALTHY", false, "", HealthState::Ok}}}));
    EXPECT_EQ(report.Overall(), HealthState::Warning);
    EXPECT_EQ(report.Checks().size(), 11u);

    // One connection, the session options first, then every statement once,
    // in order: facts, two samples, waiting tasks, the areas.
    EXPECT_EQ(simulator_.Logins().size(), 1u);
    const QStringList sent = simulator_.Statements();
    const QStringList sample = {statements::ActivityCounters.toString(), statements::ActivityWaits(false),
                                statements::ActivityFiles.toString()};
    const QStringList expected = QStringList{statements::SessionOptions.toString(),
                                             statements::ServerProperties.toString(),
                                             statements::SystemInfo.toString(), statements::HostInfo.toString()} +
                                 sample + sample +
                                 QStringList{statements::WaitingTasks.toString(),
                                             statements::SchedulerMonitor.toString(),
                                             statements::ServerMemory.toString(), statements::Waits(false),
                                             statements::HadrEnabled.toString(),
                                             statements::AvailabilityReplicas.toString(),
                                             statements::AvailabilityDatabases.toString()};
    EXPECT_EQ(sent, expected);
}

TEST_F(CheckKinds, SqlServerOnLinuxShortOfMemoryGrants) {
    const health::HealthReport report = Check("sqlserver-linux");
    ExpectSameReport(
        report,
        Expected({"sqllnx-02", "15.0.4375.4", "Developer Edition (64-bit)", ServerKind::SqlServer,
                  Utc(2026, 2, 11, 22, 40), 8, 32768, "Linux"},
                 // The file of a database made between the samples counts in neither.
                 {1.0, 612, 705, 141, 2, 12, 31, 3, 2305, 51, 9, 816, 562, 56, 7, std::nullopt},
                 {HealthState::Ok, "SQL Server is using 45% of the CPU, 45% on average over the last 5 minutes.", 45, 45,
                  std::nullopt, 5},
                 {HealthState::Warning,
                  "2 queries are waiting for memory to run. SQL Server uses 27 GB of the machine's 32 GB, with 2.1 GB "
                  "free. Pages stay in memory for 7 minutes.",
                  32768, 2150, 27648, 28672, 412, 2, std::nullopt},
                 {HealthState::Warning,
                  "14% of waiting is for workers or memory to free up, so the server is short of one of them. Most "
                  "time is spent waiting on CXPACKET (39%): parallel queries waiting for their threads.",
                  std::vector<WaitInfo>{{"CXPACKET", kParallel, 40112098, 3301228, 39.0},
                                        {"PAGEIOLATCH_EX", kData, 30221404, 902212, 29.4},
                                        {"RESOURCE_SEMAPHORE", kMemory, 14404040, 8121, 14.0},
                                        {"SOS_SCHEDULER_YIELD", kTurns, 8821003, 12022031, 8.6},
                                        {"LCK_M_S", kLock, 6022014, 4022, 5.9},
                                        {"WRITELOG", kLog, 3201228, 2210043, 3.1}}},
                 {HealthState::Ok, "Always On availability groups are not turned on.", {}, {}}));
}

TEST_F(CheckKinds, AzureSqlDatabaseReadsItsDatabaseViews) {
    const health::HealthReport report = Check("azure-sql-database");
    ExpectSameReport(
        report,
        Expected({"quillmar-prod", "12.0.2000.8", "SQL Azure", ServerKind::AzureSqlDatabase, Utc(2026, 3, 9, 14, 2), 4,
                  20480, std::nullopt},
                 {1.0, 140, 188, 12, 0, 3, 1, 2, 152, 3, 1.25, 48, 49, 31, 0, std::nullopt},
                 {HealthState::Ok, "The database is using 23% of its CPU limit, 27% on average over the last 3 minutes.",
                  23, 27, std::nullopt, 3},
                 {HealthState::Ok, "The database is using 61% of its memory limit.", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, 0, 61},
                 {HealthState::Ok,
                  "Most time is spent waiting on PAGEIOLATCH_SH (32.7%): reading data pages from disk into memory.",
                  std::vector<WaitInfo>{{"PAGEIOLATCH_SH", kData, 2201414, 120332, 32.7},
                                        {"WRITELOG", kLog, 1802253, 401224, 26.8},
                                        {"HADR_SYNC_COMMIT", kReplica, 1401253, 398113, 20.8},
                                        {"SOS_SCHEDULER_YIELD", kTurns, 902114, 3012003, 13.4},
                                        {"LCK_M_IX", kLock, 402331, 1201, 6.0},
                                        {"RESOURCE_SEMAPHORE_QUERY_COMPILE", kMemory, 20113, 40, 0.3}}},
                 {HealthState::NotAvailable, "Azure SQL Database keeps its own replicas.", {}, {}}));
    // The database-scoped wait view, and none of the server-wide statements.
    const QStringList sent = simulator_.Statements();
    EXPECT_TRUE(sent.contains(statements::ActivityWaits(true)));
    EXPECT_TRUE(sent.contains(statements::Waits(true)));
    EXPECT_FALSE(sent.contains(statements::SchedulerMonitor.toString()));
    EXPECT_FALSE(sent.contains(statements::HadrEnabled.toString()));
}

TEST_F(CheckKinds, ManagedInstanceWithABusyMachine) {
    const health::HealthReport report = Check("azure-sql-managed-instance");
    ExpectSameReport(
        report,
        Expected({"quillmar-mi-01.4b8c1d2e9f0a", "12.0.2000.8", "SQL Azure", ServerKind::AzureSqlManagedInstance,
                  Utc(2026, 3, 4, 3, 30), 8, 40960, "Windows"},
                 {1.0, 3120, 5210, 410, 12, 80, 44, 21, 4578, 82, 24, 1312, 993, 97, 12, std::nullopt},
                 {HealthState::Warning,
                  "SQL Server is using 78% of the CPU, 82% on average over the last 5 minutes. The whole machine is at 88%.",
                  78, 82, 88, 5},
                 {HealthState::Ok,
                  "SQL Server uses 32 GB of the machine's 40 GB, with 6 GB free. Pages stay in memory for 48 minutes.",
                  40960, 6144, 32768, 33792, 2890, 0, std::nullopt},
                 {HealthState::Ok, "Most time is spent waiting on SOS_SCHEDULER_YIELD (43.8%): queries taking turns on busy CPUs.",
                  std::vector<WaitInfo>{{"SOS_SCHEDULER_YIELD", kTurns, 120337312, 80221335, 43.8},
                                        {"CXPACKET", kParallel, 90222244, 7022114, 32.8},
                                        {"CXSYNC_PORT", kParallel, 30112406, 902212, 11.0},
                                        {"PAGEIOLATCH_SH", kData, 20113224, 2011234, 7.3},
                                        {"HADR_SYNC_COMMIT", kReplica, 8022180, 3022114, 2.9},
                                        {"WRITELOG", kLog, 6012334, 3011223, 2.2}}},
                 {HealthState::NotAvailable, "Managed Instance keeps its own replicas.", {}, {}}));
}

TEST_F(CheckKinds, AmazonRdsToldToGiveMemoryBack) {
    const health::HealthReport report = Check("amazon-rds");
    ExpectSameReport(
        report,
        Expected({"EC2AMAZ-7Q1B3RS", "15.0.4382.1", "Standard Edition (64-bit)", ServerKind::AmazonRds,
                  Utc(2026, 2, 27, 9, 18), 4, 16384, "Windows"},
                 {1.0, 402, 511, 61, 1, 9, 6, 2, 1076, 120, 2.5, 1920, 118, 44, 5, std::nullopt},
                 {HealthState::Ok,
                  "SQL Server is using 31% of the CPU, 31% on average over the last 5 minutes. The whole machine is at 40%.",
                  31, 31, 40, 5},
                 {HealthState::Critical,
                  "SQL Server has been told to give memory back, so it is short of memory. SQL Server uses 13 GB of "
                  "the machine's 16 GB, with 410 MB free. Pages stay in memory for 2 minutes.",
                  16384, 410, 13312, 12288, 94, 1, std::nullopt},
                 {HealthState::Ok,
                  "Most time is spent waiting on PAGEIOLATCH_SH (52.1%): reading data pages from disk into memory.",
                  std::vector<WaitInfo>{{"PAGEIOLATCH_SH", kData, 50224026, 3022114, 52.1},
                                        {"CXPACKET", kParallel, 20113224, 1201113, 20.9},
                                        {"WRITELOG", kLog, 12022378, 6022114, 12.5},
                                        {"ASYNC_NETWORK_IO", kNetwork, 9022113, 1201223, 9.4},
                                        {"LCK_M_X", kLock, 3011224, 2011, 3.1},
                                        {"RESOURCE_SEMAPHORE", kMemory, 2011343, 1204, 2.1}}},
                 {HealthState::NotAvailable, "Amazon RDS keeps its own standby when the DB instance is Multi-AZ.", {}, {}}));
}

} // namespace
} // namespace quillmar::checks::test
