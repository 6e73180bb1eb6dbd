// A whole check of each kind of server against its simulator script.

#include "check_fixture.h"

#include "monitor/checks/check_statements.h"
#include "run_task.h"
#include "utc.h"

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

    // The report of a check at CheckTime(), its areas in the order of the report.
    health::HealthReport Expected(health::ServerFacts facts, health::ServerActivity activity, health::CpuHealth cpu,
                                  health::MemoryHealth memory, health::WaitsHealth waits,
                                  health::BlockingHealth blocking, health::DeadlockHealth deadlocks,
                                  health::LongQueryHealth longQueries, health::DiskHealth disk,
                                  health::LogSpaceHealth logSpace, health::BackupHealth backups, health::JobHealth jobs,
                                  health::AvailabilityHealth availability) const {
        return {TargetOn(simulator_), std::move(facts),    CheckTime(),         std::move(cpu),
                std::move(memory),    std::move(waits),    std::move(blocking), std::move(deadlocks),
                std::move(longQueries), std::move(disk),   std::move(logSpace), std::move(backups),
                std::move(jobs),      std::nullopt,        std::move(availability), std::move(activity)};
    }

    void TearDown() override {
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return simulator_.OpenConnections() == 0; }));
        simulator_.Stop();
    }

    sqlsim::Simulator simulator_;
    SimulatorSql sql_;
};

using ::quillmar::test::Utc;

using BlockedList = std::vector<health::BlockedSession>;
using HeadsList = std::vector<health::BlockingSession>;
using DeadlocksList = std::vector<health::DeadlockInfo>;
using ProcessesList = std::vector<health::DeadlockProcess>;
using QueriesList = std::vector<health::RunningQuery>;
using VolumesList = std::vector<health::VolumeSpace>;
using LogsList = std::vector<health::LogSpace>;
using BackupsList = std::vector<health::DatabaseBackup>;
using JobsList = std::vector<health::FailedJob>;

SharedList<health::DeadlockInfo> Recent(DeadlocksList deadlocks) { return {std::move(deadlocks)}; }

// Two processes of a deadlock as the simulator scripts write them: a reader
// chosen as the victim, and the writer that held its lock.
ProcessesList ReaderAndWriter(int reader, int writer, const QString& database, const QString& readerSql,
                          const QString& writerSql) {
    return {{"process" + QString::number(reader), true, database, "report_reader", "RPT01", "Reporting", readerSql},
            {"process" + QString::number(writer), false, database, "svc_orders", "APP01", "Orders Service", writerSql}};
}

const QString kEtl = QStringLiteral(
    "The job failed. The Job was invoked by Schedule 12 (Nightly). The last step to run was step 3 (Load facts).");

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
                  "2 sessions are waiting for another, the longest for 41 seconds. Session 74 is at the head of that "
                  "chain.",
                  BlockedList{{61, 74, 74, 41.2, "LCK_M_U", "Sales", "CONTOSO\\svc-orders", "APP02", "Orders Service",
                           "UPDATE dbo.Stock SET Reserved = Reserved + @qty WHERE ProductId = @product"},
                          {88, 61, 74, 12.8, "LCK_M_S", "Sales", "report_reader", "RPT01", "Reporting",
                           "SELECT ProductId, OnHand, Reserved FROM dbo.Stock WHERE ProductId = @product"}},
                  HeadsList{{74, "sleeping", "CONTOSO\\svc-warehouse", "BATCH01", "Warehouse Sync",
                         "BEGIN TRAN; UPDATE dbo.Stock SET OnHand = OnHand - 1 WHERE ProductId = 17;", 2, 1}}},
                 // Three reports counted; one of the three read is not readable XML.
                 {HealthState::Warning, "3 deadlocks in the last 24 hours, the latest at 2026-03-10 07:42 UTC.", 3, 24,
                  Recent({{Utc(2026, 3, 10, 7, 42, 11, 347),
                           ProcessesList{{"process1f2a3b4c8", true, "Sales", "CONTOSO\\svc-orders", "APP02", "Orders Service",
                                      "UPDATE dbo.Stock SET Reserved = Reserved + @qty WHERE ProductId = @product AND "
                                      "Reserved < OnHand"},
                                     {"process1f2a3c468", false, "database 7", "CONTOSO\\svc-warehouse", "BATCH01",
                                      "Warehouse Sync",
                                      "BEGIN TRAN; UPDATE dbo.Orders SET Status = 'Held' WHERE OrderId = 42; UPDATE "
                                      "dbo.Stock SET OnHand = OnHand - 1 WHERE ProductId = 17;"}}},
                          {Utc(2026, 3, 9, 22, 5, 9, 120),
                           ReaderAndWriter(63, 77, "Orders", "SELECT * FROM dbo.OrderLines WHERE OrderId = @id",
                                           "UPDATE dbo.Orders SET Closed = 1 WHERE OrderId = @id")}})},
                 {HealthState::Warning, "1 query has run for longer than 60 seconds, the longest for 13 minutes (session 97).",
                  QueriesList{{97, 754.3, "running", "SELECT", "Sales", "CONTOSO\\analyst", "WS-114",
                           "Microsoft SQL Server Management Studio - Query", "CXPACKET", 1804220, 48212554,
                           "SELECT c.Region, SUM(o.Total) FROM dbo.Orders AS o JOIN dbo.Customers AS c ON c.CustomerId = "
                           "o.CustomerId GROUP BY c.Region"}}},
                 // D:\\ and d:\\ are one volume.
                 {HealthState::Warning, "The fullest disk, D:\\ (Data), has 12% free (245.8 GB of 2048 GB).",
                  VolumesList{{"D:\\ (Data)", 2097152, 251658, 12.0, HealthState::Warning, {"Archive", "Orders", "Sales", "Staging"}},
                          {"C:\\ (System)", 261760, 98304, 37.6, HealthState::Ok, {"master", "model", "msdb"}},
                          {"L:\\ (Logs)", 524288, 314573, 60.0, HealthState::Ok, {"Orders", "Sales"}},
                          {"T:\\ (TempDB)", 204800, 190000, 92.8, HealthState::Ok, {"tempdb"}}}},
                 // Staging's log is fuller but frees itself at the next checkpoint.
                 {HealthState::Warning, "The log for Sales is 81% full of 40 GB, waiting for a log backup.",
                  LogsList{{"Sales", 40960, 81.4, "LOG_BACKUP", HealthState::Warning},
                       {"Staging", 2048, 97.5, "CHECKPOINT", HealthState::Ok},
                       {"master", 3.0, 41.2, "NOTHING", HealthState::Ok},
                       {"Orders", 8192, 35.2, "AVAILABILITY_REPLICA", HealthState::Ok},
                       {"model", 8.0, 30.5, "NOTHING", HealthState::Ok},
                       {"tempdb", 64, 22.5, "NOTHING", HealthState::Ok},
                       {"msdb", 28.8, 18.8, "NOTHING", HealthState::Ok},
                       {"Archive", 1024, 4.5, "NOTHING", HealthState::Ok}}},
                 {HealthState::Critical, "3 of 7 databases need a backup. Archive: No full or differential backup for 18 days.",
                  BackupsList{{"Archive", "FULL", Utc(2026, 2, 20, 3, 0), std::nullopt, std::nullopt, HealthState::Critical,
                           "No full or differential backup for 18 days."},
                          {"Staging", "SIMPLE", std::nullopt, std::nullopt, std::nullopt, HealthState::Critical,
                           "Never had a full backup."},
                          {"Sales", "FULL", Utc(2026, 3, 9, 1, 0), std::nullopt, Utc(2026, 3, 10, 8, 15),
                           HealthState::Warning, "No log backup for 75 minutes."},
                          {"master", "SIMPLE", Utc(2026, 3, 9, 2, 0), std::nullopt, std::nullopt, HealthState::Ok,
                           "Last backed up 32 hours ago."},
                          {"model", "FULL", Utc(2026, 3, 9, 2, 0), std::nullopt, std::nullopt, HealthState::Ok,
                           "Last backed up 32 hours ago."},
                          {"msdb", "SIMPLE", Utc(2026, 3, 9, 2, 0), std::nullopt, std::nullopt, HealthState::Ok,
                           "Last backed up 32 hours ago."},
                          {"Orders", "FULL", Utc(2026, 3, 8, 1, 0), Utc(2026, 3, 10, 1, 0), Utc(2026, 3, 10, 9, 15),
                           HealthState::Ok, "Last log backup 15 minutes ago."}}},
                 {HealthState::Warning,
                  "5 job runs failed in the last 24 hours: Sales - nightly ETL, DBA - Index maintenance, Reporting - "
                  "refresh cubes and 1 more.",
                  JobsList{{"Sales - nightly ETL", Utc(2026, 3, 10, 2, 0), kEtl},
                       {"DBA - Index maintenance", Utc(2026, 3, 10, 1, 30),
                        "The job failed. The Job was invoked by Schedule 3 (Weekly). The last step to run was step 1 "
                        "(Rebuild)."},
                       {"Sales - Nightly ETL", Utc(2026, 3, 9, 20, 0), kEtl},
                       {"Reporting - refresh cubes", Utc(2026, 3, 9, 18, 0), ""},
                       {"DBA - CHECKDB", Utc(2026, 3, 9, 12, 0),
                        "The job failed. The Job was invoked by User CONTOSO\\dba. The last step to run was step 1 "
                        "(CHECKDB)."}},
                  true, 24},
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
    EXPECT_EQ(report.Overall(), HealthState::Critical);
    EXPECT_EQ(report.Checks().size(), 11u);

    // One connection, the session options first, then every statement once,
    // in order: facts, two samples, waiting tasks, the areas.
    EXPECT_EQ(simulator_.Logins().size(), 1u);
    const QStringList sample = {statements::ActivityCounters.Text(), statements::ActivityWaits(false),
                                statements::ActivityFiles.Text()};
    const QStringList expected = QStringList{statements::SessionOptions.toString(),
                                             statements::ServerProperties.Text(),
                                             statements::SystemInfo.Text(), statements::HostInfo.Text()} +
                                 sample + sample +
                                 QStringList{statements::WaitingTasks.Text(),
                                             statements::SchedulerMonitor.Text(),
                                             statements::ServerMemory.Text(), statements::Waits(false),
                                             statements::BlockedRequests(), statements::BlockingHeads({74}),
                                             statements::DeadlockCount(true), statements::RecentDeadlocks(true),
                                             statements::LongRunningRequests(), statements::Volumes.Text(),
                                             statements::LogReuseWaits.Text(),
                                             statements::SqlPerfLogSpace.Text(), statements::Backups.Text(),
                                             statements::AgentState.Text(), statements::FailedJobs.Text(),
                                             statements::HadrEnabled.Text(),
                                             statements::AvailabilityReplicas.Text(),
                                             statements::AvailabilityDatabases.Text()};
    EXPECT_EQ(simulator_.Statements(), expected);

    // The check's own numbers and times travel as typed parameters of those
    // statements, the rest have none.
    const auto since = Typed("@since", "datetime2(7)", "2026-03-09T09:30:00.0000000");
    std::vector<Parameters> parameters(static_cast<std::size_t>(expected.size()));
    parameters[static_cast<std::size_t>(expected.indexOf(statements::DeadlockCount(true)))] = {since};
    parameters[static_cast<std::size_t>(expected.indexOf(statements::RecentDeadlocks(true)))] = {
        since, Typed("@rows", "int", "10")};
    parameters[static_cast<std::size_t>(expected.indexOf(statements::LongRunningRequests()))] = {
        Typed("@rows", "int", "50"), Typed("@ms", "bigint", "60000")};
    parameters[static_cast<std::size_t>(expected.indexOf(statements::FailedJobs.Text()))] = {
        Typed("@rows", "int", "50"), Typed("@hours", "int", "24")};
    EXPECT_EQ(ParametersSent(simulator_), parameters);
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
                 {HealthState::Ok, "No session is waiting for another.", {}, {}},
                 {HealthState::Ok, "No deadlocks in the last 24 hours.", 0, 24, Recent({})},
                 {HealthState::Ok, "No query has run for longer than 60 seconds.", {}},
                 // Without a mount point the log files group by their folder.
                 {HealthState::Critical, "The fullest disk, /var/opt/mssql/data, has 4% free (20 GB of 500 GB).",
                  VolumesList{{"/var/opt/mssql/data", 512000, 20480, 4.0, HealthState::Critical,
                           {"Inventory", "master", "tempdb", "WideWorld"}},
                          {"/var/opt/mssql/log", 256000, 153600, 60.0, HealthState::Ok, {"Inventory", "master", "WideWorld"}}}},
                 {HealthState::Ok, "No log is filling up. The fullest, for Inventory, is 99% full of 512 MB.",
                  LogsList{{"Inventory", 512, 99.1, "CHECKPOINT", HealthState::Ok},
                       {"WideWorld", 1536, 45.0, "NOTHING", HealthState::Ok},
                       {"master", 2, 38.5, "NOTHING", HealthState::Ok},
                       {"model", 8, 25.0, "NOTHING", HealthState::Ok},
                       {"msdb", 12.5, 20.2, "NOTHING", HealthState::Ok},
                       {"tempdb", 8, 12.5, "NOTHING", HealthState::Ok}}},
                 {HealthState::Ok, "Every database has its backups (5 databases checked).",
                  BackupsList{{"Inventory", "FULL", Utc(2026, 3, 9, 23, 0), std::nullopt, Utc(2026, 3, 10, 9, 0),
                           HealthState::Ok, "Last log backup 30 minutes ago."},
                          {"master", "SIMPLE", Utc(2026, 3, 10, 0, 30), std::nullopt, std::nullopt, HealthState::Ok,
                           "Last backed up 9 hours ago."},
                          {"model", "SIMPLE", Utc(2026, 3, 10, 0, 30), std::nullopt, std::nullopt, HealthState::Ok,
                           "Last backed up 9 hours ago."},
                          {"msdb", "SIMPLE", Utc(2026, 3, 10, 0, 30), std::nullopt, std::nullopt, HealthState::Ok,
                           "Last backed up 9 hours ago."},
                          {"WideWorld", "SIMPLE", Utc(2026, 3, 8, 23, 0), Utc(2026, 3, 9, 23, 0), std::nullopt,
                           HealthState::Ok, "Last backed up 10 hours ago."}}},
                 {HealthState::Warning,
                  "SQL Server Agent is not running, so no scheduled job runs. 2 job runs failed in the last 24 hours: "
                  "Nightly backup.",
                  JobsList{{"Nightly backup", Utc(2026, 3, 10, 1, 0),
                        "The job failed. Unable to determine if the owner (sa) of job Nightly backup has server access."},
                       {"nightly backup", Utc(2026, 3, 9, 13, 0),
                        "The job failed. Unable to determine if the owner (sa) of job Nightly backup has server access."}},
                  false, 24},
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
                 // The head has two connections: its first row counts.
                 {HealthState::Ok,
                  "1 session is waiting for another, the longest for 23 seconds. Session 112 is at the head of that "
                  "chain.",
                  BlockedList{{118, 112, 112, 23.4, "LCK_M_IX", "quillmar-prod", "api_user", "web-7f9c6d",
                           "Core Microsoft SqlClient Data Provider",
                           "INSERT INTO dbo.Sessions (UserId, StartedAt) VALUES (@user, SYSUTCDATETIME())"}},
                  HeadsList{{112, "running", "migrations", "deploy-agent", "EF Core Migrations",
                         "ALTER TABLE dbo.Sessions ADD LastSeen datetime2 NULL;", 1, 1}}},
                 {HealthState::NotAvailable, "Deadlocks are not read on Azure SQL Database.", 0, 24, std::nullopt},
                 {HealthState::Critical,
                  "1 query has run for longer than 60 seconds, the longest for 32 minutes (session 131).",
                  QueriesList{{131, 1900.2, "suspended", "SELECT", "quillmar-prod", "report_user", "bi-runner", "Power BI",
                           "PAGEIOLATCH_SH", 402112, 88120344, "SELECT * FROM dbo.Events WHERE OccurredAt >= @from"}}},
                 {HealthState::Ok, "The database uses 402.3 GB of its 500 GB limit, so 20% is free.",
                  VolumesList{{"Database size", 512000, 100000, 19.5, HealthState::Ok, {"quillmar-prod"}}}},
                 {HealthState::Ok, "No log is filling up. The fullest, for quillmar-prod, is 12% full of 10 GB.",
                  LogsList{{"quillmar-prod", 10240, 12.4, "NOTHING", HealthState::Ok}}},
                 {HealthState::Ok, "Azure takes the backups itself.", {}},
                 {HealthState::NotAvailable, "Azure SQL Database has no SQL Server Agent.", {}, std::nullopt, 24},
                 {HealthState::NotAvailable, "Azure SQL Database keeps its own replicas.", {}, {}}));
    // The database-scoped wait view, and none of the server-wide statements.
    const QStringList sent = simulator_.Statements();
    EXPECT_TRUE(sent.contains(statements::ActivityWaits(true)));
    EXPECT_TRUE(sent.contains(statements::Waits(true)));
    EXPECT_FALSE(sent.contains(statements::SchedulerMonitor.Text()));
    EXPECT_FALSE(sent.contains(statements::HadrEnabled.Text()));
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
                 // Two sessions waiting for each other: each is its own head.
                 {HealthState::Ok,
                  "2 sessions are waiting for another, the longest for 8 seconds. Session 71 is at the head of that "
                  "chain.",
                  BlockedList{{71, 72, 71, 8.2, "LCK_M_X", "Sales", "app_writer", "APP03", "Orders Service",
                           "UPDATE dbo.Invoices SET Paid = 1 WHERE InvoiceId = @id"},
                          {72, 71, 72, 6.1, "LCK_M_S", "Sales", "app_reader", "APP04", "Billing Service",
                           "SELECT Total FROM dbo.Invoices WHERE CustomerId = @customer"}},
                  HeadsList{{72, "suspended", "app_reader", "APP04", "Billing Service",
                         "SELECT Total FROM dbo.Invoices WHERE CustomerId = @customer", 1, 1},
                        {71, "suspended", "app_writer", "APP03", "Orders Service",
                         "UPDATE dbo.Invoices SET Paid = 1 WHERE InvoiceId = @id", 1, 2}}},
                 // The ring buffer also holds a deadlock from before the window.
                 {HealthState::Warning, "2 deadlocks in the last 24 hours, the latest at 2026-03-10 06:12 UTC.", 2, 24,
                  Recent({{Utc(2026, 3, 10, 6, 12, 45, 250),
                           ReaderAndWriter(61, 70, "Billing", "SELECT * FROM dbo.Payments WHERE InvoiceId = @id",
                                           "DELETE FROM dbo.Payments WHERE Reversed = 1")},
                          {Utc(2026, 3, 9, 17, 31, 12, 500),
                           ReaderAndWriter(58, 69, "Sales", "SELECT InvoiceId FROM dbo.Invoices WHERE Paid = 0",
                                           "UPDATE dbo.Invoices SET Paid = 1 WHERE InvoiceId = @id")}})},
                 {HealthState::Critical,
                  "2 queries have run for longer than 60 seconds, the longest for 41 minutes (session 90).",
                  QueriesList{{90, 2450.0, "running", "ALTER INDEX", "Sales", "dba", "jump-01", "SQLCMD", "", 1900233,
                           120334511, "ALTER INDEX ALL ON dbo.Invoices REBUILD WITH (ONLINE = ON)"},
                          {104, 95.1, "suspended", "SELECT", "Billing", "app_reader", "APP04", "Billing Service",
                           "LCK_M_S", 1023, 220414, "SELECT Total FROM dbo.Payments WHERE InvoiceId = @id"}}},
                 {HealthState::Ok,
                  "The fullest disk, https://quillmarmi.blob.core.windows.net/data, has 75% free (6144 GB of 8192 GB).",
                  VolumesList{{"https://quillmarmi.blob.core.windows.net/data", 8388608, 6291456, 75.0, HealthState::Ok,
                           {"Billing", "Sales"}},
                          {"C:\\", 409600, 380000, 92.8, HealthState::Ok, {"master", "tempdb"}}}},
                 // Two logs at Warning and one at Critical: the critical one leads.
                 {HealthState::Critical,
                  "The log for Orders is 91% full of 2 GB, held by a transaction that is still open.",
                  LogsList{{"Orders", 2048, 91.2, "ACTIVE_TRANSACTION", HealthState::Critical},
                       {"Billing", 512, 80.0, "OLDEST_PAGE", HealthState::Warning},
                       {"Staging", 1024, 77.0, "REPLICATION", HealthState::Warning},
                       {"Sales", 4096, 68.0, "LOG_BACKUP", HealthState::Ok},
                       {"master", 4, 30.0, "NOTHING", HealthState::Ok},
                       {"tempdb", 16, 10.0, "NOTHING", HealthState::Ok}}},
                 {HealthState::Ok, "Azure takes the backups itself.", {}},
                 {HealthState::Ok, "No job failed in the last 24 hours.", {}, true, 24},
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
                 // Session 51 waits for 52, which waits for 53.
                 {HealthState::Critical,
                  "2 sessions are waiting for another, the longest for 7 minutes. Session 53 is at the head of that "
                  "chain.",
                  BlockedList{{51, 52, 53, 400.1, "LCK_M_U", "AppDb", "app", "ip-10-0-3-17", "Rails",
                           "UPDATE carts SET total = @total WHERE id = @id"},
                          {52, 53, 53, 350.0, "LCK_M_X", "AppDb", "app", "ip-10-0-3-18", "Rails",
                           "UPDATE carts SET status = @status WHERE id = @id"}},
                  HeadsList{{53, "sleeping", "etl", "ip-10-0-9-4", "python-etl",
                         "BEGIN TRANSACTION; UPDATE carts SET archived = 1 WHERE created < @cutoff", 2, 1}}},
                 {HealthState::Warning, "1 deadlock in the last 24 hours, the latest at 2026-03-09 23:58 UTC.", 1, 24,
                  Recent({{Utc(2026, 3, 9, 23, 58, 31, 7),
                           ReaderAndWriter(60, 61, "AppDb", "SELECT id FROM carts WHERE user_id = @user",
                                           "UPDATE carts SET status = @status WHERE id = @id")}})},
                 {HealthState::Ok, "No query has run for longer than 60 seconds.", {}},
                 // Exactly at the warning limit.
                 {HealthState::Warning, "The fullest disk, D:\\ (rdsdbdata), has 15% free (30 GB of 200 GB).",
                  VolumesList{{"D:\\ (rdsdbdata)", 204800, 30720, 15.0, HealthState::Warning, {"AppDb", "master", "rdsadmin"}}}},
                 {HealthState::Ok, "No log is filling up. The fullest, for AppDb, is 56% full of 3 GB.",
                  LogsList{{"AppDb", 3072, 55.5, "LOG_BACKUP", HealthState::Ok},
                       {"master", 2, 35.0, "NOTHING", HealthState::Ok},
                       {"rdsadmin", 8, 20.0, "NOTHING", HealthState::Ok},
                       {"tempdb", 8, 14.5, "NOTHING", HealthState::Ok}}},
                 {HealthState::Ok, "Amazon RDS takes the backups itself.", {}},
                 {HealthState::Warning, "1 job run failed in the last 24 hours: AppDb - purge sessions.",
                  JobsList{{"AppDb - purge sessions", Utc(2026, 3, 10, 4, 0),
                        "The job failed. The last step to run was step 1 (Purge)."}},
                  true, 24},
                 {HealthState::NotAvailable, "Amazon RDS keeps its own standby when the DB instance is Multi-AZ.", {}, {}}));
}

} // namespace
} // namespace quillmar::checks::test
