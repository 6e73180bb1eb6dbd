// The history store against a live server: a scratch store database is made
// from nothing through "master", gets the schema at the current version, is
// left alone by a second run and brought back up from versions 2 and 0; the
// server describes every read of the store there, which must return what it
// declares; then the test fills it with rows of its own and reads them back
// through the store.

#include "live_support.h"

#include "describe_statement.h"
#include "memory_secret_store.h"
#include "monitor/health/monitor_text.h"
#include "monitor/store/monitor_store.h"
#include "run_task.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"
#include "sql/tds_session.h"
#include "tds/errors.h"
#include "utc.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace quillmar::live {
namespace {

using health::HealthArea;
using health::HealthState;
using store::MonitorStore;
using store::StoreStatus;

using ::quillmar::test::Utc;

class LiveStore : public LiveTest {
protected:
    void SetUp() override {
        LiveTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        passwords_->Set(Live().server, Live().user, Live().PasswordText(), false);
    }

    void TearDown() override {
        if (!made_) return;
        try {
            auto connection = Open();
            Query(*connection, QStringLiteral("IF DB_ID(N'%1') IS NOT NULL BEGIN ALTER DATABASE [%1] SET SINGLE_USER "
                                              "WITH ROLLBACK IMMEDIATE; DROP DATABASE [%1]; END;")
                                   .arg(database_));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the scratch store " << database_.toStdString() << " was not dropped: " << e.what();
        }
    }

    sql::SqlTarget Target() const {
        return {Live().server, database_, sql::SqlSignIn::SqlLogin, Live().trustServerCertificate, Live().user};
    }

    StoreStatus Ensure(MonitorStore& store) {
        try {
            return test::RunTask(store.EnsureAsync({}), kTaskLimit);
        } catch (const std::exception& e) {
            throw StatementFailed(QStringLiteral("(making the history store %1)").arg(database_), e);
        }
    }

    // The schema's tables and the version row, read in the scratch store.
    void ExpectCurrentSchema() {
        auto connection = Open();
        Query(*connection, QStringLiteral("USE [%1];").arg(database_));
        ExpectRow(Query(*connection, QStringLiteral(
                                         "SELECT (SELECT COUNT(*) FROM sys.tables WHERE schema_id = SCHEMA_ID(N'quillmar')) "
                                         "AS store_tables, (SELECT MAX(Version) FROM quillmar.StoreVersion) AS store_version, "
                                         "(SELECT COUNT(*) FROM quillmar.StoreVersion) AS version_rows;")),
                  0,
                  {{"store_tables", {"int"}, int32_t(9)},
                   {"store_version", {"int"}, int32_t(4)},
                   {"version_rows", {"int"}, int32_t(1)}});
    }

    // Runs statements of the test's own in the scratch store.
    void Run(const QString& statements) {
        auto connection = Open();
        Query(*connection, QStringLiteral("USE [%1];").arg(database_));
        Query(*connection, statements);
    }

    const QString database_ = QStringLiteral("quillmar_live_store_") + QUuid::createUuid().toString(QUuid::Id128);
    bool made_ = false;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<SqlPasswords> passwords_ = std::make_shared<SqlPasswords>(secrets_);
    std::shared_ptr<sql::SqlService> service_ = std::make_shared<sql::SqlService>(nullptr, passwords_);
};

TEST_F(LiveStore, IsMadeKeptAndUpgradedFromVersionsTwoAndZeroThenReadsBackWhatWasWritten) {
    MonitorStore monitorStore(service_, Target());
    made_ = true;
    StoreStatus first;
    try {
        first = test::RunTask(monitorStore.EnsureAsync({}), kTaskLimit);
    } catch (const health::MonitorException& e) {
        bool refused = false;
        try {
            if (e.Inner()) std::rethrow_exception(e.Inner());
        } catch (const tds::SqlServerError& inner) {
            refused = inner.Number() == 262;
        } catch (...) {
        }
        if (refused) GTEST_SKIP() << "the login may not create a database: " << e.what();
        throw StatementFailed(QStringLiteral("(making the history store %1)").arg(database_), e);
    }
    EXPECT_EQ(first, (StoreStatus{4, true, false}));
    ExpectCurrentSchema();

    EXPECT_EQ(Ensure(monitorStore), (StoreStatus{4, false, false}));
    ExpectCurrentSchema();

    // Back to version 2: the tables of steps 3 and 4 are gone.
    Run(QStringLiteral("DROP TABLE quillmar.Inventory; DROP TABLE quillmar.QueryStat; DROP TABLE quillmar.QueryText; "
                       "UPDATE quillmar.StoreVersion SET Version = 2;"));
    EXPECT_EQ(Ensure(monitorStore), (StoreStatus{4, false, true}));
    ExpectCurrentSchema();

    // A store left at version 0 with only step 1's objects, and the version
    // table emptied: step 1 completes what is missing instead of failing on
    // the version table, and the version row is written again.
    Run(QStringLiteral("DROP TABLE quillmar.Inventory; DROP TABLE quillmar.QueryStat; DROP TABLE quillmar.QueryText; "
                       "DROP TABLE quillmar.Alert; DROP INDEX IX_HealthCheck_Time ON quillmar.HealthCheck; "
                       "DELETE FROM quillmar.StoreVersion;"));
    EXPECT_EQ(Ensure(monitorStore), (StoreStatus{4, false, true}));
    ExpectCurrentSchema();

    // Every read of the store, described in it, returns what it declares.
    {
        sql::TdsSession session(Open());
        Query(session.Connection(), QStringLiteral("USE [%1];").arg(database_));
        QStringList notDescribed;
        const std::vector<sql::StatementText> reads = store::statements::Reads();
        EXPECT_EQ(HoldDescribed(session, reads, StoreParameterType, &notDescribed), static_cast<int>(reads.size()));
        EXPECT_TRUE(notDescribed.isEmpty()) << "not described in the store: " << notDescribed.join(u", ").toStdString();
        session.Close();
    }

    // Rows as the collector writes them.
    Run(QStringLiteral(
        "INSERT INTO quillmar.MonitoredServer (ServerKey, [Server], [Database], [Name], Kind, [Version], FirstSeenUtc, "
        "LastCheckedUtc, LastState) VALUES (N'sql01|sales', N'SQL01', N'Sales', N'Billing', 2, N'16.0.4135.4', "
        "'2026-11-01T08:00:00', '2026-12-01T08:00:00.250', 1); "
        "DECLARE @server int = SCOPE_IDENTITY(); "
        "INSERT INTO quillmar.HealthCheck (ServerId, CheckedUtc, Overall, Error, Report) VALUES (@server, "
        "'2026-12-01T08:00:00.250', 1, NULL, 0x00); "
        "DECLARE @check bigint = SCOPE_IDENTITY(); "
        "INSERT INTO quillmar.HealthArea (CheckId, Area, [State], Summary) VALUES (@check, 10, 0, N'No groups.'), "
        "(@check, 0, 1, N'CPU at 85%.'); "
        "INSERT INTO quillmar.Metric (CheckId, [Name], [Value]) VALUES (@check, 'cpu.sql', 85.5); "
        "INSERT INTO quillmar.QueryStat (CheckId, QueryHash, [Database], Executions, CpuMs, DurationMs, Reads, Writes) "
        "VALUES (@check, '0x1A2B3C4D5E6F7081', N'Sales', 10, 100.5, 250, 9000000000, 3); "
        "INSERT INTO quillmar.Alert (AlertKey, ServerKey, [Server], [Database], [Name], [Rule], [State], WorstState, "
        "Message, FiredUtc, UpdatedUtc, LastSentUtc, ResolvedUtc) VALUES ('0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9', "
        "N'sql01|sales', N'SQL01', N'Sales', N'Billing', 2, 1, 2, N'CPU at 85%.', '2026-12-01T08:00:00.250', "
        "'2026-12-01T08:00:00.250', '2026-12-01T08:00:00.250', NULL);"));

    const SharedList<store::StoredServer> servers = test::RunTask(monitorStore.ServersAsync({}), kTaskLimit);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].Server, QStringLiteral("SQL01"));
    EXPECT_EQ(servers[0].Name, QStringLiteral("Billing"));
    EXPECT_EQ(servers[0].Kind, health::ServerKind::AzureSqlManagedInstance);
    EXPECT_EQ(servers[0].FirstSeenUtc, Utc(2026, 11, 1, 8));
    EXPECT_EQ(servers[0].LastCheckedUtc, Utc(2026, 12, 1, 8, 0, 0, 250));
    EXPECT_EQ(servers[0].LastState, HealthState::Warning);
    EXPECT_EQ(MonitorStore::KeyOf(servers[0].Target()), QStringLiteral("sql01|sales"));

    const sql::SqlTarget watched{QStringLiteral(" sql01 "), QStringLiteral("SALES"), sql::SqlSignIn::Entra, false,
                                 std::nullopt};
    const SharedList<store::CheckSummary> history =
        test::RunTask(monitorStore.HistoryAsync(watched, Utc(2026, 12, 1), Utc(2026, 12, 2), 200, {}), kTaskLimit);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Overall, HealthState::Warning);
    EXPECT_EQ(history[0].Areas.Items(),
              (std::vector<store::AreaSummary>{{HealthArea::Cpu, HealthState::Warning, QStringLiteral("CPU at 85%.")},
                                               {HealthArea::AvailabilityGroups, HealthState::Ok,
                                                QStringLiteral("No groups.")}}));

    const store::MetricMap metrics = test::RunTask(
        monitorStore.MetricsAsync(watched, {QStringLiteral("cpu.sql")}, Utc(2026, 12, 1), Utc(2026, 12, 2), {}),
        kTaskLimit);
    EXPECT_EQ(metrics.at(QStringLiteral("cpu.sql")).Items(),
              (std::vector<store::MetricPoint>{{Utc(2026, 12, 1, 8, 0, 0, 250), 85.5}}));

    const SharedList<queries::TopQuery> top = test::RunTask(
        monitorStore.TopQueriesAsync(watched, Utc(2026, 12, 1), Utc(2026, 12, 2), queries::TopQueryOrder::Cpu, 25, {}),
        kTaskLimit);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].QueryHash, QStringLiteral("0x1A2B3C4D5E6F7081"));
    EXPECT_EQ(top[0].Reads, 9000000000LL);
    EXPECT_TRUE(top[0].Text.isEmpty());

    const SharedList<store::AlertState> alerts = test::RunTask(monitorStore.OpenAlertsAsync({}), kTaskLimit);
    ASSERT_EQ(alerts.size(), 1u);
    // The GUID's bytes travel mixed-endian; the text is the one written.
    EXPECT_EQ(alerts[0].Key, QUuid(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")));
    EXPECT_EQ(alerts[0].Rule, store::AlertRule::Cpu);
    EXPECT_EQ(alerts[0].WorstState, HealthState::Critical);
    EXPECT_FALSE(alerts[0].ResolvedUtc);

    // The documents as the collector stores them (gzip of UTF-16LE JSON): the
    // check's report and the server's inventory, read back and decoded.
    Run(QStringLiteral(
        "UPDATE quillmar.HealthCheck SET Report = 0x1F8B08000000000002FF4D90CD6A02411084EB516421370D668322B97A0A7850"
        "9210C8CD8CBF4437D19D55447CF77CDD3BAB3274D13D5D3D553D67658A9A6AAFA5E664995E74064BAABD0E8E7697E94D138DD4D513799"
        "B98316593DF84B11BD6541BAA32B14AAD79B9D02B51333EB92998FED5F1CA8AA8545491F99BEED031C25F10C1F56A9D85AB98EAC5E78356"
        "E4413FE04C1FF04252CB719CABAF0EBE73D0FCBF8303BA5D4E8D8FF47AFA4A6E82FE7073FB8978A76CFEEDB70ADF6279DDB2D296639D53"
        "E20D35C649CB675BE8F5F4804EC3DFE17FECFB05B0483F6F2CEB6FFDF5CA554BEF3CE3D23AA630071B8DDAE985F30F4BD959CFCA010000; "
        "INSERT INTO quillmar.Inventory (ServerKey, [Server], [Database], [Name], ReadUtc, Findings, Inventory) VALUES "
        "(N'sql01|sales', N'SQL01', N'Sales', N'Billing', '2026-12-01T09:00:00', 1, 0x1F8B08000000000002FF7592DB4AC34010"
        "86E7514AAE556A0451EF44BC100A225504A5176DDAC4DA34D5646B91D277F79BD96DCC7A609961F6DF7F8E3B5B49C4C9586A29648695C88"
        "56CD10DB75A3E4C2B96C850EE64207D39C63E40A678A9E70451F69E3596925B13588DCC895CC90DE2198F2015DE2BD9B42C4796353787FF"
        "77DE2BD30E7E8E6496CFE7C92D8B66DD997F8D3526E6038C2CE449A935955339A4E214AD95DFA3CF79ED73BC7E6AEB8CFBD51954C45C763"
        "A8BFB5F843EF6AFEF54348CA2282B03F59DCDACCAE98FFA95A3F606FD09721BE614331A62BC7156368F6BCBDB74FA3C417C87AACF40776D"
        "57CE2658F10BDEE359467FFE5FFC5A92AB30BF185F83681DA5FD88F633F8879987F9C4B9FD6EB9CE5FEA46E8FE558199B41D4FE4154E16B"
        "6F2F76E2DCD6E408B36D6257E8E8A7AE02F44D5980B6E73EE3DF04A8E6C3A23E40BECD89852FC020000);"));
    const std::optional<health::HealthReport> report =
        test::RunTask(monitorStore.ReportAsync(history[0].CheckId, {}), kTaskLimit);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Target.Server, QStringLiteral("SQL01"));
    EXPECT_EQ(report->CheckedUtc, Utc(2026, 12, 1, 8, 0, 0, 250));
    EXPECT_EQ(report->Cpu.State, HealthState::Warning);
    EXPECT_EQ(report->Cpu.SqlPercent, 85);
    EXPECT_FALSE(report->AvailabilityGroups);
    EXPECT_FALSE(test::RunTask(monitorStore.ReportAsync(history[0].CheckId + 1000, {}), kTaskLimit));

    const SharedList<store::StoredInventory> inventories = test::RunTask(monitorStore.InventoriesAsync({}), kTaskLimit);
    ASSERT_EQ(inventories.size(), 1u);
    EXPECT_EQ(inventories[0].Name, QStringLiteral("Billing"));
    EXPECT_EQ(inventories[0].ReadUtc, Utc(2026, 12, 1, 9));
    EXPECT_EQ(inventories[0].Findings, 1);
    EXPECT_EQ(inventories[0].Inventory.Server.SupportEnds, DateTime::FromParts(2030, 1, 8));
    EXPECT_EQ(inventories[0].Inventory.Findings.at(0).State, HealthState::Warning);
    EXPECT_FALSE(inventories[0].Inventory.PartsNote);
}

} // namespace
} // namespace quillmar::live
