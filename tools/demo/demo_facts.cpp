#include "demo_facts.h"

#include "monitor/checks/check_statements.h"
#include "monitor/health/server_records.h"
#include "monitor/queries/query_statements.h"
#include "monitor/queries/top_query.h"
#include "monitor/queries/top_query_service.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace quillmar::demo {

namespace {

QString TimeText(const DateTime& time) { return time.ToString(u"yyyy-MM-ddTHH:mm:ss.fff"); }
QJsonValue Optional(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }
QString Decimal(double value) { return QString::number(value, 'f', 6); }

DemoFile Data(const char* name, QString path, double sizeMb, int volume) {
    return {QString::fromUtf8(name), std::move(path), false, sizeMb, volume};
}
DemoFile LogFile(const char* name, QString path, double sizeMb, int volume) {
    return {QString::fromUtf8(name), std::move(path), true, sizeMb, volume};
}

DemoDatabase MakeDatabase(QString name, QString recovery, bool readOnly, bool system, QString logWait, double logUsedPercent,
                          std::vector<DemoFile> files) {
    DemoDatabase database;
    database.Name = std::move(name);
    database.Recovery = std::move(recovery);
    database.ReadOnly = readOnly;
    database.System = system;
    database.LogWait = std::move(logWait);
    database.LogUsedPercent = logUsedPercent;
    database.Files = std::move(files);
    return database;
}

// A database of one data file and one log file, named after it.
DemoDatabase TwoFiles(const char* name, const char* recovery, const char* wait, double used, const QString& dataDir,
                      double dataMb, int dataVolume, const QString& logDir, double logMb, int logVolume) {
    const QString n = QString::fromUtf8(name);
    return MakeDatabase(n, QString::fromUtf8(recovery), false, false, QString::fromUtf8(wait), used,
                        {Data(name, dataDir + n + ".mdf", dataMb, dataVolume),
                         LogFile((n + "_log").toUtf8().constData(), logDir + n + "_log.ldf", logMb, logVolume)});
}

DemoSchedule Every(double hours, double lastAgoHours, double sizeMb) { return {hours, lastAgoHours, sizeMb}; }


// Plan-cache statements a busy server of each kind runs.
std::vector<DemoQuery> QueriesOf(const QString& sales, const QString& orders) {
    return {
        // The costliest, whose plan is the script's own (a join without a
        // predicate, an implicit conversion, a spill).
        {QStringLiteral("0x1A2B3C4D5E6F7081"), sales,
         QStringLiteral("SELECT c.Region, SUM(o.Total) AS Total\r\nFROM dbo.Orders AS o CROSS JOIN dbo.Customers AS c\r\n"
                        "WHERE o.CustomerId = @customer AND o.Reference = @ref\r\nGROUP BY c.Region"),
         1200, 45000.5, 60000.25, 9000000, 12, 2, 1.25},
        {QStringLiteral("0x2B3C4D5E6F708192"), sales,
         QStringLiteral("UPDATE dbo.Stock SET Reserved = Reserved + @qty WHERE ProductId = @product"), 48210, 31250.25,
         52310.5, 2410500, 48210, 1, 0.03},
        {QStringLiteral("0x3C4D5E6F70819203"), orders, QStringLiteral("EXEC dbo.NightlyTotals @day = @p1"), 31, 18004,
         95120.75, 5120044, 2210, 1, 7.5},
        {QStringLiteral("0x4D5E6F7081920314"), sales,
         QStringLiteral("SELECT c.Region, SUM(o.Total) AS Total FROM dbo.Orders AS o JOIN dbo.Customers AS c ON "
                        "c.CustomerId = o.CustomerId GROUP BY c.Region"),
         412, 9120.125, 14010, 812300, 0, 2, 2.3},
    };
}

DemoFacts Windows() {
    DemoFacts f;
    f.ServerName = QStringLiteral("SQLPROD01");
    f.Version = QStringLiteral("16.0.4135.4");
    f.Update = QStringLiteral("CU14");
    f.UpdateReference = QStringLiteral("KB5038325");
    f.Edition = QStringLiteral("Enterprise Edition: Core-based Licensing (64-bit)");
    f.Cpus = 16;
    f.MemoryMb = 131072;
    f.StartedAgoHours = 9 * 24 + 4.3;
    f.Volumes = {{QStringLiteral("C:\\"), QStringLiteral("System"), 261760, 98304},
                 {QStringLiteral("D:\\"), QStringLiteral("Data"), 2097152, 251658},
                 {QStringLiteral("L:\\"), QStringLiteral("Logs"), 524288, 314573},
                 {QStringLiteral("T:\\"), QStringLiteral("TempDB"), 204800, 190000}};
    const QString system = QStringLiteral("C:\\Program Files\\Microsoft SQL Server\\MSSQL16.MSSQLSERVER\\MSSQL\\DATA\\");
    DemoDatabase master = MakeDatabase(QStringLiteral("master"), QStringLiteral("SIMPLE"), false, true, QStringLiteral("NOTHING"), 41.25,
                        {Data("master", system + "master.mdf", 5, 0), LogFile("mastlog", system + "mastlog.ldf", 3, 0)});
    master.Full = Every(168, 31.5, 6);
    DemoDatabase tempdb = MakeDatabase(QStringLiteral("tempdb"), QStringLiteral("SIMPLE"), false, true, QStringLiteral("NOTHING"), 22.5,
                        {Data("tempdev", QStringLiteral("T:\\TempDB\\tempdb.mdf"), 8192, 3),
                         LogFile("templog", QStringLiteral("T:\\TempDB\\templog.ldf"), 64, 3)});
    DemoDatabase model = MakeDatabase(QStringLiteral("model"), QStringLiteral("FULL"), false, true, QStringLiteral("NOTHING"), 30.5,
                       {Data("modeldev", system + "model.mdf", 16, 0), LogFile("modellog", system + "modellog.ldf", 8, 0)});
    model.Full = Every(168, 31.5, 4);
    DemoDatabase msdb = MakeDatabase(QStringLiteral("msdb"), QStringLiteral("SIMPLE"), false, true, QStringLiteral("NOTHING"), 18.75,
                      {Data("MSDBData", system + "MSDBData.mdf", 120, 0), LogFile("MSDBLog", system + "MSDBLog.ldf", 29, 0)});
    msdb.Full = Every(168, 31.5, 96);
    DemoDatabase sales = MakeDatabase(QStringLiteral("Sales"), QStringLiteral("FULL"), false, false, QStringLiteral("LOG_BACKUP"), 81.375,
                       {Data("Sales", QStringLiteral("D:\\Data\\Sales.mdf"), 20480, 1),
                        LogFile("Sales_log", QStringLiteral("L:\\Logs\\Sales_log.ldf"), 4096, 2)});
    // Log backups stopped an hour and a quarter ago: the log fills.
    sales.Full = Every(168, 32.5, 18420);
    sales.Log = Every(0.25, 1.25, 96);
    DemoDatabase ordersDb = MakeDatabase(QStringLiteral("Orders"), QStringLiteral("FULL"), false, false,
                          QStringLiteral("AVAILABILITY_REPLICA"), 35.25,
                          {Data("Orders", QStringLiteral("D:\\Data\\Orders.mdf"), 8192, 1),
                           Data("Orders_2", QStringLiteral("D:\\Data\\Orders_2.ndf"), 4096, 1),
                           LogFile("Orders_log", QStringLiteral("L:\\Logs\\Orders_log.ldf"), 8192, 2)});
    ordersDb.Full = Every(168, 56.5, 10240);
    ordersDb.Differential = Every(24, 8.5, 1320);
    ordersDb.Log = Every(0.25, 0.25, 64);
    DemoDatabase archive = MakeDatabase(QStringLiteral("Archive"), QStringLiteral("FULL"), true, false, QStringLiteral("NOTHING"), 4.5,
                         {Data("Archive", QStringLiteral("D:\\Data\\Archive.mdf"), 1536, 1),
                          LogFile("Archive_log", QStringLiteral("L:\\Logs\\Archive_log.ldf"), 1024, 2)});
    archive.Full = Every(30 * 24, 18 * 24 + 6.5, 1480);
    DemoDatabase staging = MakeDatabase(QStringLiteral("Staging"), QStringLiteral("SIMPLE"), false, false, QStringLiteral("CHECKPOINT"), 97.5,
                         {Data("Staging", QStringLiteral("D:\\Data\\Staging.mdf"), 4096, 1),
                          LogFile("Staging_log", QStringLiteral("L:\\Logs\\Staging_log.ldf"), 2048, 2)});
    f.Databases = {master, tempdb, model, msdb, sales, ordersDb, archive, staging};
    f.Sessions = {
        {74, QStringLiteral("CONTOSO\\svc-warehouse"), QStringLiteral("BATCH01"), QStringLiteral("Warehouse Sync"),
         QStringLiteral("Sales"), QStringLiteral("sleeping"), std::nullopt, 1250, 40210, 812, 300, 1.5, std::nullopt, 0, 0,
         1, QStringLiteral("BEGIN TRAN;\r\nUPDATE dbo.Stock SET OnHand = OnHand - 1 WHERE ProductId = 17;")},
        {61, QStringLiteral("CONTOSO\\svc-orders"), QStringLiteral("APP02"), QStringLiteral("Orders Service"),
         QStringLiteral("Sales"), QStringLiteral("suspended"), QStringLiteral("UPDATE"), 40, 120, 2, 180, 0.7,
         QStringLiteral("LCK_M_U"), 41250, 74, 1,
         QStringLiteral("UPDATE dbo.Stock\r\n   SET Reserved = Reserved + @qty\r\n WHERE ProductId = @product")},
        {88, QStringLiteral("report_reader"), QStringLiteral("RPT01"), QStringLiteral("Reporting"), QStringLiteral("Sales"),
         QStringLiteral("suspended"), QStringLiteral("SELECT"), 12, 40, 0, 95, 0.22, QStringLiteral("LCK_M_S"), 12800, 61, 0,
         QStringLiteral("SELECT ProductId, OnHand, Reserved FROM dbo.Stock WHERE ProductId = @product")},
        {97, QStringLiteral("CONTOSO\\analyst"), QStringLiteral("WS-114"),
         QStringLiteral("Microsoft SQL Server Management Studio - Query"), QStringLiteral("Sales"), QStringLiteral("running"),
         QStringLiteral("SELECT"), 1804220, 48212554, 0, 240, 12.6, QStringLiteral("CXPACKET"), 12, 0, 0,
         QStringLiteral("SELECT c.Region, SUM(o.Total)\r\n  FROM dbo.Orders AS o\r\n  JOIN dbo.Customers AS c ON c.CustomerId = "
                        "o.CustomerId\r\n GROUP BY c.Region")},
        {66, QStringLiteral("CONTOSO\\ann"), QStringLiteral("WS-ANN"), QStringLiteral("SSMS"), QStringLiteral("master"),
         QStringLiteral("sleeping"), std::nullopt, 4200, 900, 3, 120, 2, std::nullopt, 0, 0, 0, {}},
    };
    f.Queries = QueriesOf(QStringLiteral("Sales"), QStringLiteral("Orders"));
    f.FreeMemoryMb = 18022;
    f.SqlMemoryMb = 104448;
    f.SqlTargetMb = 106496;
    f.Connections = 38;
    const QString nightly = QStringLiteral("The job failed.  The Job was invoked by Schedule 12 (Nightly).  The last step to run was step 3 (Load facts).");
    f.FailedJobs = {
        {QStringLiteral("Sales - Nightly ETL"), 7.5, nightly},
        {QStringLiteral("DBA - Index maintenance"), 8,
         QStringLiteral("The job failed.  The Job was invoked by Schedule 3 (Weekly).  The last step to run was step 1 (Rebuild).")},
        {QStringLiteral("Reporting - Refresh cubes"), 15.5,
         QStringLiteral("The job failed.  The Job was invoked by Schedule 5 (Evening).  The last step to run was step 2 (Process cubes).")},
        {QStringLiteral("DBA - CHECKDB"), 21.5,
         QStringLiteral("The job failed.  The Job was invoked by User CONTOSO\\dba.  The last step to run was step 1 (CHECKDB).")},
    };
    // The stock update and the warehouse sync meet three times a day.
    f.DeadlockEveryHours = 8;
    f.DeadlockAtHour = 5 + 28.0 / 60;
    return f;
}

DemoFacts Linux() {
    DemoFacts f;
    f.ServerName = QStringLiteral("sqllnx-02");
    f.Version = QStringLiteral("15.0.4375.4");
    f.Update = QStringLiteral("CU27");
    f.Edition = QStringLiteral("Developer Edition (64-bit)");
    f.Platform = QStringLiteral("Linux");
    f.Cpus = 8;
    f.MemoryMb = 32768;
    f.StartedAgoHours = 26 * 24 + 10.8;
    // The data disk keeps a third free: a warning, not a fault.
    f.Volumes = {{QStringLiteral("/var/opt/mssql/data"), QString(), 512000, 168960},
                 {QStringLiteral("/var/opt/mssql/log"), QString(), 256000, 153600}};
    const QString data = QStringLiteral("/var/opt/mssql/data/");
    const QString log = QStringLiteral("/var/opt/mssql/log/");
    auto db = [&](const char* name, const char* recovery, const char* wait, double used, double dataMb, double logMb) {
        return TwoFiles(name, recovery, wait, used, data, dataMb, 0, log, logMb, 1);
    };
    DemoDatabase master = db("master", "SIMPLE", "NOTHING", 38.5, 6, 2);
    master.System = true;
    master.Full = Every(24, 9, 6);
    DemoDatabase tempdb = db("tempdb", "SIMPLE", "NOTHING", 12.5, 8192, 8);
    tempdb.System = true;
    DemoDatabase model = db("model", "SIMPLE", "NOTHING", 25, 16, 8);
    model.System = true;
    model.Full = Every(24, 9, 4);
    DemoDatabase msdb = db("msdb", "SIMPLE", "NOTHING", 20.25, 40, 12.5);
    msdb.System = true;
    msdb.Full = Every(24, 9, 38);
    DemoDatabase inventory = db("Inventory", "FULL", "CHECKPOINT", 99.125, 6144, 512);
    inventory.Full = Every(24, 10.5, 5900);
    inventory.Log = Every(0.5, 0.5, 22);
    DemoDatabase wide = db("WideWorld", "SIMPLE", "NOTHING", 45, 9216, 1536);
    wide.Full = Every(168, 34.5, 8800);
    wide.Differential = Every(24, 10.5, 640);
    f.Databases = {master, tempdb, model, msdb, inventory, wide};
    f.Sessions = {
        {55, QStringLiteral("inventory_app"), QStringLiteral("web-01"), QStringLiteral("Inventory API"),
         QStringLiteral("Inventory"), QStringLiteral("sleeping"), std::nullopt, 820, 12040, 310, 600, 0.4, std::nullopt, 0, 0,
         0, {}},
        {58, QStringLiteral("inventory_app"), QStringLiteral("web-02"), QStringLiteral("Inventory API"),
         QStringLiteral("Inventory"), QStringLiteral("running"), QStringLiteral("INSERT"), 310, 2201, 140, 600, 0.02,
         std::nullopt, 0, 0, 1, QStringLiteral("INSERT INTO dbo.Movements (ItemId, Quantity) VALUES (@item, @qty)")},
    };
    f.Queries = QueriesOf(QStringLiteral("Inventory"), QStringLiteral("WideWorld"));
    f.FreeMemoryMb = 2150;
    f.SqlMemoryMb = 27648;
    f.SqlTargetMb = 28672;
    f.Connections = 14;
    f.FailedJobs = {{QStringLiteral("Inventory - Stock import"), 8.5,
                     QStringLiteral("The job failed.  Unable to determine if the owner (sa) of job Inventory - Stock import has "
                                    "server access.")}};
    return f;
}

DemoFacts AzureDatabase() {
    DemoFacts f;
    f.ServerName = QStringLiteral("quillmar-prod");
    f.Version = QStringLiteral("12.0.2000.8");
    f.Update.reset();
    f.Edition = QStringLiteral("SQL Azure");
    f.Cpus = 4;
    f.MemoryMb = 20480;
    f.StartedAgoHours = 19.5;
    f.Volumes = {{QString(), QString(), 512000, 100000}};
    DemoDatabase billing = MakeDatabase(QStringLiteral("Billing"), QStringLiteral("FULL"), false, false, QStringLiteral("NOTHING"), 12.375,
                         {Data("data_0", QStringLiteral("https://quillmarprod.blob.core.windows.net/data/Billing.mdf"), 409600, 0),
                          LogFile("log", QStringLiteral("https://quillmarprod.blob.core.windows.net/data/Billing.ldf"), 10240, 0)});
    f.Databases = {billing};
    f.Sessions = {
        {112, QStringLiteral("migrations"), QStringLiteral("deploy-agent"), QStringLiteral("EF Core Migrations"),
         QStringLiteral("Billing"), QStringLiteral("running"), QStringLiteral("ALTER TABLE"), 2100, 18040, 220, 12, 0.4,
         std::nullopt, 0, 0, 1, QStringLiteral("ALTER TABLE dbo.Sessions ADD LastSeen datetime2 NULL;")},
        {118, QStringLiteral("api_user"), QStringLiteral("web-7f9c6d"), QStringLiteral("Core Microsoft SqlClient Data Provider"),
         QStringLiteral("Billing"), QStringLiteral("suspended"), QStringLiteral("INSERT"), 4, 12, 0, 45, 0.39,
         QStringLiteral("LCK_M_IX"), 23400, 112, 1,
         QStringLiteral("INSERT INTO dbo.Sessions (UserId, StartedAt) VALUES (@user, SYSUTCDATETIME())")},
    };
    f.Queries = QueriesOf(QStringLiteral("Billing"), QStringLiteral("Billing"));
    f.Connections = 9;
    return f;
}

DemoFacts ManagedInstance() {
    DemoFacts f;
    f.ServerName = QStringLiteral("quillmar-mi-01.4b8c1d2e9f0a");
    f.Version = QStringLiteral("12.0.2000.8");
    f.Update.reset();
    f.Edition = QStringLiteral("SQL Azure");
    f.Cpus = 8;
    f.MemoryMb = 40960;
    f.StartedAgoHours = 6 * 24 + 6;
    f.Volumes = {{QStringLiteral("C:\\"), QString(), 409600, 380000}, {QString(), QString(), 8388608, 6291456}};
    const QString fabric = QStringLiteral("C:\\WFRoot\\DB3\\Fabric\\work\\Applications\\");
    const QString blob = QStringLiteral("https://quillmarmi.blob.core.windows.net/data/");
    auto db = [&](const char* name, const char* wait, double used, double dataMb, double logMb) {
        DemoDatabase d = TwoFiles(name, "FULL", wait, used, blob, dataMb, 1, blob, logMb, 1);
        d.Full = Every(168, 50, dataMb * 0.8);
        d.Differential = Every(12, 3, dataMb * 0.05);
        d.Log = Every(5.0 / 60, 4.0 / 60, 12);
        return d;
    };
    DemoDatabase master = MakeDatabase(QStringLiteral("master"), QStringLiteral("SIMPLE"), false, true, QStringLiteral("NOTHING"), 30,
                        {Data("master", fabric + "master.mdf", 6, 0), LogFile("mastlog", fabric + "mastlog.ldf", 4, 0)});
    master.Full = Every(24, 6, 6);
    DemoDatabase tempdb = MakeDatabase(QStringLiteral("tempdb"), QStringLiteral("SIMPLE"), false, true, QStringLiteral("NOTHING"), 10,
                        {Data("tempdev", fabric + "tempdb.mdf", 4096, 0), LogFile("templog", fabric + "templog.ldf", 16, 0)});
    f.Databases = {master, tempdb, db("Sales", "LOG_BACKUP", 68, 40960, 4096), db("Orders", "ACTIVE_TRANSACTION", 91.25, 12288, 2048),
                   db("Staging", "REPLICATION", 77, 2048, 1024), db("Billing", "OLDEST_PAGE", 80, 3072, 512)};
    f.Sessions = {
        // An update left its transaction open: the reader waits on it.
        {71, QStringLiteral("app_writer"), QStringLiteral("APP03"), QStringLiteral("Orders Service"), QStringLiteral("Sales"),
         QStringLiteral("sleeping"), std::nullopt, 210, 4410, 12, 300, 6.5, std::nullopt, 0, 0, 2,
         QStringLiteral("BEGIN TRAN;\r\nUPDATE dbo.Invoices SET Paid = 1 WHERE InvoiceId = @id")},
        {72, QStringLiteral("app_reader"), QStringLiteral("APP04"), QStringLiteral("Billing Service"), QStringLiteral("Sales"),
         QStringLiteral("suspended"), QStringLiteral("SELECT"), 120, 2210, 0, 280, 0.11, QStringLiteral("LCK_M_S"), 6100, 71, 0,
         QStringLiteral("SELECT Total FROM dbo.Invoices WHERE CustomerId = @customer")},
        {90, QStringLiteral("dba"), QStringLiteral("jump-01"), QStringLiteral("SQLCMD"), QStringLiteral("Sales"),
         QStringLiteral("running"), QStringLiteral("ALTER INDEX"), 1900233, 120334511, 40211, 60, 40.8, std::nullopt, 0, 0, 1,
         QStringLiteral("ALTER INDEX ALL ON dbo.Invoices REBUILD WITH (ONLINE = ON)")},
    };
    f.Queries = QueriesOf(QStringLiteral("Sales"), QStringLiteral("Orders"));
    f.FreeMemoryMb = 6144;
    f.SqlMemoryMb = 27648;
    f.SqlTargetMb = 28672;
    f.MaxServerMemoryMb = 28672;
    f.Connections = 23;
    // The invoice updates and the billing reads meet twice a day.
    f.DeadlockEveryHours = 12;
    f.DeadlockAtHour = 6 + 12.75 / 60;
    return f;
}

DemoFacts Rds() {
    DemoFacts f;
    f.ServerName = QStringLiteral("EC2AMAZ-7Q1B3RS");
    f.Version = QStringLiteral("15.0.4382.1");
    f.Update = QStringLiteral("CU27");
    f.Edition = QStringLiteral("Standard Edition (64-bit)");
    f.Cpus = 4;
    f.MemoryMb = 16384;
    f.StartedAgoHours = 11 * 24 + 0.2;
    f.Volumes = {{QStringLiteral("D:\\"), QStringLiteral("rdsdbdata"), 204800, 30720}};
    const QString dir = QStringLiteral("D:\\rdsdbdata\\DATA\\");
    auto db = [&](const char* name, const char* recovery, const char* wait, double used, double dataMb, double logMb) {
        return TwoFiles(name, recovery, wait, used, dir, dataMb, 0, dir, logMb, 0);
    };
    DemoDatabase master = db("master", "SIMPLE", "NOTHING", 35, 6, 2);
    master.System = true;
    master.Full = Every(24, 3, 6);
    DemoDatabase tempdb = db("tempdb", "SIMPLE", "NOTHING", 14.5, 4096, 8);
    tempdb.System = true;
    DemoDatabase admin = db("rdsadmin", "FULL", "NOTHING", 20, 40, 8);
    admin.System = true;
    admin.Full = Every(24, 3, 30);
    DemoDatabase app = db("AppDb", "FULL", "LOG_BACKUP", 55.5, 61440, 3072);
    app.Full = Every(24, 3, 52000);
    app.Log = Every(5.0 / 60, 3.0 / 60, 40);
    f.Databases = {master, tempdb, admin, app};
    f.Sessions = {
        {53, QStringLiteral("etl"), QStringLiteral("ip-10-0-9-4"), QStringLiteral("python-etl"), QStringLiteral("AppDb"),
         QStringLiteral("sleeping"), std::nullopt, 9120, 410220, 88120, 45, 7, std::nullopt, 0, 0, 1,
         QStringLiteral("BEGIN TRANSACTION; UPDATE carts SET archived = 1 WHERE created < @cutoff")},
        {52, QStringLiteral("app"), QStringLiteral("ip-10-0-3-18"), QStringLiteral("Rails"), QStringLiteral("AppDb"),
         QStringLiteral("suspended"), QStringLiteral("UPDATE"), 30, 90, 1, 30, 5.9, QStringLiteral("LCK_M_X"), 350000, 53, 1,
         QStringLiteral("UPDATE carts SET status = @status WHERE id = @id")},
        {51, QStringLiteral("app"), QStringLiteral("ip-10-0-3-17"), QStringLiteral("Rails"), QStringLiteral("AppDb"),
         QStringLiteral("suspended"), QStringLiteral("UPDATE"), 20, 60, 0, 30, 6.7, QStringLiteral("LCK_M_U"), 400125, 52, 1,
         QStringLiteral("UPDATE carts SET total = @total WHERE id = @id")},
    };
    f.Queries = QueriesOf(QStringLiteral("AppDb"), QStringLiteral("AppDb"));
    // Short of memory: SQL Server has been told to give some back, within
    // the limit it is set to.
    f.FreeMemoryMb = 410;
    f.SqlMemoryMb = 11904;
    f.SqlTargetMb = 12000;
    f.MaxServerMemoryMb = 12000;
    f.Connections = 17;
    f.FailedJobs = {{QStringLiteral("AppDb - Purge sessions"), 5.5,
                     QStringLiteral("The job failed.  The Job was invoked by Schedule 2 (Hourly purge).  The last step to run "
                                    "was step 1 (Purge).")}};
    // The cart archiving and the checkout meet once a night.
    f.DeadlockEveryHours = 24;
    f.DeadlockAtHour = 23 + 58.5 / 60;
    return f;
}

// ---------------------------------------------------------------- answers

bool Starts(const QStringList& names, std::initializer_list<const char*> wanted) {
    if (names.size() < qsizetype(wanted.size())) return false;
    qsizetype i = 0;
    for (const char* name : wanted)
        if (names[i++] != QLatin1String(name)) return false;
    return true;
}

// The whole answer of a statement: one response of these rows (the columns
// of its first), for every request.
void Answer(QJsonObject& statement, const QJsonArray& rows) {
    QJsonObject response = statement.value(QStringLiteral("responses")).toArray().first().toObject();
    response.insert(QStringLiteral("rows"), rows);
    statement.insert(QStringLiteral("responses"), QJsonArray{response});
    statement.remove(QStringLiteral("cycle"));
}

QJsonArray OneRow(const QJsonArray& row) {
    QJsonArray rows;
    rows.append(row);
    return rows;
}

// The same change made to every row of every response (the samples of a
// cycling statement keep their variety).
void EachRow(QJsonObject& statement, const std::function<QJsonArray(QJsonArray)>& change) {
    QJsonArray responses = statement.value(QStringLiteral("responses")).toArray();
    for (qsizetype r = 0; r < responses.size(); ++r) {
        QJsonObject response = responses[r].toObject();
        if (!response.contains(QStringLiteral("rows"))) continue;
        QJsonArray rows;
        for (const QJsonValue& row : response.value(QStringLiteral("rows")).toArray()) rows.append(change(row.toArray()));
        response.insert(QStringLiteral("rows"), rows);
        responses[r] = response;
    }
    statement.insert(QStringLiteral("responses"), responses);
}

bool IsAzureDatabase(DemoKind kind) { return kind == DemoKind::AzureSqlDatabase; }

// Every backup of one schedule over the days before `now`, newest first.
std::vector<DateTime> Taken(const DemoSchedule& schedule, const DateTime& now, double days) {
    std::vector<DateTime> times;
    if (!schedule.Any()) return times;
    for (double ago = schedule.LastAgoHours; ago <= days * 24; ago += schedule.EveryHours) times.push_back(now.AddHours(-ago));
    return times;
}

// The backup history's days. Each row stands at the moment of its last
// backup (a server moving with the clock draws it on the day that moment
// falls on): one row per full and differential backup, so each is drawn on
// its own day whatever the hour; the log backups by the hour.
QJsonArray BackupDayRows(const DemoFacts& facts, const DateTime& now) {
    QJsonArray rows;
    for (const DemoDatabase& database : facts.Databases) {
        for (const DateTime& time : Taken(database.Full, now, 32))
            rows.append(QJsonArray{database.Name, TimeText(time), 1, 0, 0, Decimal(database.Full.SizeMb)});
        for (const DateTime& time : Taken(database.Differential, now, 32))
            rows.append(QJsonArray{database.Name, TimeText(time), 0, 1, 0, Decimal(database.Differential.SizeMb)});
        std::map<qint64, std::pair<int, DateTime>> hours;
        for (const DateTime& time : Taken(database.Log, now, 32)) {
            auto& [count, latest] = hours[time.Ticks() / TimeSpan::TicksPerHour];
            ++count;
            latest = std::max(latest, time);
        }
        for (const auto& [hour, logs] : hours)
            rows.append(QJsonArray{database.Name, TimeText(logs.second), 0, 0, logs.first,
                                   Decimal(database.Log.SizeMb * logs.first)});
    }
    return rows;
}

// Whole hours between two moments as DATEDIFF(hour, ...) counts them: the
// hour boundaries crossed.
int HoursBetween(const DateTime& from, const DateTime& to) {
    const qint64 hour = TimeSpan::TicksPerHour;
    return static_cast<int>(to.Ticks() / hour - from.Ticks() / hour);
}

QJsonArray SessionRows(const DemoFacts& facts, const DateTime& now) {
    QJsonArray rows;
    for (const DemoSession& s : facts.AllSessions()) {
        const bool request = s.Command.has_value();
        rows.append(QJsonArray{s.Id, s.Login, s.Host, s.Program, s.Database, s.Status, Optional(s.Command), s.CpuMs,
                               s.Reads, s.Writes, TimeText(now.AddMinutes(-s.LoginAgoMinutes)),
                               TimeText(now.AddMinutes(-s.LastRequestAgoMinutes)), Optional(s.WaitType),
                               request ? QJsonValue(s.WaitMs) : QJsonValue(), s.BlockedBy > 0 ? QJsonValue(s.BlockedBy) : QJsonValue(),
                               s.OpenTransactions, request ? QJsonValue(s.Statement) : QJsonValue()});
    }
    return rows;
}

// A file's reads and writes since the start, and the milliseconds each
// takes on average: drawn for each file from its server, its name and what
// it holds, so no two files read alike. Data files are read far more than
// written, logs the other way round; tempdb sits on a fast disk, a file in
// blob storage answers slower.
struct FileFigures {
    double reads = 0;
    double writes = 0;
    double readMs = 0;
    double writeMs = 0;
};

FileFigures FiguresOf(const DemoFacts& facts, const DemoDatabase& database, const DemoFile& file) {
    const QString key = facts.ServerName + u'/' + database.Name + u'/' + file.Name;
    const auto drawn = [&](int salt, double low, double high) { return low + (high - low) * Drawn(key, salt); };
    const bool blob = file.Path.startsWith(u"https://");
    const bool temp = database.Name == u"tempdb";
    FileFigures figures;
    const double busy = drawn(1, 0.3, 1.8);
    figures.reads = std::round(file.SizeMb * (file.Log ? 0.5 : 40) * busy);
    // A read-only database is only read.
    figures.writes = std::round(file.SizeMb * (file.Log ? 60 : 6) * drawn(2, 0.4, 1.6) * (database.ReadOnly ? 0.001 : 1));
    if (file.Log) {
        figures.readMs = drawn(3, 0.8, 3.5);
        figures.writeMs = blob ? drawn(4, 2.5, 6.5) : drawn(4, 0.4, 2.2);
    } else if (temp) {
        figures.readMs = drawn(3, 0.3, 1.6);
        figures.writeMs = drawn(4, 0.4, 2.4);
    } else {
        figures.readMs = blob ? drawn(3, 7, 16) : drawn(3, 2.5, 11);
        figures.writeMs = blob ? drawn(4, 3, 9) : drawn(4, 0.8, 5.5);
    }
    return figures;
}

QJsonArray FileRows(const DemoFacts& facts) {
    QJsonArray rows;
    for (const DemoDatabase& database : facts.Databases) {
        for (const DemoFile& file : database.Files) {
            const FileFigures f = FiguresOf(facts, database, file);
            rows.append(QJsonArray{database.Name, file.Name, file.Path,
                                   file.Log ? QStringLiteral("LOG") : QStringLiteral("ROWS"), Decimal(file.SizeMb), f.reads,
                                   f.writes, QString::number(qint64(f.reads) * 65536), QString::number(qint64(f.writes) * 16384),
                                   QString::number(qint64(f.reads * f.readMs)), QString::number(qint64(f.writes * f.writeMs))});
        }
    }
    return rows;
}

// The user requests running longer than a check's default limit, longest
// first, as the long-running-queries statement lists them: a request runs
// from its session's last request, so a session waiting minutes on a lock is
// one of them.
QJsonArray LongRequestRows(const DemoFacts& facts) {
    const qint64 limitMs = qint64(health::HealthOptions{}.LongQueryWarningSeconds) * 1000;
    std::vector<const DemoSession*> running;
    for (const DemoSession& s : facts.Sessions)
        if (s.Command && qint64(s.LastRequestAgoMinutes * 60000) >= limitMs) running.push_back(&s);
    std::stable_sort(running.begin(), running.end(), [](const DemoSession* a, const DemoSession* b) {
        return a->LastRequestAgoMinutes > b->LastRequestAgoMinutes;
    });
    QJsonArray rows;
    for (const DemoSession* s : running) {
        rows.append(QJsonArray{s->Id, qint64(s->LastRequestAgoMinutes * 60000), s->Status, *s->Command, s->Database, s->Login,
                               s->Host, s->Program, s->WaitType.value_or(QString()), s->CpuMs, QString::number(s->Reads),
                               s->Statement});
    }
    return rows;
}

// Answers the deadlocks of the day before `now` (newest first) with `rows`,
// whose times, those written inside their texts too, move on only when the
// next deadlock is due.
void AnswerDeadlocks(const DemoFacts& facts, QJsonObject& statement, const std::vector<DateTime>& times, const QJsonArray& rows) {
    Answer(statement, rows);
    if (times.empty()) return;
    QJsonObject response = statement.value(QStringLiteral("responses")).toArray().first().toObject();
    response.insert(QStringLiteral("steps"),
                    QJsonObject{{QStringLiteral("seconds"), qint64(std::llround(facts.DeadlockEveryHours * 3600))},
                                {QStringLiteral("from"), TimeText(times.front())}});
    response.insert(QStringLiteral("texts"), true);
    statement.insert(QStringLiteral("responses"), QJsonArray{response});
}

// A ring buffer of the system_health session holding the deadlocks at
// `times` (newest first), each an event of `given`'s (the newest ones) at
// its time.
QString RingBufferAt(const QString& given, const std::vector<DateTime>& times) {
    static const QRegularExpression event(QStringLiteral(R"(<event name="xml_deadlock_report"[\s\S]*?</event>)"));
    static const QRegularExpression stamp(QStringLiteral(R"(timestamp="[^"]*")"));
    std::vector<QRegularExpressionMatch> events;
    for (auto it = event.globalMatch(given); it.hasNext();) events.push_back(it.next());
    if (events.empty()) return given;
    QString text = given.left(events.front().capturedStart(0));
    for (std::size_t i = times.size(); i-- > 0;) {
        const std::size_t from = events.size() - 1 - std::min(i, events.size() - 1);
        text += events[from].captured(0).replace(stamp, QStringLiteral("timestamp=\"") + TimeText(times[i]) + QStringLiteral("Z\""));
        if (i > 0) text += u'\n';
    }
    return text + given.mid(events.back().capturedEnd(0));
}

QJsonArray InventoryDatabaseRows(const DemoFacts& facts, const DateTime& now) {
    std::vector<const DemoDatabase*> sorted;
    for (const DemoDatabase& database : facts.Databases) sorted.push_back(&database);
    std::sort(sorted.begin(), sorted.end(), [](const DemoDatabase* a, const DemoDatabase* b) { return a->Name < b->Name; });
    QJsonArray rows;
    for (const DemoDatabase* d : sorted) {
        const bool tempdb = d->Name == u"tempdb";
        const DateTime created = tempdb ? now.AddHours(-facts.StartedAgoHours) : now.AddDays(d->System ? -700 : -420);
        rows.append(QJsonArray{d->Name, QStringLiteral("ONLINE"), d->Recovery, d->System ? 160 : 150,
                               QStringLiteral("SQL_Latin1_General_CP1_CI_AS"), qint64(std::floor(d->DataMb())),
                               qint64(std::floor(d->LogMb())), d->System ? QStringLiteral("sa") : QStringLiteral("CONTOSO\\dba"),
                               TimeText(created), d->ReadOnly ? 1 : 0, 0, 0, QStringLiteral("CHECKSUM"),
                               d->Name == u"msdb" ? 1 : 0});
    }
    return rows;
}

QJsonArray QueryRows(const std::vector<DemoQuery>& queries, const DateTime& now, queries::TopQueryOrder order, bool perRun,
                     bool decimals) {
    using queries::TopQueryOrder;
    std::vector<const DemoQuery*> sorted;
    for (const DemoQuery& query : queries) sorted.push_back(&query);
    auto value = [&](const DemoQuery& q) {
        double total = q.CpuMs;
        switch (order) {
        case TopQueryOrder::Duration: total = q.DurationMs; break;
        case TopQueryOrder::Reads: total = double(q.Reads); break;
        case TopQueryOrder::Writes: total = double(q.Writes); break;
        case TopQueryOrder::Executions: return double(q.Executions);
        default: break;
        }
        return perRun ? total / double(std::max<qint64>(q.Executions, 1)) : total;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const DemoQuery* a, const DemoQuery* b) { return value(*a) > value(*b); });
    QJsonArray rows;
    for (const DemoQuery* q : sorted) {
        auto number = [&](double v) { return decimals ? QJsonValue(Decimal(v)) : QJsonValue(v); };
        rows.append(QJsonArray{q->Hash, q->Database, q->Text, QString::number(q->Executions), number(q->CpuMs),
                               number(q->DurationMs), QString::number(q->Reads), QString::number(q->Writes), q->Plans,
                               TimeText(now.AddHours(-q->LastRunAgoHours))});
    }
    return rows;
}

std::vector<std::pair<queries::TopQueryOrder, bool>> Orders() {
    std::vector<std::pair<queries::TopQueryOrder, bool>> orders;
    for (int order = 0; order <= static_cast<int>(queries::TopQueryOrder::Executions); ++order) {
        for (bool perRun : {false, true}) orders.emplace_back(static_cast<queries::TopQueryOrder>(order), perRun);
    }
    return orders;
}

QString EscapedAttribute(QString text) {
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'\r', QStringLiteral("&#xD;"));
    text.replace(u'\n', QStringLiteral("&#xA;"));
    return text;
}

QJsonObject Statement(QJsonObject match, const QJsonObject& response) {
    return {{QStringLiteral("match"), match}, {QStringLiteral("responses"), QJsonArray{response}}};
}

// The top-query statements (plan cache, or Query Store) answered for each
// order the page asks, and each query's plan by its hash.
void AddQueries(const DemoFacts& facts, QJsonArray& statements, const QJsonObject& queriesStatement, bool queryStore,
                const QJsonObject& planStatement, const DateTime& now) {
    const QJsonObject first = queriesStatement.value(QStringLiteral("responses")).toArray().first().toObject();
    const QString text = (queryStore ? queries::statements::QueryStoreQueries : queries::statements::PlanCacheQueries).toString();
    for (const auto& [order, perRun] : Orders()) {
        QJsonObject response = first;
        response.insert(QStringLiteral("rows"), QueryRows(facts.Queries, now, order, perRun, !queryStore));
        const QString full = QString(text).replace(QStringLiteral("{0}"), queries::TopQueryService::OrderColumn(order, queryStore, perRun));
        statements.append(Statement(QJsonObject{{QStringLiteral("equals"), full}}, response));
    }
    const QJsonObject planFirst = planStatement.value(QStringLiteral("responses")).toArray().first().toObject();
    const QJsonObject planMatch = planStatement.value(QStringLiteral("match")).toObject();
    const QString planText = planMatch.value(QStringLiteral("equals")).toString();
    // The script's plan is kept for the plan cache's query of its hash, whose
    // statement it is.
    const QString scripted = planMatch.value(QStringLiteral("parameters")).toObject().value(QStringLiteral("@hash")).toObject()
                                 .value(QStringLiteral("value")).toString();
    for (const DemoQuery& query : facts.Queries) {
        QJsonObject response = planFirst;
        if (queryStore || query.Hash != scripted)
            response.insert(QStringLiteral("rows"), QJsonArray{QJsonValue(QJsonArray{PlanOf(query, facts.Version)})});
        const QJsonObject parameters{{QStringLiteral("@hash"), query.Hash}};
        statements.append(Statement(QJsonObject{{QStringLiteral("equals"), planText}, {QStringLiteral("parameters"), parameters}},
                                    response));
    }
}

} // namespace

std::optional<DateTime> DemoSchedule::LastAt(const DateTime& now, const DateTime& at) const {
    if (!Any()) return std::nullopt;
    const double hoursBefore = (now - at).TotalHours();
    double ago = LastAgoHours;
    if (hoursBefore > ago) ago += EveryHours * std::ceil((hoursBefore - ago) / EveryHours);
    return now.AddHours(-ago);
}

double DemoDatabase::DataMb() const {
    double sum = 0;
    for (const DemoFile& file : Files)
        if (!file.Log) sum += file.SizeMb;
    return sum;
}

double DemoDatabase::LogMb() const {
    double sum = 0;
    for (const DemoFile& file : Files)
        if (file.Log) sum += file.SizeMb;
    return sum;
}

double Drawn(const QString& of, int salt) {
    // FNV-1a over the text's UTF-16 units, mixed with the salt.
    quint64 hash = 14695981039346656037ull;
    for (const QChar c : of) {
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    return Noise(hash, quint64(of.size()), quint64(salt));
}

std::vector<DemoSession> DemoFacts::AllSessions() const {
    std::vector<DemoSession> all = Sessions;
    std::set<int> taken;
    std::vector<const DemoSession*> pools;
    for (const DemoSession& s : Sessions) {
        taken.insert(s.Id);
        // The applications' connections, not a person's query window.
        if (!s.Program.contains(u"Management Studio") && s.Program != u"SSMS" && s.Program != u"SQLCMD") pools.push_back(&s);
    }
    if (pools.empty()) return all;
    int id = 51;
    for (int n = int(all.size()), k = 0; n < Connections; ++n, ++k) {
        while (taken.contains(id)) ++id;
        const DemoSession& pool = *pools[std::size_t(k) % pools.size()];
        const QString key = ServerName + QString::number(id);
        DemoSession idle;
        idle.Id = id++;
        idle.Login = pool.Login;
        idle.Host = pool.Host;
        idle.Program = pool.Program;
        idle.Database = pool.Database;
        idle.Status = QStringLiteral("sleeping");
        idle.CpuMs = qint64(40 + 4000 * Drawn(key, 1));
        idle.Reads = qint64(200 + 90000 * Drawn(key, 2));
        idle.Writes = qint64(30 * Drawn(key, 3) * Drawn(key, 4) * 100);
        idle.LoginAgoMinutes = 20 + 900 * Drawn(key, 5);
        idle.LastRequestAgoMinutes = 0.05 + 4 * Drawn(key, 6);
        all.push_back(std::move(idle));
    }
    return all;
}

std::vector<DateTime> DemoFacts::DeadlocksBefore(const DateTime& now) const {
    std::vector<DateTime> times;
    if (DeadlockEveryHours <= 0) return times;
    const qint64 every = qint64(std::llround(DeadlockEveryHours * 3600)) * TimeSpan::TicksPerSecond;
    const qint64 at = qint64(std::llround(DeadlockAtHour * 3600)) * TimeSpan::TicksPerSecond;
    const qint64 newest = (now.Ticks() - at) / every * every + at;
    for (qint64 t = newest; now.Ticks() - t < 24 * TimeSpan::TicksPerHour; t -= every)
        times.push_back(DateTime::FromTicks(t, DateTimeKind::Utc));
    return times;
}

const DemoDatabase* DemoFacts::Database(const QString& name) const {
    for (const DemoDatabase& database : Databases)
        if (database.Name == name) return &database;
    return nullptr;
}

std::vector<int> DemoFacts::HeadBlockers() const {
    std::set<int> blockers;
    std::set<int> blocked;
    for (const DemoSession& session : Sessions) {
        if (session.BlockedBy == 0) continue;
        blockers.insert(session.BlockedBy);
        blocked.insert(session.Id);
    }
    std::vector<int> heads;
    for (int id : blockers)
        if (!blocked.contains(id)) heads.push_back(id);
    if (heads.empty()) heads.assign(blockers.begin(), blockers.end());
    return heads;
}

const DemoFacts& FactsOf(DemoKind kind) {
    static const DemoFacts windows = Windows();
    static const DemoFacts linux = Linux();
    static const DemoFacts azure = AzureDatabase();
    static const DemoFacts managed = ManagedInstance();
    static const DemoFacts rds = Rds();
    switch (kind) {
    case DemoKind::SqlServerLinux: return linux;
    case DemoKind::AzureSqlDatabase: return azure;
    case DemoKind::AzureSqlManagedInstance: return managed;
    case DemoKind::AmazonRds: return rds;
    case DemoKind::SqlServerWindows:
    case DemoKind::RefusesPassword: break;
    }
    return windows;
}

QString PlanOf(const DemoQuery& query, const QString& build) {
    const QString type = query.Text.section(u' ', 0, 0).toUpper();
    const double cost = std::round(query.CpuMs / double(std::max<qint64>(query.Executions, 1)) * 100) / 100 + 0.01;
    const QString table = query.Text.contains(u"Stock") ? QStringLiteral("Stock") : QStringLiteral("Orders");
    return QStringLiteral(
               "<ShowPlanXML xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\" Version=\"1.564\" Build=\"%1\">"
               "<BatchSequence><Batch><Statements>"
               "<StmtSimple StatementCompId=\"1\" StatementEstRows=\"%2\" StatementId=\"1\" StatementOptmLevel=\"FULL\" "
               "StatementSubTreeCost=\"%3\" StatementText=\"%4\" StatementType=\"%5\" QueryHash=\"%6\" RetrievedFromCache=\"true\">"
               "<QueryPlan DegreeOfParallelism=\"1\" CachedPlanSize=\"40\" CompileTime=\"3\" CompileCPU=\"3\" CompileMemory=\"400\">"
               "<RelOp AvgRowSize=\"31\" EstimateCPU=\"%7\" EstimateIO=\"%8\" EstimateRebinds=\"0\" EstimateRewinds=\"0\" "
               "EstimatedExecutionMode=\"Row\" EstimateRows=\"%2\" LogicalOp=\"Clustered Index Seek\" NodeId=\"0\" "
               "Parallel=\"false\" PhysicalOp=\"Clustered Index Seek\" EstimatedTotalSubtreeCost=\"%3\" TableCardinality=\"2006000\">"
               "<OutputList/><IndexScan Ordered=\"true\" ScanDirection=\"FORWARD\" ForcedIndex=\"false\" ForceSeek=\"false\" "
               "NoExpandHint=\"false\" Storage=\"RowStore\"><DefinedValues/>"
               "<Object Database=\"[%9]\" Schema=\"[dbo]\" Table=\"[%10]\" Index=\"[PK_%10]\" IndexKind=\"Clustered\" Storage=\"RowStore\"/>"
               "</IndexScan></RelOp></QueryPlan></StmtSimple></Statements></Batch></BatchSequence></ShowPlanXML>")
        .arg(build, QString::number(std::max<qint64>(1, query.Reads / std::max<qint64>(query.Executions, 1))),
             QString::number(cost), EscapedAttribute(query.Text), type == u"EXEC" ? QStringLiteral("EXECUTE PROC") : type,
             query.Hash, QString::number(cost * 0.3), QString::number(cost * 0.7), query.Database, table);
}

void ApplyFacts(const DemoFacts& facts, DemoKind kind, QJsonObject& script, const DateTime& now) {
    const DateTime started = now.AddHours(-facts.StartedAgoHours);
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    QJsonArray kept;
    std::optional<QJsonObject> planCache, planCachePlan, queryStore, queryStorePlan;
    for (const QJsonValue& value : statements) {
        QJsonObject statement = value.toObject();
        const QJsonArray responses = statement.value(QStringLiteral("responses")).toArray();
        const QStringList names = responses.isEmpty() ? QStringList() : ColumnNames(responses.first().toObject());
        const QString text = StatementText(statement);
        if (Starts(names, {"query_hash", "db"})) {
            (text.contains(u"query_store") ? queryStore : planCache) = statement;
            continue;
        }
        if (Starts(names, {"query_plan"})) {
            const bool byHash = statement.value(QStringLiteral("match")).toObject().contains(QStringLiteral("parameters"));
            if (byHash) {
                (text.contains(u"query_store") ? queryStorePlan : planCachePlan) = statement;
                continue;
            }
            // A hash of no listed query: its plan has left the cache.
            Answer(statement, {});
        } else if (Starts(names, {"name", "version", "edition"})) {
            EachRow(statement, [&](QJsonArray row) {
                row[0] = facts.ServerName;
                row[1] = facts.Version;
                row[2] = facts.Edition;
                return row;
            });
        } else if (Starts(names, {"name", "version", "level", "update", "reference", "edition"})) {
            EachRow(statement, [&](QJsonArray row) {
                row[0] = facts.ServerName;
                row[1] = facts.Version;
                row[2] = facts.Level;
                row[3] = Optional(facts.Update);
                row[4] = Optional(facts.UpdateReference);
                row[5] = facts.Edition;
                return row;
            });
        } else if (Starts(names, {"started", "cpu_count", "memory_mb"})) {
            Answer(statement, OneRow({TimeText(started), facts.Cpus, QString::number(facts.MemoryMb)}));
        } else if (names == QStringList{QStringLiteral("started")}) {
            Answer(statement, OneRow({TimeText(started)}));
        } else if (Starts(names, {"cpu_count", "memory_mb"})) {
            Answer(statement, OneRow({facts.Cpus, QString::number(facts.MemoryMb)}));
        } else if (Starts(names, {"total_mb", "available_mb", "system_memory_state_desc"})) {
            EachRow(statement, [&](QJsonArray row) {
                row[0] = double(facts.MemoryMb);
                if (facts.SqlMemoryMb > 0 && row.size() > 5) {
                    row[1] = double(facts.FreeMemoryMb);
                    row[3] = double(facts.SqlMemoryMb);
                    row[5] = double(facts.SqlTargetMb);
                }
                return row;
            });
        } else if (names == QStringList{QStringLiteral("name"), QStringLiteral("value")} &&
                   text.contains(u"max server memory (MB)")) {
            EachRow(statement, [&](QJsonArray row) {
                if (row[0].toString() == u"max server memory (MB)") row[1] = double(facts.MaxServerMemoryMb);
                return row;
            });
        } else if (names == QStringList{QStringLiteral("counter_name"), QStringLiteral("cntr_value")}) {
            EachRow(statement, [&](QJsonArray row) {
                if (row[0].toString() == u"User Connections" && facts.Connections > 0)
                    row[1] = double(std::max<std::size_t>(std::size_t(facts.Connections), facts.Sessions.size()));
                return row;
            });
        } else if (Starts(names, {"session_id", "total_elapsed_time"})) {
            Answer(statement, LongRequestRows(facts));
        } else if (names == QStringList{QStringLiteral("status_desc")} && text.contains(u"SQL Server Agent")) {
            EachRow(statement, [&](QJsonArray row) {
                row[0] = facts.AgentRunning ? QStringLiteral("Running") : QStringLiteral("Stopped");
                return row;
            });
        } else if (Starts(names, {"name", "run_at", "message"})) {
            QJsonArray rows;
            for (const DemoJob& job : facts.FailedJobs)
                rows.append(QJsonArray{job.Name, TimeText(now.AddHours(-job.AgoHours)), job.Message});
            Answer(statement, rows);
        } else if (names == QStringList{QStringLiteral("timestamp_utc"), QStringLiteral("event_data")}) {
            const QJsonArray given = statement.value(QStringLiteral("responses")).toArray().first().toObject()
                                         .value(QStringLiteral("rows")).toArray();
            if (!given.isEmpty()) {
                const std::vector<DateTime> times = facts.DeadlocksBefore(now);
                QJsonArray rows;
                for (const DateTime& time : times) rows.append(QJsonArray{TimeText(time), given.first().toArray().at(1)});
                AnswerDeadlocks(facts, statement, times, rows);
            }
        } else if (names == QStringList{QStringLiteral("target_data")} && facts.DeadlockEveryHours > 0) {
            const QJsonArray given = statement.value(QStringLiteral("responses")).toArray().first().toObject()
                                         .value(QStringLiteral("rows")).toArray();
            const std::vector<DateTime> times = facts.DeadlocksBefore(now);
            if (!given.isEmpty())
                AnswerDeadlocks(facts, statement, times, OneRow({RingBufferAt(given.first().toArray().at(0).toString(), times)}));
        } else if (names == QStringList{QStringLiteral("count")} && text.contains(u"xml_deadlock_report")) {
            Answer(statement, OneRow({qint64(facts.DeadlocksBefore(now).size())}));
        } else if (Starts(names, {"session_id", "blocking_session_id"})) {
            QJsonArray rows;
            for (const DemoSession& s : facts.Sessions) {
                if (s.BlockedBy == 0) continue;
                rows.append(QJsonArray{s.Id, s.BlockedBy, s.WaitMs, Optional(s.WaitType), s.Database, s.Login, s.Host,
                                       s.Program, s.Statement});
            }
            Answer(statement, rows);
        } else if (Starts(names, {"session_id", "status", "login_name"})) {
            // Asked for by the ids of the heads the blocked requests name.
            QJsonObject match = statement.value(QStringLiteral("match")).toObject();
            match.insert(QStringLiteral("equals"), checks::statements::BlockingHeads(facts.HeadBlockers()));
            statement.insert(QStringLiteral("match"), match);
            QJsonArray rows;
            for (int head : facts.HeadBlockers()) {
                for (const DemoSession& s : facts.Sessions) {
                    if (s.Id != head) continue;
                    rows.append(QJsonArray{s.Id, s.Status, s.Login, s.Host, s.Program, s.OpenTransactions, s.Statement});
                }
            }
            Answer(statement, rows);
        } else if (Starts(names, {"session_id", "login_name"})) {
            Answer(statement, SessionRows(facts, now));
        } else if (Starts(names, {"database", "physical_name", "volume_mount_point"})) {
            QJsonArray rows;
            for (const DemoDatabase& database : facts.Databases) {
                for (const DemoFile& file : database.Files) {
                    const DemoVolume& volume = facts.Volumes[std::size_t(file.Volume)];
                    rows.append(QJsonArray{database.Name, file.Path, volume.Mount, volume.Label, QString::number(volume.TotalMb),
                                           QString::number(volume.FreeMb)});
                }
            }
            Answer(statement, rows);
        } else if (Starts(names, {"name", "log_reuse_wait_desc"})) {
            QJsonArray rows;
            for (const DemoDatabase& database : facts.Databases) rows.append(QJsonArray{database.Name, database.LogWait});
            Answer(statement, rows);
        } else if (Starts(names, {"Database Name", "Log Size (MB)"})) {
            QJsonArray rows;
            for (const DemoDatabase& database : facts.Databases)
                rows.append(QJsonArray{database.Name, database.LogMb(), database.LogUsedPercent, 0});
            Answer(statement, rows);
        } else if (Starts(names, {"database", "size_mb", "used_log_space_in_percent"})) {
            const DemoDatabase& database = facts.Databases.front();
            Answer(statement, OneRow({database.Name, Decimal(database.LogMb()), database.LogUsedPercent, database.LogWait}));
        } else if (Starts(names, {"used_mb", "max_mb", "database"})) {
            const DemoDatabase& database = facts.Databases.front();
            const DemoVolume& volume = facts.Volumes.front();
            Answer(statement, OneRow({QString::number(qint64(database.DataMb())), QString::number(volume.TotalMb), database.Name}));
        } else if (Starts(names, {"name", "recovery_model_desc", "is_read_only", "last_full"})) {
            QJsonArray rows;
            for (const DemoDatabase& d : facts.Databases) {
                if (d.Name == u"tempdb") continue;
                auto last = [&](const DemoSchedule& schedule) {
                    const std::optional<DateTime> at = schedule.LastAt(now, now);
                    return at ? QJsonValue(TimeText(*at)) : QJsonValue();
                };
                rows.append(QJsonArray{d.Name, d.Recovery, d.ReadOnly ? 1 : 0, last(d.Full), last(d.Differential), last(d.Log)});
            }
            Answer(statement, rows);
        } else if (Starts(names, {"database", "name", "physical_name", "type_desc", "size_mb"})) {
            Answer(statement, FileRows(facts));
        } else if (names == QStringList{QStringLiteral("today")}) {
            Answer(statement, OneRow({TimeText(now)}));
        } else if (names == QStringList{QStringLiteral("name"), QStringLiteral("recovery_model_desc")}) {
            QJsonArray rows;
            std::vector<const DemoDatabase*> sorted;
            for (const DemoDatabase& d : facts.Databases)
                if (d.Name != u"tempdb") sorted.push_back(&d);
            std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
            for (const DemoDatabase* d : sorted) rows.append(QJsonArray{d->Name, d->Recovery});
            Answer(statement, rows);
        } else if (Starts(names, {"database_name", "day", "full"})) {
            // Whatever day the calendar starts from: the server moves on with the clock.
            QJsonObject match = statement.value(QStringLiteral("match")).toObject();
            match.remove(QStringLiteral("parameters"));
            statement.insert(QStringLiteral("match"), match);
            Answer(statement, BackupDayRows(facts, now));
        } else if (Starts(names, {"database_name", "hours_full", "hours_log"})) {
            QJsonArray rows;
            for (const DemoDatabase& d : facts.Databases) {
                const std::optional<DateTime> full = d.Full.LastAt(now, now);
                const std::optional<DateTime> log = d.Log.LastAt(now, now);
                if (!full && !log && !d.Differential.Any()) continue;
                rows.append(QJsonArray{d.Name, full ? QJsonValue(HoursBetween(*full, now)) : QJsonValue(),
                                       log ? QJsonValue(HoursBetween(*log, now)) : QJsonValue()});
            }
            Answer(statement, rows);
        } else if (Starts(names, {"name", "state_desc", "recovery_model_desc"})) {
            Answer(statement, InventoryDatabaseRows(facts, now));
        } else if (IsAzureDatabase(kind)) {
            // The database the connection is in is the project's.
            EachRow(statement, [](QJsonArray row) {
                for (qsizetype i = 0; i < row.size(); ++i)
                    if (row[i].toString() == u"quillmar-prod") row[i] = QStringLiteral("Billing");
                return row;
            });
        }
        kept.append(statement);
    }
    // The top queries for every order asked, then the plans by hash, ahead
    // of the script's own (which would answer any order with one list).
    QJsonArray queries;
    if (planCache && planCachePlan) AddQueries(facts, queries, *planCache, false, *planCachePlan, now);
    if (queryStore && queryStorePlan) AddQueries(facts, queries, *queryStore, true, *queryStorePlan, now);
    for (const QJsonValue& statement : kept) queries.append(statement);
    script.insert(QStringLiteral("statements"), queries);
}

} // namespace quillmar::demo
