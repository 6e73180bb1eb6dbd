#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmar;
using namespace quillmar::health;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename R>
void ExpectArea(HealthArea area) {
    const R failed = R::Failure(HealthState::Failed, QStringLiteral("x"));
    EXPECT_EQ(failed.Area, area);
    const IHealthCheck check = failed;
    EXPECT_EQ(check.Area, area);
    EXPECT_EQ(check.State, HealthState::Failed);
    EXPECT_EQ(check.Summary, "x");
}

} // namespace

TEST(HealthRecords, EveryAreaRecordKnowsItsArea) {
    ExpectArea<CpuHealth>(HealthArea::Cpu);
    ExpectArea<MemoryHealth>(HealthArea::Memory);
    ExpectArea<WaitsHealth>(HealthArea::Waits);
    ExpectArea<BlockingHealth>(HealthArea::Blocking);
    ExpectArea<DeadlockHealth>(HealthArea::Deadlocks);
    ExpectArea<LongQueryHealth>(HealthArea::LongQueries);
    ExpectArea<DiskHealth>(HealthArea::Disk);
    ExpectArea<LogSpaceHealth>(HealthArea::LogSpace);
    ExpectArea<BackupHealth>(HealthArea::Backups);
    ExpectArea<JobHealth>(HealthArea::FailedJobs);
    ExpectArea<AvailabilityHealth>(HealthArea::AvailabilityGroups);
}

TEST(HealthRecords, FailureFormsHoldNothing) {
    const auto cpu = CpuHealth::Failure(HealthState::NotAvailable, QStringLiteral("Needs it."));
    EXPECT_EQ(cpu.State, HealthState::NotAvailable);
    EXPECT_EQ(cpu.Minutes, 0);
    EXPECT_FALSE(cpu.SqlPercent || cpu.AverageSqlPercent || cpu.MachinePercent);

    const auto memory = MemoryHealth::Failure(HealthState::Failed, {});
    EXPECT_FALSE(memory.TotalMb || memory.AvailableMb || memory.SqlUsedMb || memory.SqlTargetMb ||
                 memory.PageLifeSeconds || memory.UsedPercent);
    EXPECT_EQ(memory.GrantsPending, 0);

    const auto deadlocks = DeadlockHealth::Failure(HealthState::Failed, {});
    EXPECT_EQ(deadlocks.Count, 0);
    EXPECT_EQ(deadlocks.Hours, 0);
    EXPECT_FALSE(deadlocks.Recent.has_value());
    EXPECT_TRUE(deadlocks.Latest().empty());

    const auto jobs = JobHealth::Failure(HealthState::Failed, {});
    EXPECT_TRUE(jobs.Jobs.empty());
    EXPECT_FALSE(jobs.AgentRunning.has_value());
    EXPECT_EQ(jobs.Hours, 0);

    const auto availability = AvailabilityHealth::Failure(HealthState::Failed, {});
    EXPECT_TRUE(availability.Replicas.empty());
    EXPECT_TRUE(availability.Databases.empty());
}

TEST(HealthRecords, LatestDeadlocksAreTheRecentOnes) {
    const SharedList<DeadlockInfo> recent{
        DeadlockInfo{DateTime::FromParts(2024, 5, 1, 10, 0, 0, 0, DateTimeKind::Utc), {}}};
    const DeadlockHealth health{HealthState::Warning, QStringLiteral("1 deadlock"), 1, 24, recent};
    EXPECT_EQ(health.Latest(), recent);
    EXPECT_EQ(health.Latest().size(), 1u);
}

TEST(HealthRecords, ListsCompareAsTheSameListObject) {
    const WaitInfo wait{QStringLiteral("LCK_M_X"), QStringLiteral("m"), 10, 1, 100};
    const SharedList<WaitInfo> top{wait};
    const SharedList<WaitInfo> copy{wait};
    const WaitsHealth a{HealthState::Ok, QStringLiteral("s"), top};
    const WaitsHealth b{HealthState::Ok, QStringLiteral("s"), copy};
    const WaitsHealth c{HealthState::Ok, QStringLiteral("s"), top};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    // Every empty list made without items is the same one.
    EXPECT_EQ(WaitsHealth::Failure(HealthState::Failed, {}), WaitsHealth::Failure(HealthState::Failed, {}));
}

TEST(HealthRecords, NotANumberEqualsItself) {
    ServerActivity a;
    a.BatchRequestsPerSecond = kNaN;
    ServerActivity b = a;
    EXPECT_EQ(a, b);
    b.BatchRequestsPerSecond = 1.0;
    EXPECT_NE(a, b);
    b.BatchRequestsPerSecond.reset();
    EXPECT_NE(a, b);

    const WaitInfo w1{QStringLiteral("X"), {}, 1, 1, kNaN};
    EXPECT_EQ(w1, w1);
    EXPECT_NE(w1, (WaitInfo{QStringLiteral("x"), {}, 1, 1, kNaN})); // texts compare ordinally
    EXPECT_EQ((VolumeSpace{QStringLiteral("C:\\"), 0, 0, kNaN, HealthState::Ok, {}}),
              (VolumeSpace{QStringLiteral("C:\\"), 0, 0, kNaN, HealthState::Ok, {}}));
}

TEST(HealthRecords, OptionsDefaultsAndEquality) {
    const HealthOptions defaults;
    EXPECT_EQ(defaults.CpuWarningPercent, 80);
    EXPECT_EQ(defaults.CpuCriticalPercent, 95);
    EXPECT_EQ(defaults.BlockingWarningSeconds, 30);
    EXPECT_EQ(defaults.BlockingCriticalSeconds, 300);
    EXPECT_EQ(defaults.DeadlockHours, 24);
    EXPECT_EQ(defaults.LongQueryWarningSeconds, 60);
    EXPECT_EQ(defaults.LongQueryCriticalSeconds, 1800);
    EXPECT_EQ(defaults.DiskWarningFreePercent, 15);
    EXPECT_EQ(defaults.DiskCriticalFreePercent, 5);
    EXPECT_EQ(defaults.LogWarningPercent, 75);
    EXPECT_EQ(defaults.LogCriticalPercent, 90);
    EXPECT_EQ(defaults.FullBackupHours, 168);
    EXPECT_EQ(defaults.LogBackupWarningMinutes, 60);
    EXPECT_EQ(defaults.LogBackupCriticalMinutes, 240);
    EXPECT_EQ(defaults.FailedJobHours, 24);
    EXPECT_EQ(defaults.MaxRows, 50);
    EXPECT_EQ(defaults.TimeoutSeconds, 30);
    EXPECT_EQ(defaults, HealthOptions{});
    EXPECT_NE(defaults, HealthOptions{.MaxRows = 10});
}

TEST(HealthRecords, TextFormListsMembersInOrder) {
    const CpuHealth cpu{HealthState::Warning, QStringLiteral("Busy."), 90, 85, std::nullopt, 5};
    EXPECT_EQ(cpu.ToString(),
              "CpuHealth { State = Warning, Summary = Busy., SqlPercent = 90, AverageSqlPercent = 85, "
              "MachinePercent = , Minutes = 5, Area = Cpu }");

    const DeadlockHealth deadlocks = DeadlockHealth::Failure(HealthState::Failed, QStringLiteral("No."));
    EXPECT_EQ(deadlocks.ToString(),
              "DeadlockHealth { State = Failed, Summary = No., Count = 0, Hours = 0, Recent = , Area = Deadlocks, "
              "Latest = SharedList<DeadlockInfo> }");

    const LogSpace log{QStringLiteral("db"), 1024.5, 0.1, QString(), HealthState::Critical};
    EXPECT_EQ(log.ToString(),
              "LogSpace { Database = db, SizeMb = 1024.5, UsedPercent = 0.1, ReuseWait = , State = Critical }");

    const ServerFacts facts{QStringLiteral("sql1"),
                            QStringLiteral("16.0.4135.4"),
                            QStringLiteral("Developer"),
                            ServerKind::SqlServer,
                            DateTime::FromParts(2024, 3, 1, 9, 5, 7, 0, DateTimeKind::Utc),
                            8,
                            16384,
                            QString()};
    EXPECT_EQ(facts.ToString(),
              "ServerFacts { Name = sql1, Version = 16.0.4135.4, Edition = Developer, Kind = SqlServer, "
              "StartedUtc = 03/01/2024 09:05:07, Cpus = 8, MemoryMb = 16384, HostPlatform =  }");

    const AvailabilityDatabase database{QStringLiteral("ag"),
                                        QStringLiteral("db"),
                                        QStringLiteral("n2"),
                                        QStringLiteral("SYNCHRONIZED"),
                                        QStringLiteral("HEALTHY"),
                                        true,
                                        QString(),
                                        HealthState::Critical};
    EXPECT_EQ(database.ToString(),
              "AvailabilityDatabase { Group = ag, Database = db, Replica = n2, Synchronization = SYNCHRONIZED, "
              "Health = HEALTHY, Suspended = True, SuspendReason = , State = Critical }");

    EXPECT_EQ(VolumeSpace{}.ToString(),
              "VolumeSpace { Volume = , TotalMb = 0, FreeMb = 0, FreePercent = 0, State = Ok, "
              "Databases = SharedList<QString> }");
}
