#include "monitor/health/health_metrics.h"
#include "monitor/health/health_report.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillmar;
using namespace quillmar::health;

namespace {

const sql::SqlTarget kTarget{QStringLiteral("sql1.example.test"), QStringLiteral("master"),
                             sql::SqlSignIn::Windows, false, std::nullopt};
const DateTime kNow = DateTime::FromParts(2024, 6, 1, 12, 0, 0, 0, DateTimeKind::Utc);
const QString kUnreachable = QStringLiteral("Not checked: the server could not be reached.");

ServerActivity FullActivity() {
    return ServerActivity{1.0, 100, 20, 5, 1, 3, 2, 0.5, 40, 1.5, 2.5, 30, 10, 25, 3, std::nullopt};
}

// A report of a reachable server with something in every area.
HealthReport FullReport() {
    const QString ok = QStringLiteral("Fine.");
    return HealthReport{
        .Target = kTarget,
        .Server = ServerFacts{QStringLiteral("SQL1"), QStringLiteral("16.0.4135.4"), QStringLiteral("Developer"),
                              ServerKind::SqlServer, kNow, 8, 16384, QStringLiteral("Windows")},
        .CheckedUtc = kNow,
        .Cpu = CpuHealth{HealthState::Ok, ok, 10, 12, 30, 5},
        .Memory = MemoryHealth{HealthState::Ok, ok, 16384, 4096, 8000, 12000, 3000, 0, std::nullopt},
        .Waits = WaitsHealth{HealthState::Ok, ok, {}},
        .Blocking = BlockingHealth{HealthState::Warning,
                                   ok,
                                   SharedList<BlockedSession>{{51, 52, 52, 31.5, {}, {}, {}, {}, {}, {}},
                                                              {53, 52, 52, 40.2, {}, {}, {}, {}, {}, {}}},
                                   {}},
        .Deadlocks = DeadlockHealth{HealthState::Warning, ok, 2, 24, SharedList<DeadlockInfo>{}},
        .LongQueries = LongQueryHealth{HealthState::Ok, ok, {}},
        .Disk =
            DiskHealth{HealthState::Warning, ok,
                       SharedList<VolumeSpace>{{QStringLiteral("D:\\"), 100, 12, 12.0, HealthState::Warning, {}},
                                               {QStringLiteral("C:\\"), 100, 40, 40.0, HealthState::Ok, {}}}},
        .LogSpace = LogSpaceHealth{HealthState::Ok, ok,
                                   SharedList<LogSpace>{{QStringLiteral("a"), 10, 20.5, {}, HealthState::Ok},
                                                        {QStringLiteral("b"), 10, 60.0, {}, HealthState::Ok}}},
        .Backups = BackupHealth{HealthState::Critical, ok,
                                SharedList<DatabaseBackup>{
                                    {QStringLiteral("a"), {}, {}, {}, {}, HealthState::Ok, {}},
                                    {QStringLiteral("b"), {}, {}, {}, {}, HealthState::Critical, {}},
                                    {QStringLiteral("c"), {}, {}, {}, {}, HealthState::Warning, {}}}},
        .FailedJobs =
            JobHealth{HealthState::Warning, ok, SharedList<FailedJob>{{QStringLiteral("j"), kNow, {}}}, true, 24},
        .Error = std::nullopt,
        .AvailabilityGroups =
            AvailabilityHealth{
                HealthState::Critical, ok,
                SharedList<AvailabilityReplica>{{{}, {}, {}, {}, {}, HealthState::Critical},
                                                {{}, {}, {}, {}, {}, HealthState::Ok}},
                SharedList<AvailabilityDatabase>{{{}, {}, {}, {}, {}, true, {}, HealthState::Critical}}},
        .Activity = FullActivity(),
    };
}

std::vector<QString> Names(const SharedList<HealthMetric>& metrics) {
    std::vector<QString> names;
    for (const HealthMetric& metric : metrics) names.push_back(metric.Name);
    return names;
}

std::optional<double> ValueOf(const SharedList<HealthMetric>& metrics, QStringView name) {
    for (const HealthMetric& metric : metrics) {
        if (metric.Name == name) return metric.Value;
    }
    return std::nullopt;
}

// Sets every area of the report to a state.
HealthReport WithAllAreas(HealthReport report, HealthState state) {
    report.Cpu.State = report.Memory.State = report.Waits.State = report.Blocking.State = state;
    report.Deadlocks.State = report.LongQueries.State = report.Disk.State = report.LogSpace.State = state;
    report.Backups.State = report.FailedJobs.State = state;
    if (report.AvailabilityGroups) report.AvailabilityGroups->State = state;
    return report;
}

} // namespace

TEST(HealthReport, UnreachableHasEveryAreaFailedWithTheMessage) {
    const HealthReport report = HealthReport::Unreachable(kTarget, kNow, QStringLiteral("Login timeout expired"));
    EXPECT_EQ(report.Target, kTarget);
    EXPECT_EQ(report.CheckedUtc, kNow);
    EXPECT_EQ(report.Error, QStringLiteral("Login timeout expired"));
    EXPECT_FALSE(report.Server.has_value());
    EXPECT_FALSE(report.Activity.has_value());
    ASSERT_TRUE(report.AvailabilityGroups.has_value());

    const auto checks = report.Checks();
    ASSERT_EQ(checks.size(), 11u);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].Area, static_cast<HealthArea>(i));
        EXPECT_EQ(checks[i].State, HealthState::Failed);
        EXPECT_EQ(checks[i].Summary, kUnreachable);
    }
    EXPECT_EQ(report.Overall(), HealthState::Failed);
    EXPECT_EQ(report.Cpu, CpuHealth::Failure(HealthState::Failed, kUnreachable));
    EXPECT_EQ(report.FailedJobs, JobHealth::Failure(HealthState::Failed, kUnreachable));
    EXPECT_TRUE(report.Deadlocks.Latest().empty());
    EXPECT_FALSE(report.Deadlocks.Recent.has_value());

    EXPECT_TRUE(HealthMetrics::From(report).empty());
}

TEST(HealthReport, WithoutAvailabilityGroupsTenChecksStillDecideOverall) {
    HealthReport report = FullReport();
    report.AvailabilityGroups.reset();
    const auto checks = report.Checks();
    ASSERT_EQ(checks.size(), 10u);
    EXPECT_EQ(checks.front().Area, HealthArea::Cpu);
    EXPECT_EQ(checks.back().Area, HealthArea::FailedJobs);
    EXPECT_EQ(report.Overall(), HealthState::Critical); // from the backups

    report.Backups.State = HealthState::Ok;
    EXPECT_EQ(report.Overall(), HealthState::Warning);

    // A report made with nothing filled in has ten Ok areas.
    EXPECT_EQ(HealthReport{}.Checks().size(), 10u);
    EXPECT_EQ(HealthReport{}.Overall(), HealthState::Ok);
    EXPECT_NO_THROW(HealthMetrics::From(HealthReport{}));
}

TEST(HealthReport, OverallGoesBySeverity) {
    const HealthReport all = WithAllAreas(FullReport(), HealthState::NotAvailable);
    EXPECT_EQ(all.Overall(), HealthState::NotAvailable);

    HealthReport oneOk = all;
    oneOk.Disk.State = HealthState::Ok;
    EXPECT_EQ(oneOk.Overall(), HealthState::Ok);

    HealthReport failed = oneOk;
    failed.Cpu.State = HealthState::Warning;
    failed.Waits.State = HealthState::Failed;
    EXPECT_EQ(failed.Overall(), HealthState::Failed);

    HealthReport critical = failed;
    critical.AvailabilityGroups->State = HealthState::Critical;
    EXPECT_EQ(critical.Overall(), HealthState::Critical);
}

TEST(HealthReport, ChecksAreANewListEachTimeAndListsCompareByIdentity) {
    const HealthReport report = FullReport();
    const auto first = report.Checks();
    const auto second = report.Checks();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.Items(), second.Items());

    const HealthReport same = report;
    EXPECT_EQ(same, report);
    HealthReport rebuilt = report;
    rebuilt.Waits.Top = SharedList<WaitInfo>(std::vector<WaitInfo>{});
    EXPECT_NE(rebuilt, report); // equal content, another list
}

TEST(HealthReport, TextFormEndsWithTheComputedMembers) {
    const QString text = HealthReport::Unreachable(kTarget, kNow, QStringLiteral("gone")).ToString();
    EXPECT_TRUE(text.startsWith(
        "HealthReport { Target = SqlTarget { Server = sql1.example.test, Database = master, SignIn = Windows, "
        "TrustServerCertificate = False, UserName =  }, Server = , CheckedUtc = 06/01/2024 12:00:00, "
        "Cpu = CpuHealth { State = Failed, "))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(", Error = gone, AvailabilityGroups = AvailabilityHealth { State = Failed, Summary = "
                      "Not checked: the server could not be reached., Replicas = "
                      "SharedList<AvailabilityReplica>, Databases = SharedList<AvailabilityDatabase>, "
                      "Area = AvailabilityGroups }, Activity = , Checks = SharedList<IHealthCheck>, "
                      "Overall = Failed }"))
        << text.toStdString();
}

TEST(HealthMetrics, FullReportGivesEveryNameInOrder) {
    const auto metrics = HealthMetrics::From(FullReport());
    const std::vector<QString> expected{
        "cpu.sql_percent",
        "cpu.average_percent",
        "cpu.machine_percent",
        "memory.sql_used_mb",
        "memory.available_mb",
        "memory.page_life_seconds",
        "memory.grants_pending",
        "memory.used_percent",
        "blocking.sessions",
        "blocking.longest_seconds",
        "deadlocks.count",
        "long_queries.count",
        "long_queries.longest_seconds",
        "disk.min_free_percent",
        "log.max_used_percent",
        "backups.needed",
        "jobs.failed",
        "availability.unhealthy",
        "activity.batch_requests_per_sec",
        "activity.transactions_per_sec",
        "activity.compilations_per_sec",
        "activity.recompilations_per_sec",
        "activity.page_splits_per_sec",
        "activity.full_scans_per_sec",
        "activity.logins_per_sec",
        "activity.user_connections",
        "activity.waiting_tasks",
        "waits.ms_per_sec",
        "io.read_mb_per_sec",
        "io.write_mb_per_sec",
        "io.mb_per_sec",
        "io.reads_per_sec",
        "io.writes_per_sec",
    };
    EXPECT_EQ(Names(metrics), expected);

    struct Value {
        const char16_t* name;
        double value;
    };
    for (const Value& v :
         {Value{u"cpu.machine_percent", 30}, Value{u"memory.used_percent", 75}, Value{u"memory.grants_pending", 0},
          Value{u"blocking.sessions", 2}, Value{u"blocking.longest_seconds", 40.2}, Value{u"deadlocks.count", 2},
          Value{u"long_queries.count", 0}, Value{u"long_queries.longest_seconds", 0},
          Value{u"disk.min_free_percent", 12}, Value{u"log.max_used_percent", 60}, Value{u"backups.needed", 2},
          Value{u"jobs.failed", 1}, Value{u"availability.unhealthy", 2}, Value{u"activity.user_connections", 25},
          Value{u"waits.ms_per_sec", 40}, Value{u"io.mb_per_sec", 4}}) {
        EXPECT_EQ(ValueOf(metrics, v.name), v.value) << QString::fromUtf16(v.name).toStdString();
    }
}

TEST(HealthMetrics, UncheckedAreasGiveOnlyTheActivity) {
    const auto metrics = HealthMetrics::From(WithAllAreas(FullReport(), HealthState::NotAvailable));
    const auto names = Names(metrics);
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), "activity.batch_requests_per_sec");
    EXPECT_EQ(names.back(), "io.writes_per_sec");

    // The activity counts whatever its note says.
    HealthReport noted = WithAllAreas(FullReport(), HealthState::Failed);
    noted.Activity->Note = QStringLiteral("Needs the VIEW SERVER STATE permission.");
    EXPECT_EQ(HealthMetrics::From(noted).size(), 15u);
}

TEST(HealthMetrics, EmptyCheckedAreas) {
    HealthReport report = FullReport();
    report.Blocking = BlockingHealth{HealthState::Ok, {}, {}, {}};
    report.Disk = DiskHealth{HealthState::Ok, {}, {}};
    report.LogSpace = LogSpaceHealth{HealthState::Ok, {}, {}};
    report.AvailabilityGroups =
        AvailabilityHealth{HealthState::Ok, QStringLiteral("No availability groups."), {}, {}};
    const auto metrics = HealthMetrics::From(report);
    EXPECT_EQ(ValueOf(metrics, u"blocking.sessions"), 0.0);
    EXPECT_EQ(ValueOf(metrics, u"blocking.longest_seconds"), 0.0);
    EXPECT_EQ(ValueOf(metrics, u"disk.min_free_percent"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"log.max_used_percent"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"availability.unhealthy"), 0.0);

    report.AvailabilityGroups.reset();
    EXPECT_EQ(ValueOf(HealthMetrics::From(report), u"availability.unhealthy"), std::nullopt);
}

TEST(HealthMetrics, MemoryUsedPercent) {
    HealthReport report = FullReport();
    report.Memory.AvailableMb.reset();
    auto metrics = HealthMetrics::From(report);
    EXPECT_EQ(ValueOf(metrics, u"memory.used_percent"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"memory.grants_pending"), 0.0);

    report.Memory.UsedPercent = 40;
    EXPECT_EQ(ValueOf(HealthMetrics::From(report), u"memory.used_percent"), 40.0);

    const auto percent = [](std::optional<qint64> total, std::optional<qint64> available) {
        MemoryHealth memory;
        memory.TotalMb = total;
        memory.AvailableMb = available;
        return HealthMetrics::MachineUsedPercent(memory);
    };
    EXPECT_EQ(percent(16384, 4096), 75.0);
    EXPECT_EQ(percent(3, 1), 66.7);
    EXPECT_EQ(percent(8, 7), 12.5);
    EXPECT_EQ(percent(1000, 1250), -25.0);
    EXPECT_EQ(percent(0, 0), std::nullopt);
    EXPECT_EQ(percent(-5, 0), std::nullopt);
    EXPECT_EQ(percent(std::nullopt, 5), std::nullopt);
    EXPECT_EQ(percent(100, std::nullopt), std::nullopt);
}

TEST(HealthMetrics, AbsentAndNonFiniteValuesAreLeftOut) {
    HealthReport report = FullReport();
    report.Activity->WriteMbPerSecond.reset();
    report.Activity->TransactionsPerSecond = std::numeric_limits<double>::quiet_NaN();
    report.Activity->CompilationsPerSecond = std::numeric_limits<double>::infinity();
    report.Activity->RecompilationsPerSecond = -std::numeric_limits<double>::infinity();
    const auto metrics = HealthMetrics::From(report);
    EXPECT_EQ(ValueOf(metrics, u"io.read_mb_per_sec"), 1.5);
    EXPECT_EQ(ValueOf(metrics, u"io.write_mb_per_sec"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"io.mb_per_sec"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"activity.transactions_per_sec"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"activity.compilations_per_sec"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"activity.recompilations_per_sec"), std::nullopt);
    EXPECT_EQ(ValueOf(metrics, u"activity.page_splits_per_sec"), 3.0);
    EXPECT_EQ(ValueOf(metrics, u"io.writes_per_sec"), 10.0);

    std::vector<HealthMetric> list;
    HealthMetrics::Add(list, u"x", std::nullopt);
    HealthMetrics::Add(list, u"x", std::numeric_limits<double>::quiet_NaN());
    HealthMetrics::Add(list, u"y", 2.0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (HealthMetric{QStringLiteral("y"), 2.0}));
    EXPECT_EQ(list[0].ToString(), "HealthMetric { Name = y, Value = 2 }");
}

TEST(HealthMetrics, NameListsForTheOverviewAndHistory) {
    EXPECT_EQ(HealthMetrics::OverviewNames(),
              (QStringList{"waits.ms_per_sec", "cpu.sql_percent", "io.mb_per_sec"}));
    EXPECT_EQ(HealthMetrics::HistoryNames(),
              (QStringList{"cpu.sql_percent", "memory.used_percent", "activity.batch_requests_per_sec"}));
    EXPECT_TRUE(HealthMetrics::IsChecked(CpuHealth{HealthState::Critical, {}, {}, {}, {}, 0}));
    EXPECT_FALSE(HealthMetrics::IsChecked(CpuHealth::Failure(HealthState::NotAvailable, {})));
}
