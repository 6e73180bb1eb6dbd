// The demo estate through the program's own checks: the same states on any
// day, activity that moves between checks, the refused password, the silent
// address, and the throw-away home the program reads.

#include "demo/demo_estate.h"
#include "demo/demo_facts.h"
#include "demo/demo_store.h"
#include "demo/demo_scripts.h"

#include "monitor/checks/health_check_service.h"
#include "monitor/details/server_details_service.h"
#include "monitor/project/monitor_project.h"
#include "monitor/project/project_check.h"
#include "monitor/store/monitor_store.h"
#include "sql/sql_passwords.h"
#include "views/common/project_store.h"

#include "memory_secret_store.h"
#include "qstring_printer.h"
#include "run_task.h"
#include "simulator_fixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace quillmar::demo {
namespace {

using health::HealthState;
using quillmar::test::RunTask;

// The moment the checks' scripts of tools/sqlsim describe.
const DateTime kScriptsTime = DateTime::FromParts(2026, 3, 10, 9, 30, 0, 0, DateTimeKind::Utc);
// A demo started on another day, at another hour.
const DateTime kStart = DateTime::FromParts(2027, 7, 21, 22, 47, 13, 0, DateTimeKind::Utc);

QCoro::Task<void> PassAtOnce(std::shared_ptr<qint64> ticks, TimeSpan span, std::stop_token) {
    *ticks += span.Ticks();
    co_return;
}

checks::CheckEnvironment At(DateTime now) {
    checks::CheckEnvironment environment;
    auto ticks = std::make_shared<qint64>(0);
    environment.Clock = {[ticks](TimeSpan span, std::stop_token token) { return PassAtOnce(ticks, span, token); },
                         [ticks] { return *ticks; }};
    environment.UtcNow = [now] { return now; };
    return environment;
}

// A summary with the moments it names (the latest deadlock) left out.
QString WithoutTimes(QString summary) {
    static const QRegularExpression moment(QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"));
    return summary.replace(moment, QStringLiteral("<time>"));
}

sql::SqlTarget TargetOf(const DemoServer& server) {
    return {server.Server, server.Database, sql::SqlSignIn::SqlLogin, true, DemoEstate::kUser};
}

TEST(DemoTimes, MoveDatesAndTimesButNothingElse) {
    const DateTime from = DateTime::FromParts(2026, 3, 10, 9, 30, 0, 0, DateTimeKind::Utc);
    const DateTime to = DateTime::FromParts(2027, 1, 2, 3, 45, 0, 0, DateTimeKind::Utc);
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        // Times by the exact difference, their fraction and zone kept.
        {"2026-03-10T08:15:00", "2027-01-02T02:30:00"},
        {"2026-03-10T07:42:11.3470000", "2027-01-02T01:57:11.3470000"},
        {R"(<event timestamp="2026-03-09T23:00:00.5Z">)", R"(<event timestamp="2027-01-01T17:15:00.5Z">)"},
        // Calendar dates by the difference of the dates: today stays today.
        {"2026-03-10", "2027-01-02"},
        {"2026-02-08", "2026-12-03"},
        // Not dates.
        {"16.0.4135.4", "16.0.4135.4"},
        {"0D3C2B1A-2026-0310-9F8E-7D6C5B4A3921", "0D3C2B1A-2026-0310-9F8E-7D6C5B4A3921"},
        {"2026-13-40", "2026-13-40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(ShiftTimes(QString::fromUtf8(c.given), from, to).toString(), QString::fromUtf8(c.expected));
    }
    // Statement texts and declarations stay as they are; parameter values move.
    const QJsonObject statement{
        {"match", QJsonObject{{"equals", "SELECT '2026-03-10'"},
                              {"parameters", QJsonObject{{"@from", QJsonObject{{"type", "date"}, {"value", "2026-03-01"}}}}}}},
        {"responses", QJsonArray{QJsonObject{{"rows", QJsonArray{QJsonValue(QJsonArray{"2026-03-10T09:30:00", 7})}}}}}};
    const QJsonObject shifted = ShiftTimes(statement, from, to).toObject();
    EXPECT_EQ(shifted["match"]["equals"].toString(), u"SELECT '2026-03-10'");
    EXPECT_EQ(shifted["match"]["parameters"]["@from"]["value"].toString(), u"2026-12-24");
    EXPECT_EQ(shifted["responses"][0]["rows"][0][0].toString(), u"2027-01-02T03:45:00");
    EXPECT_EQ(shifted["responses"][0]["rows"][0][1].toInt(), 7);
}

class DemoEstateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The estate stands at its start, whatever the day the test runs.
        estate.SetClock([] { return kStart; });
        estate.Start();
        for (const DemoServer& server : estate.Servers())
            sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    }
    const DemoServer& Server(DemoKind kind) const {
        for (const DemoServer& server : estate.Servers())
            if (server.Kind == kind) return server;
        throw std::logic_error("no such server");
    }
    health::HealthReport Check(const sql::SqlTarget& target, DateTime now) const {
        const checks::HealthCheckService service(sql.Service, At(now));
        return RunTask(service.CheckAsync(target, {}, {}));
    }

    DemoEstate estate{kStart};
    test::SimulatorSql sql;
};

// A check at the demo's start says what the script, settled and telling the
// server's facts, says at its own time, area by area (the CPU aside: its figures move on purpose), so the
// estate never ages into old backups or stale jobs; and the settled estate
// shows a mix of states.
TEST_F(DemoEstateTest, EveryKindLooksAtItsStartAsItsScriptDoesAtItsOwnTime) {
    const std::pair<DemoKind, const char*> kinds[] = {
        {DemoKind::SqlServerWindows, "sqlserver-windows"}, {DemoKind::SqlServerLinux, "sqlserver-linux"},
        {DemoKind::AzureSqlDatabase, "azure-sql-database"},
        {DemoKind::AzureSqlManagedInstance, "azure-sql-managed-instance"}, {DemoKind::AmazonRds, "amazon-rds"}};
    std::map<DemoKind, HealthState> overall;
    for (const auto& [kind, script] : kinds) {
        SCOPED_TRACE(script);
        QJsonObject settled = test::ReadScript(QString::fromLatin1(script));
        Settle(kind, settled);
        ApplyFacts(FactsOf(kind), kind, settled, kScriptsTime);
        const auto original = test::StartSimulator(settled);
        sql.Remember(*original);
        const health::HealthReport expected = Check(test::TargetOn(*original), kScriptsTime);
        const health::HealthReport demo = Check(TargetOf(Server(kind)), kStart);
        ASSERT_FALSE(demo.Error) << demo.Error->toStdString();
        EXPECT_EQ(demo.CheckedUtc, kStart);
        const auto want = expected.Checks().Items();
        const auto got = demo.Checks().Items();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].Area == health::HealthArea::Cpu) continue;
            EXPECT_EQ(got[i].State, want[i].State) << got[i].ToString().toStdString();
            EXPECT_EQ(WithoutTimes(got[i].Summary), WithoutTimes(want[i].Summary));
        }
        ASSERT_TRUE(demo.Server && demo.Server->StartedUtc && expected.Server->StartedUtc);
        EXPECT_EQ(demo.Server->StartedUtc->AddTicks(kScriptsTime.Ticks() - kStart.Ticks()), *expected.Server->StartedUtc);
        overall[kind] = demo.Overall();
    }
    EXPECT_EQ(overall[DemoKind::AzureSqlDatabase], HealthState::Ok);
    EXPECT_EQ(overall[DemoKind::SqlServerLinux], HealthState::Warning);
    EXPECT_EQ(overall[DemoKind::SqlServerWindows], HealthState::Critical);
}

TEST_F(DemoEstateTest, ActivityMovesFromOneCheckToTheNext) {
    const sql::SqlTarget target = TargetOf(Server(DemoKind::SqlServerWindows));
    std::vector<double> batches;
    std::vector<QString> cpu;
    for (int i = 0; i < 3; ++i) {
        const health::HealthReport report = Check(target, kStart.AddMinutes(i));
        ASSERT_TRUE(report.Activity && report.Activity->BatchRequestsPerSecond);
        EXPECT_GT(*report.Activity->BatchRequestsPerSecond, 0);
        batches.push_back(*report.Activity->BatchRequestsPerSecond);
        cpu.push_back(report.Checks().Items().front().Summary);
    }
    EXPECT_NE(batches[0], batches[1]);
    EXPECT_NE(batches[1], batches[2]);
    EXPECT_NE(cpu[0], cpu[1]);
}

// Each server moves from check to check in a rhythm of its own, so no two
// servers' lines share a shape.
TEST_F(DemoEstateTest, EachKindMovesInARhythmOfItsOwn) {
    std::vector<std::vector<long>> rhythms;
    for (DemoKind kind : {DemoKind::SqlServerWindows, DemoKind::SqlServerLinux, DemoKind::AmazonRds}) {
        std::vector<double> rates;
        for (int i = 0; i < 4; ++i) {
            const health::HealthReport report = Check(TargetOf(Server(kind)), kStart.AddMinutes(i));
            ASSERT_TRUE(report.Activity && report.Activity->BatchRequestsPerSecond);
            rates.push_back(*report.Activity->BatchRequestsPerSecond);
        }
        std::vector<long> rhythm;
        for (std::size_t i = 1; i < rates.size(); ++i) rhythm.push_back(std::lround(rates[i] / rates[i - 1] * 100));
        rhythms.push_back(rhythm);
    }
    EXPECT_NE(rhythms[0], rhythms[1]);
    EXPECT_NE(rhythms[1], rhythms[2]);
    EXPECT_NE(rhythms[0], rhythms[2]);
}

TEST_F(DemoEstateTest, OneServerRefusesThePasswordAndOneAddressIsSilent) {
    try {
        Check(TargetOf(Server(DemoKind::RefusesPassword)), kStart);
        ADD_FAILURE() << "the password was taken";
    } catch (const SqlPasswordRequiredException& e) {
        EXPECT_TRUE(e.WasRefused());
    }
    const DemoServer& silent = estate.Servers().back();
    EXPECT_FALSE(silent.Kind);
    EXPECT_EQ(estate.SimulatorOf(silent.Name), nullptr);
    const health::HealthReport report = Check(TargetOf(silent), kStart);
    EXPECT_TRUE(report.Error);
    EXPECT_FALSE(report.Server);
}

TEST_F(DemoEstateTest, BackupCalendarEndsOnTheDemosDay) {
    const details::ServerDetailsService details(sql.Service, [] { return kStart; });
    const details::BackupCalendar calendar =
        RunTask(details.BackupCalendarAsync(TargetOf(Server(DemoKind::SqlServerWindows)), {}));
    EXPECT_EQ(calendar.To, kStart.Date().WithKind(DateTimeKind::Unspecified));
    ASSERT_FALSE(calendar.Databases.Items().empty());
}

// Left running past midnight, a server answers as it did at the start, its
// times as far before the new moment: the calendar ends on the new day, and
// each database's last full backup is as many hours ago as the check's time
// of it says and is drawn on that time's day.
TEST(DemoEstateClock, ServersMoveOnWithTheClockPastMidnight) {
    const DateTime later = kStart.AddHours(3).AddMinutes(20);
    ASSERT_NE(later.Date(), kStart.Date());
    DemoEstate estate{kStart};
    estate.SetClock([later] { return later; });
    estate.Start();
    test::SimulatorSql sql;
    for (const DemoServer& server : estate.Servers())
        sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    const sql::SqlTarget target = TargetOf(estate.Servers().front());
    const details::ServerDetailsService details(sql.Service, [later] { return later; });
    const details::BackupCalendar calendar = RunTask(details.BackupCalendarAsync(target, {}));
    EXPECT_EQ(calendar.To, later.Date().WithKind(DateTimeKind::Unspecified));
    const checks::HealthCheckService service(sql.Service, At(later));
    const health::HealthReport report = RunTask(service.CheckAsync(target, {}, {}));
    ASSERT_TRUE(report.Server && report.Server->StartedUtc);
    EXPECT_EQ(*report.Server->StartedUtc, later.AddHours(-FactsOf(DemoKind::SqlServerWindows).StartedAgoHours));
    int drawn = 0;
    for (const health::DatabaseBackup& checked : report.Backups.Databases.Items()) {
        if (!checked.LastFullUtc) continue;
        SCOPED_TRACE(checked.Database.toStdString());
        for (const details::DatabaseBackups& listed : calendar.Databases.Items()) {
            if (listed.Database != checked.Database) continue;
            ASSERT_TRUE(listed.HoursSinceFull);
            EXPECT_NEAR(*listed.HoursSinceFull, (later - *checked.LastFullUtc).TotalHours(), 1);
            const DateTime day = checked.LastFullUtc->Date().WithKind(DateTimeKind::Unspecified);
            for (const details::BackupDay& one : listed.Days.Items())
                if (one.Date == day && one.Full > 0) ++drawn;
        }
    }
    EXPECT_GE(drawn, 5);
}

// A deadlock happened once: its time stays from check to check as the clock
// moves on, and the next one shows once it is due.
TEST(DemoEstateClock, ADeadlockKeepsItsTimeAsTheClockMovesOn) {
    auto now = std::make_shared<std::atomic<qint64>>(kStart.Ticks());
    DemoEstate estate{kStart};
    estate.SetClock([now] { return DateTime::FromTicks(now->load(), DateTimeKind::Utc); });
    estate.Start();
    test::SimulatorSql sql;
    for (const DemoServer& server : estate.Servers())
        sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    const sql::SqlTarget target = TargetOf(estate.Servers().front());
    const auto latest = [&](const DateTime& at) -> std::optional<DateTime> {
        now->store(at.Ticks());
        const checks::HealthCheckService service(sql.Service, At(at));
        const health::HealthReport report = RunTask(service.CheckAsync(target, {}, {}));
        if (!report.Deadlocks.Recent || report.Deadlocks.Recent->empty()) return std::nullopt;
        EXPECT_EQ(report.Deadlocks.Count, static_cast<int>(report.Deadlocks.Recent->size()));
        return report.Deadlocks.Recent->Items().front().TimeUtc;
    };
    const std::optional<DateTime> first = latest(kStart);
    ASSERT_TRUE(first);
    EXPECT_LT(*first, kStart);
    for (int minutes : {2, 15, 43}) EXPECT_EQ(latest(kStart.AddMinutes(minutes)), first) << minutes << " minutes on";
    const DateTime next = first->AddHours(FactsOf(DemoKind::SqlServerWindows).DeadlockEveryHours);
    EXPECT_EQ(latest(next.AddMinutes(-1)), first);
    EXPECT_EQ(latest(next.AddMinutes(1)), next);
}

// Hours on, past a deadlock that came after the start, the store made again
// and the servers tell the same deadlocks at the same times.
TEST(DemoEstateClock, TheRefreshedStoreAndTheServersTellTheSameDeadlocks) {
    const DateTime later = kStart.AddHours(8);
    DemoEstate estate{kStart, EstateStoreScript};
    estate.SetClock([later] { return later; });
    estate.Start();
    estate.RefreshStore();
    test::SimulatorSql sql;
    for (const DemoServer& server : estate.Servers())
        sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    sql.Passwords->Set(estate.Store()->Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    const store::MonitorStore history(sql.Service, TargetOf(*estate.Store()));
    const checks::HealthCheckService service(sql.Service, At(later));
    const auto times = [](const health::DeadlockHealth& deadlocks) {
        std::vector<DateTime> at;
        for (const health::DeadlockInfo& deadlock : deadlocks.Latest().Items()) at.push_back(deadlock.TimeUtc);
        return at;
    };
    for (const DemoServer& server : estate.Servers()) {
        if (server.Kind != DemoKind::SqlServerWindows && server.Kind != DemoKind::AzureSqlManagedInstance) continue;
        SCOPED_TRACE(server.Name.toStdString());
        const health::HealthReport live = RunTask(service.CheckAsync(TargetOf(server), {}, {}));
        const SharedList<store::CheckSummary> checks =
            RunTask(history.HistoryAsync(TargetOf(server), later.AddHours(-1), later, 1, {}));
        ASSERT_FALSE(checks.Items().empty());
        const std::optional<health::HealthReport> stored = RunTask(history.ReportAsync(checks.Items()[0].CheckId, {}));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(times(live.Deadlocks).empty());
        EXPECT_GT(times(live.Deadlocks).front(), kStart);
        EXPECT_EQ(times(stored->Deadlocks), times(live.Deadlocks));
    }
}

// Refreshed, the store holds what the collector has kept by the estate's
// clock: the newest stored report inside is of a few minutes ago, not of the
// start.
TEST(DemoEstateClock, TheRefreshedStoreEndsAFewMinutesAgo) {
    const DateTime later = kStart.AddHours(5);
    // A store of the first server alone, which is all the test reads.
    DemoEstate estate{kStart, [](const DateTime& start, const std::vector<DemoServer>& servers) {
                          return EstateStoreScript(start, {servers.front()});
                      }};
    estate.SetClock([later] { return later; });
    estate.Start();
    estate.RefreshStore();
    test::SimulatorSql sql;
    ASSERT_TRUE(estate.Store());
    sql.Passwords->Set(estate.Store()->Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    const store::MonitorStore history(sql.Service, TargetOf(*estate.Store()));
    const SharedList<store::CheckSummary> checks =
        RunTask(history.HistoryAsync(TargetOf(estate.Servers().front()), later.AddHours(-1), later, 1, {}));
    ASSERT_FALSE(checks.Items().empty());
    const std::optional<health::HealthReport> report = RunTask(history.ReportAsync(checks.Items()[0].CheckId, {}));
    ASSERT_TRUE(report);
    EXPECT_GT(report->CheckedUtc, later.AddMinutes(-10));
    EXPECT_LT(report->CheckedUtc, later);
}

TEST_F(DemoEstateTest, HomeListsTheProjectAndHoldsEveryPassword) {
    QTemporaryDir appData;
    test::MemorySecretStore secrets;
    const QString path = estate.WriteHome(appData.path(), secrets);

    const views::ProjectStore list(appData.filePath(QStringLiteral("monitor-desktop.json")));
    EXPECT_EQ(list.Projects(), QStringList{path});
    const project::MonitorProject project = RunTask(project::MonitorProject::LoadAsync(path, {}));
    EXPECT_EQ(project.Name, DemoEstate::kProjectName);
    ASSERT_EQ(project.Servers.Items().size(), estate.Servers().size());
    SqlPasswords passwords(std::shared_ptr<ISecretStore>(&secrets, [](ISecretStore*) {}));
    for (size_t i = 0; i < estate.Servers().size(); ++i) {
        const project::WatchedServer& watched = project.Servers.Items()[i];
        EXPECT_EQ(watched.Name, estate.Servers()[i].Name);
        EXPECT_EQ(watched.Target, TargetOf(estate.Servers()[i]));
        EXPECT_EQ(passwords.Get(watched.Target.Server, DemoEstate::kUser), DemoEstate::kPassword);
    }
    EXPECT_FALSE(project.Store);
    ASSERT_EQ(project.Alerts.Channels.Items().size(), 1u);
    EXPECT_EQ(project.Alerts.Channels.Items()[0].Port, estate.Mailbox()->Port());
}

// The project test (Ctrl+T) signs in to every server and the store and sends
// its trivial query: every server that answers, and the store, works; the
// refusing one and the silent address say why not.
TEST(DemoEstateProject, TheProjectTestFindsEveryAnsweringServerWorking) {
    DemoEstate estate{kStart, EstateStoreScript};
    estate.SetClock([] { return kStart; });
    estate.Start();
    QTemporaryDir appData;
    auto secrets = std::make_shared<test::MemorySecretStore>();
    const QString path = estate.WriteHome(appData.path(), *secrets);
    const project::MonitorProject project = RunTask(project::MonitorProject::LoadAsync(path, {}));
    test::SimulatorSql sql;
    for (const DemoServer& server : estate.Servers())
        sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    sql.Passwords->Set(estate.Store()->Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    const project::MonitorProjectChecker checker([&sql](const project::WatchedServer&) { return sql.Service; },
                                                 std::make_shared<alerts::AlertSecrets>(secrets));
    const project::ProjectCheck check = RunTask(checker.CheckAsync(project, {}));
    ASSERT_EQ(check.Servers.size(), estate.Servers().size() + 1);
    for (const project::ProjectServerCheck& server : check.Servers.Items()) {
        SCOPED_TRACE(server.Server.Name.toStdString());
        const bool answers = server.IsStore || (server.Server.Name != u"Archive" && server.Server.Name != u"Reporting");
        EXPECT_EQ(server.Reached(), answers) << server.Problem.value_or(QString()).toStdString();
    }
    EXPECT_TRUE(check.Servers.Items().back().IsStore);
}

// Grown, the estate adds servers of the answering kinds in turn, each a
// server of its own to a client, served by the small estate's simulators.
TEST(DemoEstateGrown, AddsServersOfTheAnsweringKindsOnTheSameSimulators) {
    DemoEstate small{kStart};
    small.SetClock([] { return kStart; });
    small.Start();
    DemoEstate grown{kStart};
    grown.SetClock([] { return kStart; });
    grown.GrowTo(19);
    grown.Start();
    const std::vector<DemoServer>& servers = grown.Servers();
    ASSERT_EQ(servers.size(), 19u);
    QSet<QString> names;
    QSet<QString> addresses;
    for (size_t i = 0; i < servers.size(); ++i) {
        names.insert(servers[i].Name);
        addresses.insert(servers[i].Server);
        if (i < small.Servers().size()) {
            EXPECT_EQ(servers[i].Name, small.Servers()[i].Name);
            EXPECT_EQ(servers[i].Kind, small.Servers()[i].Kind);
        }
    }
    EXPECT_EQ(names.size(), 19);
    EXPECT_EQ(addresses.size(), 19);
    // Twelve added over the five answering kinds: 3, 3, 2, 2, 2.
    EXPECT_EQ(servers[7].Name, u"Sales (Windows) 2");
    EXPECT_EQ(servers[12].Name, u"Sales (Windows) 3");
    EXPECT_EQ(servers[18].Name, u"Web shop (Linux) 4");
    EXPECT_EQ(servers[18].Kind, DemoKind::SqlServerLinux);
    EXPECT_EQ(grown.SimulatorOf(QStringLiteral("Web shop (Linux)"))->ExtraServerNames().size(), 3);
    EXPECT_EQ(grown.SimulatorOf(QStringLiteral("Payroll (Managed)"))->ExtraServerNames().size(), 2);
    EXPECT_TRUE(grown.SimulatorOf(QStringLiteral("Archive"))->ExtraServerNames().isEmpty());

    // An added server answers a check as the first of its kind does.
    test::SimulatorSql sql;
    for (const DemoServer& server : servers)
        sql.Passwords->Set(server.Server, DemoEstate::kUser, DemoEstate::kPassword, false);
    const checks::HealthCheckService service(sql.Service, At(kStart));
    const health::HealthReport first = RunTask(service.CheckAsync(TargetOf(servers[1]), {}, {}));
    const health::HealthReport added = RunTask(service.CheckAsync(TargetOf(servers[18]), {}, {}));
    ASSERT_FALSE(added.Error) << added.Error->toStdString();
    EXPECT_EQ(added.Overall(), first.Overall());
}

} // namespace
} // namespace quillmar::demo
