#include "monitor/inventory/version_rules.h"

#include "record_printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmar;
using namespace quillmar::inventory;
using health::ServerKind;

namespace {

DateTime VersionDay(int y, int m, int d) { return DateTime::FromParts(y, m, d); }

const DateTime kToday = VersionDay(2026, 11, 1);

VersionServer VersionServerOf(const char* version, const char* update = nullptr, ServerKind kind = ServerKind::SqlServer) {
    VersionServer server;
    server.Name = QStringLiteral("db1");
    server.Kind = kind;
    if (version) server.Version = QString::fromUtf8(version);
    if (update) server.Update = QString::fromUtf8(update);
    return server;
}

VersionRow Row(const char* release, const char* version, std::optional<QString> update, VersionState state,
               std::optional<QString> latestUpdate, std::optional<QString> latestBuild,
               std::optional<int> updatesBehind, QString note) {
    return {QStringLiteral("db1"),
            QString::fromUtf8(release),
            version ? std::optional<QString>(QString::fromUtf8(version)) : std::nullopt,
            std::move(update),
            state,
            std::move(latestUpdate),
            std::move(latestBuild),
            updatesBehind,
            std::move(note)};
}

} // namespace

TEST(VersionRules, RowsOfEachState) {
    struct Case {
        VersionServer server;
        DateTime today;
        VersionRow row;
    };
    const QString cu27 = QStringLiteral("CU27");
    const Case cases[] = {
        // On the latest update with a security build since.
        {VersionServerOf("16.0.4295.3", "CU27"), kToday,
         Row("SQL Server 2022", "16.0.4295.3", cu27, VersionState::SecurityUpdate, cu27, QStringLiteral("16.0.4305.5"),
             0, "On the latest update, CU27, but a security update since, 16.0.4305.5, is out.")},
        {VersionServerOf("16.0.4295.3", "CU27", ServerKind::AmazonRds), kToday,
         Row("SQL Server 2022 on Amazon RDS", "16.0.4295.3", cu27, VersionState::SecurityUpdate, cu27,
             QStringLiteral("16.0.4305.5"), 0,
             "On the latest update, CU27, but a security update since, 16.0.4305.5, is out. On Amazon RDS, move the "
             "DB instance to the newer minor engine version when AWS offers it.")},
        // On the security build, and beyond it: current, no RDS sentence.
        {VersionServerOf("16.0.4305.5", " CU27 "), kToday,
         Row("SQL Server 2022", "16.0.4305.5", cu27, VersionState::Current, cu27, QStringLiteral("16.0.4305.5"), 0,
             "On the latest update, CU27.")},
        {VersionServerOf("16.0.4400.1", "CU28", ServerKind::AmazonRds), kToday,
         Row("SQL Server 2022 on Amazon RDS", "16.0.4400.1", QStringLiteral("CU28"), VersionState::Current, cu27,
             QStringLiteral("16.0.4305.5"), 0, "On the latest update, CU27.")},
        {VersionServerOf("17.0.5035.5", "CU10"), kToday,
         Row("SQL Server 2025", "17.0.5035.5", QStringLiteral("CU10"), VersionState::Current, QStringLiteral("CU10"),
             QStringLiteral("17.0.5035.5"), 0, "On the latest update, CU10.")},
        // Behind: with a count, one update, no update, an update that is not a CU.
        {VersionServerOf("16.0.4200.1", "CU20"), kToday,
         Row("SQL Server 2022", "16.0.4200.1", QStringLiteral("CU20"), VersionState::Behind, cu27,
             QStringLiteral("16.0.4295.3"), 7, "On CU20, 7 updates behind the latest update, CU27 (16.0.4295.3).")},
        {VersionServerOf("16.0.4290.1", "cu26"), kToday,
         Row("SQL Server 2022", "16.0.4290.1", QStringLiteral("cu26"), VersionState::Behind, cu27,
             QStringLiteral("16.0.4295.3"), 1, "On cu26, 1 update behind the latest update, CU27 (16.0.4295.3).")},
        {VersionServerOf("16.0.4200.1", "  "), kToday,
         Row("SQL Server 2022", "16.0.4200.1", std::nullopt, VersionState::Behind, cu27, QStringLiteral("16.0.4295.3"),
             std::nullopt, "Behind the latest update, CU27 (16.0.4295.3).")},
        {VersionServerOf("16.0.1000.6", "RTM"), kToday,
         Row("SQL Server 2022", "16.0.1000.6", QStringLiteral("RTM"), VersionState::Behind, cu27,
             QStringLiteral("16.0.4295.3"), std::nullopt, "On RTM, behind the latest update, CU27 (16.0.4295.3).")},
        {VersionServerOf("16.0.4200.1", "CU"), kToday,
         Row("SQL Server 2022", "16.0.4200.1", QStringLiteral("CU"), VersionState::Behind, cu27,
             QStringLiteral("16.0.4295.3"), std::nullopt, "On CU, behind the latest update, CU27 (16.0.4295.3).")},
        // A build with fewer parts is older than the same build with more.
        {VersionServerOf("16.0.4295", "CU30"), kToday,
         Row("SQL Server 2022", "16.0.4295", QStringLiteral("CU30"), VersionState::Behind, cu27,
             QStringLiteral("16.0.4295.3"), 0, "On CU30, 0 updates behind the latest update, CU27 (16.0.4295.3).")},
        {VersionServerOf("15.0.4000.1", "CU20", ServerKind::AmazonRds), kToday,
         Row("SQL Server 2019 on Amazon RDS", "15.0.4000.1", QStringLiteral("CU20"), VersionState::Behind,
             QStringLiteral("CU32"), QStringLiteral("15.0.4430.1"), 12,
             "On CU20, 12 updates behind the latest update, CU32 (15.0.4430.1). On Amazon RDS, move the DB instance "
             "to the newer minor engine version when AWS offers it.")},
        // SQL Server 2016: not on the list until its support ends, then out of support.
        {VersionServerOf("13.0.7000.253"), VersionDay(2026, 7, 14),
         Row("SQL Server 2016", "13.0.7000.253", std::nullopt, VersionState::Unknown, std::nullopt, std::nullopt,
             std::nullopt, "Quillmar's list of updates, from 2026-10-25, does not have SQL Server 2016.")},
        {VersionServerOf("13.0.7000.253"), VersionDay(2026, 7, 15),
         Row("SQL Server 2016", "13.0.7000.253", std::nullopt, VersionState::OutOfSupport, std::nullopt, std::nullopt,
             std::nullopt,
             "SQL Server 2016 left extended support on 2026-07-14, so it gets no more updates. Move to a release "
             "still supported.")},
        {VersionServerOf("18.0.100.1"), kToday,
         Row("SQL Server version 18", "18.0.100.1", std::nullopt, VersionState::Unknown, std::nullopt, std::nullopt,
             std::nullopt, "Quillmar's list of updates, from 2026-10-25, does not have SQL Server version 18.")},
        // A version that names a release but is no build.
        {VersionServerOf("16"), kToday,
         Row("SQL Server 2022", "16", std::nullopt, VersionState::Unknown, std::nullopt, std::nullopt, std::nullopt,
             "Quillmar's list of updates, from 2026-10-25, does not have SQL Server 2022.")},
        {VersionServerOf("16.0.x.1"), kToday,
         Row("SQL Server 2022", "16.0.x.1", std::nullopt, VersionState::Unknown, std::nullopt, std::nullopt,
             std::nullopt, "Quillmar's list of updates, from 2026-10-25, does not have SQL Server 2022.")},
        // Azure keeps its own builds.
        {VersionServerOf("12.0.2000.8", "CU1", ServerKind::AzureSqlDatabase), kToday,
         Row("Azure SQL Database", "12.0.2000.8", QStringLiteral("CU1"), VersionState::Managed, std::nullopt,
             std::nullopt, std::nullopt, "Azure keeps it up to date.")},
        {VersionServerOf("16.0.1.1", nullptr, ServerKind::AzureSqlManagedInstance), kToday,
         Row("Azure SQL Managed Instance", "16.0.1.1", std::nullopt, VersionState::Managed, std::nullopt,
             std::nullopt, std::nullopt, "Azure keeps it up to date.")},
        // Not checked yet.
        {VersionServerOf(nullptr, "CU3"), kToday,
         Row("Not checked yet", nullptr, std::nullopt, VersionState::Unknown, std::nullopt, std::nullopt, std::nullopt,
             "Not checked yet, so its version is not known.")},
        {VersionServerOf(" "), kToday,
         Row("Not checked yet", nullptr, std::nullopt, VersionState::Unknown, std::nullopt, std::nullopt, std::nullopt,
             "Not checked yet, so its version is not known.")},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionRules::RowOf(c.server, c.today), c.row) << c.server.ToString().toStdString();

    VersionServer noKind = VersionServerOf("16.0.4295.3");
    noKind.Kind.reset();
    EXPECT_EQ(VersionRules::RowOf(noKind, kToday).Release, "Not checked yet");
}

TEST(VersionRules, SummaryCountsReleasesAndStates) {
    const std::vector<VersionServer> servers{
        VersionServerOf("16.0.4295.3", "CU27"),                         // SecurityUpdate, SQL Server 2022
        VersionServerOf("15.0.4000.1", "CU20", ServerKind::AmazonRds), // Behind, ... on Amazon RDS
        VersionServerOf("16.0.4305.5", "CU27"),                         // Current, SQL Server 2022
        VersionServerOf("12.0.2000.8", nullptr, ServerKind::AzureSqlDatabase),
        VersionServerOf(nullptr),                // Unknown, under no release
        VersionServerOf("13.0.7000.253"),        // OutOfSupport, SQL Server 2016
        VersionServerOf("18.0.1.1"),             // Unknown, SQL Server version 18
        VersionServerOf("16.0.4200.1", "CU20"),  // Behind, SQL Server 2022
    };
    const VersionSummary summary = VersionRules::Summarize(servers, kToday);
    EXPECT_EQ(summary.ListedOn, VersionDay(2026, 10, 25));
    ASSERT_EQ(summary.Servers.size(), servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ(summary.Servers[i], VersionRules::RowOf(servers[i], kToday)) << i;
    EXPECT_EQ(summary.Releases.Items(), (std::vector<ReleaseCount>{
                                            {QStringLiteral("SQL Server 2022"), 3},
                                            {QStringLiteral("Azure SQL Database"), 1},
                                            {QStringLiteral("SQL Server 2016"), 1},
                                            {QStringLiteral("SQL Server 2019 on Amazon RDS"), 1},
                                            {QStringLiteral("SQL Server version 18"), 1},
                                        }));
    EXPECT_EQ(summary.Current, 1);
    EXPECT_EQ(summary.SecurityUpdate, 1);
    EXPECT_EQ(summary.Behind, 2);
    EXPECT_EQ(summary.OutOfSupport, 1);
    EXPECT_EQ(summary.Managed, 1);
    EXPECT_EQ(summary.Unknown, 2);
}

TEST(VersionRules, ReleasesOfEqualCountGoByOrdinalName) {
    const std::vector<VersionServer> servers{VersionServerOf("16.0.1.1"), VersionServerOf("15.0.1.1", nullptr, ServerKind::AmazonRds),
                                             VersionServerOf("15.0.1.1")};
    const VersionSummary summary = VersionRules::Summarize(servers, kToday);
    EXPECT_EQ(summary.Releases.Items(), (std::vector<ReleaseCount>{
                                            {QStringLiteral("SQL Server 2019"), 1},
                                            {QStringLiteral("SQL Server 2019 on Amazon RDS"), 1},
                                            {QStringLiteral("SQL Server 2022"), 1},
                                        }));
    const VersionSummary empty = VersionRules::Summarize({}, kToday);
    EXPECT_TRUE(empty.Releases.empty());
    EXPECT_TRUE(empty.Servers.empty());
    EXPECT_EQ(empty.Unknown, 0);
}

TEST(VersionRules, ServersOnOneBuildEachKeepTheirOwnRow) {
    // Rows are worked out once per build: the servers sharing one must still
    // get their own names, and a like version of another kind or update its
    // own verdict.
    std::vector<VersionServer> servers{
        VersionServerOf("16.0.4200.1", "CU20"), VersionServerOf("16.0.4200.1", "CU20"), VersionServerOf("16.0.4200.1"),
        VersionServerOf("16.0.4200.1", "CU20", ServerKind::AmazonRds), VersionServerOf("16.0.4200.1", "CU20"), VersionServerOf(nullptr),
        VersionServerOf(nullptr), VersionServerOf("12.0.2000.8", nullptr, ServerKind::AzureSqlDatabase),
    };
    for (std::size_t i = 0; i < servers.size(); ++i) servers[i].Name = QStringLiteral("db") + QString::number(i);
    const VersionSummary summary = VersionRules::Summarize(servers, kToday);
    ASSERT_EQ(summary.Servers.size(), servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i)
        EXPECT_EQ(summary.Servers[i], VersionRules::RowOf(servers[i], kToday)) << i;
    EXPECT_EQ(summary.Behind, 5);
    EXPECT_EQ(summary.Unknown, 2);
}

TEST(VersionRules, TextForm) {
    const VersionRow row = VersionRules::RowOf(VersionServerOf("16.0.4200.1", "CU20"), kToday);
    EXPECT_EQ(row.ToString(),
              "VersionRow { Name = db1, Release = SQL Server 2022, Version = 16.0.4200.1, Update = CU20, State = "
              "Behind, LatestUpdate = CU27, LatestBuild = 16.0.4295.3, UpdatesBehind = 7, Note = On CU20, 7 updates "
              "behind the latest update, CU27 (16.0.4295.3). }");
    EXPECT_EQ(VersionRules::LatestUpdates()[0].ToString(),
              "LatestUpdate { Major = 17, Update = CU10, Build = 17.0.5035.5, SecurityBuild = , Released = 10/22/2026 }");
}
