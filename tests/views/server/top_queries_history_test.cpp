#include "views/server/history_tab_view_model.h"
#include "views/server/plan_view_model.h"
#include "views/server/server_view_model.h"
#include "views/server/top_queries_view_model.h"

#include "base/async.h"
#include "monitor/health/health_metrics.h"
#include "monitor/queries/query_plan_service.h"
#include "monitor/queries/query_statements.h"
#include "monitor/store/monitor_store.h"
#include "views/common/monitor_words.h"

#include "qstring_printer.h"
#include "run_task.h"
#include "server_page_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace quillmar::views {
namespace {

using queries::TopQueryOrder;
using quillmar::test::RunTask;
using store::MonitorStore;
using test_support::ServerPageTest;

using test_support::Answer;
using test_support::Column;
using test_support::OfflineServer;

using TopQueriesTest = ServerPageTest;

// A read that waits until it is let go.
desktop::OwnedTask<void> HeldRead(const bool* released) {
    while (!*released) co_await async::Delay(std::chrono::milliseconds(5), {});
}

TEST_F(TopQueriesTest, ThePlanCacheGivesRowsWhosePlanOpensInAWindow) {
    const auto simulator = quillmar::test::StartSimulator(quillmar::test::ReadScript(u"queries-plan-cache"_qs));
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    TopQueriesViewModel& tab = *page->TopQueries();
    EXPECT_FALSE(tab.ShowPlanCommand()->CanExecute());
    EXPECT_FALSE(tab.CopyQueryCommand()->CanExecute());

    page->SetQueryView(1);
    tab.ReadQueriesCommand()->execute();
    EXPECT_EQ(page->Doing(), u"Reading the top queries of SQL01"_qs);
    // A choice changed while the read runs changes nothing of it.
    page->SetQueryView(0);
    page->SetQuerySource(1);
    page->SetQueryDatabase(u"Elsewhere"_qs);
    Settle(*page);
    ASSERT_EQ(page->Error(), QString());
    const auto rows = tab.Queries();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(page->QueriesPerRun());
    EXPECT_TRUE(rows[0]->PerRun());
    EXPECT_FALSE(rows[0]->FromStore());
    EXPECT_EQ(rows[0]->Heading(), u"Query in Sales"_qs);
    EXPECT_EQ(rows[0]->Runs(), u"1,200"_qs);
    EXPECT_TRUE(page->HasQueries());
    EXPECT_FALSE(page->NoQueries());
    EXPECT_FALSE(page->HasQueryNote());
    EXPECT_EQ(tab.QueriesDatabase(), std::nullopt) << "read from the plan cache, as it started";

    // Select, copy, select another: the button's words follow.
    tab.SetSelectedQuery(rows[0]);
    EXPECT_TRUE(tab.ShowPlanCommand()->CanExecute());
    RunTask(tab.CopyQueryAsync());
    EXPECT_EQ(windows->copied.back(), rows[0]->FullText());
    EXPECT_EQ(page->CopyWords(), u"Copied"_qs);
    tab.SetSelectedQuery(rows[1]);
    EXPECT_EQ(page->CopyWords(), u"Copy"_qs);
    windows->clipboardTakes = false;
    RunTask(tab.CopyQueryAsync());
    EXPECT_EQ(page->CopyWords(), u"Copy"_qs);
    EXPECT_EQ(page->Error(), TopQueriesViewModel::NotCopiedText());

    // The plan of the first row, read from the plan cache, opens in a window.
    tab.SetSelectedQuery(rows[0]);
    RunTask(tab.ShowPlanAsync());
    ASSERT_EQ(windows->plans.size(), 1u);
    auto* plan = qobject_cast<PlanViewModel*>(windows->plans[0].get());
    ASSERT_TRUE(plan != nullptr);
    EXPECT_EQ(plan->Title(), u"Plan of query 0x1A2B3C4D5E6F7081 on SQL01"_qs);
    EXPECT_EQ(page->Error(), QString());

    tab.CloseQuery();
    EXPECT_FALSE(tab.HasSelectedQuery());
}

TEST_F(TopQueriesTest, AQueryStoreRowHasItsPlanReadFromTheSameDatabase) {
    const auto simulator = quillmar::test::StartSimulator(quillmar::test::ReadScript(u"queries-query-store"_qs));
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    TopQueriesViewModel& tab = *page->TopQueries();
    page->SetQuerySource(1);
    EXPECT_FALSE(tab.ReadQueriesCommand()->CanExecute()) << "no database named yet";
    page->SetQueryDatabase(u"  Sales "_qs);
    ASSERT_TRUE(tab.ReadQueriesCommand()->CanExecute());
    Run(tab.ReadQueriesCommand());
    ASSERT_EQ(page->Error(), QString());
    ASSERT_FALSE(tab.Queries().empty());
    EXPECT_EQ(tab.QueriesDatabase(), u"Sales"_qs);

    page->SetQuerySource(0); // the source changed since the read: the plan still comes from where the row did
    tab.SetSelectedQuery(tab.Queries()[0]);
    RunTask(tab.ShowPlanAsync());
    EXPECT_EQ(page->Error(), QString());
    ASSERT_EQ(windows->plans.size(), 1u);
    bool fromQueryStore = false;
    for (const QString& statement : simulator->Statements()) {
        fromQueryStore = fromQueryStore || statement.contains(u"FROM sys.query_store_plan AS p"_qs);
    }
    EXPECT_TRUE(fromQueryStore);
}

TEST_F(TopQueriesTest, TheCollectorsQueriesComeFromTheHistoryStore) {
    const QJsonArray rows{QJsonArray{u"0x1A2B3C4D5E6F7081"_qs, u"Sales"_qs, u"SELECT 1"_qs, 10, 100.0, 250.5, 9000, 3,
                                     u"2026-11-01T09:00:00"_qs}};
    const auto store = quillmar::test::StartSimulator(QJsonObject{
        {u"statements"_qs, QJsonArray{Answer(MonitorStore::TopQueriesStatement(TopQueryOrder::Writes, false), test_support::TopQueryColumns(), rows)}}});
    sql.Remember(*store);
    const auto page = Page(OfflineServer(), test_support::WatchedOn(*store, u"store"_qs, u"Monitor"_qs));
    TopQueriesViewModel& tab = *page->TopQueries();
    page->SetQuerySource(2);
    page->SetQueryOrder(3);
    page->SetQueryHours(1);
    Run(tab.ReadQueriesCommand());
    ASSERT_EQ(page->Error(), QString());
    ASSERT_EQ(tab.Queries().size(), 1u);
    EXPECT_TRUE(tab.Queries()[0]->FromStore());
    EXPECT_EQ(tab.Queries()[0]->LastRun(), u"60 minutes ago"_qs);
    EXPECT_EQ(page->QueryNote(), u"What the collector saw over the last 6 hours."_qs);

    // The project lost its store: the source falls back to the plan cache.
    // A read from the store all the same (as the assistant may ask) says
    // there is none, and the rows stay.
    project::MonitorProject project = page->Project();
    project.Store.reset();
    page->Update(project, page->Server());
    EXPECT_EQ(page->QuerySource(), 0);
    page->SetQuerySource(2);
    RunTask(tab.ReadQueriesAsync());
    EXPECT_EQ(page->Error(), ServerViewModel::NoStoreText());
    EXPECT_EQ(tab.Queries().size(), 1u);
}

TEST_F(TopQueriesTest, APlanReadThatFailsShowsWhyAndOpensNoWindow) {
    // A hash that is none (the collector kept it so) and a server that
    // refuses the plan's read.
    const QJsonArray rows{QJsonArray{u"0x12"_qs, u"Sales"_qs, u"SELECT 1"_qs, 10, 100.0, 250.5, 9000, 3, u"2026-11-01T09:00:00"_qs}};
    const auto store = quillmar::test::StartSimulator(QJsonObject{
        {u"statements"_qs, QJsonArray{Answer(MonitorStore::TopQueriesStatement(TopQueryOrder::Cpu, false), test_support::TopQueryColumns(), rows)}}});
    sql.Remember(*store);
    QJsonObject script = quillmar::test::ReadScript(u"queries-plan-cache"_qs);
    quillmar::test::SetResponses(script, queries::statements::PlanCachePlan.Text(),
                       QJsonArray{quillmar::test::ErrorResponse(229, u"The SELECT permission was denied on the object 'dm_exec_query_stats'."_qs)});
    const auto simulator = quillmar::test::StartSimulator(script);
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs), test_support::WatchedOn(*store, u"store"_qs, u"Monitor"_qs));
    TopQueriesViewModel& tab = *page->TopQueries();

    page->SetQuerySource(2);
    Run(tab.ReadQueriesCommand());
    ASSERT_EQ(tab.Queries().size(), 1u);
    tab.SetSelectedQuery(tab.Queries()[0]);
    RunTask(tab.ShowPlanAsync());
    EXPECT_EQ(page->Error(), queries::QueryPlanService::MalformedHash);

    page->SetQuerySource(0);
    Run(tab.ReadQueriesCommand());
    ASSERT_FALSE(tab.Queries().empty());
    tab.SetSelectedQuery(tab.Queries()[0]);
    RunTask(tab.ShowPlanAsync());
    EXPECT_TRUE(page->Error().contains(u"The SELECT permission was denied"_qs)) << page->Error().toStdString();
    EXPECT_TRUE(windows->plans.empty());
    EXPECT_FALSE(page->IsBusy());
}

using HistoryTabTest = ServerPageTest;

TEST_F(HistoryTabTest, AReadFillsTheChartTheSmallChartsAndTheChecks) {
    const QJsonArray checks{
        QJsonArray{12, u"2026-11-01T09:30:00"_qs, 2, QJsonValue(), 0, 1, u"CPU at 85%."_qs},
        QJsonArray{12, u"2026-11-01T09:30:00"_qs, 2, QJsonValue(), 7, 2, u"Log full."_qs},
        QJsonArray{11, u"2026-11-01T09:00:00"_qs, 4, u"Could not reach it."_qs, QJsonValue(), QJsonValue(), QJsonValue()}};
    const QString cpu = health::MetricNames::CpuSqlPercent.toString();
    const QJsonArray metrics{QJsonArray{cpu, u"2026-11-01T09:00:00"_qs, 40.0}, QJsonArray{cpu, u"2026-11-01T09:30:00"_qs, 60.0}};
    const QJsonArray points{QJsonArray{u"2026-11-01T09:00:00"_qs, 42.5}};
    const qsizetype names = health::HealthMetrics::HistoryNames().size();
    const auto store = quillmar::test::StartSimulator(QJsonObject{
        {u"statements"_qs, QJsonArray{Answer(MonitorStore::HistoryStatement(), test_support::HistoryColumns(), checks),
                                      Answer(MonitorStore::MetricsStatement(names), test_support::MetricsColumns(), metrics),
                                      Answer(MonitorStore::MetricStatement(), test_support::PointColumns(), points),
                                      Answer(MonitorStore::ReportStatement(), QJsonArray{Column(u"Report"_qs, u"varbinary(max)"_qs)},
                                             QJsonArray{})}}});
    sql.Remember(*store);
    const auto page = Page(OfflineServer(), test_support::WatchedOn(*store, u"store"_qs, u"Monitor"_qs));
    HistoryTabViewModel& tab = *page->History();
    page->SetHistoryHours(-3); // the shortest period
    ASSERT_TRUE(tab.ReadHistoryCommand()->CanExecute());
    Run(tab.ReadHistoryCommand());
    ASSERT_EQ(page->Error(), QString());
    EXPECT_TRUE(page->HasHistory());
    EXPECT_EQ(tab.Chart()->From(), now.AddHours(-1));
    EXPECT_EQ(tab.Chart()->To(), now);
    EXPECT_EQ(tab.Chart()->LegendRows()[0]->Latest(), u"60%"_qs);
    const auto small = tab.ChartLines();
    ASSERT_EQ(small.size(), 4u);
    EXPECT_EQ(small[0]->Caption(), u"One point so far."_qs);
    const auto rows = tab.Checks();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->Line(), u"Log full. CPU at 85%."_qs);
    EXPECT_TRUE(rows[0]->IsCritical());
    EXPECT_EQ(rows[1]->Line(), u"Could not reach it."_qs);

    // Opening a check is a read of the page: it cannot start while another runs.
    bool released = false;
    auto running = page->ReadAsync(u"Checking"_qs, [&](std::stop_token) { return HeldRead(&released); });
    EXPECT_FALSE(rows[0]->OpenCommand()->CanExecute());
    released = true;
    RunTask(std::move(running));
    EXPECT_TRUE(rows[0]->OpenCommand()->CanExecute());

    // A check the collector has pruned: said so, the page's report unchanged.
    RunTask(rows[0]->OpenAsync());
    EXPECT_EQ(page->Error(), HistoryTabViewModel::GoneText());
    EXPECT_FALSE(page->HasReport());
}

TEST_F(HistoryTabTest, AFailedReadLeavesTheTabAsItWas) {
    const QJsonArray checks{QJsonArray{11, u"2026-11-01T09:00:00"_qs, 1, QJsonValue(), 0, 1, u"fine"_qs}};
    const qsizetype names = health::HealthMetrics::HistoryNames().size();
    QJsonObject refused{{u"match"_qs, QJsonObject{{u"equals"_qs, MonitorStore::MetricStatement()}}},
                        {u"responses"_qs, QJsonArray{quillmar::test::ErrorResponse(229, u"The SELECT permission was denied."_qs)}}};
    const auto store = quillmar::test::StartSimulator(QJsonObject{
        {u"statements"_qs, QJsonArray{Answer(MonitorStore::HistoryStatement(), test_support::HistoryColumns(), checks),
                                      Answer(MonitorStore::MetricsStatement(names), test_support::MetricsColumns(), QJsonArray{}), refused}}});
    sql.Remember(*store);
    const auto page = Page(OfflineServer(), test_support::WatchedOn(*store, u"store"_qs, u"Monitor"_qs));
    HistoryTabViewModel& tab = *page->History();
    Run(tab.ReadHistoryCommand());
    EXPECT_FALSE(page->Error().isEmpty());
    EXPECT_FALSE(page->HasHistory());
    EXPECT_TRUE(tab.Checks().empty());
    EXPECT_TRUE(tab.ChartLines().empty());
    EXPECT_TRUE(tab.Chart()->Series().isEmpty()) << "the chart was not redrawn from half a read";

    // Without a store: said so, nothing read.
    const auto alone = Page(OfflineServer());
    EXPECT_FALSE(alone->History()->ReadHistoryCommand()->CanExecute());
    RunTask(alone->History()->ReadHistoryAsync());
    EXPECT_EQ(alone->Error(), ServerViewModel::NoStoreText());
}

// A read asks only for the password of what it reads: the History tab of a
// server whose own password is unknown (or refused) reads the store, and a
// read of the server does not ask for the store's.
TEST_F(HistoryTabTest, EachReadAsksOnlyForThePasswordItNeeds) {
    const qsizetype names = health::HealthMetrics::HistoryNames().size();
    const auto store = quillmar::test::StartSimulator(QJsonObject{
        {u"statements"_qs, QJsonArray{Answer(MonitorStore::HistoryStatement(), test_support::HistoryColumns(), QJsonArray{}),
                                      Answer(MonitorStore::MetricsStatement(names), test_support::MetricsColumns(), QJsonArray{}),
                                      Answer(MonitorStore::MetricStatement(), test_support::PointColumns(), QJsonArray{})}}});
    const auto server = quillmar::test::StartSimulator(test_support::WholeServerScript());
    const auto page = Page(test_support::WatchedOn(*server, u"Archive"_qs), test_support::WatchedOn(*store, u"store"_qs, u"Monitor"_qs));

    windows->answers = {quillmar::test::kSimulatorPassword};
    Run(page->History()->ReadHistoryCommand());
    ASSERT_EQ(windows->prompts.size(), 1u);
    EXPECT_EQ(windows->prompts[0].server, store->ServerName());
    EXPECT_EQ(page->Error(), QString());
    EXPECT_TRUE(page->HasHistory());

    // The server's read, with the store's password now known or not, asks
    // for the server's alone.
    sql.Passwords->Forget(store->ServerName(), u"monitor"_qs);
    windows->answers = {quillmar::test::kSimulatorPassword};
    Run(page->ReadSessionsCommand());
    ASSERT_EQ(windows->prompts.size(), 2u);
    EXPECT_EQ(windows->prompts[1].server, server->ServerName());
    EXPECT_EQ(page->Error(), QString());
    EXPECT_TRUE(page->HasSessions());
}

} // namespace
} // namespace quillmar::views
