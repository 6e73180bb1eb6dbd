#include "monitor/inventory/inventory_service.h"

#include "base/errors.h"
#include "monitor/checks/check_statements.h"
#include "monitor/inventory/inventory_rules.h"
#include "monitor/inventory/inventory_statements.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "tds/errors.h"
#include "utc.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimer>

#include <chrono>
#include <vector>

using namespace quillmar;
using namespace quillmar::inventory;
using health::ServerKind;
using quillmar::test::RunTask;

namespace {

const DateTime kNow = DateTime::FromParts(2026, 11, 1, 10, 0, 0, 0, DateTimeKind::Utc);

using ::quillmar::test::Utc;

struct Read {
    std::unique_ptr<sqlsim::Simulator> simulator;
    test::SimulatorSql sql;
    sql::SqlTarget target;

    explicit Read(const QJsonObject& script) : simulator(test::StartSimulator(script)) {
        sql.Remember(*simulator);
        target = test::TargetOn(*simulator);
    }
    ServerInventory Run(std::stop_token token = {}) {
        const InventoryService service(sql.Service, [] { return kNow; });
        return RunTask(service.ReadAsync(target, token), std::chrono::seconds(30));
    }
};

InventoryDatabase Database(const char* name, const char* state, const char* model, int level, const char* collation,
                           qint64 dataMb, qint64 logMb, const char* owner, std::optional<DateTime> created,
                           const char* pageVerify = "CHECKSUM") {
    InventoryDatabase d;
    d.Name = QString::fromUtf8(name);
    d.State = QString::fromUtf8(state);
    d.RecoveryModel = QString::fromUtf8(model);
    d.CompatibilityLevel = level;
    d.Collation = QString::fromUtf8(collation);
    d.DataMb = dataMb;
    d.LogMb = logMb;
    d.Owner = QString::fromUtf8(owner);
    d.CreatedUtc = created;
    d.PageVerify = QString::fromUtf8(pageVerify);
    return d;
}

// master, model, msdb and tempdb as the scripts give them.
std::vector<InventoryDatabase> SystemDatabases(int level) {
    const QString collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    const DateTime created = Utc(2024, 1, 10, 8);
    auto master = Database("master", "ONLINE", "SIMPLE", level, "SQL_Latin1_General_CP1_CI_AS", 5, 2, "sa", created);
    auto model = Database("model", "ONLINE", "FULL", level, "SQL_Latin1_General_CP1_CI_AS", 16, 8, "sa", created);
    auto msdb = Database("msdb", "ONLINE", "SIMPLE", level, "SQL_Latin1_General_CP1_CI_AS", 120, 40, "sa", created);
    msdb.Trustworthy = true;
    auto tempdb = Database("tempdb", "ONLINE", "SIMPLE", level, "SQL_Latin1_General_CP1_CI_AS", 8192, 512, "sa",
                           Utc(2026, 10, 28, 6));
    return {master, model, msdb, tempdb};
}

std::vector<InventorySetting> Settings(qint64 costThreshold, qint64 maxdop, qint64 maxMemory, qint64 adHoc,
                                       qint64 cmdShell) {
    return {{QStringLiteral("backup compression default"), 0},
            {QStringLiteral("clr enabled"), 0},
            {QStringLiteral("cost threshold for parallelism"), costThreshold},
            {QStringLiteral("max degree of parallelism"), maxdop},
            {QStringLiteral("max server memory (MB)"), maxMemory},
            {QStringLiteral("min server memory (MB)"), 0},
            {QStringLiteral("optimize for ad hoc workloads"), adHoc},
            {QStringLiteral("remote admin connections"), 0},
            {QStringLiteral("xp_cmdshell"), cmdShell}};
}

// What a read should give: every part, with the findings the rules draw from
// them on the read's day.
struct Expected {
    InventoryServer server;
    std::vector<InventorySetting> settings;
    std::vector<InventoryDatabase> databases;
    std::vector<InventoryLogin> logins;
    std::vector<QString> unpoliced;
    bool saEnabled = false;
    std::optional<QString> databasesNote;
    std::optional<QString> partsNote;

    std::vector<InventoryFinding> Findings() const {
        return InventoryRules::Findings(server, settings, databases, logins, unpoliced, saEnabled, kNow).Items();
    }
};

void ExpectInventory(const ServerInventory& actual, const Expected& expected, const sql::SqlTarget& target) {
    EXPECT_EQ(actual.Target, target);
    EXPECT_EQ(actual.ReadUtc, kNow);
    EXPECT_EQ(actual.Server, expected.server);
    EXPECT_EQ(actual.Settings.Items(), expected.settings);
    EXPECT_EQ(actual.Databases.Items(), expected.databases);
    EXPECT_EQ(actual.Logins.Items(), expected.logins);
    EXPECT_EQ(actual.UnpolicedLogins.Items(), expected.unpoliced);
    EXPECT_EQ(actual.Findings.Items(), expected.Findings());
    EXPECT_EQ(actual.DatabasesNote, expected.databasesNote);
    EXPECT_EQ(actual.PartsNote, expected.partsNote);
}

InventoryServer Server(const char* name, const char* version, const char* level, const char* update,
                       const char* reference, const char* edition, ServerKind kind, bool alwaysOn,
                       std::optional<int> cpus, std::optional<qint64> memoryMb) {
    InventoryServer s;
    s.Name = QString::fromUtf8(name);
    s.Version = QString::fromUtf8(version);
    s.Level = QString::fromUtf8(level);
    s.Update = QString::fromUtf8(update);
    s.UpdateReference = QString::fromUtf8(reference);
    s.Edition = QString::fromUtf8(edition);
    s.Kind = kind;
    s.Collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    s.AlwaysOn = alwaysOn;
    s.Cpus = cpus;
    s.MemoryMb = memoryMb;
    const auto release = InventoryRules::Release(s.Version, kind);
    s.Release = release.Name;
    s.SupportEnds = release.SupportEnds;
    return s;
}

Expected SqlServerExpected() {
    Expected e;
    e.server = Server("SQLPROD01", "16.0.4135.4", "RTM", "CU14", "KB5038325",
                      "Enterprise Edition: Core-based Licensing (64-bit)", ServerKind::SqlServer, true, 16, 131072);
    e.settings = Settings(5, 0, 2147483647, 0, 1);
    auto archive = Database("Archive", "OFFLINE", "SIMPLE", 160, "", 0, 0, "", std::nullopt, "");
    archive.ReadOnly = true;
    auto legacy = Database("Legacy", "ONLINE", "BULK_LOGGED", 100, "SQL_Latin1_General_CP1_CI_AS", 512, 128,
                           "legacy_owner", Utc(2012, 2, 29, 23, 59, 59, 990), "TORN_PAGE_DETECTION");
    legacy.AutoClose = true;
    legacy.Trustworthy = true;
    auto sales = Database("Sales", "ONLINE", "FULL", 130, "Latin1_General_CI_AS", 20480, 4096, "CONTOSO\\dba",
                          Utc(2023, 5, 2, 9, 30));
    sales.AutoShrink = true;
    const auto system = SystemDatabases(160);
    e.databases = {archive, legacy, system[0], system[1], system[2], sales, system[3]};
    e.logins = {{"securityadmin", "CONTOSO\\SecTeam", "WINDOWS_GROUP", false},
                {"serveradmin", "ops", "SQL_LOGIN", false},
                {"sysadmin", "CONTOSO\\dba", "WINDOWS_LOGIN", false},
                {"sysadmin", "NT SERVICE\\MSSQLSERVER", "WINDOWS_LOGIN", false},
                {"sysadmin", "old_admin", "SQL_LOGIN", true},
                {"sysadmin", "sa", "SQL_LOGIN", false}};
    e.unpoliced = {QStringLiteral("app"), QStringLiteral("report")};
    e.saEnabled = true;
    return e;
}

} // namespace

TEST(InventoryService, SqlServer) {
    Read read(test::ReadScript(QStringLiteral("inventory-sqlserver")));
    const ServerInventory inventory = read.Run();
    const Expected expected = SqlServerExpected();
    ExpectInventory(inventory, expected, read.target);
    // The rules found something of each kind here.
    EXPECT_EQ(inventory.Findings.size(), 15u);
    EXPECT_EQ(read.simulator->Statements(),
              (QStringList{checks::statements::SessionOptions.toString(), statements::Server.Text(),
                           statements::System.Text(), statements::Settings.Text(),
                           statements::AllDatabases.Text(), statements::RoleMembers.Text(),
                           statements::SqlLogins.Text()}));
    EXPECT_EQ(read.simulator->Logins().size(), 1);
    EXPECT_TRUE(test::WaitUntil([&] { return read.simulator->OpenConnections() == 0; }));
}

TEST(InventoryService, AzureSqlDatabaseReadsItsOwnDatabaseOnly) {
    Read read(test::ReadScript(QStringLiteral("inventory-azure-sql-database")));
    const ServerInventory inventory = read.Run();
    Expected e;
    // The system view is refused there: processors and memory are unknown.
    e.server = Server("sqlsrv-prod", "12.0.2000.8", "RTM", "", "", "Standard", ServerKind::AzureSqlDatabase, true,
                      std::nullopt, std::nullopt);
    e.databases = {Database("shop", "ONLINE", "FULL", 150, "SQL_Latin1_General_CP1_CI_AS", 2048, 512, "",
                            Utc(2025, 6, 1, 12))};
    ExpectInventory(inventory, e, read.target);
    EXPECT_EQ(read.simulator->Statements(),
              (QStringList{checks::statements::SessionOptions.toString(), statements::Server.Text(),
                           statements::System.Text(), statements::CurrentDatabase.Text()}));
}

TEST(InventoryService, AzureSqlManagedInstance) {
    Read read(test::ReadScript(QStringLiteral("inventory-azure-sql-managed-instance")));
    Expected e;
    e.server = Server("mi-prod.abc123", "16.0.5000.1", "RTM", "", "", "SQL Azure",
                      ServerKind::AzureSqlManagedInstance, true, 8, 32768);
    e.settings = Settings(50, 0, 28672, 1, 0);
    e.databases = SystemDatabases(160);
    e.databases.push_back(Database("orders", "ONLINE", "FULL", 160, "SQL_Latin1_General_CP1_CI_AS", 4096, 1024,
                                   "mi_admin", Utc(2025, 1, 15, 10)));
    e.logins = {{"sysadmin", "mi_admin", "SQL_LOGIN", false}};
    ExpectInventory(read.Run(), e, read.target);
}

TEST(InventoryService, AmazonRds) {
    Read read(test::ReadScript(QStringLiteral("inventory-amazon-rds")));
    const ServerInventory inventory = read.Run();
    Expected e;
    e.server = Server("EC2AMAZ-RDS01", "13.0.6300.2", "SP3", "", "", "Standard Edition (64-bit)",
                      ServerKind::AmazonRds, false, 4, 16384);
    e.settings = Settings(5, 0, 12000, 0, 1);
    auto billing = Database("billing", "ONLINE", "FULL", 130, "SQL_Latin1_General_CP1_CI_AS", 1000, 200, "admin",
                            Utc(2024, 2, 1));
    billing.AutoClose = true;
    auto rdsadmin = Database("rdsadmin", "ONLINE", "FULL", 130, "SQL_Latin1_General_CP1_CI_AS", 40, 10, "rdsa",
                             Utc(2024, 1, 10, 8), "NONE");
    rdsadmin.Trustworthy = true;
    const auto system = SystemDatabases(130);
    e.databases = {billing, system[0], system[1], system[2], rdsadmin, system[3]};
    e.logins = {{"sysadmin", "rdsa", "SQL_LOGIN", false}};
    e.unpoliced = {QStringLiteral("admin")};
    e.saEnabled = true;
    ExpectInventory(inventory, e, read.target);
    // SQL Server 2016 on Amazon RDS left support in July; xp_cmdshell, sa and rdsadmin give nothing there.
    std::vector<QString> subjects;
    for (const auto& finding : inventory.Findings) subjects.push_back(finding.Subject);
    EXPECT_EQ(subjects, (std::vector<QString>{"SQL Server 2016 on Amazon RDS", "cost threshold for parallelism",
                                              "optimize for ad hoc workloads", "billing", "admin"}));
}

TEST(InventoryService, DatabasesRefusedGiveTheirNote) {
    struct Case {
        int error;
        QString note;
    };
    const Case cases[] = {{1222, InventoryRules::DatabasesNote(1222)}, {229, InventoryRules::DatabasesNote(229)}};
    for (const Case& c : cases) {
        QJsonObject script = test::ReadScript(QStringLiteral("inventory-sqlserver"));
        test::SetResponses(script, statements::AllDatabases, QJsonArray{test::ErrorResponse(c.error)});
        Read read(script);
        Expected e = SqlServerExpected();
        e.databases.clear();
        e.databasesNote = c.note;
        // The other parts are still read.
        ExpectInventory(read.Run(), e, read.target);
    }
}

TEST(InventoryService, RefusedPartsAreLeftOutAndNamed) {
    QJsonObject script = test::ReadScript(QStringLiteral("inventory-sqlserver"));
    test::SetResponses(script, statements::System, QJsonArray{test::ErrorResponse(300)});
    test::SetResponses(script, statements::Settings, QJsonArray{test::ErrorResponse(229)});
    test::SetResponses(script, statements::SqlLogins, QJsonArray{test::ErrorResponse(1222)});
    Read read(script);
    Expected e = SqlServerExpected();
    e.server.Cpus.reset();
    e.server.MemoryMb.reset();
    e.settings.clear();
    e.unpoliced.clear();
    e.saEnabled = false;
    e.partsNote = InventoryRules::PartsNote({.Settings = true, .SqlLogins = true, .Error = 229});
    ExpectInventory(read.Run(), e, read.target);

    // Role members refused alone.
    script = test::ReadScript(QStringLiteral("inventory-sqlserver"));
    test::SetResponses(script, statements::RoleMembers, QJsonArray{test::ErrorResponse(15247)});
    Read roles(script);
    e = SqlServerExpected();
    e.logins.clear();
    e.partsNote = InventoryRules::PartsNote({.RoleMembers = true, .Error = 15247});
    ExpectInventory(roles.Run(), e, roles.target);
}

TEST(InventoryService, UnguardedStatementsEndTheRead) {
    for (QStringView statement : {checks::statements::SessionOptions, QStringView(statements::Server)}) {
        QJsonObject script = test::ReadScript(QStringLiteral("inventory-sqlserver"));
        test::SetResponses(script, statement, QJsonArray{test::ErrorResponse(4060, QStringLiteral("Cannot open."))});
        Read read(script);
        try {
            read.Run();
            ADD_FAILURE() << "the read gave an inventory";
        } catch (const tds::SqlServerError& error) {
            EXPECT_EQ(error.Number(), 4060);
        }
        EXPECT_TRUE(test::WaitUntil([&] { return read.simulator->OpenConnections() == 0; }));
    }
}

TEST(InventoryService, CancellationIsNeverTakenForARefusal) {
    QJsonObject script = test::ReadScript(QStringLiteral("inventory-sqlserver"));
    QJsonObject slow = test::ErrorResponse(1222);
    slow.insert(QStringLiteral("delayMs"), 5000);
    test::SetResponses(script, statements::AllDatabases, QJsonArray{slow});
    Read read(script);
    std::stop_source stop;
    QTimer::singleShot(300, [&stop] { stop.request_stop(); });
    EXPECT_THROW(read.Run(stop.get_token()), OperationCanceledError);
    EXPECT_TRUE(test::WaitUntil([&] { return read.simulator->OpenConnections() == 0; }));
}
