#include "monitor/health/health_rules.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmar;
using namespace quillmar::health;

namespace {

TimeSpan Minutes(double minutes) {
    return TimeSpan(static_cast<qint64>(minutes * TimeSpan::TicksPerMinute));
}

} // namespace

TEST(HealthRules, WorstGoesBySeverityAndKeepsTheFirstOfEqualRank) {
    using S = HealthState;
    EXPECT_EQ(HealthRules::Worst({S::Ok, S::Failed, S::Warning}), S::Failed);
    EXPECT_EQ(HealthRules::Worst({S::NotAvailable, S::Ok}), S::Ok);
    EXPECT_EQ(HealthRules::Worst({}), S::NotAvailable);
    EXPECT_EQ(HealthRules::Worst({S::Critical, S::Failed}), S::Critical);
    EXPECT_EQ(HealthRules::Worst({S::Failed, S::Critical}), S::Critical);
    EXPECT_EQ(HealthRules::Worst({S::NotAvailable, S::NotAvailable}), S::NotAvailable);
    // A value without a member ranks with NotAvailable and does not replace it.
    EXPECT_EQ(HealthRules::Worst({static_cast<S>(9)}), S::NotAvailable);
    const std::vector<S> states{S::Warning, S::Ok};
    EXPECT_EQ(HealthRules::Worst(states), S::Warning);
}

TEST(HealthRules, AgeAtItsBorders) {
    struct Case {
        TimeSpan span;
        const char* text;
    };
    const Case cases[] = {
        {TimeSpan(-TimeSpan::TicksPerHour), "0 minutes"},
        {TimeSpan(30 * TimeSpan::TicksPerSecond), "0 minutes"}, // 0.5 rounds to even
        {TimeSpan(45 * TimeSpan::TicksPerSecond), "1 minute"},
        {TimeSpan(150 * TimeSpan::TicksPerSecond), "2 minutes"}, // 2.5 rounds to even
        {Minutes(89), "89 minutes"},
        {Minutes(89.9), "90 minutes"},
        {Minutes(90), "2 hours"}, // 1.5 hours round to even
        {Minutes(149), "2 hours"},
        {Minutes(47 * 60), "47 hours"},
        {Minutes(47.5 * 60), "48 hours"},
        {Minutes(48 * 60), "2 days"},
        {Minutes(36 * 24 * 60), "36 days"},
        {TimeSpan::MaxValue, "10,675,199 days"},
    };
    for (const Case& c : cases) EXPECT_EQ(HealthRules::Age(c.span), QString::fromUtf8(c.text)) << c.text;
}

TEST(HealthRules, Plural) {
    EXPECT_EQ(HealthRules::Plural(1, u"day"), "1 day");
    EXPECT_EQ(HealthRules::Plural(0, u"day"), "0 days");
    EXPECT_EQ(HealthRules::Plural(12345, u"row"), "12,345 rows");
    EXPECT_EQ(HealthRules::Plural(-1, u"row"), "-1 rows");
    EXPECT_EQ(HealthRules::Plural(2, u"availability group"), "2 availability groups");
}

TEST(HealthRules, RatesNeedBothCountersForwardAndTime) {
    EXPECT_EQ(HealthRules::Rate(100, 150, 2.0), 25.0);
    EXPECT_EQ(HealthRules::Rate(100, 100, 0.5), 0.0);
    EXPECT_EQ(HealthRules::Rate(150, 100, 2.0), std::nullopt); // a reset
    EXPECT_EQ(HealthRules::Rate(std::nullopt, 100, 2.0), std::nullopt);
    EXPECT_EQ(HealthRules::Rate(100, std::nullopt, 2.0), std::nullopt);
    EXPECT_EQ(HealthRules::Rate(100, 150, 0.0), std::nullopt);
    EXPECT_EQ(HealthRules::Rate(100, 150, -1.0), std::nullopt);
}

TEST(HealthRules, ActivityFromTwoSamples) {
    const ActivityTotals first{.BatchRequests = 1000,
                               .Transactions = 50,
                               .Logins = 10,
                               .WaitMs = 500,
                               .BytesRead = 0,
                               .BytesWritten = 1'048'576,
                               .Reads = 4,
                               .Writes = 4};
    const ActivityTotals second{.BatchRequests = 1250,
                                .Transactions = 40,
                                .Compilations = 3,
                                .Logins = 10,
                                .WaitMs = 700,
                                .BytesRead = 2'097'152,
                                .BytesWritten = 1'048'576,
                                .Reads = 8,
                                .Writes = 6};
    const ServerActivity activity = HealthRules::Activity(first, second, 1.25, 12, std::nullopt);
    EXPECT_EQ(activity.SampleSeconds, 1.25);
    EXPECT_EQ(activity.BatchRequestsPerSecond, 200.0);
    EXPECT_EQ(activity.TransactionsPerSecond, std::nullopt); // went backwards
    EXPECT_EQ(activity.CompilationsPerSecond, std::nullopt); // unknown in the first sample
    EXPECT_EQ(activity.LoginsPerSecond, 0.0);
    EXPECT_EQ(activity.WaitMsPerSecond, 160.0);
    EXPECT_EQ(activity.ReadMbPerSecond, 1.6);
    EXPECT_EQ(activity.WriteMbPerSecond, 0.0);
    EXPECT_EQ(activity.ReadsPerSecond, 3.2);
    EXPECT_EQ(activity.WritesPerSecond, 1.6);
    EXPECT_EQ(activity.UserConnections, 12);
    EXPECT_EQ(activity.WaitingTasks, std::nullopt);
    EXPECT_EQ(activity.Note, std::nullopt);

    // The rates use the unrounded time; only SampleSeconds is rounded.
    const ServerActivity odd = HealthRules::Activity({.Logins = 0}, {.Logins = 3}, 1.0006, {}, {});
    EXPECT_EQ(odd.SampleSeconds, 1.001);
    EXPECT_EQ(odd.LoginsPerSecond, 3 / 1.0006);

    // Without file statistics the I/O rates are absent, the counter rates not.
    const ServerActivity noFiles = HealthRules::Activity({.BatchRequests = 1}, {.BatchRequests = 2}, 1.0, {}, {});
    EXPECT_EQ(noFiles.BatchRequestsPerSecond, 1.0);
    EXPECT_FALSE(noFiles.ReadMbPerSecond || noFiles.WriteMbPerSecond || noFiles.ReadsPerSecond ||
                 noFiles.WritesPerSecond);
}

TEST(HealthRules, SameFilesCountsOnlyFilesInBothSamples) {
    const ActivityTotals first{.BatchRequests = 1, .BytesRead = 77};
    const ActivityTotals second{.BatchRequests = 2};
    const FileMap before{{{1, 1}, {100, 10, 1, 1}}, {{2, 1}, {5000, 5000, 50, 50}}};
    const FileMap after{{{1, 1}, {300, 20, 3, 2}}, {{3, 1}, {9000, 9000, 90, 90}}, {{1, 2}, {1, 1, 1, 1}}};

    const auto unchanged = HealthRules::SameFiles(first, second, before, std::nullopt);
    EXPECT_EQ(unchanged.first, first);
    EXPECT_EQ(unchanged.second, second);
    EXPECT_EQ(HealthRules::SameFiles(first, second, std::nullopt, after).first.BytesRead, 77);

    const auto [a, b] = HealthRules::SameFiles(first, second, before, after);
    EXPECT_EQ(a,
              (ActivityTotals{.BatchRequests = 1, .BytesRead = 100, .BytesWritten = 10, .Reads = 1, .Writes = 1}));
    EXPECT_EQ(b,
              (ActivityTotals{.BatchRequests = 2, .BytesRead = 300, .BytesWritten = 20, .Reads = 3, .Writes = 2}));

    const auto [emptyA, emptyB] = HealthRules::SameFiles(first, second, FileMap{}, after);
    EXPECT_EQ(emptyA.BytesRead, 0);
    EXPECT_EQ(emptyB.Writes, 0);
}

TEST(HealthRules, WaitTables) {
    EXPECT_TRUE(HealthRules::IsBenignWait(u"sleep_task"));
    EXPECT_TRUE(HealthRules::IsBenignWait(u"Sleep_Something_New"));
    EXPECT_TRUE(HealthRules::IsBenignWait(u"cxconsumer"));
    EXPECT_TRUE(HealthRules::IsBenignWait(u"SOS_SYNC_TASK_ENQUEUE_EVENT"));
    EXPECT_TRUE(HealthRules::IsBenignWait(u"QDS_CLEANUP_STALE_QUERIES_TASK_MAIN_LOOP_SLEEP"));
    for (const char16_t* harmful : {u"CXPACKET", u"SOS_SCHEDULER_YIELD", u"THREADPOOL", u"RESOURCE_SEMAPHORE",
                                    u"WRITELOG", u"LCK_M_X", u"PAGELATCH_EX", u"", u"SLEEP"}) {
        EXPECT_FALSE(HealthRules::IsBenignWait(harmful)) << QString::fromUtf16(harmful).toStdString();
    }

    struct Case {
        const char16_t* wait;
        const char* meaning;
    };
    for (const Case& c : {Case{u"pageiolatch_sh", "reading data pages from disk into memory"},
                          Case{u"PAGELATCH_UP", "sessions queuing for the same pages in memory, often in tempdb"},
                          Case{u"LATCH_EX", "sessions queuing for the same internal structures"},
                          Case{u"lck_m_s", "waiting for a lock another session holds"},
                          Case{u"CXSYNC_PORT", "parallel queries waiting for their threads"},
                          Case{u"RESOURCE_SEMAPHORE_QUERY_COMPILE", "queries waiting for memory to run"},
                          Case{u"ASYNC_IO_COMPLETION", "large disk work, such as backups"},
                          Case{u"IO_COMPLETION", "disk work such as sorts that spill to tempdb"},
                          Case{u"BACKUPIO", "backups reading or writing"},
                          Case{u"PREEMPTIVE_OS_WRITEFILE", "calls out to the operating system"},
                          Case{u"MSQL_XP", "other waits"}, Case{u"", "other waits"}}) {
        EXPECT_EQ(HealthRules::WaitMeaning(c.wait), QString::fromUtf8(c.meaning));
    }

    EXPECT_TRUE(HealthRules::IsPressureWait(u"threadpool"));
    EXPECT_TRUE(HealthRules::IsPressureWait(u"RESOURCE_SEMAPHORE_QUERY_COMPILE"));
    EXPECT_FALSE(HealthRules::IsPressureWait(u"CXPACKET"));
}

TEST(HealthRules, LogRules) {
    EXPECT_FALSE(HealthRules::NeedsLogBackups(u"Model", u"FULL"));
    EXPECT_FALSE(HealthRules::NeedsLogBackups(u"TEMPDB", u"FULL"));
    EXPECT_FALSE(HealthRules::NeedsLogBackups(u"sales", u"SIMPLE"));
    EXPECT_TRUE(HealthRules::NeedsLogBackups(u"sales", u"bulk_logged"));
    EXPECT_TRUE(HealthRules::NeedsLogBackups(u"sales", u"Full"));

    for (const char16_t* frees : {u"", u"  ", u"nothing", u"Checkpoint"})
        EXPECT_TRUE(HealthRules::LogFreesItself(frees));
    EXPECT_FALSE(HealthRules::LogFreesItself(u"LOG_BACKUP"));

    struct Case {
        const char16_t* wait;
        const char* meaning;
    };
    for (const Case& c :
         {Case{u"", "about to free its space"}, Case{u"nothing", "about to free its space"},
          Case{u"CHECKPOINT", "about to free its space"}, Case{u"log_backup", "waiting for a log backup"},
          Case{u"ACTIVE_BACKUP_OR_RESTORE", "held by a backup or restore that is running"},
          Case{u"ACTIVE_TRANSACTION", "held by a transaction that is still open"},
          Case{u"DATABASE_MIRRORING", "waiting for the mirror"},
          Case{u"REPLICATION", "waiting for replication to read it"},
          Case{u"AVAILABILITY_REPLICA", "waiting for an availability group replica"},
          Case{u"XTP_CHECKPOINT", "waiting for an in-memory OLTP checkpoint"},
          Case{u"OLDEST_PAGE", "waiting for oldest page"}}) {
        EXPECT_EQ(HealthRules::LogReuseMeaning(c.wait), QString::fromUtf8(c.meaning));
    }
}

TEST(HealthRules, BackupMatrix) {
    const DateTime now = DateTime::FromParts(2024, 6, 1, 12, 0, 0, 0, DateTimeKind::Utc);
    const auto ago = [&](double minutes) { return std::optional<DateTime>(now - Minutes(minutes)); };
    const std::optional<DateTime> none;
    const HealthOptions options;
    const QString noLogSince = QStringLiteral(
        "No log backup since the full backup, and the database is in the %1 recovery model, so its log keeps "
        "growing.");
    struct Case {
        const char* name;
        const char16_t* database;
        const char16_t* model;
        bool readOnly;
        std::optional<DateTime> full, differential, log;
        HealthState state;
        QString note;
    };
    const Case cases[] = {
        {"never", u"db", u"FULL", false, none, ago(5), ago(5), HealthState::Critical,
         QStringLiteral("Never had a full backup.")},
        {"full too old", u"db", u"SIMPLE", false, ago(169 * 60), none, none, HealthState::Critical,
         QStringLiteral("No full or differential backup for 7 days.")},
        {"full at the limit", u"db", u"SIMPLE", false, ago(168 * 60), none, none, HealthState::Ok,
         QStringLiteral("Last backed up 7 days ago.")},
        {"differential keeps it fresh", u"db", u"SIMPLE", false, ago(400 * 60), ago(10 * 60), none,
         HealthState::Ok, QStringLiteral("Last backed up 10 hours ago.")},
        {"differential older than full", u"db", u"SIMPLE", false, ago(30), ago(200 * 60), none, HealthState::Ok,
         QStringLiteral("Last backed up 30 minutes ago.")},
        {"read-only", u"db", u"FULL", true, ago(60), none, none, HealthState::Ok,
         QStringLiteral("Last backed up 60 minutes ago.")},
        {"model", u"model", u"FULL", false, ago(60), none, none, HealthState::Ok,
         QStringLiteral("Last backed up 60 minutes ago.")},
        {"no log", u"db", u"FULL", false, ago(120), none, none, HealthState::Critical, noLogSince.arg(u"full")},
        {"log before full, whatever the differential", u"db", u"BULK_LOGGED", false, ago(120), ago(10), ago(121),
         HealthState::Critical, noLogSince.arg(u"bulk_logged")},
        {"log at the full", u"db", u"FULL", false, ago(120), none, ago(120), HealthState::Warning,
         QStringLiteral("No log backup for 2 hours.")},
        {"log 59 minutes", u"db", u"FULL", false, ago(600), none, ago(59), HealthState::Ok,
         QStringLiteral("Last log backup 59 minutes ago.")},
        {"log 60 minutes", u"db", u"FULL", false, ago(600), none, ago(60), HealthState::Warning,
         QStringLiteral("No log backup for 60 minutes.")},
        {"log 75 minutes", u"db", u"FULL", false, ago(600), none, ago(75), HealthState::Warning,
         QStringLiteral("No log backup for 75 minutes.")},
        {"log 90 minutes", u"db", u"FULL", false, ago(600), none, ago(90), HealthState::Warning,
         QStringLiteral("No log backup for 2 hours.")},
        {"log 239 minutes", u"db", u"FULL", false, ago(600), none, ago(239), HealthState::Warning,
         QStringLiteral("No log backup for 4 hours.")},
        {"log 240 minutes", u"db", u"FULL", false, ago(600), none, ago(240), HealthState::Critical,
         QStringLiteral("No log backup for 4 hours.")},
        {"clock ahead", u"db", u"FULL", false, ago(-10), none, ago(-30), HealthState::Ok,
         QStringLiteral("Last log backup 0 minutes ago.")},
    };
    for (const Case& c : cases) {
        const auto verdict =
            HealthRules::Backup(c.database, c.model, c.readOnly, c.full, c.differential, c.log, now, options);
        EXPECT_EQ(verdict.State, c.state) << c.name;
        EXPECT_EQ(verdict.Note, c.note) << c.name;
    }
}

TEST(HealthRules, ReplicaStates) {
    EXPECT_EQ(HealthRules::Replica(u"disconnected", u"HEALTHY"), HealthState::Critical);
    EXPECT_EQ(HealthRules::Replica(u"CONNECTED", u"not_healthy"), HealthState::Critical);
    EXPECT_EQ(HealthRules::Replica(u"CONNECTED", u"PARTIALLY_HEALTHY"), HealthState::Warning);
    EXPECT_EQ(HealthRules::Replica(u"", u""), HealthState::Ok);
    EXPECT_EQ(HealthRules::ReplicaDatabase(u"HEALTHY", true), HealthState::Critical);
    EXPECT_EQ(HealthRules::ReplicaDatabase(u"NOT_HEALTHY", false), HealthState::Critical);
    EXPECT_EQ(HealthRules::ReplicaDatabase(u"partially_healthy", false), HealthState::Warning);
    EXPECT_EQ(HealthRules::ReplicaDatabase(u"HEALTHY", false), HealthState::Ok);
}

namespace {

AvailabilityReplica MakeReplica(const char* group, const char* name, const char* connected, const char* health) {
    const QString c = QString::fromUtf8(connected);
    const QString h = QString::fromUtf8(health);
    return {QString::fromUtf8(group),  QString::fromUtf8(name), QStringLiteral("SECONDARY"), c, h,
            HealthRules::Replica(c, h)};
}

AvailabilityDatabase MakeDatabase(const char* group, const char* database, const char* health, bool suspended,
                                  const char* reason = "") {
    const QString h = QString::fromUtf8(health);
    return {QString::fromUtf8(group),
            QString::fromUtf8(database),
            QStringLiteral("node2"),
            QStringLiteral("NOT SYNCHRONIZING"),
            h,
            suspended,
            QString::fromUtf8(reason),
            HealthRules::ReplicaDatabase(h, suspended)};
}

} // namespace

TEST(HealthRules, ProblemSentences) {
    EXPECT_EQ(HealthRules::ReplicaProblem(MakeReplica("ag1", "node2", "DISCONNECTED", "NOT_HEALTHY")),
              "ag1: replica node2 is disconnected.");
    EXPECT_EQ(HealthRules::ReplicaProblem(MakeReplica("ag1", "node2", "CONNECTED", "NOT_HEALTHY")),
              "ag1: replica node2 is not healthy.");
    EXPECT_EQ(HealthRules::ReplicaProblem(MakeReplica("ag1", "node2", "CONNECTED", "PARTIALLY_HEALTHY")),
              "ag1: replica node2 is partly healthy.");
    EXPECT_EQ(HealthRules::DatabaseProblem(MakeDatabase("ag1", "sales", "NOT_HEALTHY", false)),
              "ag1: sales on node2 is not healthy (NOT SYNCHRONIZING).");
    EXPECT_EQ(HealthRules::DatabaseProblem(MakeDatabase("ag1", "sales", "PARTIALLY_HEALTHY", false)),
              "ag1: sales on node2 is partly healthy (NOT SYNCHRONIZING).");
    EXPECT_EQ(HealthRules::DatabaseProblem(MakeDatabase("ag1", "sales", "HEALTHY", true, "SUSPEND_FROM_USER")),
              "ag1: data movement for sales on node2 is suspended (SUSPEND_FROM_USER).");
    EXPECT_EQ(HealthRules::DatabaseProblem(MakeDatabase("ag1", "sales", "HEALTHY", true)),
              "ag1: data movement for sales on node2 is suspended.");
}

TEST(HealthRules, AvailabilitySummaries) {
    const auto none = HealthRules::Availability({}, {});
    EXPECT_EQ(none.State, HealthState::Ok);
    EXPECT_EQ(none.Summary, "No availability groups.");
    EXPECT_TRUE(none.Replicas.empty() && none.Databases.empty());

    const std::vector<AvailabilityReplica> one{MakeReplica("ag1", "a", "CONNECTED", "HEALTHY"),
                                               MakeReplica("AG1", "b", "CONNECTED", "HEALTHY")};
    EXPECT_EQ(HealthRules::Availability(one, {}).Summary, "1 availability group, healthy.");

    const std::vector<AvailabilityReplica> replicas{MakeReplica("ag1", "a", "CONNECTED", "HEALTHY")};
    const std::vector<AvailabilityDatabase> databases{MakeDatabase("ag2", "x", "HEALTHY", false),
                                                      MakeDatabase("ag3", "y", "HEALTHY", false)};
    const auto three = HealthRules::Availability(replicas, databases);
    EXPECT_EQ(three.State, HealthState::Ok);
    EXPECT_EQ(three.Summary, "3 availability groups, all healthy.");
}

TEST(HealthRules, AvailabilityOrdersBySeverityThenNamesAndCountsEveryProblem) {
    const std::vector<AvailabilityReplica> replicas{
        MakeReplica("ag1", "n1", "CONNECTED", "HEALTHY"),
        MakeReplica("ag1", "n3", "CONNECTED", "HEALTHY"),
        MakeReplica("AG0", "n9", "DISCONNECTED", ""),
        MakeReplica("ag1", "N2", "CONNECTED", "PARTIALLY_HEALTHY"),
        MakeReplica("ag1", "n2", "CONNECTED", "PARTIALLY_HEALTHY"), // ties keep their order
    };
    const std::vector<AvailabilityDatabase> databases{
        MakeDatabase("ag1", "b", "PARTIALLY_HEALTHY", false),
        MakeDatabase("ag1", "a", "HEALTHY", true, "SUSPEND_FROM_USER"),
    };
    const auto health = HealthRules::Availability(replicas, databases);
    EXPECT_EQ(health.State, HealthState::Critical);

    std::vector<QString> order;
    for (const auto& r : health.Replicas) order.push_back(r.Replica);
    EXPECT_EQ(order, (std::vector<QString>{"n9", "N2", "n2", "n1", "n3"}));
    EXPECT_EQ(health.Databases[0].Database, "a");
    EXPECT_EQ(health.Databases[1].Database, "b");

    // Five problems: three sentences, then how many more.
    EXPECT_EQ(health.Summary,
              "AG0: replica n9 is disconnected. ag1: replica N2 is partly healthy. "
              "ag1: replica n2 is partly healthy. And 2 more.");

    const std::vector<AvailabilityReplica> warnings{MakeReplica("ag1", "a", "CONNECTED", "PARTIALLY_HEALTHY")};
    const auto warning = HealthRules::Availability(warnings, {});
    EXPECT_EQ(warning.State, HealthState::Warning);
    EXPECT_EQ(warning.Summary, "ag1: replica a is partly healthy.");
}
