#include "monitor/checks/resource_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar::checks {
namespace {

using health::HealthState;
using namespace ResourceChecks;

health::ServerFacts Host(std::optional<QString> platform) {
    health::ServerFacts facts;
    facts.HostPlatform = std::move(platform);
    return facts;
}

TEST(ResourceChecksCpu, ServerWideJudgesTheAverageAndTheMachine) {
    const health::HealthOptions limits;
    struct Case {
        const char* name;
        std::vector<CpuSample> rows;
        std::optional<QString> host;
        health::CpuHealth expected;
    };
    const std::vector<Case> cases = {
        {"linux: no machine sentence, the average alone",
         {{45, 2}, {38, 3}, {52, 1}},
         QStringLiteral("Linux"),
         {HealthState::Ok, "SQL Server is using 45% of the CPU, 45% on average over the last 3 minutes.", 45, 45,
          std::nullopt, 3}},
        {"windows machine at 97% while SQL averages 10%",
         {{10, 3}, {10, 50}},
         QStringLiteral("windows"),
         {HealthState::Critical,
          "SQL Server is using 10% of the CPU, 10% on average over the last 2 minutes. The whole machine is at 97%.",
          10, 10, 97, 2}},
        {"an idle value above 100 gives a machine at 0%",
         {{5, 140}},
         QStringLiteral("Windows"),
         {HealthState::Ok, "SQL Server is using 5% of the CPU, 5% on average over the last 1 minute. The whole machine is at 0%.",
          5, 5, 0, 1}},
        {"the current value takes no part in the state",
         {{99, 90}, {80, 90}, {80, 90}, {81, 90}},
         std::nullopt,
         {HealthState::Warning, "SQL Server is using 99% of the CPU, 85% on average over the last 4 minutes.", 99, 85,
          std::nullopt, 4}},
        {"82.5 rounds to 82, below a limit of 83",
         {{80, 0}, {85, 0}},
         std::nullopt,
         {HealthState::Ok, "SQL Server is using 80% of the CPU, 82% on average over the last 2 minutes.", 80, 82,
          std::nullopt, 2}},
        {"no rows", {}, QStringLiteral("Windows"),
         {HealthState::NotAvailable, "The server has not recorded its CPU use yet.", std::nullopt, std::nullopt,
          std::nullopt, 0}},
    };
    for (const Case& c : cases) {
        health::HealthOptions options = limits;
        if (QString(c.name).startsWith("82.5")) options.CpuWarningPercent = 83;
        EXPECT_EQ(ServerCpu(c.rows, Host(c.host), options), c.expected) << c.name;
    }
}

TEST(ResourceChecksCpu, DatabaseCountsFourRowsAMinute) {
    const std::vector<double> nine = {23.45, 31.02, 28.5, 19.97, 22.13, 40.5, 35.25, 18.0, 21.75};
    EXPECT_EQ(DatabaseCpu(nine, {}),
              (health::CpuHealth{HealthState::Ok,
                                 "The database is using 23% of its CPU limit, 27% on average over the last 3 minutes.",
                                 23, 27, std::nullopt, 3}));
    const std::vector<double> one = {96.5};
    EXPECT_EQ(DatabaseCpu(one, {}),
              (health::CpuHealth{HealthState::Critical,
                                 "The database is using 96% of its CPU limit, 96% on average over the last 1 minute.",
                                 96, 96, std::nullopt, 1}));
    EXPECT_EQ(DatabaseCpu({}, {}),
              (health::CpuHealth{HealthState::NotAvailable, "The database has not recorded its CPU use yet.",
                                 std::nullopt, std::nullopt, std::nullopt, 0}));
}

TEST(ResourceChecksMemory, FirstRuleThatHoldsDecides) {
    const auto row = [](bool low, int grants, QString state) {
        return MemoryRow{131072, 18022, std::move(state), 104448, low, 106496, 5230, grants};
    };
    const QString description =
        "SQL Server uses 102 GB of the machine's 128 GB, with 17.6 GB free. Pages stay in memory for 87 minutes.";
    struct Case {
        MemoryRow row;
        HealthState state;
        QString summary;
    };
    const std::vector<Case> cases = {
        {row(true, 3, "Available physical memory is low"), HealthState::Critical,
         "SQL Server has been told to give memory back, so it is short of memory. " + description},
        {row(false, 1, "Available physical memory is low"), HealthState::Warning,
         "1 query is waiting for memory to run. " + description},
        {row(false, 2, "Available physical memory is high"), HealthState::Warning,
         "2 queries are waiting for memory to run. " + description},
        {row(false, 0, "Available physical memory is LOW"), HealthState::Warning,
         "The machine is low on free memory. " + description},
        {row(false, 0, "Available physical memory is high"), HealthState::Ok, description},
    };
    for (const Case& c : cases) {
        const health::MemoryHealth memory = ServerMemory(c.row);
        EXPECT_EQ(memory, (health::MemoryHealth{c.state, c.summary, 131072, 18022, 104448, 106496, 5230,
                                                c.row.GrantsPending, std::nullopt}))
            << c.row.ToString().toStdString();
    }
}

TEST(ResourceChecksMemory, AbsentFiguresCountAsZeroInTheSentence) {
    const MemoryRow row{std::nullopt, std::nullopt, QString(), std::nullopt, false, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(ServerMemory(row),
              (health::MemoryHealth{HealthState::Ok,
                                    "SQL Server uses 0 MB of the machine's 0 MB, with 0 MB free. Pages stay in memory "
                                    "for 0 minutes.",
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                    std::nullopt}));
    EXPECT_EQ(ServerMemory(std::nullopt),
              (health::MemoryHealth{HealthState::NotAvailable, "The server did not say how its memory is.",
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                    std::nullopt}));
    // A page life beyond what a time span holds still gives a sentence.
    const MemoryRow huge{1024, 512, QString(), 256, false, 512, std::numeric_limits<qint64>::max(), 0};
    EXPECT_TRUE(ServerMemory(huge).Summary.endsWith("Pages stay in memory for 10,675,199 days."));
}

TEST(ResourceChecksMemory, DatabaseUsesTheNewestRowAndTheWaitingGrants) {
    const std::vector<double> rows = {61.5, 20.0};
    EXPECT_EQ(DatabaseMemory(rows, 0),
              (health::MemoryHealth{HealthState::Ok, "The database is using 62% of its memory limit.", std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 62}));
    EXPECT_EQ(DatabaseMemory({}, 3),
              (health::MemoryHealth{HealthState::Warning,
                                    "3 queries are waiting for memory to run. The database has not recorded its "
                                    "memory use yet.",
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3,
                                    std::nullopt}));
}

TEST(ResourceChecksWaits, HarmlessWaitsAloneAreNothingToNote) {
    const std::vector<WaitRow> benign = {{"SLEEP_TASK", 5000, 10}, {"lazywriter_sleep", 900, 3}};
    for (const auto& rows : {benign, std::vector<WaitRow>{}}) {
        const health::WaitsHealth waits = Waits(rows);
        EXPECT_EQ(waits.State, HealthState::Ok);
        EXPECT_EQ(waits.Summary, "No waits worth noting since the server started.");
        EXPECT_TRUE(waits.Top.empty());
    }
}

TEST(ResourceChecksWaits, TopTenLargestFirstWithTheirShares) {
    std::vector<WaitRow> rows = {{"SLEEP_TASK", 1'000'000, 1}, {"WRITELOG", 300, 7}, {"PAGEIOLATCH_SH", 400, 2},
                                 {"LCK_M_X", 300, 4}};
    for (int i = 0; i < 10; ++i) rows.push_back({QStringLiteral("CUSTOM_%1").arg(i), 100, 1});
    const health::WaitsHealth waits = Waits(rows);
    ASSERT_EQ(waits.Top.size(), 10u);
    EXPECT_EQ(waits.Top[0], (health::WaitInfo{"PAGEIOLATCH_SH", "reading data pages from disk into memory", 400, 2, 20.0}));
    // Equal times keep the server's order.
    EXPECT_EQ(waits.Top[1].Type, "WRITELOG");
    EXPECT_EQ(waits.Top[2].Type, "LCK_M_X");
    EXPECT_EQ(waits.Top[2].Percent, 15.0);
    EXPECT_EQ(waits.Top[9].Type, "CUSTOM_6");
    EXPECT_EQ(waits.Top[9].Meaning, "other waits");
    EXPECT_EQ(waits.State, HealthState::Ok);
    EXPECT_EQ(waits.Summary, "Most time is spent waiting on PAGEIOLATCH_SH (20%): reading data pages from disk into memory.");
}

TEST(ResourceChecksWaits, PressureFromTenPercentOnEvenOutsideTheTopTen) {
    const auto withPressure = [](qint64 pressureMs, qint64 otherMs) {
        std::vector<WaitRow> rows;
        for (int i = 0; i < 10; ++i) rows.push_back({QStringLiteral("PAGEIOLATCH_%1").arg(i), otherMs / 10, 1});
        rows.push_back({"THREADPOOL", pressureMs / 2, 1});
        rows.push_back({"RESOURCE_SEMAPHORE_QUERY_COMPILE", pressureMs - pressureMs / 2, 1});
        return Waits(rows);
    };
    EXPECT_EQ(withPressure(99, 901).State, HealthState::Ok);
    const health::WaitsHealth at10 = withPressure(100, 900);
    EXPECT_EQ(at10.State, HealthState::Warning);
    EXPECT_EQ(at10.Summary,
              "10% of waiting is for workers or memory to free up, so the server is short of one of them. Most time "
              "is spent waiting on PAGEIOLATCH_0 (9%): reading data pages from disk into memory.");
    EXPECT_EQ(at10.Top.size(), 10u);
}

} // namespace
} // namespace quillmar::checks
