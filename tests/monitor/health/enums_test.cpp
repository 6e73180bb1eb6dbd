#include "monitor/health/health_rules.h"
#include "monitor/health/health_state.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

using namespace quillmar::health;
using quillmar::EnumFromNumber;
using quillmar::EnumFromText;
using quillmar::NameOf;

TEST(HealthEnums, NumbersAndNamesFollowTheMembers) {
    EXPECT_EQ(static_cast<int>(HealthState::Ok), 0);
    EXPECT_EQ(static_cast<int>(HealthState::Warning), 1);
    EXPECT_EQ(static_cast<int>(HealthState::Critical), 2);
    EXPECT_EQ(static_cast<int>(HealthState::NotAvailable), 3);
    EXPECT_EQ(static_cast<int>(HealthState::Failed), 4);
    EXPECT_EQ(static_cast<int>(HealthArea::AvailabilityGroups), 10);
    EXPECT_EQ(static_cast<int>(ServerKind::AmazonRds), 3);

    EXPECT_EQ(NameOf(HealthState::NotAvailable), "NotAvailable");
    EXPECT_EQ(NameOf(HealthArea::LongQueries), "LongQueries");
    EXPECT_EQ(NameOf(ServerKind::AzureSqlManagedInstance), "AzureSqlManagedInstance");
    // A number without a member (say, from a store column) is written as the number.
    EXPECT_EQ(NameOf(static_cast<HealthState>(7)), "7");
    EXPECT_EQ(NameOf(static_cast<HealthArea>(-1)), "-1");
}

TEST(HealthEnums, ReadByNameOrNumberAndRefuseOthers) {
    EXPECT_EQ(EnumFromText<HealthState>(u"  notavailable "), HealthState::NotAvailable);
    EXPECT_EQ(EnumFromText<HealthState>(u"FAILED"), HealthState::Failed);
    EXPECT_EQ(EnumFromText<HealthState>(u"2"), HealthState::Critical);
    EXPECT_EQ(EnumFromText<HealthArea>(u"10"), HealthArea::AvailabilityGroups);
    EXPECT_EQ(EnumFromText<ServerKind>(u"AmazonRds"), ServerKind::AmazonRds);

    EXPECT_EQ(EnumFromText<HealthState>(u"5"), std::nullopt);
    EXPECT_EQ(EnumFromText<HealthState>(u"-1"), std::nullopt);
    EXPECT_EQ(EnumFromText<HealthArea>(u"11"), std::nullopt);
    EXPECT_EQ(EnumFromText<HealthState>(u"Good"), std::nullopt);
    EXPECT_EQ(EnumFromText<HealthState>(u""), std::nullopt);
    EXPECT_EQ(EnumFromText<HealthState>(u"99999999999999999999"), std::nullopt);
    EXPECT_EQ(EnumFromNumber<ServerKind>(4), std::nullopt);
    EXPECT_EQ(EnumFromNumber<ServerKind>(0), ServerKind::SqlServer);
}

TEST(HealthEnums, SortingByNumberIsNotSortingBySeverity) {
    // Failed (4) ranks below Critical (2).
    EXPECT_LT(HealthRules::Severity(HealthState::Failed), HealthRules::Severity(HealthState::Critical));
    EXPECT_LT(HealthRules::Severity(HealthState::NotAvailable), HealthRules::Severity(HealthState::Ok));
    EXPECT_EQ(HealthRules::Severity(static_cast<HealthState>(42)), 0);
}

TEST(HealthEnums, KindOfEngineEditionAndRds) {
    struct Case {
        int edition;
        bool rds;
        ServerKind kind;
    };
    for (const Case& c :
         {Case{5, true, ServerKind::AzureSqlDatabase}, Case{5, false, ServerKind::AzureSqlDatabase},
          Case{8, true, ServerKind::AzureSqlManagedInstance}, Case{3, true, ServerKind::AmazonRds},
          Case{0, true, ServerKind::AmazonRds}, Case{3, false, ServerKind::SqlServer},
          Case{0, false, ServerKind::SqlServer}}) {
        EXPECT_EQ(HealthRules::KindOf(c.edition, c.rds), c.kind) << c.edition << " " << c.rds;
    }
}
