#include "views/main/monitor_actions.h"

#include "base/errors.h"
#include "views/server/top_queries_view_model.h"

#include "monitor_tools_fixture.h"
#include "qstring_printer.h"
#include "run_task.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace quillmar::views {
namespace {

using project::WatchedServer;
using test_support::MonitorToolsTest;
using test_support::Offline;


// A check, the details and the plan cache's queries and plans in one script.
QJsonObject ServerScript() {
    QJsonObject script = quillmar::test::ReadScript(u"sqlserver-windows"_qs);
    QJsonArray statements = script.value(u"statements"_qs).toArray();
    for (const QString& name : {u"details-sqlserver"_qs, u"queries-plan-cache"_qs})
        for (const QJsonValue& statement : quillmar::test::ReadScript(name).value(u"statements"_qs).toArray())
            statements.append(statement);
    script.insert(u"statements"_qs, statements);
    return script;
}

WatchedServer On(const sqlsim::Simulator& simulator, QString name) {
    WatchedServer server;
    server.Name = std::move(name);
    server.Target = quillmar::test::TargetOn(simulator);
    server.SignIn = project::MonitorSignIn::SqlLogin;
    return server;
}

const QString kNotOnShow = u"No server is on show. Use select_server to pick one first."_qs;

TEST_F(MonitorToolsTest, WithoutAProjectOrAPageToolsAnswerWhatToDo) {
    // No project: nothing else is looked at, not even the arguments.
    EXPECT_EQ(Call(u"list_servers"_qs, u"not json"_qs), u"No project is open. Ask the user to open or make one first."_qs);

    Open({});
    EXPECT_EQ(Call(u"list_servers"_qs), u"The project Estate has no servers yet. Ask the user to add one."_qs);
    Open({Offline(u"sql01"_qs), Offline(u"sql02"_qs)});
    EXPECT_EQ(Call(u"list_servers"_qs, u""_qs), MonitorActions::ServerRowLine(*screen.rows[0]) + u'\n' +
                                                   MonitorActions::ServerRowLine(*screen.rows[1]));
    EXPECT_EQ(Call(u"read_alerts"_qs), u"No alert is open."_qs);
    // With the overview on show.
    for (const QString& name : {u"check_server"_qs, u"read_report"_qs, u"read_queries"_qs, u"read_plan"_qs,
                                u"read_details"_qs, u"made_up"_qs})
        EXPECT_EQ(Call(name), kNotOnShow) << name.toStdString();

    // Arguments that are not one JSON value fail the call. Blank arguments,
    // null and any value but an object are no arguments at all: a tool that
    // needs one answers as when it is left out, the others run.
    for (const QString& notJson : {u"{\"name\":"_qs, u"1 2"_qs, u"1,"_qs, u"]"_qs, u"[1],[2]"_qs, u"nul"_qs})
        EXPECT_THROW(Call(u"select_server"_qs, notJson), Error) << notJson.toStdString();
    for (const QString& bare : {u" "_qs, u"null"_qs, u"5"_qs, u"-2.5"_qs, u"\"sql01\""_qs, u"true"_qs, u"false"_qs,
                                u"[\"sql01\"]"_qs, u"{\"name\":1}"_qs}) {
        EXPECT_EQ(Call(u"select_server"_qs, bare),
                  u"No server called  is in the project. Use list_servers to see them."_qs)
            << bare.toStdString();
        EXPECT_EQ(Call(u"read_alerts"_qs, bare), u"No alert is open."_qs) << bare.toStdString();
    }
    EXPECT_EQ(Call(u"select_server"_qs, u"{\"name\":\" nowhere \"}"_qs),
              u"No server called nowhere is in the project. Use list_servers to see them."_qs);
    EXPECT_EQ(screen.current, nullptr);

    EXPECT_EQ(Call(u"select_server"_qs, u"{\"name\":\"  SQL02 \"}"_qs), u"Picked sql02: not checked yet, Not checked yet."_qs);
    ASSERT_NE(screen.current, nullptr);
    EXPECT_EQ(screen.current->Name(), u"sql02"_qs);
    EXPECT_EQ(Call(u"read_report"_qs), u"sql02 has not been checked yet. Use check_server first."_qs);
    screen.current->SetError(u"Login failed for user 'monitor'."_qs);
    EXPECT_EQ(Call(u"read_report"_qs),
              u"sql02 has not been checked yet: Login failed for user 'monitor'.. Use check_server first."_qs);
    EXPECT_EQ(Call(u"made_up"_qs), u"There is no action called made_up."_qs);
}

TEST_F(MonitorToolsTest, RefusedArgumentsLeaveTheChoicesMadeSoFar) {
    Open({Offline(u"sql01"_qs)});
    ServerViewModel& page = Show(screen.project->Servers[0]);
    struct Case {
        const char* arguments;
        QString answer;
    };
    const std::vector<Case> cases{
        {R"({"order":"elapsed"})", u"Not read: order is one of CPU, Time, Reads, Writes, Runs."_qs},
        {R"({"order":"reads","source":"stored"})",
         u"Not read: this project has no history store, so nothing was kept. Use cache or querystore."_qs},
        {R"({"source":"plans"})", u"Not read: source is cache, querystore or stored."_qs},
        {R"({"source":"QueryStore"})", u"Not read: give the database whose Query Store to read."_qs},
        {R"({"source":"cache","order":"Writes","hours":12})", u"Not read: hours is 1, 6, 24, 168 or 720."_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(u"read_queries"_qs, QString::fromUtf8(c.arguments)), c.answer) << c.arguments;
    // The order of the last case was taken before its hours were refused.
    EXPECT_EQ(page.QueryOrder(), 3);
    EXPECT_EQ(page.QuerySource(), 0);

    EXPECT_EQ(Call(u"read_details"_qs, u"{\"kind\":\"waits\"}"_qs), u"Not read: kind is files, sessions or backups."_qs);
    EXPECT_EQ(Call(u"read_details"_qs), u"Not read: kind is files, sessions or backups."_qs);
    EXPECT_EQ(Call(u"read_plan"_qs, u"{\"hash\":\"  \"}"_qs),
              u"Not read: give the query's hash, as read_queries gives it."_qs);
}

TEST_F(MonitorToolsTest, EachToolReadsTheServerOnShow) {
    const auto simulator = quillmar::test::StartSimulator(ServerScript());
    sql.Remember(*simulator);
    Open({On(*simulator, u"SQL01"_qs)});
    EXPECT_EQ(Call(u"select_server"_qs, u"{\"name\":\"sql01\"}"_qs), u"Picked SQL01: not checked yet, Not checked yet."_qs);
    ServerViewModel& page = *screen.current;

    // A check the user started is waited for; the tool then checks again.
    page.CheckCommand()->execute();
    ASSERT_TRUE(page.IsBusy());
    const QString report = Call(u"check_server"_qs);
    ASSERT_FALSE(page.HasError()) << page.Error().toStdString();
    ASSERT_TRUE(page.Report());
    EXPECT_EQ(report, MonitorActions::ReportLines(page, std::nullopt));
    EXPECT_TRUE(report.startsWith(page.CheckedText() + u": "_qs)) << report.toStdString();
    EXPECT_TRUE(report.contains(u"\nServer: "_qs + page.FactsText() + u'\n'));
    EXPECT_TRUE(report.contains(u"\nActivity over "_qs));
    EXPECT_EQ(Call(u"read_report"_qs), report);

    // One area by its title, however it is spaced or cased.
    const QString longQueries = Call(u"read_report"_qs, u"{\"area\":\"LongQueries\"}"_qs);
    EXPECT_TRUE(longQueries.startsWith(u"Long queries: "_qs)) << longQueries.toStdString();
    EXPECT_EQ(Call(u"read_report"_qs, u"{\"area\":\" long queries \"}"_qs), longQueries);
    EXPECT_FALSE(longQueries.contains(u"Activity over"_qs));
    QStringList titles;
    for (int i = 0; i < page.Areas().Count(); ++i) titles << page.Areas().At(i)->Title();
    EXPECT_EQ(Call(u"read_report"_qs, u"{\"area\":\"Disk\"}"_qs),
              u"No area is called Disk. The areas are "_qs + titles.join(u", "_qs) + u'.');

    // The top queries: three of them, per run.
    const QString queries = Call(u"read_queries"_qs, u"{\"order\":\"reads\",\"per_run\":\"TRUE\",\"count\":\"3\"}"_qs);
    ASSERT_FALSE(page.HasError()) << page.Error().toStdString();
    EXPECT_EQ(page.QueryView(), 1);
    std::vector<QueryRowViewModel*> rows = page.TopQueries()->Queries();
    ASSERT_GE(rows.size(), 3u);
    QStringList lines = queries.split(u'\n');
    if (page.QueryNote()) lines.removeFirst();
    ASSERT_EQ(lines.size(), 4) << queries.toStdString();
    EXPECT_EQ(lines[0], u"Top queries by Reads, per run:"_qs);
    EXPECT_EQ(lines[1], MonitorActions::QueryLine(*rows[0]));
    EXPECT_TRUE(lines[1].startsWith(rows[0]->Hash() + u" in "_qs + rows[0]->Database() + u": "_qs));
    EXPECT_EQ(Call(u"read_queries"_qs, u"{\"count\":0}"_qs).split(u'\n').size(), page.QueryNote() ? 3 : 2);
    // Back to totals with queries on show: the page's own read again is
    // waited for, not answered as busy.
    const QString totals = Call(u"read_queries"_qs, u"{\"per_run\":false,\"count\":1}"_qs);
    EXPECT_EQ(page.QueryView(), 0);
    EXPECT_TRUE(totals.contains(u"Top queries by Reads:\n"_qs)) << totals.toStdString();
    ASSERT_TRUE(Call(u"read_queries"_qs, u"{\"per_run\":true}"_qs).contains(u", per run:\n"_qs));

    // The report for the context: the check, the queries on show, the
    // picked query, each block ended by CR LF.
    // Each read makes its rows anew.
    rows = page.TopQueries()->Queries();
    ASSERT_FALSE(rows.empty());
    page.TopQueries()->SetSelectedQuery(rows[0]);
    const std::optional<QString> context = MonitorActions::ReportText(page);
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->startsWith(report + u"\r\nTop queries by Reads, the plan cache now, per run:\r\n"_qs))
        << context->toStdString();
    EXPECT_TRUE(context->contains(u"\r\nPicked query "_qs + rows[0]->Hash() + u" in "_qs + rows[0]->Database() + u": "_qs));
    EXPECT_TRUE(context->endsWith(rows[0]->FullText().trimmed()));

    // A plan of a shown query names its database; any other hash is read too.
    const QString plan = Call(u"read_plan"_qs, u"{\"hash\":\" "_qs + rows[0]->Hash() + u" \"}"_qs);
    EXPECT_TRUE(plan.startsWith(u"Plan of query "_qs + rows[0]->Hash() + u" in "_qs + rows[0]->Database() +
                                u", from the plan cache, read "_qs))
        << plan.toStdString();
    EXPECT_TRUE(plan.contains(u"\nStatement 1, cost "_qs)) << plan.toStdString();
    const QString other = Call(u"read_plan"_qs, u"{\"hash\":\"0x0000000000000001\"}"_qs);
    EXPECT_TRUE(other.startsWith(u"Plan of query 0x0000000000000001, from the plan cache"_qs) ||
                other.startsWith(u"Could not read the plan: "_qs))
        << other.toStdString();

    // Sessions, whatever the kind's case and blanks.
    const QString sessions = Call(u"read_details"_qs, u"{\"kind\":\" Sessions \"}"_qs);
    ASSERT_FALSE(page.HasError()) << page.Error().toStdString();
    EXPECT_FALSE(sessions.startsWith(u'\n'));
    if (page.Sessions().Count() > 0) {
        EXPECT_TRUE(sessions.contains(MonitorActions::SessionLine(*page.Sessions().At(0)))) << sessions.toStdString();
    }
    const QString files = Call(u"read_details"_qs, u"{\"kind\":\"files\"}"_qs);
    ASSERT_GT(page.Files().Count(), 0);
    EXPECT_TRUE(files.contains(MonitorActions::FileLine(*page.Files().At(0)))) << files.toStdString();
    const QString backups = Call(u"read_details"_qs, u"{\"kind\":\"backups\"}"_qs);
    ASSERT_GT(page.Backups().Count(), 0);
    EXPECT_TRUE(backups.contains(MonitorActions::BackupLine(*page.Backups().At(0)))) << backups.toStdString();
}

TEST_F(MonitorToolsTest, SecretsInAToolsTextNeverReachTheModel) {
    Open({Offline(u"sql01"_qs)});
    store::AlertState alert;
    alert.ServerName = u"sql01"_qs;
    alert.Rule = store::AlertRule::Blocking;
    alert.State = health::HealthState::Critical;
    alert.Message = u"ALTER LOGIN app WITH PASSWORD = 'Hunter2-secret' blocks; "
                    u"Server=sql01;User Id=sa;Password=Tiger7-secret;"_qs;
    alert.FiredUtc = now;
    alert.UpdatedUtc = now;
    screen.alerts.push_back(std::make_unique<AlertRowViewModel>(alert, now));
    const QString answer = Call(u"read_alerts"_qs);
    EXPECT_TRUE(answer.startsWith(u"Open alerts:\nsql01: "_qs)) << answer.toStdString();
    EXPECT_FALSE(answer.contains(u"Hunter2-secret"_qs)) << answer.toStdString();
    EXPECT_FALSE(answer.contains(u"Tiger7-secret"_qs)) << answer.toStdString();
}

TEST_F(MonitorToolsTest, AStopEndsTheWaitForABusyPage) {
    const auto simulator = quillmar::test::StartSimulator(ServerScript());
    sql.Remember(*simulator);
    Open({On(*simulator, u"SQL01"_qs)});
    ServerViewModel& page = Show(screen.project->Servers[0]);
    page.CheckCommand()->execute();
    ASSERT_TRUE(page.IsBusy());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(quillmar::test::RunTask(MonitorActions::WaitAsync(page, stop.get_token())), OperationCanceledError);
    // Without a stop it ends once the page does.
    quillmar::test::RunTask(MonitorActions::WaitAsync(page, {}));
    EXPECT_FALSE(page.IsBusy());
}

} // namespace
} // namespace quillmar::views
