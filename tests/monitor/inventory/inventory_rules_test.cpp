#include "monitor/inventory/inventory_rules.h"

#include "record_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quillmar;
using namespace quillmar::inventory;
using health::HealthState;
using health::ServerKind;

namespace {

DateTime Day(int y, int m, int d) { return DateTime::FromParts(y, m, d); }

// A server without anything to find: a release with no end of support.
InventoryServer QuietServer(ServerKind kind = ServerKind::SqlServer) {
    InventoryServer server;
    server.Name = QStringLiteral("db1");
    server.Version = QStringLiteral("17.0.5035.5");
    server.Kind = kind;
    server.Cpus = 16;
    const auto release = InventoryRules::Release(server.Version, kind);
    server.Release = release.Name;
    server.SupportEnds = release.SupportEnds;
    return server;
}

InventoryDatabase OnlineDatabase(QString name) {
    InventoryDatabase database;
    database.Name = std::move(name);
    database.State = QStringLiteral("ONLINE");
    database.RecoveryModel = QStringLiteral("FULL");
    database.CompatibilityLevel = 170;
    database.PageVerify = QStringLiteral("CHECKSUM");
    return database;
}

struct Inputs {
    InventoryServer server = QuietServer();
    std::vector<InventorySetting> settings;
    std::vector<InventoryDatabase> databases;
    std::vector<InventoryLogin> logins;
    std::vector<QString> unpoliced;
    bool saEnabled = false;
    DateTime today = Day(2026, 10, 1);

    std::vector<InventoryFinding> Findings() const {
        return InventoryRules::Findings(server, settings, databases, logins, unpoliced, saEnabled, today).Items();
    }
};

std::vector<QString> Subjects(const std::vector<InventoryFinding>& findings) {
    std::vector<QString> subjects;
    for (const auto& finding : findings) subjects.push_back(finding.Subject);
    return subjects;
}

} // namespace

TEST(InventoryRules, ReleaseNamesAndEnds) {
    struct Case {
        const char* version;
        ServerKind kind;
        const char* name;
        std::optional<DateTime> ends;
    };
    const Case cases[] = {
        {"9.00.5000.00", ServerKind::SqlServer, "SQL Server 2005", Day(2016, 4, 12)},
        {"13.0.7000.253", ServerKind::SqlServer, "SQL Server 2016", Day(2026, 7, 14)},
        {"16.0.4135.4", ServerKind::SqlServer, "SQL Server 2022", Day(2033, 1, 11)},
        {"17.0.5035.5", ServerKind::SqlServer, "SQL Server 2025", std::nullopt},
        {"15.0.4430.1", ServerKind::AmazonRds, "SQL Server 2019 on Amazon RDS", Day(2030, 1, 8)},
        {"18.0.100.1", ServerKind::SqlServer, "SQL Server version 18", std::nullopt},
        {"18.0.100.1", ServerKind::AmazonRds, "SQL Server version 18 on Amazon RDS", std::nullopt},
        {"8.00.2039", ServerKind::SqlServer, "SQL Server version 8", std::nullopt},
        // The part before the first dot, white space and a sign allowed.
        {" +16 .0.1", ServerKind::SqlServer, "SQL Server 2022", Day(2033, 1, 11)},
        {"16", ServerKind::SqlServer, "SQL Server 2022", Day(2033, 1, 11)},
        {"-3.0", ServerKind::SqlServer, "SQL Server version -3", std::nullopt},
        // What does not parse is major version 0.
        {"", ServerKind::SqlServer, "SQL Server version 0", std::nullopt},
        {"v16.0", ServerKind::SqlServer, "SQL Server version 0", std::nullopt},
        {"1 6.0", ServerKind::SqlServer, "SQL Server version 0", std::nullopt},
        {"99999999999.0", ServerKind::SqlServer, "SQL Server version 0", std::nullopt},
        // The Azure kinds do not look at the version.
        {"12.0.2000.8", ServerKind::AzureSqlDatabase, "Azure SQL Database", std::nullopt},
        {"junk", ServerKind::AzureSqlManagedInstance, "Azure SQL Managed Instance", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto release = InventoryRules::Release(QString::fromUtf8(c.version), c.kind);
        EXPECT_EQ(release.Name, QString::fromUtf8(c.name)) << c.version;
        EXPECT_EQ(release.SupportEnds, c.ends) << c.version;
    }
}

TEST(InventoryRules, EndOfSupportBorders) {
    struct Case {
        ServerKind kind;
        DateTime today;
        std::optional<InventoryFinding> finding;
    };
    const QString sql2016 = QStringLiteral("SQL Server 2016");
    const QString rds2016 = QStringLiteral("SQL Server 2016 on Amazon RDS");
    const Case cases[] = {
        {ServerKind::SqlServer, Day(2026, 7, 14),
         InventoryFinding{HealthState::Critical, sql2016,
                          "SQL Server 2016 left extended support on 2026-07-14, so it gets no security updates. "
                          "Move to a release still supported."}},
        {ServerKind::SqlServer, Day(2027, 1, 1),
         InventoryFinding{HealthState::Critical, sql2016,
                          "SQL Server 2016 left extended support on 2026-07-14, so it gets no security updates. "
                          "Move to a release still supported."}},
        {ServerKind::AmazonRds, Day(2026, 7, 14),
         InventoryFinding{HealthState::Critical, rds2016,
                          "SQL Server 2016 on Amazon RDS left extended support on 2026-07-14, so it gets no "
                          "security updates. Upgrade the DB instance to an engine version still supported."}},
        // Exactly 180 days before the end (and the time of day does not matter).
        {ServerKind::SqlServer, Day(2026, 1, 15).AddHours(23),
         InventoryFinding{HealthState::Warning, sql2016,
                          "SQL Server 2016 leaves extended support on 2026-07-14. Plan the move to a later release."}},
        {ServerKind::AmazonRds, Day(2026, 7, 13),
         InventoryFinding{HealthState::Warning, rds2016,
                          "SQL Server 2016 on Amazon RDS leaves extended support on 2026-07-14. Plan the DB "
                          "instance's upgrade to a later engine version."}},
        // 181 days before the end.
        {ServerKind::SqlServer, Day(2026, 1, 14), std::nullopt},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.server.Version = QStringLiteral("13.0.7000.253");
        in.server.Kind = c.kind;
        const auto release = InventoryRules::Release(in.server.Version, c.kind);
        in.server.Release = release.Name;
        in.server.SupportEnds = release.SupportEnds;
        in.today = c.today;
        const auto findings = in.Findings();
        if (c.finding) {
            ASSERT_EQ(findings.size(), 1u) << c.today.ToString().toStdString();
            EXPECT_EQ(findings[0], *c.finding);
        } else {
            EXPECT_TRUE(findings.empty()) << c.today.ToString().toStdString();
        }
    }
}

TEST(InventoryRules, ReleasesWithoutAnEndNeverGiveASupportFinding) {
    for (const auto& [version, kind] : {std::pair{"17.0.1.1", ServerKind::SqlServer},
                                        std::pair{"9.0.1.1", ServerKind::AzureSqlDatabase},
                                        std::pair{"9.0.1.1", ServerKind::AzureSqlManagedInstance},
                                        std::pair{"40.0.1.1", ServerKind::SqlServer}}) {
        Inputs in;
        in.server.Version = QString::fromUtf8(version);
        in.server.Kind = kind;
        const auto release = InventoryRules::Release(in.server.Version, kind);
        in.server.Release = release.Name;
        in.server.SupportEnds = release.SupportEnds;
        in.today = Day(2100, 1, 1);
        EXPECT_TRUE(in.Findings().empty()) << version;
    }
}

TEST(InventoryRules, SettingRulesAtTheirBorders) {
    struct Case {
        const char* name;
        qint64 value;
        std::optional<int> cpus;
        ServerKind kind;
        std::optional<InventoryFinding> finding;
    };
    const QString maxMemory = QStringLiteral("max server memory (MB)");
    const QString maxdop = QStringLiteral("max degree of parallelism");
    const QString rdsSuffix = QStringLiteral(" Change it in the DB parameter group.");
    const QString memoryText = QStringLiteral(
        "Max server memory is not set, so SQL Server can take the memory the system needs. Set it to leave the "
        "system room.");
    const QString costText = QStringLiteral(
        "Cost threshold for parallelism is still 5, so even small queries go parallel. Raise it, 50 is a usual "
        "start.");
    const QString adHocText = QStringLiteral(
        "Optimize for ad hoc workloads is off, so queries run once fill the plan cache. Turn it on.");
    const QString cmdShellText = QStringLiteral(
        "xp_cmdshell is on, so SQL Server can run commands on the system. Turn it off unless a job needs it.");
    const auto warning = [](QString subject, QString message) {
        return std::optional<InventoryFinding>(InventoryFinding{HealthState::Warning, subject, message});
    };
    const Case cases[] = {
        {"max server memory (MB)", 2147483647, 16, ServerKind::SqlServer, warning(maxMemory, memoryText)},
        {"max server memory (MB)", 2147483648, 16, ServerKind::SqlServer, warning(maxMemory, memoryText)},
        {"max server memory (MB)", 2147483646, 16, ServerKind::SqlServer, std::nullopt},
        {"max server memory (MB)", 2147483647, 16, ServerKind::AmazonRds, warning(maxMemory, memoryText + rdsSuffix)},
        // The name matches ignoring case; the subject is the rule's own name.
        {"MAX SERVER MEMORY (MB)", 2147483647, 16, ServerKind::SqlServer, warning(maxMemory, memoryText)},
        {"max degree of parallelism", 0, 9, ServerKind::SqlServer,
         warning(maxdop, "Max degree of parallelism is 0 on 9 CPUs, so one query can use them all. Set it to 8 or "
                         "fewer.")},
        {"max degree of parallelism", 0, 64, ServerKind::AmazonRds,
         warning(maxdop, "Max degree of parallelism is 0 on 64 CPUs, so one query can use them all. Set it to 8 or "
                         "fewer." +
                             rdsSuffix)},
        {"max degree of parallelism", 0, 8, ServerKind::SqlServer, std::nullopt},
        {"max degree of parallelism", 0, std::nullopt, ServerKind::SqlServer, std::nullopt},
        {"max degree of parallelism", 4, 64, ServerKind::SqlServer, std::nullopt},
        {"cost threshold for parallelism", 5, 16, ServerKind::SqlServer,
         warning(QStringLiteral("cost threshold for parallelism"), costText)},
        {"cost threshold for parallelism", 5, 16, ServerKind::AmazonRds,
         warning(QStringLiteral("cost threshold for parallelism"), costText + rdsSuffix)},
        {"cost threshold for parallelism", 6, 16, ServerKind::SqlServer, std::nullopt},
        {"optimize for ad hoc workloads", 0, 16, ServerKind::SqlServer,
         warning(QStringLiteral("optimize for ad hoc workloads"), adHocText)},
        {"optimize for ad hoc workloads", 0, 16, ServerKind::AmazonRds,
         warning(QStringLiteral("optimize for ad hoc workloads"), adHocText + rdsSuffix)},
        {"optimize for ad hoc workloads", 1, 16, ServerKind::SqlServer, std::nullopt},
        {"xp_cmdshell", 1, 16, ServerKind::SqlServer,
         InventoryFinding{HealthState::Critical, QStringLiteral("xp_cmdshell"), cmdShellText}},
        {"xp_cmdshell", 1, 16, ServerKind::AmazonRds, std::nullopt},
        {"xp_cmdshell", 0, 16, ServerKind::SqlServer, std::nullopt},
        // Settings without a rule.
        {"clr enabled", 1, 16, ServerKind::SqlServer, std::nullopt},
        {"remote admin connections", 0, 16, ServerKind::SqlServer, std::nullopt},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.server = QuietServer(c.kind);
        in.server.Cpus = c.cpus;
        in.settings = {{QString::fromUtf8(c.name), c.value}};
        const auto findings = in.Findings();
        const std::string label = std::string(c.name) + " = " + std::to_string(c.value);
        if (c.finding) {
            ASSERT_EQ(findings.size(), 1u) << label;
            EXPECT_EQ(findings[0], *c.finding) << label;
        } else {
            EXPECT_TRUE(findings.empty()) << label;
        }
    }
}

TEST(InventoryRules, DatabaseRules) {
    struct Case {
        const char* label;
        std::function<void(InventoryDatabase&)> change;
        std::vector<InventoryFinding> findings;
    };
    const QString sales = QStringLiteral("Sales");
    const auto warning = [&](QString message) { return InventoryFinding{HealthState::Warning, sales, message}; };
    const auto critical = [&](QString message) { return InventoryFinding{HealthState::Critical, sales, message}; };
    const Case cases[] = {
        {"online", [](InventoryDatabase&) {}, {}},
        {"online in lower case", [](InventoryDatabase& d) { d.State = QStringLiteral("online"); }, {}},
        {"offline", [](InventoryDatabase& d) { d.State = QStringLiteral("OFFLINE"); }, {warning("Sales is offline.")}},
        {"restoring", [](InventoryDatabase& d) { d.State = QStringLiteral("RESTORING"); },
         {critical("Sales is restoring.")}},
        {"recovery pending", [](InventoryDatabase& d) { d.State = QStringLiteral("RECOVERY_PENDING"); },
         {critical("Sales is recovery pending.")}},
        {"auto close", [](InventoryDatabase& d) { d.AutoClose = true; },
         {warning("Sales closes itself when no one uses it, so the next query waits for it to open. Turn "
                  "AUTO_CLOSE off.")}},
        {"auto shrink", [](InventoryDatabase& d) { d.AutoShrink = true; },
         {warning("Sales shrinks itself, which breaks its indexes up and grows again. Turn AUTO_SHRINK off.")}},
        {"page verify none", [](InventoryDatabase& d) { d.PageVerify = QStringLiteral("NONE"); },
         {warning("Sales verifies pages with NONE, which misses damage CHECKSUM finds. Set PAGE_VERIFY CHECKSUM.")}},
        {"torn page", [](InventoryDatabase& d) { d.PageVerify = QStringLiteral("TORN_PAGE_DETECTION"); },
         {warning("Sales verifies pages with TORN_PAGE_DETECTION, which misses damage CHECKSUM finds. Set "
                  "PAGE_VERIFY CHECKSUM.")}},
        {"checksum in lower case", [](InventoryDatabase& d) { d.PageVerify = QStringLiteral("checksum"); }, {}},
        {"page verify empty", [](InventoryDatabase& d) { d.PageVerify.clear(); }, {}},
        {"trustworthy", [](InventoryDatabase& d) { d.Trustworthy = true; },
         {warning("Sales is trustworthy, so its code can reach beyond it with its owner's rights. Turn "
                  "TRUSTWORTHY off unless it needs it.")}},
        {"level 130 on a 160 server",
         [](InventoryDatabase& d) { d.CompatibilityLevel = 130; },
         {warning("Sales runs at compatibility level 130, well behind the server's 160, so it misses the newer "
                  "query optimizer. Test it at a later level.")}},
        {"level 140 on a 160 server", [](InventoryDatabase& d) { d.CompatibilityLevel = 140; }, {}},
        {"level unknown", [](InventoryDatabase& d) { d.CompatibilityLevel = 0; }, {}},
        {"every rule, in order",
         [](InventoryDatabase& d) {
             d.State = QStringLiteral("SUSPECT");
             d.AutoClose = d.AutoShrink = d.Trustworthy = true;
             d.PageVerify = QStringLiteral("NONE");
             d.CompatibilityLevel = 100;
         },
         {critical("Sales is suspect."),
          warning("Sales closes itself when no one uses it, so the next query waits for it to open. Turn "
                  "AUTO_CLOSE off."),
          warning("Sales shrinks itself, which breaks its indexes up and grows again. Turn AUTO_SHRINK off."),
          warning("Sales verifies pages with NONE, which misses damage CHECKSUM finds. Set PAGE_VERIFY CHECKSUM."),
          warning("Sales is trustworthy, so its code can reach beyond it with its owner's rights. Turn "
                  "TRUSTWORTHY off unless it needs it."),
          warning("Sales runs at compatibility level 100, well behind the server's 160, so it misses the newer "
                  "query optimizer. Test it at a later level.")}},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.server.Version = QStringLiteral("16.0.4135.4");
        in.server.Release = QStringLiteral("SQL Server 2022");
        in.server.SupportEnds.reset();
        InventoryDatabase database = OnlineDatabase(sales);
        c.change(database);
        in.databases = {database};
        EXPECT_EQ(in.Findings(), c.findings) << c.label;
    }
}

TEST(InventoryRules, SystemDatabasesAndAmazonRds) {
    Inputs in;
    in.server.Version = QStringLiteral("16.0.4135.4");
    for (const char* name : {"master", "model", "msdb", "tempdb", "MSDB"}) {
        InventoryDatabase database = OnlineDatabase(QString::fromUtf8(name));
        database.CompatibilityLevel = 100;
        database.Trustworthy = true;
        in.databases.push_back(database);
    }
    // Only MSDB in capitals is not a system database for the level rule; the
    // trustworthy rule exempts msdb in any case.
    const auto findings = in.Findings();
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(Subjects(findings), (std::vector<QString>{"master", "model", "tempdb", "MSDB"}));
    EXPECT_TRUE(findings[0].Message.contains(u"is trustworthy"));
    EXPECT_TRUE(findings[3].Message.contains(u"compatibility level 100"));

    Inputs rds;
    rds.server = QuietServer(ServerKind::AmazonRds);
    InventoryDatabase rdsadmin = OnlineDatabase(QStringLiteral("RdsAdmin"));
    rdsadmin.Trustworthy = true;
    rdsadmin.State = QStringLiteral("OFFLINE");
    rds.databases = {rdsadmin};
    rds.saEnabled = true;
    EXPECT_TRUE(rds.Findings().empty());
}

TEST(InventoryRules, LoginRules) {
    const InventoryFinding sa{HealthState::Warning, QStringLiteral("sa"),
                              "The sa login is turned on. Attacks try it first: turn it off, and use named logins in "
                              "sysadmin."};
    Inputs in;
    in.saEnabled = true;
    in.unpoliced = {QStringLiteral("app"), QStringLiteral("report")};
    EXPECT_EQ(in.Findings(),
              (std::vector<InventoryFinding>{
                  sa,
                  {HealthState::Warning, QStringLiteral("app"),
                   "The SQL login app skips the Windows password policy, so a weak password is allowed. Turn on "
                   "CHECK_POLICY for it."},
                  {HealthState::Warning, QStringLiteral("report"),
                   "The SQL login report skips the Windows password policy, so a weak password is allowed. Turn on "
                   "CHECK_POLICY for it."}}));

    // Unpoliced logins are findings on Amazon RDS too; sa is not.
    Inputs rds;
    rds.server = QuietServer(ServerKind::AmazonRds);
    rds.saEnabled = true;
    rds.unpoliced = {QStringLiteral("app")};
    EXPECT_EQ(Subjects(rds.Findings()), (std::vector<QString>{"app"}));
}

TEST(InventoryRules, SysadminCountBorders) {
    const auto members = [](int enabled, int disabled, const char* role = "sysadmin") {
        std::vector<InventoryLogin> logins;
        for (int i = 0; i < enabled + disabled; ++i)
            logins.push_back({QString::fromUtf8(role), QStringLiteral("login%1").arg(i), QStringLiteral("SQL_LOGIN"),
                              i >= enabled});
        return logins;
    };
    Inputs in;
    in.logins = members(10, 3);
    EXPECT_TRUE(in.Findings().empty());
    in.logins = members(11, 0, "SysAdmin");
    EXPECT_EQ(in.Findings(),
              (std::vector<InventoryFinding>{
                  {HealthState::Warning, QStringLiteral("sysadmin"),
                   "11 logins are in sysadmin. Each can do anything on the server: keep the role to the few who need "
                   "it."}}));
    in.logins = members(11, 0, "securityadmin");
    EXPECT_TRUE(in.Findings().empty());
}

TEST(InventoryRules, CriticalFindingsFirstThenTheOrderAdded) {
    Inputs in;
    in.server.Version = QStringLiteral("13.0.7000.253");
    in.server.Release = QStringLiteral("SQL Server 2016");
    in.server.SupportEnds = Day(2026, 7, 14);
    in.today = Day(2026, 8, 1);
    in.settings = {{QStringLiteral("xp_cmdshell"), 1}, {QStringLiteral("cost threshold for parallelism"), 5}};
    InventoryDatabase offline = OnlineDatabase(QStringLiteral("Archive"));
    offline.State = QStringLiteral("OFFLINE");
    offline.CompatibilityLevel = 130;
    InventoryDatabase suspect = OnlineDatabase(QStringLiteral("Sales"));
    suspect.State = QStringLiteral("SUSPECT");
    suspect.CompatibilityLevel = 130;
    in.databases = {offline, suspect};
    in.saEnabled = true;
    const auto findings = in.Findings();
    EXPECT_EQ(Subjects(findings), (std::vector<QString>{"SQL Server 2016", "xp_cmdshell", "Sales",
                                                        "cost threshold for parallelism", "Archive", "sa"}));
    EXPECT_EQ(findings[2].State, HealthState::Critical);
    EXPECT_EQ(findings[3].State, HealthState::Warning);
}

TEST(InventoryRules, DatabasesNote) {
    EXPECT_EQ(InventoryRules::DatabasesNote(1222),
              "The databases could not be read, as another session held a lock on them for over 5 seconds, such as "
              "while a database is made, restored or dropped. Read the inventory again in a moment.");
    EXPECT_EQ(InventoryRules::DatabasesNote(229),
              "The databases could not be read: SQL Server gave error 229. Read the inventory again, and if it says "
              "the same, check the sign-in may see the server's databases.");
}

TEST(InventoryRules, PartsNoteNamesWhatIsMissing) {
    using Parts = InventoryRules::MissingParts;
    EXPECT_EQ(InventoryRules::PartsNote(Parts{}), std::nullopt);
    EXPECT_EQ(InventoryRules::PartsNote(Parts{.Settings = true, .Error = 229}),
              "The inventory could not read the server settings: SQL Server gave error 229. Their findings are "
              "missing, so check the sign-in may see them and read the inventory again.");
    EXPECT_EQ(InventoryRules::PartsNote(Parts{.RoleMembers = true, .SqlLogins = true, .Error = 1222}),
              "The inventory could not read the members of the server roles and the SQL logins: SQL Server gave "
              "error 1222. Their findings are missing, so check the sign-in may see them and read the inventory "
              "again.");
    EXPECT_EQ(InventoryRules::PartsNote(Parts{true, true, true, 300}),
              "The inventory could not read the server settings, the members of the server roles and the SQL "
              "logins: SQL Server gave error 300. Their findings are missing, so check the sign-in may see them and "
              "read the inventory again.");
}
