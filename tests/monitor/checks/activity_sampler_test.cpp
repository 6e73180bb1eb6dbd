#include "monitor/checks/activity_sampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar::checks {
namespace {

using namespace ActivitySampler;
using health::FileIo;
using health::FileKey;

const QString kPermission = QStringLiteral("Needs the VIEW SERVER STATE permission.");

CounterMap SomeCounters(qint64 base) {
    const std::vector<std::pair<QString, qint64>> rows = {
        {"batch requests/SEC", base + 100}, {"Transactions/sec", base + 50}, {"SQL Compilations/sec", base + 10},
        {"SQL Re-Compilations/sec", base + 1}, {"Page Splits/sec", base + 5}, {"Full Scans/sec", base + 2},
        {"User Connections", 0x1'0000'0007}, {"Batch Requests/sec", 0}};
    return Counters(rows);
}

TEST(ActivitySamplerSample, CountersByNameIgnoringCase) {
    const Sample sample = MakeSample(SomeCounters(1000), 77, std::nullopt);
    // The first of two names equal but for case counts.
    EXPECT_EQ(sample.Totals.BatchRequests, 1100);
    EXPECT_EQ(sample.Totals.Transactions, 1050);
    EXPECT_EQ(sample.Totals.Compilations, 1010);
    EXPECT_EQ(sample.Totals.Recompilations, 1001);
    EXPECT_EQ(sample.Totals.PageSplits, 1005);
    EXPECT_EQ(sample.Totals.FullScans, 1002);
    EXPECT_EQ(sample.Totals.Logins, std::nullopt); // not listed by the server
    EXPECT_EQ(sample.Totals.WaitMs, 77);
    EXPECT_EQ(sample.Totals.BytesRead, std::nullopt);
    EXPECT_EQ(sample.UserConnections, 7); // the low 32 bits

    const Sample unread = MakeSample(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(unread.Totals, health::ActivityTotals{});
    EXPECT_EQ(unread.UserConnections, std::nullopt);
}

TEST(ActivitySamplerSample, WaitTimeLeavesHarmlessWaitsOut) {
    const std::vector<std::pair<QString, qint64>> rows = {
        {"CXPACKET", 400}, {"sleep_task", 9000}, {"LAZYWRITER_SLEEP", 800}, {"WRITELOG", 35}};
    EXPECT_EQ(WaitTime(rows), 435);
    EXPECT_EQ(WaitTime({}), 0);
}

TEST(ActivitySamplerCombine, RatesOverTheFilesBothSamplesHold) {
    const std::vector<std::pair<FileKey, FileIo>> firstRows = {
        {{5, 1}, {1000, 2000, 10, 20}}, {{5, 1}, {9, 9, 9, 9}}, {{6, 1}, {0, 0, 0, 0}}};
    const std::vector<std::pair<FileKey, FileIo>> secondRows = {
        {{5, 1}, {1000 + 2 * 1048576, 2000 + 1048576, 14, 21}}, {{7, 1}, {5000000, 5000000, 500, 500}}};
    const Sample first = MakeSample(SomeCounters(1000), 500, Files(firstRows));
    const Sample second = MakeSample(SomeCounters(1600), 700, Files(secondRows));
    const health::ServerActivity activity = Combine(first, second, 2.0, 4, {}, kPermission);
    EXPECT_EQ(activity.SampleSeconds, 2.0);
    EXPECT_EQ(activity.BatchRequestsPerSecond, 300.0);
    EXPECT_EQ(activity.LoginsPerSecond, std::nullopt);
    EXPECT_EQ(activity.WaitMsPerSecond, 100.0);
    // Only file 5:1 is in both; the duplicate row of the first sample did not count.
    EXPECT_EQ(activity.ReadMbPerSecond, 1.0);
    EXPECT_EQ(activity.WriteMbPerSecond, 0.5);
    EXPECT_EQ(activity.ReadsPerSecond, 2.0);
    EXPECT_EQ(activity.WritesPerSecond, 0.5);
    EXPECT_EQ(activity.UserConnections, 7);
    EXPECT_EQ(activity.WaitingTasks, 4);
    EXPECT_EQ(activity.Note, std::nullopt);
}

TEST(ActivitySamplerCombine, NoteOnlyWhenNothingOfTheFirstSampleWasRead) {
    const Sample nothing = MakeSample(std::nullopt, std::nullopt, std::nullopt);
    const Sample full = MakeSample(SomeCounters(1000), 500, health::FileMap{{{5, 1}, {1, 1, 1, 1}}});
    const QString other = QStringLiteral("Could not read: Invalid object name 'x'.");
    struct Case {
        const char* name;
        Sample first;
        std::optional<int> waiting;
        QStringList notes;
        std::optional<QString> note;
    };
    const std::vector<Case> cases = {
        {"permission noted after another note", nothing, std::nullopt, {other, kPermission}, kPermission},
        {"only other failures: the first", nothing, std::nullopt, {other, "Could not read: second"}, other},
        {"waiting tasks were counted", nothing, 3, {kPermission}, std::nullopt},
        {"the first sample was read", full, std::nullopt, {kPermission}, std::nullopt},
        {"nothing noted", nothing, std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const health::ServerActivity activity = Combine(c.first, nothing, 1.0004, c.waiting, c.notes, kPermission);
        EXPECT_EQ(activity.Note, c.note) << c.name;
        EXPECT_EQ(activity.SampleSeconds, 1.0) << c.name;
        EXPECT_EQ(activity.BatchRequestsPerSecond, std::nullopt) << c.name;
    }
}

} // namespace
} // namespace quillmar::checks
