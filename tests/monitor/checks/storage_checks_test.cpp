// Disk space by volume, the Azure size limit, and transaction-log space.

#include "area_fixture.h"

#include "monitor/checks/check_statements.h"
#include "monitor/checks/storage_checks.h"

#include <gtest/gtest.h>

namespace quillmar::checks::test {
namespace {

using health::HealthState;
using health::LogSpace;
using health::ServerKind;
using health::VolumeSpace;
using namespace StorageChecks;

// Volumes with their database lists as plain vectors, to compare by value.
struct Volume {
    QString Name;
    qint64 TotalMb;
    qint64 FreeMb;
    double FreePercent;
    HealthState State;
    std::vector<QString> Databases;

    bool operator==(const Volume&) const = default;
    friend void PrintTo(const Volume& v, std::ostream* out) {
        *out << v.Name.toStdString() << " " << v.TotalMb << "/" << v.FreeMb << " " << v.FreePercent << "% "
             << quillmar::NameOf(v.State).toStdString();
        for (const QString& d : v.Databases) *out << " " << d.toStdString();
    }
};

std::vector<Volume> VolumesOf(const health::DiskHealth& disk) {
    std::vector<Volume> volumes;
    for (const VolumeSpace& v : disk.Volumes)
        volumes.push_back({v.Volume, v.TotalMb, v.FreeMb, v.FreePercent, v.State, v.Databases.Items()});
    return volumes;
}

TEST(StorageChecksFolder, CutsAtTheLastSeparator) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"D:\\Data\\Sales.mdf", "D:\\Data"},
        {"/var/opt/mssql/data/master.mdf", "/var/opt/mssql/data"},
        {"C:/mixed\\Sales.mdf", "C:/mixed"},
        {"D:\\Sales.mdf", "D:"},
        {"https://account.blob.core.windows.net/data/Sales.mdf", "https://account.blob.core.windows.net/data"},
        {"Sales.mdf", "Sales.mdf"},
        {"/Sales.mdf", "/Sales.mdf"},
        {"\\Sales.mdf", "\\Sales.mdf"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Folder(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
}

VolumeRow File(QString database, QString path, QString mount, QString label, qint64 total, qint64 free) {
    return {std::move(database), std::move(path), std::move(mount), std::move(label), total, free};
}

TEST(StorageChecksDisk, FilesGroupByMountPointElseByFolder) {
    const std::vector<VolumeRow> mounted = {File("Sales", "D:\\Data\\Sales.mdf", "D:\\", "Data", 1000, 300),
                                            File("Sales", "D:\\Logs\\Sales_log.ldf", "D:\\", "Data", 1000, 300)};
    const health::DiskHealth one = Disk(mounted, {});
    EXPECT_EQ(VolumesOf(one), (std::vector<Volume>{{"D:\\ (Data)", 1000, 300, 30.0, HealthState::Ok, {"Sales"}}}));
    EXPECT_EQ(one.State, HealthState::Ok);
    EXPECT_EQ(one.Summary, "The fullest disk, D:\\ (Data), has 30% free (300 MB of 1000 MB).");

    const std::vector<VolumeRow> unmounted = {File("Sales", "D:\\Data\\Sales.mdf", "", "", 1000, 300),
                                              File("Sales", "D:\\Logs\\Sales_log.ldf", "", "", 1000, 300)};
    EXPECT_EQ(VolumesOf(Disk(unmounted, {})),
              (std::vector<Volume>{{"D:\\Data", 1000, 300, 30.0, HealthState::Ok, {"Sales"}},
                                   {"D:\\Logs", 1000, 300, 30.0, HealthState::Ok, {"Sales"}}}));
}

TEST(StorageChecksDisk, KeysAndNamesIgnoreLetterCase) {
    const std::vector<VolumeRow> rows = {File("sales", "C:\\a.mdf", "C:\\", "", 4000, 2000),
                                         File("Sales", "c:\\b.mdf", "c:\\", "System", 1, 1),
                                         File("tempdb", "C:\\t.mdf", "C:\\", "", 4000, 2000),
                                         File("Archive", "C:\\c.mdf", "C:\\", "", 4000, 2000),
                                         File("archive", "C:\\d.mdf", "C:\\", "", 4000, 2000)};
    // The first row of the volume gives its name and sizes.
    EXPECT_EQ(VolumesOf(Disk(rows, {})),
              (std::vector<Volume>{{"C:\\", 4000, 2000, 50.0, HealthState::Ok, {"Archive", "sales", "tempdb"}}}));
}

TEST(StorageChecksDisk, LimitsIncludeTheirBorderAndTheFullestComesFirst) {
    const std::vector<VolumeRow> rows = {
        File("a", "A:\\a.mdf", "A:\\", "", 1000, 151),  // 15.1: Ok
        File("b", "B:\\b.mdf", "B:\\", "", 1000, 150),  // 15.0: Warning
        File("c", "C:\\c.mdf", "C:\\", "", 10000, 1504), // 15.04 rounds to 15.0: Warning
        File("d", "D:\\d.mdf", "D:\\", "", 1000, 50),   // 5.0: Critical
        File("e", "E:\\e.mdf", "E:\\", "", 0, 0),       // no size: 0 %, Critical
    };
    const health::DiskHealth disk = Disk(rows, {});
    EXPECT_EQ(VolumesOf(disk), (std::vector<Volume>{{"E:\\", 0, 0, 0.0, HealthState::Critical, {"e"}},
                                                    {"D:\\", 1000, 50, 5.0, HealthState::Critical, {"d"}},
                                                    {"B:\\", 1000, 150, 15.0, HealthState::Warning, {"b"}},
                                                    {"C:\\", 10000, 1504, 15.0, HealthState::Warning, {"c"}},
                                                    {"A:\\", 1000, 151, 15.1, HealthState::Ok, {"a"}}}));
    EXPECT_EQ(disk.State, HealthState::Critical);
    EXPECT_EQ(disk.Summary, "The fullest disk, E:\\, has 0% free (0 MB of 0 MB).");

    const health::DiskHealth none = Disk({}, {});
    EXPECT_EQ(none.State, HealthState::NotAvailable);
    EXPECT_EQ(none.Summary, "The server did not say how much space its disks have.");
}

TEST(StorageChecksDisk, AzureSizeLimitStandsForTheDisk) {
    const health::HealthOptions limits;
    const health::DiskHealth unlimited = DatabaseSize(std::nullopt, limits);
    EXPECT_EQ(unlimited.State, HealthState::Ok);
    EXPECT_EQ(unlimited.Summary, "The database has no fixed size limit.");
    EXPECT_TRUE(unlimited.Volumes.empty());
    EXPECT_EQ(DatabaseSize(DatabaseSizeRow{10, 0, "db"}, limits).Summary, "The database has no fixed size limit.");

    const health::DiskHealth roomy = DatabaseSize(DatabaseSizeRow{412000, 512000, "quillmar-prod"}, limits);
    EXPECT_EQ(roomy.State, HealthState::Ok);
    EXPECT_EQ(roomy.Summary, "The database uses 402.3 GB of its 500 GB limit, so 20% is free.");
    EXPECT_EQ(VolumesOf(roomy),
              (std::vector<Volume>{{"Database size", 512000, 100000, 19.5, HealthState::Ok, {"quillmar-prod"}}}));

    const health::DiskHealth over = DatabaseSize(DatabaseSizeRow{600, 500, "db"}, limits);
    EXPECT_EQ(over.State, HealthState::Critical);
    EXPECT_EQ(over.Summary, "The database uses 600 MB of its 500 MB limit, so 0% is free.");
    EXPECT_EQ(VolumesOf(over), (std::vector<Volume>{{"Database size", 500, 0, 0.0, HealthState::Critical, {"db"}}}));
}

TEST(StorageChecksLogs, ALogThatFreesItselfIsOkHoweverFull) {
    const std::vector<LogRow> rows = {{"Inventory", "CHECKPOINT", 512, 99.125},
                                      {"Queue", "nothing", 64, 99.0},
                                      {"Other", "", 3, 98.5},
                                      {"Sales", "LOG_BACKUP", 2.9921875, 41.25}};
    const health::LogSpaceHealth logs = Logs(rows, {});
    EXPECT_EQ(logs.State, HealthState::Ok);
    EXPECT_EQ(logs.Summary, "No log is filling up. The fullest, for Inventory, is 99% full of 512 MB.");
    EXPECT_EQ(logs.Databases.Items(), (std::vector<LogSpace>{{"Inventory", 512, 99.1, "CHECKPOINT", HealthState::Ok},
                                                             {"Queue", 64, 99.0, "nothing", HealthState::Ok},
                                                             {"Other", 3, 98.5, "", HealthState::Ok},
                                                             {"Sales", 3.0, 41.2, "LOG_BACKUP", HealthState::Ok}}));
}

TEST(StorageChecksLogs, TheMostSevereComesFirstThenTheFullest) {
    const std::vector<LogRow> rows = {{"Staging", "REPLICATION", 1024, 77},
                                      {"Full", "CHECKPOINT", 100, 99.5},
                                      {"Orders", "ACTIVE_TRANSACTION", 2048, 91.25},
                                      {"Billing", "OLDEST_PAGE", 512, 80},
                                      {"Edge", "LOG_BACKUP", 10, 74.96}};
    const health::LogSpaceHealth logs = Logs(rows, {});
    EXPECT_EQ(logs.State, HealthState::Critical);
    EXPECT_EQ(logs.Summary, "The log for Orders is 91% full of 2 GB, held by a transaction that is still open.");
    // 74.96 shows as 75.0 but is judged unrounded, below the warning limit.
    EXPECT_EQ(logs.Databases.Items(),
              (std::vector<LogSpace>{{"Orders", 2048, 91.2, "ACTIVE_TRANSACTION", HealthState::Critical},
                                     {"Billing", 512, 80, "OLDEST_PAGE", HealthState::Warning},
                                     {"Staging", 1024, 77, "REPLICATION", HealthState::Warning},
                                     {"Full", 100, 99.5, "CHECKPOINT", HealthState::Ok},
                                     {"Edge", 10, 75.0, "LOG_BACKUP", HealthState::Ok}}));

    health::HealthOptions options;
    options.MaxRows = 1;
    const health::LogSpaceHealth cut = Logs(rows, options);
    EXPECT_EQ(cut.Databases.size(), 1u);
    EXPECT_EQ(cut.State, HealthState::Critical);
    EXPECT_EQ(cut.Summary, logs.Summary);

    const std::vector<LogRow> warning = {{"Billing", "OLDEST_PAGE", 512, 80}};
    EXPECT_EQ(Logs(warning, {}).Summary, "The log for Billing is 80% full of 512 MB, waiting for oldest page.");

    const health::LogSpaceHealth none = Logs({}, {});
    EXPECT_EQ(none.State, HealthState::NotAvailable);
    EXPECT_EQ(none.Summary, "The server did not say how full its logs are.");
}

class StorageOnScript : public AreaOnScript {};

TEST_F(StorageOnScript, VolumesAreReadTrimmedWithNullsAsNothing) {
    const QJsonArray columns = {ColumnOf("database", "nvarchar(128)"),   ColumnOf("physical_name", "nvarchar(260)"),
                                ColumnOf("mount", "nvarchar(256)"),      ColumnOf("label", "nvarchar(256)"),
                                ColumnOf("total_mb", "bigint"),          ColumnOf("available_mb", "bigint")};
    Serve(ScriptOf({AnswerEquals(statements::Volumes.Text(), columns,
                                 {QJsonArray{"Sales", "D:\\Data\\Sales.mdf", " D:\\ ", "  Data ", 1000, 100},
                                  QJsonArray{QJsonValue(), "E:\\x.mdf", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}})}));
    const health::DiskHealth disk = Run<health::DiskHealth>(&DiskAsync, FactsOf(ServerKind::SqlServer));
    EXPECT_EQ(Sent(), QStringList{statements::Volumes.Text()});
    EXPECT_EQ(VolumesOf(disk), (std::vector<Volume>{{"E:", 0, 0, 0.0, HealthState::Critical, {""}},
                                                    {"D:\\ (Data)", 1000, 100, 10.0, HealthState::Warning, {"Sales"}}}));
}

TEST_F(StorageOnScript, AzureDatabaseReadsItsOwnSizeAndLog) {
    Serve(ScriptOf(
        {AnswerEquals(statements::DatabaseSize.Text(),
                      {ColumnOf("used", "bigint"), ColumnOf("max", "bigint"), ColumnOf("name", "nvarchar(128)")},
                      {QJsonArray{QJsonValue(), "1048576", "app"}}),
         AnswerEquals(statements::DatabaseLogSpace.Text(),
                      {ColumnOf("name", "nvarchar(128)"), ColumnOf("size", "decimal(28,6)"), ColumnOf("used_log_space_in_percent", "real"),
                       ColumnOf("wait", "nvarchar(60)")},
                      {QJsonArray{"app", "10240.250000", 92.5, "ACTIVE_TRANSACTION"}})}));
    const health::ServerFacts azure = FactsOf(ServerKind::AzureSqlDatabase, "12.0.2000.8", "SQL Azure");
    const health::DiskHealth disk = Run<health::DiskHealth>(&DiskAsync, azure);
    EXPECT_EQ(disk.Summary, "The database uses 0 MB of its 1024 GB limit, so 100% is free.");
    const health::LogSpaceHealth logs = Run<health::LogSpaceHealth>(&LogSpaceAsync, azure);
    EXPECT_EQ(Sent(), QStringList{statements::DatabaseLogSpace.Text()});
    EXPECT_EQ(logs.Summary, "The log for app is 93% full of 10 GB, held by a transaction that is still open.");
    EXPECT_EQ(logs.Databases.Items(),
              (std::vector<LogSpace>{{"app", 10240.2, 92.5, "ACTIVE_TRANSACTION", HealthState::Critical}}));
}

TEST_F(StorageOnScript, ReuseWaitsByExactNameThenIgnoringCase) {
    const QJsonArray perf = {ColumnOf("Database Name", "nvarchar(128)"), ColumnOf("Log Size (MB)", "real"),
                             ColumnOf("Log Space Used (%)", "real"), ColumnOf("Status", "int")};
    Serve(ScriptOf({AnswerEquals(statements::LogReuseWaits.Text(),
                                 {ColumnOf("name", "nvarchar(128)"), ColumnOf("log_reuse_wait_desc", "nvarchar(60)")},
                                 {QJsonArray{"Sales", "LOG_BACKUP"}, QJsonArray{"sales", "NOTHING"},
                                  QJsonArray{"Orders", "ACTIVE_TRANSACTION"}, QJsonArray{"Empty", QJsonValue()}}),
                    AnswerEquals(statements::SqlPerfLogSpace.Text(), perf,
                                 {QJsonArray{"sales", 10, 90, 0}, QJsonArray{"Sales", 20, 90, 0},
                                  QJsonArray{"ORDERS", 30, 80, 0}, QJsonArray{"Gone", 40, 95, 0},
                                  QJsonArray{"Empty", 50, 50, 0}})}));
    const health::LogSpaceHealth logs = Run<health::LogSpaceHealth>(&LogSpaceAsync, FactsOf(ServerKind::SqlServer));
    EXPECT_EQ(Sent(), (QStringList{statements::LogReuseWaits.Text(), statements::SqlPerfLogSpace.Text()}));
    EXPECT_EQ(logs.Databases.Items(),
              (std::vector<LogSpace>{{"Sales", 20, 90, "LOG_BACKUP", HealthState::Critical},
                                     {"ORDERS", 30, 80, "ACTIVE_TRANSACTION", HealthState::Warning},
                                     {"Gone", 40, 95, "", HealthState::Ok},
                                     {"sales", 10, 90, "NOTHING", HealthState::Ok},
                                     {"Empty", 50, 50, "", HealthState::Ok}}));
}

} // namespace
} // namespace quillmar::checks::test
