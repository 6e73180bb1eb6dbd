#include "monitor/store/monitor_store.h"

#include "base/errors.h"
#include "monitor/health/monitor_text.h"
#include "document_writer.h"
#include "record_printers.h"
#include "run_task.h"
#include "scripted_json.h"
#include "simulator_fixture.h"
#include "tds/errors.h"
#include "utc.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <map>

namespace quillmar::store {
namespace {

using health::HealthArea;
using health::HealthState;
using health::ServerKind;
using sql::SqlTarget;
using test::RunTask;
using test::Typed;

using ::quillmar::test::Utc;

QJsonObject Column(const QString& name, const QString& type) {
    return QJsonObject{{u"name"_qs, name}, {u"type"_qs, type}};
}

// One statement answered with one result set.
QJsonObject Answer(const QString& statement, const QJsonArray& columns, const QJsonArray& rows) {
    return QJsonObject{{u"match"_qs, QJsonObject{{u"equals"_qs, statement}}},
                       {u"responses"_qs, QJsonArray{QJsonObject{{u"columns"_qs, columns}, {u"rows"_qs, rows}}}}};
}

QJsonObject Failing(const QString& statement, int number, const QString& message) {
    return QJsonObject{{u"match"_qs, QJsonObject{{u"equals"_qs, statement}}},
                       {u"responses"_qs, QJsonArray{test::ErrorResponse(number, message, 16)}}};
}

// Counts the opens of the program's SQL service.
class CountingSql final : public sql::ISqlService {
public:
    explicit CountingSql(std::shared_ptr<sql::ISqlService> inner) : inner_(std::move(inner)) {}
    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(SqlTarget target, std::stop_token token) override {
        ++Opens;
        co_return co_await inner_->OpenAsync(target, token);
    }
    int Opens = 0;

private:
    std::shared_ptr<sql::ISqlService> inner_;
};

struct ReadsStore {
    std::unique_ptr<sqlsim::Simulator> simulator;
    test::SimulatorSql sql;
    std::shared_ptr<CountingSql> service;
    MonitorStore store;

    explicit ReadsStore(const QJsonArray& statements)
        : simulator(test::StartSimulator(QJsonObject{{u"statements"_qs, statements}})),
          service(std::make_shared<CountingSql>(sql.Service)),
          store(service, test::TargetOn(*simulator, u"Monitor"_qs)) {
        sql.Remember(*simulator);
    }
    std::vector<test::Parameters> Sent() const { return test::ParametersSent(*simulator); }
};

const SqlTarget kWatched{u" SQL01\\Prod "_qs, u"Sales"_qs, sql::SqlSignIn::Entra, false, std::nullopt};

const QJsonArray kServerColumns{Column(u"ServerId"_qs, u"int"_qs),          Column(u"Server"_qs, u"nvarchar(256)"_qs),
                                Column(u"Database"_qs, u"nvarchar(128)"_qs), Column(u"Name"_qs, u"nvarchar(256)"_qs),
                                Column(u"Kind"_qs, u"tinyint"_qs),           Column(u"Version"_qs, u"nvarchar(128)"_qs),
                                Column(u"FirstSeenUtc"_qs, u"datetime2(0)"_qs),
                                Column(u"LastCheckedUtc"_qs, u"datetime2(3)"_qs), Column(u"LastState"_qs, u"tinyint"_qs)};

TEST(MonitorStoreReadTest, ServersAreReadWithTheirAbsentColumns) {
    ReadsStore s(QJsonArray{Answer(MonitorStore::ServersStatement(), kServerColumns,
                              QJsonArray{QJsonArray{1, u"sql01"_qs, u"Sales"_qs, u"Billing"_qs, 2, u"16.0.4135.4"_qs,
                                                    u"2026-11-01T08:00:00"_qs, u"2026-12-01T08:30:15.250"_qs, 1},
                                         QJsonArray{2, u"sql02"_qs, u"HR"_qs, QJsonValue(), QJsonValue(), QJsonValue(),
                                                    u"2026-11-02T09:00:00"_qs, QJsonValue(), 9}})});
    const SharedList<StoredServer> servers = RunTask(s.store.ServersAsync({}));
    ASSERT_EQ(servers.size(), 2u);
    const StoredServer expected{1, u"sql01"_qs, u"Sales"_qs, u"Billing"_qs, ServerKind::AzureSqlManagedInstance,
                                u"16.0.4135.4"_qs, Utc(2026, 11, 1, 8), Utc(2026, 12, 1, 8, 30, 15, 250),
                                HealthState::Warning};
    EXPECT_EQ(servers[0], expected);
    EXPECT_EQ(servers[0].LastCheckedUtc->Kind(), DateTimeKind::Utc);
    EXPECT_EQ(servers[1], (StoredServer{2, u"sql02"_qs, u"HR"_qs, std::nullopt, std::nullopt, std::nullopt,
                                        Utc(2026, 11, 2, 9), std::nullopt, static_cast<HealthState>(9)}));
    EXPECT_EQ(MonitorStore::KeyOf(servers[1].Target()), u"sql02|hr"_qs);
    EXPECT_EQ(servers[1].Target().SignIn, sql::SqlSignIn::Windows);
    EXPECT_EQ(s.simulator->Statements(), QStringList{MonitorStore::ServersStatement()});
}

const QJsonArray kHistoryColumns{Column(u"CheckId"_qs, u"bigint"_qs),  Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs),
                                 Column(u"Overall"_qs, u"tinyint"_qs), Column(u"Error"_qs, u"nvarchar(2000)"_qs),
                                 Column(u"Area"_qs, u"tinyint"_qs),    Column(u"State"_qs, u"tinyint"_qs),
                                 Column(u"Summary"_qs, u"nvarchar(2000)"_qs)};

TEST(MonitorStoreReadTest, HistoryGroupsAreasByCheckNewestFirst) {
    const QJsonArray rows{
        QJsonArray{12, u"2026-12-01T08:00:00"_qs, 2, QJsonValue(), 0, 2, u"CPU high."_qs},
        QJsonArray{12, u"2026-12-01T08:00:00"_qs, 2, QJsonValue(), 10, QJsonValue(), QJsonValue()},
        // Same time, lower id: after the one above.
        QJsonArray{11, u"2026-12-01T08:00:00"_qs, 4, u"unreachable"_qs, QJsonValue(), QJsonValue(), QJsonValue()},
        QJsonArray{7, u"2026-11-30T08:00:00"_qs, 0, QJsonValue(), 1, 0, u"Fine."_qs},
    };
    ReadsStore s(QJsonArray{Answer(MonitorStore::HistoryStatement(), kHistoryColumns, rows)});
    const SharedList<CheckSummary> checks =
        RunTask(s.store.HistoryAsync(kWatched, Utc(2026, 11, 30), Utc(2026, 12, 1, 9), 0, {}));
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].CheckId, 12);
    EXPECT_EQ(checks[0].Overall, HealthState::Critical);
    EXPECT_EQ(checks[0].Areas.Items(),
              (std::vector<AreaSummary>{{HealthArea::Cpu, HealthState::Critical, u"CPU high."_qs},
                                        {HealthArea::AvailabilityGroups, HealthState::NotAvailable, u""_qs}}));
    EXPECT_EQ(checks[1].CheckId, 11);
    EXPECT_EQ(checks[1].Error, u"unreachable"_qs);
    EXPECT_TRUE(checks[1].Areas.empty());
    EXPECT_EQ(checks[2].CheckId, 7);
    EXPECT_EQ(checks[2].CheckedUtc, Utc(2026, 11, 30, 8));
    EXPECT_FALSE(checks[2].Error);
    // A most of 0 asks for one check; the key, not the names as written.
    EXPECT_EQ(s.Sent(), (std::vector<test::Parameters>{{Typed(u"@most"_qs, u"int"_qs, u"1"_qs),
                                                         Typed(u"@key"_qs, u"nvarchar(400)"_qs, u"sql01\\prod|sales"_qs),
                                                         Typed(u"@from"_qs, u"datetime2(7)"_qs, u"2026-11-30T00:00:00.0000000"_qs),
                                                         Typed(u"@to"_qs, u"datetime2(7)"_qs, u"2026-12-01T09:00:00.0000000"_qs)}}));
}

const QJsonArray kPointColumns{Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs), Column(u"Value"_qs, u"float"_qs)};
const QJsonArray kNamedPointColumns{Column(u"Name"_qs, u"varchar(64)"_qs), Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs),
                                    Column(u"Value"_qs, u"float"_qs)};
const QJsonArray kKeyedPointColumns{Column(u"ServerKey"_qs, u"nvarchar(400)"_qs), Column(u"Name"_qs, u"varchar(64)"_qs),
                                    Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs), Column(u"Value"_qs, u"float"_qs)};

TEST(MonitorStoreReadTest, MetricSendsItsNameAsItIs) {
    ReadsStore s(QJsonArray{Answer(MonitorStore::MetricStatement(), kPointColumns,
                              QJsonArray{QJsonArray{u"2026-12-01T08:00:00"_qs, 41.5},
                                         QJsonArray{u"2026-12-01T08:00:00"_qs, 42.5}})});
    const MetricSeries points = RunTask(s.store.MetricAsync(kWatched, u" cpu.sql "_qs, Utc(2026, 12, 1), Utc(2026, 12, 2), {}));
    EXPECT_EQ(points.Items(), (std::vector<MetricPoint>{{Utc(2026, 12, 1, 8), 41.5}, {Utc(2026, 12, 1, 8), 42.5}}));
    RunTask(s.store.MetricAsync(kWatched, QString(), Utc(2026, 12, 1), Utc(2026, 12, 2), {}));
    const std::vector<test::Parameters> sent = s.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][1], Typed(u"@name"_qs, u"varchar(64)"_qs, u" cpu.sql "_qs));
    EXPECT_EQ(sent[1][1].value, std::nullopt);
}

TEST(MonitorStoreReadTest, MetricsCleanTheNamesAndGiveEveryNameASeries) {
    const QString statement = MonitorStore::MetricsStatement(2);
    EXPECT_TRUE(statement.contains(u"m.[Name] IN (@n0, @n1) AND"_qs));
    ReadsStore s(QJsonArray{Answer(statement, kNamedPointColumns,
                              QJsonArray{QJsonArray{u"CPU.SQL"_qs, u"2026-12-01T07:00:00"_qs, 9.0},
                                         QJsonArray{u"cpu.sql"_qs, u"2026-12-01T08:00:00"_qs, 40.0},
                                         QJsonArray{u"cpu.sql"_qs, u"2026-12-01T09:00:00"_qs, 50.0}})});
    const MetricMap series = RunTask(s.store.MetricsAsync(
        kWatched, QStringList{u" cpu.sql"_qs, QString(), u"  "_qs, u"cpu.sql "_qs, u"memory.used"_qs},
        Utc(2026, 12, 1), Utc(2026, 12, 2), {}));
    ASSERT_EQ(series.size(), 2u);
    // A name that differs in letter case lands in no series.
    EXPECT_EQ(series.at(u"cpu.sql"_qs).Items(),
              (std::vector<MetricPoint>{{Utc(2026, 12, 1, 8), 40.0}, {Utc(2026, 12, 1, 9), 50.0}}));
    EXPECT_TRUE(series.at(u"memory.used"_qs).empty());
    const test::Parameters sent = s.Sent().at(0);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].name, u"@key"_qs);
    EXPECT_EQ(sent[3], Typed(u"@n0"_qs, u"varchar(64)"_qs, u"cpu.sql"_qs));
    EXPECT_EQ(sent[4], Typed(u"@n1"_qs, u"varchar(64)"_qs, u"memory.used"_qs));

    // Nothing to ask for: no connection at all.
    EXPECT_TRUE(RunTask(s.store.MetricsAsync(kWatched, {QString(), u" "_qs}, Utc(2026, 12, 1), Utc(2026, 12, 2), {})).empty());
    EXPECT_TRUE(RunTask(s.store.BaselineAsync(kWatched, {}, Utc(2026, 12, 1), Utc(2026, 12, 2), 7, {})).empty());
    EXPECT_TRUE(RunTask(s.store.EstateMetricsAsync({u""_qs}, Utc(2026, 12, 1), Utc(2026, 12, 2), {})).empty());
    EXPECT_EQ(s.service->Opens, 1);
}

TEST(MonitorStoreReadTest, BaselineIsTheEarlierWindowMovedForward) {
    ReadsStore s(QJsonArray{Answer(MonitorStore::MetricsStatement(1), kNamedPointColumns,
                              QJsonArray{QJsonValue(QJsonArray{u"cpu.sql"_qs, u"2026-12-01T09:00:00"_qs, 12.5})})});
    const MetricMap baseline =
        RunTask(s.store.BaselineAsync(kWatched, {u"cpu.sql"_qs}, Utc(2026, 12, 8), Utc(2026, 12, 9), 7, {}));
    EXPECT_EQ(baseline.at(u"cpu.sql"_qs).Items(), (std::vector<MetricPoint>{{Utc(2026, 12, 8, 9), 12.5}}));
    const test::Parameters sent = s.Sent().at(0);
    EXPECT_EQ(sent[1].value, u"2026-12-01T00:00:00.0000000"_qs);
    EXPECT_EQ(sent[2].value, u"2026-12-02T00:00:00.0000000"_qs);
    EXPECT_THROW(RunTask(s.store.BaselineAsync(kWatched, {u"cpu.sql"_qs}, Utc(2026, 12, 8), Utc(2026, 12, 9),
                                               1'000'000'000, {})),
                 ArgumentOutOfRangeError);
    EXPECT_THROW(RunTask(s.store.BaselineAsync(kWatched, {u"cpu.sql"_qs}, Utc(1, 1, 2), Utc(1, 1, 3), 7, {})),
                 ArgumentOutOfRangeError);
    EXPECT_EQ(s.service->Opens, 1);
}

TEST(MonitorStoreReadTest, EstateMetricsAreByServerKeyWithEveryNameForEachServer) {
    ReadsStore s(QJsonArray{Answer(MonitorStore::EstateMetricsStatement(2), kKeyedPointColumns,
                              QJsonArray{QJsonArray{u"a|m"_qs, u"cpu.sql"_qs, u"2026-12-01T08:00:00"_qs, 1.0},
                                         QJsonArray{u"b|m"_qs, u"memory.used"_qs, u"2026-12-01T08:00:00"_qs, 2.0},
                                         QJsonArray{u"b|m"_qs, u"memory.used"_qs, u"2026-12-01T08:05:00"_qs, 3.0}})});
    const EstateMetrics estate =
        RunTask(s.store.EstateMetricsAsync({u"cpu.sql"_qs, u"memory.used"_qs}, Utc(2026, 12, 1), Utc(2026, 12, 2), {}));
    ASSERT_EQ(estate.size(), 2u);
    EXPECT_EQ(estate.at(u"a|m"_qs).at(u"cpu.sql"_qs).size(), 1u);
    EXPECT_TRUE(estate.at(u"a|m"_qs).at(u"memory.used"_qs).empty());
    EXPECT_EQ(estate.at(u"b|m"_qs).at(u"memory.used"_qs).Items(),
              (std::vector<MetricPoint>{{Utc(2026, 12, 1, 8), 2.0}, {Utc(2026, 12, 1, 8, 5), 3.0}}));
    const test::Parameters sent = s.Sent().at(0);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].name, u"@from"_qs);
    EXPECT_EQ(sent[2].name, u"@n0"_qs);
}

TEST(MonitorStoreReadTest, TopQueryOrderExpressions) {
    using queries::TopQueryOrder;
    struct Case {
        TopQueryOrder order;
        bool perRun;
        const char16_t* ending;
    };
    const std::vector<Case> cases{
        {TopQueryOrder::Cpu, false, u"ORDER BY SUM(s.CpuMs) DESC"},
        {TopQueryOrder::Duration, false, u"ORDER BY SUM(s.DurationMs) DESC"},
        {TopQueryOrder::Reads, false, u"ORDER BY SUM(s.Reads) DESC"},
        {TopQueryOrder::Writes, false, u"ORDER BY SUM(s.Writes) DESC"},
        {TopQueryOrder::Executions, false, u"ORDER BY SUM(s.Executions) DESC"},
        {static_cast<TopQueryOrder>(42), false, u"ORDER BY SUM(s.CpuMs) DESC"},
        {TopQueryOrder::Cpu, true, u"ORDER BY CONVERT(float, SUM(s.CpuMs)) / NULLIF(SUM(s.Executions), 0) DESC"},
        {TopQueryOrder::Executions, true, u"ORDER BY SUM(s.Executions) DESC"},
    };
    for (const Case& c : cases) {
        const QString statement = MonitorStore::TopQueriesStatement(c.order, c.perRun);
        EXPECT_TRUE(statement.endsWith(u"\r\nGROUP BY s.QueryHash\r\n"_qs + QString::fromUtf16(c.ending)))
            << statement.toStdString();
    }
}

const QJsonArray kTopQueryColumns{
    Column(u"QueryHash"_qs, u"varchar(18)"_qs), Column(u"Database"_qs, u"nvarchar(128)"_qs),
    Column(u"Text"_qs, u"nvarchar(4000)"_qs),   Column(u"Executions"_qs, u"bigint"_qs),
    Column(u"CpuMs"_qs, u"float"_qs),           Column(u"DurationMs"_qs, u"float"_qs),
    Column(u"Reads"_qs, u"bigint"_qs),          Column(u"Writes"_qs, u"bigint"_qs),
    Column(u"LastRun"_qs, u"datetime2(3)"_qs)};

TEST(MonitorStoreReadTest, TopQueriesAreStoredTotals) {
    const QString statement = MonitorStore::TopQueriesStatement(queries::TopQueryOrder::Reads, false);
    ReadsStore s(QJsonArray{Answer(statement, kTopQueryColumns,
                              QJsonArray{QJsonValue(QJsonArray{u"0x1A2B3C4D5E6F7081"_qs, u"Sales"_qs, u""_qs, 10, 100.0, 250.5,
                                                    9000000000LL, 3, u"2026-12-01T08:00:00"_qs})})});
    const SharedList<queries::TopQuery> top = RunTask(
        s.store.TopQueriesAsync(kWatched, Utc(2026, 12, 1), Utc(2026, 12, 2), queries::TopQueryOrder::Reads, -5, {}));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].QueryHash, u"0x1A2B3C4D5E6F7081"_qs);
    EXPECT_TRUE(top[0].Text.isEmpty());
    EXPECT_EQ(top[0].Executions, 10);
    EXPECT_EQ(top[0].Reads, 9000000000LL);
    EXPECT_EQ(top[0].Plans, 0);
    EXPECT_EQ(top[0].LastRunUtc, Utc(2026, 12, 1, 8));
    EXPECT_FALSE(top[0].Waits);
    EXPECT_EQ(top[0].AverageCpuMs(), 10.0);
    EXPECT_EQ(s.Sent().at(0).at(0), Typed(u"@most"_qs, u"int"_qs, u"1"_qs));
}

const QJsonArray kAlertColumns{
    Column(u"AlertKey"_qs, u"uniqueidentifier"_qs), Column(u"ServerKey"_qs, u"nvarchar(400)"_qs),
    Column(u"Server"_qs, u"nvarchar(256)"_qs),      Column(u"Database"_qs, u"nvarchar(128)"_qs),
    Column(u"Name"_qs, u"nvarchar(256)"_qs),        Column(u"Rule"_qs, u"tinyint"_qs),
    Column(u"State"_qs, u"tinyint"_qs),             Column(u"WorstState"_qs, u"tinyint"_qs),
    Column(u"Message"_qs, u"nvarchar(2000)"_qs),    Column(u"FiredUtc"_qs, u"datetime2(3)"_qs),
    Column(u"UpdatedUtc"_qs, u"datetime2(3)"_qs),   Column(u"LastSentUtc"_qs, u"datetime2(3)"_qs),
    Column(u"ResolvedUtc"_qs, u"datetime2(3)"_qs)};

QJsonArray AlertRow(const QString& key, int rule, const QJsonValue& resolved) {
    return QJsonArray{key,  u"sql01|sales"_qs, u"sql01"_qs, u"Sales"_qs, u"Billing"_qs, rule, 2, 2,
                      u"CPU at 97%."_qs, u"2026-11-28T10:00:00"_qs, u"2026-12-01T08:00:00"_qs,
                      u"2026-12-01T08:00:00.5"_qs, resolved};
}

TEST(MonitorStoreReadTest, AlertsAreReadByColumnName) {
    const QString key = u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"_qs;
    ReadsStore s(QJsonArray{Answer(MonitorStore::OpenAlertsStatement(), kAlertColumns, QJsonArray{QJsonValue(AlertRow(key, 2, QJsonValue()))}),
                       Answer(MonitorStore::AlertsStatement(), kAlertColumns,
                              QJsonArray{QJsonValue(AlertRow(key, 40, u"2026-12-01T09:00:00"_qs))})});
    const SharedList<AlertState> open = RunTask(s.store.OpenAlertsAsync({}));
    ASSERT_EQ(open.size(), 1u);
    const AlertState expected{QUuid(key),           u"sql01|sales"_qs,         u"Billing"_qs,
                              u"sql01"_qs,          u"Sales"_qs,               AlertRule::Cpu,
                              HealthState::Critical, HealthState::Critical,   u"CPU at 97%."_qs,
                              Utc(2026, 11, 28, 10), Utc(2026, 12, 1, 8),     Utc(2026, 12, 1, 8, 0, 0, 500),
                              std::nullopt};
    EXPECT_EQ(open[0], expected);
    EXPECT_EQ(open[0].Key.toString(QUuid::WithoutBraces), key.toLower());
    EXPECT_EQ(open[0].ToString(),
              u"AlertState { Key = 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9, ServerKey = sql01|sales, ServerName = Billing, "
              u"Server = sql01, Database = Sales, Rule = Cpu, State = Critical, WorstState = Critical, "
              u"Message = CPU at 97%., FiredUtc = 11/28/2026 10:00:00, UpdatedUtc = 12/01/2026 08:00:00, "
              u"LastSentUtc = 12/01/2026 08:00:00, ResolvedUtc =  }"_qs);

    const SharedList<AlertState> recent = RunTask(s.store.AlertsAsync(Utc(2026, 11, 30), 0, {}));
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].Rule, static_cast<AlertRule>(40));
    EXPECT_EQ(quillmar::NameOf(recent[0].Rule), u"40"_qs);
    EXPECT_EQ(recent[0].ResolvedUtc, Utc(2026, 12, 1, 9));
    EXPECT_NE(recent[0], open[0]);
    EXPECT_EQ(s.Sent().at(1), (test::Parameters{Typed(u"@most"_qs, u"int"_qs, u"1"_qs),
                                                 Typed(u"@from"_qs, u"datetime2(7)"_qs, u"2026-11-30T00:00:00.0000000"_qs)}));
}

TEST(MonitorStoreReadTest, SqlServerErrorsOfReadsCarryTheirVerbs) {
    // The simulator answers a statement it does not know with 208.
    ReadsStore s(QJsonArray{Failing(MonitorStore::OpenAlertsStatement(), 229,
                               u"The SELECT permission was denied on the object 'Alert'."_qs)});
    try {
        RunTask(s.store.ServersAsync({}));
        ADD_FAILURE() << "no failure";
    } catch (const health::MonitorException& e) {
        EXPECT_EQ(e.Message(), u"The history store in Monitor has not been made yet."_qs);
    }
    try {
        RunTask(s.store.OpenAlertsAsync({}));
        ADD_FAILURE() << "no failure";
    } catch (const health::MonitorException& e) {
        EXPECT_EQ(e.Message(), u"Could not read the open alerts in the history store: The SELECT permission was "
                               u"denied on the object 'Alert'."_qs);
    }
    // Each read closed its connection, also after the failure.
    EXPECT_TRUE(test::WaitUntil([&s] { return s.simulator->OpenConnections() == 0; }));
}

TEST(MonitorStoreReadTest, ALargeReportArrivesWholeOverSeveralChunks) {
    // A summary that does not compress well, so that the stored bytes pass
    // 8,000 and the column comes in several chunks.
    QString text;
    quint32 seed = 12345;
    while (text.size() < 20000) {
        seed = seed * 1103515245u + 12345u;
        text += QChar(u'a' + static_cast<char16_t>((seed >> 16) % 26));
    }
    health::HealthReport written;
    written.Cpu.State = HealthState::Warning;
    written.Cpu.Summary = text;
    const QByteArray stored = document::test::Gzip(
        document::test::Utf16(QString::fromUtf8(json::Write(document::test::WriteRecord(written)))));
    ASSERT_GT(stored.size(), 8000);
    ReadsStore s(QJsonArray{Answer(MonitorStore::ReportStatement(), QJsonArray{Column(u"Report"_qs, u"varbinary(max)"_qs)},
                              QJsonArray{QJsonValue(QJsonArray{u"base64:"_qs + QString::fromLatin1(stored.toBase64())})})});
    const std::optional<health::HealthReport> report = RunTask(s.store.ReportAsync(7, {}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Cpu.Summary, text);
    EXPECT_EQ(report->Cpu.State, HealthState::Warning);
}

QJsonValue Bytes(const QByteArray& bytes) { return u"base64:"_qs + QString::fromLatin1(bytes.toBase64()); }

const QJsonArray kReportColumns{Column(u"Report"_qs, u"varbinary(max)"_qs)};

TEST(MonitorStoreReadTest, AStoredReportIsReadByItsCheckId) {
    const QByteArray stored = document::test::Fixture("full-report.json.gz");
    ReadsStore s(QJsonArray{Answer(MonitorStore::ReportStatement(), kReportColumns, QJsonArray{QJsonValue(QJsonArray{Bytes(stored)})})});
    const std::optional<health::HealthReport> report = RunTask(s.store.ReportAsync(9000000000LL, {}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ToString(), MonitorStore::Unpack(stored).ToString());
    EXPECT_EQ(report->Target.Server, u"sql02\\Prod"_qs);
    EXPECT_EQ(s.simulator->Statements(), QStringList{MonitorStore::ReportStatement()});
    EXPECT_EQ(s.Sent().at(0), test::Parameters{Typed(u"@id"_qs, u"bigint"_qs, u"9000000000"_qs)});
    EXPECT_TRUE(test::WaitUntil([&s] { return s.simulator->OpenConnections() == 0; }));
}

TEST(MonitorStoreReadTest, ACheckNoLongerKeptIsNoReportAndAJsonNullFails) {
    ReadsStore gone(QJsonArray{Answer(MonitorStore::ReportStatement(), kReportColumns, QJsonArray{})});
    EXPECT_FALSE(RunTask(gone.store.ReportAsync(7, {})));

    ReadsStore null(QJsonArray{Answer(MonitorStore::ReportStatement(), kReportColumns,
                                 QJsonArray{QJsonValue(QJsonArray{Bytes(document::test::Fixture("report-null.json.gz"))})})});
    try {
        RunTask(null.store.ReportAsync(7, {}));
        ADD_FAILURE() << "no failure";
    } catch (const health::MonitorException& e) {
        EXPECT_EQ(e.Message(), u"A stored check could not be read."_qs);
    }
    // A document that does not parse fails with the reader's own error.
    ReadsStore damaged(QJsonArray{Answer(MonitorStore::ReportStatement(), kReportColumns,
                                    QJsonArray{QJsonValue(QJsonArray{Bytes(document::test::Gzip(
                                        document::test::Utf16(u"{\"cpu\":{\"minutes\":1.5}}"_qs)))})})});
    try {
        RunTask(damaged.store.ReportAsync(7, {}));
        ADD_FAILURE() << "no failure";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.Path(), u"$.cpu.minutes"_qs);
    }
    EXPECT_TRUE(test::WaitUntil([&damaged] { return damaged.simulator->OpenConnections() == 0; }));

    ReadsStore failing(QJsonArray{Failing(MonitorStore::ReportStatement(), 1205, u"Transaction was deadlocked."_qs)});
    try {
        RunTask(failing.store.ReportAsync(7, {}));
        ADD_FAILURE() << "no failure";
    } catch (const health::MonitorException& e) {
        EXPECT_EQ(e.Message(), u"Could not read the check in the history store: Transaction was deadlocked."_qs);
    }
}

const QJsonArray kInventoryColumns{Column(u"Name"_qs, u"nvarchar(256)"_qs), Column(u"ReadUtc"_qs, u"datetime2(3)"_qs),
                                   Column(u"Findings"_qs, u"int"_qs), Column(u"Inventory"_qs, u"varbinary(max)"_qs)};

TEST(MonitorStoreReadTest, InventoriesAreDecodedRowByRow) {
    const QByteArray full = document::test::Fixture("full-inventory.json.gz");
    const QByteArray unread = document::test::Fixture("inventory-databases-unread.json.gz");
    ReadsStore s(QJsonArray{Answer(MonitorStore::InventoriesStatement(), kInventoryColumns,
                              QJsonArray{QJsonArray{u"Billing"_qs, u"2026-12-01T09:00:00.5"_qs, 1, Bytes(full)},
                                         QJsonArray{u"Billing"_qs, u"2026-12-01T10:00:00"_qs, 0, Bytes(unread)}})});
    const SharedList<StoredInventory> inventories = RunTask(s.store.InventoriesAsync({}));
    ASSERT_EQ(inventories.size(), 2u);
    EXPECT_EQ(inventories[0].Name, u"Billing"_qs);
    EXPECT_EQ(inventories[0].ReadUtc, Utc(2026, 12, 1, 9, 0, 0, 500));
    EXPECT_EQ(inventories[0].ReadUtc.Kind(), DateTimeKind::Utc);
    EXPECT_EQ(inventories[0].Findings, 1);
    EXPECT_EQ(inventories[0].Inventory.Server.Name, u"SQL01"_qs);
    EXPECT_FALSE(inventories[0].Inventory.PartsNote);
    // Rows keep the statement's order.
    EXPECT_EQ(inventories[1].Inventory.DatabasesNote, u"The databases could not be read: permission denied."_qs);
    EXPECT_TRUE(s.Sent().at(0).empty());
    EXPECT_EQ(s.simulator->Statements(), QStringList{MonitorStore::InventoriesStatement()});
}

TEST(MonitorStoreReadTest, OneDamagedInventoryFailsTheWholeReadNamingItsServer) {
    const QByteArray good = document::test::Fixture("full-inventory.json.gz");
    struct Case {
        QByteArray stored;
        QString message;
    };
    const std::vector<Case> cases{
        {document::test::Fixture("inventory-null.json.gz"), u"A stored inventory could not be read."_qs},
        {QByteArray("not gzip"),
         u"The stored inventory of SQL 02 could not be read: The stored document is not a valid gzip stream: "
         u"incorrect header check."_qs},
        {document::test::Gzip(document::test::Utf16(u"{\"databases\":[{\"dataMb\":1.5}]}"_qs)),
         u"The stored inventory of SQL 02 could not be read: The JSON value could not be converted to Int64. Path: "
         u"$.databases[0].dataMb | Line: 1."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ReadsStore s(QJsonArray{Answer(MonitorStore::InventoriesStatement(), kInventoryColumns,
                                  QJsonArray{QJsonArray{u"SQL 01"_qs, u"2026-12-01T09:00:00"_qs, 1, Bytes(good)},
                                             QJsonArray{u"SQL 02"_qs, u"2026-12-01T09:00:00"_qs, 1, Bytes(c.stored)},
                                             QJsonArray{u"SQL 03"_qs, u"2026-12-01T09:00:00"_qs, 1, Bytes(good)}})});
        try {
            RunTask(s.store.InventoriesAsync({}));
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_TRUE(test::WaitUntil([&s] { return s.simulator->OpenConnections() == 0; }));
    }
    // The reader's errors keep their kind.
    ReadsStore s(QJsonArray{Answer(MonitorStore::InventoriesStatement(), kInventoryColumns,
                              QJsonArray{QJsonValue(QJsonArray{u"SQL 02"_qs, u"2026-12-01T09:00:00"_qs, 1,
                                                    Bytes(cases[2].stored)})})});
    EXPECT_THROW(RunTask(s.store.InventoriesAsync({})), JsonError);
}

// The columns these tests and the upgrade's tests answer each statement of the
// store with, by statement name.
std::map<QString, QJsonArray> ScriptedColumns() {
    const QJsonArray oneInt{Column(QString(), u"int"_qs)};
    return {{u"StoreServers"_qs, kServerColumns},
            {u"StoreHistory"_qs, kHistoryColumns},
            {u"StoreMetric"_qs, kPointColumns},
            {u"StoreMetrics"_qs, kNamedPointColumns},
            {u"StoreEstateMetrics"_qs, kKeyedPointColumns},
            {u"StoreTopQueries"_qs, kTopQueryColumns},
            {u"StoreReport"_qs, kReportColumns},
            {u"StoreInventories"_qs, kInventoryColumns},
            {u"StoreOpenAlerts"_qs, kAlertColumns},
            {u"StoreAlerts"_qs, kAlertColumns},
            {u"StoreVersion"_qs, oneInt},
            {u"StoreLock"_qs, oneInt}};
}

QList<sql::ResultColumn> ResultColumnsOf(const QJsonArray& columns) {
    QList<sql::ResultColumn> list;
    for (const QJsonValue& column : columns)
        list.append(sql::ResultColumn(column[u"name"_qs].toString(), test::FamilyOfType(column[u"type"_qs].toString())));
    return list;
}

TEST(MonitorStoreStatementTest, EveryStatementDeclaresTheColumnsItIsAnsweredWith) {
    const std::map<QString, QJsonArray> scripted = ScriptedColumns();
    const std::vector<sql::StatementText> all = statements::All();
    EXPECT_EQ(all.size(), scripted.size());
    for (const sql::StatementText& statement : all) {
        const QString name = statement.Shape.Statement.toString();
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(statement.Shape.Columns.empty());
        const auto found = scripted.find(name);
        ASSERT_NE(found, scripted.end()) << "no test answers it";
        EXPECT_NO_THROW(sql::CheckColumns(statement.Shape, ResultColumnsOf(found->second)));
    }
}

// The message of the sql::ResultShapeError the read fails with; the store's
// error wrapper lets it pass unchanged.
template <typename T>
QString ShapeErrorOf(QCoro::Task<T> read) {
    try {
        RunTask(std::move(read));
    } catch (const sql::ResultShapeError& e) {
        return e.Message();
    }
    return u"no failure"_qs;
}

TEST(MonitorStoreStatementTest, AStoreAnsweringWithOtherColumnsFailsTheReadNamingStatementAndColumn) {
    QJsonArray renamed = kHistoryColumns;
    renamed[2] = Column(u"OverallState"_qs, u"tinyint"_qs);
    QJsonArray textValue = kPointColumns;
    textValue[1] = Column(u"Value"_qs, u"nvarchar(20)"_qs);
    QJsonArray shorter = kServerColumns;
    shorter.removeLast();
    ReadsStore s(QJsonArray{
        Answer(MonitorStore::HistoryStatement(), renamed,
               QJsonArray{QJsonValue(QJsonArray{12, u"2026-12-01T08:00:00"_qs, 2, QJsonValue(), 0, 2, u"CPU high."_qs})}),
        Answer(MonitorStore::MetricStatement(), textValue, QJsonArray{QJsonValue(QJsonArray{u"2026-12-01T08:00:00"_qs, u"41.5"_qs})}),
        Answer(MonitorStore::ServersStatement(), shorter, QJsonArray{})});
    const DateTime from = Utc(2026, 12, 1);
    const DateTime to = Utc(2026, 12, 2);
    EXPECT_EQ(ShapeErrorOf(s.store.HistoryAsync(kWatched, from, to, 10, {})),
              u"Column 3 (\"Overall\") of the statement StoreHistory came named \"OverallState\"."_qs);
    EXPECT_EQ(ShapeErrorOf(s.store.MetricAsync(kWatched, u"cpu.sql"_qs, from, to, {})),
              u"Column 2 (\"Value\") of the statement StoreMetric came as text where floating-point was declared."_qs);
    // No rows: the columns are checked all the same.
    EXPECT_EQ(ShapeErrorOf(s.store.ServersAsync({})),
              u"The statement StoreServers returned 8 columns where 9 were declared."_qs);
    // Each read closed its connection after the failure.
    EXPECT_TRUE(test::WaitUntil([&s] { return s.simulator->OpenConnections() == 0; }));
}

} // namespace
} // namespace quillmar::store
