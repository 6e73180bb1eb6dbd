#include "monitor/checks/availability_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar::checks {
namespace {

using health::AvailabilityDatabase;
using health::AvailabilityReplica;
using health::HealthState;
using health::ServerKind;

TEST(AvailabilityChecks, CloudKindsKeepTheirOwnReplicas) {
    struct Case {
        ServerKind kind;
        const char* summary;
    };
    for (const Case& c : {Case{ServerKind::AzureSqlDatabase, "Azure SQL Database keeps its own replicas."},
                          Case{ServerKind::AzureSqlManagedInstance, "Managed Instance keeps its own replicas."},
                          Case{ServerKind::AmazonRds, "Amazon RDS keeps its own standby when the DB instance is Multi-AZ."}}) {
        const auto result = AvailabilityChecks::ManagedByPlatform(c.kind);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, (health::AvailabilityHealth{HealthState::NotAvailable, c.summary, {}, {}}));
    }
    EXPECT_FALSE(AvailabilityChecks::ManagedByPlatform(ServerKind::SqlServer));
}

TEST(AvailabilityChecks, ListsAreCutWhileTheSummaryCountsEveryRow) {
    const auto replica = [](QString name, QString connected, QString health, HealthState state) {
        return AvailabilityReplica{"AG1", std::move(name), "SECONDARY", std::move(connected), std::move(health), state};
    };
    const std::vector<AvailabilityReplica> replicas = {
        replica("R1", "CONNECTED", "HEALTHY", HealthState::Ok),
        replica("R2", "DISCONNECTED", "NOT_HEALTHY", HealthState::Critical),
        replica("R3", "CONNECTED", "PARTIALLY_HEALTHY", HealthState::Warning),
        replica("R4", "CONNECTED", "HEALTHY", HealthState::Ok),
        replica("R5", "CONNECTED", "NOT_HEALTHY", HealthState::Critical),
    };
    const health::AvailabilityHealth result = AvailabilityChecks::Evaluate(replicas, {}, 2);
    EXPECT_EQ(result.State, HealthState::Critical);
    EXPECT_EQ(result.Summary,
              "AG1: replica R2 is disconnected. AG1: replica R5 is not healthy. AG1: replica R3 is partly healthy.");
    ASSERT_EQ(result.Replicas.size(), 2u);
    EXPECT_EQ(result.Replicas[0].Replica, "R2");
    EXPECT_EQ(result.Replicas[1].Replica, "R5");
    EXPECT_TRUE(result.Databases.empty());

    // A limit below 1 still keeps one row.
    EXPECT_EQ(AvailabilityChecks::Evaluate(replicas, {}, 0).Replicas.size(), 1u);
    EXPECT_EQ(AvailabilityChecks::Evaluate(replicas, {}, 50).Replicas.size(), 5u);
}

TEST(AvailabilityChecks, NoGroupsAndNotTurnedOn) {
    const health::AvailabilityHealth none = AvailabilityChecks::Evaluate({}, {}, 50);
    EXPECT_EQ(none.State, HealthState::Ok);
    EXPECT_EQ(none.Summary, "No availability groups.");
    EXPECT_TRUE(none.Replicas.empty());
    EXPECT_TRUE(none.Databases.empty());
    EXPECT_EQ(AvailabilityChecks::NotTurnedOn(),
              (health::AvailabilityHealth{HealthState::Ok, "Always On availability groups are not turned on.", {}, {}}));
}

} // namespace
} // namespace quillmar::checks
