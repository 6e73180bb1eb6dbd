#include "check_fixture.h"

#include "base/errors.h"

namespace quillmar::checks::test {

DateTime CheckTime() { return DateTime::FromParts(2026, 3, 10, 9, 30, 0, 0, DateTimeKind::Utc); }

namespace {

QCoro::Task<void> PassAtOnce(std::shared_ptr<qint64> ticks, TimeSpan span, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    *ticks += span.Ticks();
    co_return;
}

} // namespace

SampleClock InstantClock() {
    auto ticks = std::make_shared<qint64>(0);
    return {[ticks](TimeSpan span, std::stop_token token) { return PassAtOnce(ticks, span, token); },
            [ticks] { return *ticks; }};
}

CheckEnvironment TestEnvironment() {
    CheckEnvironment environment;
    environment.Clock = InstantClock();
    environment.UtcNow = [] { return CheckTime(); };
    return environment;
}

namespace {

template <typename T>
void ExpectSameRows(const SharedList<T>& actual, const SharedList<T>& expected, const char* what) {
    EXPECT_EQ(actual.Items(), expected.Items()) << what;
}

// Rows that hold a list of their own: their text form, then that list's rows.
template <typename T, typename Nested>
void ExpectSameRows(const SharedList<T>& actual, const SharedList<T>& expected, SharedList<Nested> T::*nested,
                    const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].ToString().toStdString(), expected[i].ToString().toStdString()) << what << " " << i;
        EXPECT_EQ((actual[i].*nested).Items(), (expected[i].*nested).Items()) << what << " " << i;
    }
}

} // namespace

void ExpectSameReport(const health::HealthReport& actual, const health::HealthReport& expected) {
    // The text form covers every member but the rows of the lists.
    EXPECT_EQ(actual.ToString().toStdString(), expected.ToString().toStdString());
    EXPECT_EQ(actual.Server, expected.Server);
    EXPECT_EQ(actual.Activity, expected.Activity);
    ExpectSameRows(actual.Waits.Top, expected.Waits.Top, "Waits.Top");
    ExpectSameRows(actual.Blocking.Blocked, expected.Blocking.Blocked, "Blocking.Blocked");
    ExpectSameRows(actual.Blocking.Heads, expected.Blocking.Heads, "Blocking.Heads");
    ExpectSameRows(actual.Deadlocks.Latest(), expected.Deadlocks.Latest(), &health::DeadlockInfo::Processes,
                   "Deadlocks.Latest");
    ExpectSameRows(actual.LongQueries.Queries, expected.LongQueries.Queries, "LongQueries.Queries");
    ExpectSameRows(actual.Disk.Volumes, expected.Disk.Volumes, &health::VolumeSpace::Databases, "Disk.Volumes");
    ExpectSameRows(actual.LogSpace.Databases, expected.LogSpace.Databases, "LogSpace.Databases");
    ExpectSameRows(actual.Backups.Databases, expected.Backups.Databases, "Backups.Databases");
    ExpectSameRows(actual.FailedJobs.Jobs, expected.FailedJobs.Jobs, "FailedJobs.Jobs");
    ASSERT_EQ(actual.AvailabilityGroups.has_value(), expected.AvailabilityGroups.has_value());
    if (actual.AvailabilityGroups) {
        ExpectSameRows(actual.AvailabilityGroups->Replicas, expected.AvailabilityGroups->Replicas, "Replicas");
        ExpectSameRows(actual.AvailabilityGroups->Databases, expected.AvailabilityGroups->Databases, "Databases");
    }
}

} // namespace quillmar::checks::test
