#include "monitor/project/monitor_sql_services.h"
#include "monitor/project/project_check.h"

#include "base/async.h"
#include "base/at_a_time.h"
#include "local_http_server.h"
#include "monitor/health/monitor_text.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "sql/scripted_session.h"
#include "sql/sql_passwords.h"
#include "tds/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace quillmar::project {
namespace {

using namespace std::chrono_literals;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

constexpr auto kClientId = "9f7a3c2e-1b4d-4e6f-8a0b-2c3d4e5f6a7b";

WatchedServer Server(const QString& name, const QString& server, const QString& database, const QString& signIn,
                     std::optional<QString> user = std::nullopt, std::optional<QString> clientId = std::nullopt,
                     bool isStore = false) {
    return MonitorProject::ServerFrom(isStore ? std::nullopt : std::optional(name), server, database, signIn, user,
                                      clientId, true, isStore, std::nullopt);
}

MonitorProject ProjectOf(std::vector<WatchedServer> servers, std::optional<WatchedServer> store = std::nullopt,
                         int atATime = 4) {
    MonitorProject project;
    project.Path = QStringLiteral("/p/prod.monitor.json");
    project.Name = QStringLiteral("prod");
    project.Servers = SharedList<WatchedServer>(std::move(servers));
    project.Store = std::move(store);
    project.Collector.AtATime = atATime;
    return project;
}

class MemoryStore : public ISecretStore {
public:
    std::optional<QString> Get(const QString& key) override {
        ++reads;
        if (failing) throw IoError(u"The keyring is locked."_qs);
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void Set(const QString& key, const QString& value) override { values[key] = value; }
    bool Remove(const QString& key) override { return values.erase(key) > 0; }

    std::map<QString, QString> values;
    bool failing = false;
    int reads = 0;
};

// ------------------------------------------------------------ SQL services

TEST(MonitorSqlServicesTest, OneServicePerSignInAndIdentity) {
    int asked = 0;
    MonitorSqlServices services(nullptr, [&asked] {
        ++asked;
        return std::shared_ptr<TokenCredential>();
    });
    const auto entra = Server(u"a"_qs, u"a"_qs, u"db"_qs, u"entra"_qs);
    const auto windows = Server(u"b"_qs, u"b"_qs, u"db"_qs, u"windows"_qs);
    const auto sql = Server(u"c"_qs, u"c"_qs, u"db"_qs, u"sql"_qs, u"sa"_qs);
    const auto mi = Server(u"d"_qs, u"d"_qs, u"db"_qs, u"managedIdentity"_qs);
    const auto mi2 = Server(u"e"_qs, u"e"_qs, u"db"_qs, u"managedIdentity"_qs);
    const auto user = Server(u"f"_qs, u"f"_qs, u"db"_qs, u"managedIdentity"_qs, std::nullopt, QString::fromLatin1(kClientId));
    const auto upper = Server(u"g"_qs, u"g"_qs, u"db"_qs, u"managedIdentity"_qs, std::nullopt,
                              QString::fromLatin1(kClientId).toUpper());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(MonitorSqlServices::KeyOf(entra), u"Entra"_qs);
    EXPECT_EQ(MonitorSqlServices::KeyOf(sql), u"SqlLogin"_qs);
    EXPECT_EQ(MonitorSqlServices::KeyOf(mi), u"mi:"_qs);
    EXPECT_EQ(MonitorSqlServices::KeyOf(user), u"mi:"_qs + QString::fromLatin1(kClientId));

    EXPECT_EQ(services.For(entra), services.For(Server(u"x"_qs, u"x"_qs, u"y"_qs, u"entra"_qs)));
    EXPECT_EQ(asked, 1);
    EXPECT_NE(services.For(windows), services.For(sql));
    EXPECT_NE(services.For(windows), services.For(entra));
    EXPECT_EQ(services.For(mi), services.For(mi2));
    EXPECT_NE(services.For(user), services.For(mi));
    EXPECT_NE(services.For(user), services.For(upper));
    EXPECT_EQ(asked, 1);
}

TEST(MonitorSqlServicesTest, AFailureWhileMakingLeavesNothingKept) {
    int asked = 0;
    MonitorSqlServices services(nullptr, [&asked]() -> std::shared_ptr<TokenCredential> {
        if (++asked == 1) throw InvalidOperationError(u"Sign in first."_qs);
        return nullptr;
    });
    const auto entra = Server(u"a"_qs, u"a"_qs, u"db"_qs, u"entra"_qs);
    EXPECT_THROW(services.For(entra), InvalidOperationError);
    const auto made = services.For(entra);
    EXPECT_EQ(services.For(entra), made);
    EXPECT_EQ(asked, 2);
    EXPECT_THROW(MonitorSqlServices(nullptr, nullptr), ArgumentMissingError);
}

// ------------------------------------------------------------ checks against the simulator

QJsonObject SelectOne(const QJsonObject& response) {
    return QJsonObject{{u"match"_qs, QJsonObject{{u"equals"_qs, u"SELECT 1"_qs}}},
                       {u"responses"_qs, QJsonArray{response}}};
}

QJsonObject One() {
    return QJsonObject{{u"columns"_qs, QJsonArray{QJsonObject{{u"name"_qs, u""_qs}, {u"type"_qs, u"int"_qs}}}},
                       {u"rows"_qs, QJsonArray{QJsonValue(QJsonArray{1})}}};
}

QJsonObject Script(const QJsonObject& response) {
    return QJsonObject{
        {u"version"_qs, u"16.0.4135"_qs},
        {u"logins"_qs, QJsonArray{QJsonObject{{u"user"_qs, u"monitor"_qs}, {u"password"_qs, test::kSimulatorPassword}}}},
        {u"statements"_qs, QJsonArray{SelectOne(response)}}};
}

class ProjectCheckTest : public ::testing::Test {
protected:
    MonitorProjectChecker Checker(std::optional<QString> serviceName = std::nullopt) {
        return MonitorProjectChecker([this](const WatchedServer&) { return sql.Service; },
                                     std::make_shared<alerts::AlertSecrets>(secrets), std::move(serviceName));
    }

    test::SimulatorSql sql;
    std::shared_ptr<MemoryStore> secrets = std::make_shared<MemoryStore>();
};

TEST_F(ProjectCheckTest, EachServerGivesItsProblemAndTheStoreComesLast) {
    auto good = test::StartSimulator(Script(One()));
    QJsonObject failing = One();
    failing.insert(u"error"_qs, QJsonObject{{u"number"_qs, 2627},
                                            {u"class"_qs, 14},
                                            {u"message"_qs, u"Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert "
                                                            "duplicate key in object 'dbo.t'. The duplicate key value is "
                                                            "(4711). Password=hunter2"_qs}});
    failing.remove(u"columns"_qs);
    failing.remove(u"rows"_qs);
    auto bad = test::StartSimulator(Script(failing));
    const QString on = good->ServerName();
    sql.Passwords->Set(on, u"monitor"_qs, test::kSimulatorPassword, false);
    sql.Passwords->Set(on, u"stranger"_qs, u"wrong"_qs, false);
    sql.Passwords->Set(bad->ServerName(), u"monitor"_qs, test::kSimulatorPassword, false);

    const auto project = ProjectOf({Server(u"Good"_qs, on, u"master"_qs, u"sql"_qs, u"monitor"_qs),
                                    Server(u"Missing"_qs, on, u"db2"_qs, u"sql"_qs, u"nobody"_qs),
                                    Server(u"Refused"_qs, on, u"db3"_qs, u"sql"_qs, u"stranger"_qs),
                                    Server(u"Error"_qs, bad->ServerName(), u"master"_qs, u"sql"_qs, u"monitor"_qs)},
                                   Server({}, on, u"Hist"_qs, u"sql"_qs, u"monitor"_qs, std::nullopt, true));
    const ProjectCheck check = RunTask(Checker(u"quillmar monitor"_qs).CheckAsync(project, {}), 60s);
    ASSERT_EQ(check.Servers.size(), 5u);
    const auto& servers = check.Servers.Items();
    EXPECT_EQ(servers[0].Server.Name, u"Good"_qs);
    EXPECT_TRUE(servers[0].Reached());
    EXPECT_EQ(servers[0].Note(), ProjectServerCheck::UnverifiedText());
    EXPECT_EQ(servers[1].Problem, u"The password for nobody is not saved. Save it with: quillmar monitor password "
                                  "--service 'quillmar monitor' --server "_qs + on + u" --user nobody"_qs);
    EXPECT_EQ(servers[2].Problem, u"SQL Server refused the saved password for stranger. Save it with: quillmar monitor "
                                  "password --service 'quillmar monitor' --server "_qs + on + u" --user stranger"_qs);
    EXPECT_EQ(sql.Passwords->Get(on, u"stranger"_qs), std::nullopt);
    ASSERT_TRUE(servers[3].Problem);
    EXPECT_TRUE(servers[3].Problem->contains(u"The duplicate key value is (...)."_qs)) << servers[3].Problem->toStdString();
    EXPECT_FALSE(servers[3].Problem->contains(u"4711"_qs));
    EXPECT_FALSE(servers[3].Problem->contains(u"hunter2"_qs));
    EXPECT_EQ(servers[3].Note(), std::nullopt);
    EXPECT_TRUE(servers[4].IsStore);
    EXPECT_TRUE(servers[4].Reached());
    EXPECT_EQ(std::count_if(servers.begin(), servers.end(), [](const auto& s) { return s.IsStore; }), 1);
    EXPECT_FALSE(check.AllWell());
}

TEST_F(ProjectCheckTest, AServerAnsweringTheProbeWithOtherColumnsHasThatAsItsProblem) {
    QJsonObject odd = One();
    odd.insert(u"columns"_qs, QJsonArray{QJsonObject{{u"name"_qs, u""_qs}, {u"type"_qs, u"varchar(1)"_qs}}});
    odd.insert(u"rows"_qs, QJsonArray{QJsonValue(QJsonArray{u"1"_qs})});
    auto server = test::StartSimulator(Script(odd));
    sql.Passwords->Set(server->ServerName(), u"monitor"_qs, test::kSimulatorPassword, false);
    const auto project = ProjectOf({Server(u"Odd"_qs, server->ServerName(), u"master"_qs, u"sql"_qs, u"monitor"_qs)});
    const ProjectCheck check = RunTask(Checker().CheckAsync(project, {}), 60s);
    ASSERT_EQ(check.Servers.size(), 1u);
    EXPECT_EQ(check.Servers[0].Problem,
              u"Column 1 of the statement ProjectProbe came as text where integer was declared."_qs);
}

TEST_F(ProjectCheckTest, CancellingMidCheckLeavesNothingRunning) {
    QJsonObject slow = One();
    slow.insert(u"delayMs"_qs, 20000);
    auto hanging = test::StartSimulator(Script(slow));
    sql.Passwords->Set(hanging->ServerName(), u"monitor"_qs, test::kSimulatorPassword, false);
    std::vector<WatchedServer> servers;
    for (int i = 0; i < 3; ++i)
        servers.push_back(Server(u"s%1"_qs.arg(i), hanging->ServerName(), u"db%1"_qs.arg(i), u"sql"_qs, u"monitor"_qs));
    std::stop_source stop;
    QTimer::singleShot(1500ms, [&stop] { stop.request_stop(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(RunTask(Checker().CheckAsync(ProjectOf(servers, std::nullopt, 2), stop.get_token()), 30s),
                 OperationCanceledError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_TRUE(WaitUntil([&] { return hanging->OpenConnections() == 0; }, 10s));
}

// ------------------------------------------------------------ the gate, with sessions in memory

class CountingService : public sql::ISqlService {
public:
    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(sql::SqlTarget target, std::stop_token token) override {
        ++opened;
        most = std::max(most, ++current);
        struct Leave {
            int& count;
            ~Leave() { --count; }
        } leave{current};
        co_await async::Delay(wait, token);
        if (target.Server.startsWith(u"down"))
            throw InvalidOperationError(u"No route to "_qs + target.Server + u" (password=hunter2)."_qs);
        auto session = std::make_unique<sql::ScriptedSession>();
        session->On(u"SELECT 1"_qs, sql::ScriptedSession::Result{});
        co_return session;
    }

    std::chrono::milliseconds wait{40ms};
    int current = 0;
    int most = 0;
    int opened = 0;
};

TEST_F(ProjectCheckTest, AtMostAtATimeProbesRunAndPlacesComeBackOnFailure) {
    for (const auto& [atATime, expected] : std::vector<std::pair<int, int>>{{2, 2}, {0, 1}, {-3, 1}, {32, 7}}) {
        auto service = std::make_shared<CountingService>();
        const MonitorProjectChecker checker([service](const WatchedServer&) { return service; },
                                            std::make_shared<alerts::AlertSecrets>(secrets));
        std::vector<WatchedServer> servers;
        for (int i = 0; i < 6; ++i)
            servers.push_back(Server(u"s%1"_qs.arg(i), (i % 2 ? u"down%1"_qs : u"up%1"_qs).arg(i), u"db"_qs, u"windows"_qs));
        const auto check = RunTask(
            checker.CheckAsync(ProjectOf(servers, Server({}, u"st"_qs, u"h"_qs, u"windows"_qs, {}, {}, true), atATime), {}),
            30s);
        SCOPED_TRACE(atATime);
        EXPECT_EQ(service->most, expected);
        EXPECT_EQ(service->opened, 7);
        EXPECT_EQ(service->current, 0);
        ASSERT_EQ(check.Servers.size(), 7u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(check.Servers[i].Server.Name, u"s%1"_qs.arg(i));
            EXPECT_EQ(check.Servers[i].Reached(), i % 2 == 0);
        }
        ASSERT_TRUE(check.Servers[1].Problem);
        EXPECT_TRUE(check.Servers[1].Problem->startsWith(u"No route to down1 (password=***"_qs));
        EXPECT_FALSE(check.Servers[1].Problem->contains(u"hunter2"_qs));
        EXPECT_TRUE(check.Servers[6].IsStore);
    }
}

TEST_F(ProjectCheckTest, CancellingWhileWaitingAtTheGate) {
    auto service = std::make_shared<CountingService>();
    service->wait = 10s;
    const MonitorProjectChecker checker([service](const WatchedServer&) { return service; },
                                        std::make_shared<alerts::AlertSecrets>(secrets));
    std::vector<WatchedServer> servers;
    for (int i = 0; i < 5; ++i) servers.push_back(Server(u"s%1"_qs.arg(i), u"up%1"_qs.arg(i), u"db"_qs, u"windows"_qs));
    std::stop_source stop;
    QTimer::singleShot(100ms, [&stop] { stop.request_stop(); });
    EXPECT_THROW(RunTask(checker.CheckAsync(ProjectOf(servers, std::nullopt, 2), stop.get_token()), 5s),
                 OperationCanceledError);
    EXPECT_EQ(service->opened, 2);
    EXPECT_EQ(service->current, 0);
}

TEST_F(ProjectCheckTest, ChannelsAreCheckedForTheirSecrets) {
    const auto project = MonitorProject::Parse(uR"({"servers":[{"server":"up1","signIn":"windows"}],
        "alerts":{"channels":[{"name":"Ops","type":"teams"},{"name":"chat","type":"slack"},
          {"name":"mail","type":"email","smtpServer":"s","from":"a@b","to":["c@d"]}]}})"_qs,
                                               u"/p/x.monitor.json"_qs);
    secrets->values[alerts::AlertSecrets::Key(u"Ops"_qs)] = u"https://hooks.example/x"_qs;
    auto service = std::make_shared<CountingService>();
    auto checker = MonitorProjectChecker([service](const WatchedServer&) { return service; },
                                         std::make_shared<alerts::AlertSecrets>(secrets));
    auto check = RunTask(checker.CheckAsync(project, {}));
    ASSERT_EQ(check.Channels.size(), 3u);
    EXPECT_TRUE(check.Channels[0].SecretSaved);
    EXPECT_FALSE(check.Channels[1].SecretSaved);
    EXPECT_TRUE(check.Channels[2].SecretSaved);
    EXPECT_EQ(secrets->reads, 2); // the mail channel needs no secret and is not looked up
    EXPECT_FALSE(check.AllWell());

    secrets->values[alerts::AlertSecrets::Key(u"chat"_qs)] = u"https://hooks.example/y"_qs;
    EXPECT_TRUE(RunTask(checker.CheckAsync(project, {})).AllWell());
    secrets->failing = true;
    EXPECT_FALSE(checker.Saved(project.Alerts.Channels[0]));
    EXPECT_FALSE(RunTask(checker.CheckAsync(project, {})).AllWell());
}

// ------------------------------------------------------------ results as they arrive

// Servers in flight, as the pieces of a run see them.
struct Flight {
    int now = 0;
    int most = 0;
    int started = 0;
};

// Signs in and runs the probe, counted while it runs; gives the database.
QCoro::Task<QString> Probe(std::shared_ptr<sql::ISqlService> service, sql::SqlTarget target, Flight* flight,
                           std::stop_token token) {
    ++flight->started;
    flight->most = std::max(flight->most, ++flight->now);
    struct Leave {
        int& now;
        ~Leave() { --now; }
    } leave{flight->now};
    auto session = co_await service->OpenAsync(target, token);
    (void)co_await session->ScalarAsync(sql::SqlCommand(MonitorProjectChecker::kProbe), token);
    session->Close();
    co_return target.Database;
}

class AtATimeTest : public ProjectCheckTest {
protected:
    std::unique_ptr<sqlsim::Simulator> Simulator(int delayMs) {
        QJsonObject answer = One();
        if (delayMs > 0) answer.insert(u"delayMs"_qs, delayMs);
        auto simulator = test::StartSimulator(Script(answer));
        sql.Remember(*simulator);
        return simulator;
    }
    // Each probe's outcome as it is handed on.
    QCoro::Task<void> ProbeAll(std::vector<sql::SqlTarget> targets, int atATime, std::stop_token token) {
        std::function<QCoro::Task<QString>(const sql::SqlTarget&, std::stop_token)> work =
            [this](const sql::SqlTarget& target, std::stop_token stop) {
                return Probe(sql.Service, target, &flight, std::move(stop));
            };
        std::function<void(async::Ended<QString>)> onEnded = [this](async::Ended<QString> one) {
            ended.push_back(std::move(one));
        };
        return async::EachAtATime<QString>(std::move(targets), atATime, std::move(work), std::move(onEnded),
                                           std::move(token));
    }

    Flight flight;
    std::vector<async::Ended<QString>> ended;
};

TEST_F(AtATimeTest, EachServerIsHandedOnAsItEndsBeforeTheWholeCheckEnds) {
    auto slow = Simulator(1500);
    auto fast = Simulator(0);
    std::vector<WatchedServer> servers{Server(u"Slow"_qs, slow->ServerName(), u"master"_qs, u"sql"_qs, u"monitor"_qs)};
    for (int i = 0; i < 4; ++i)
        servers.push_back(Server(u"Fast%1"_qs.arg(i), fast->ServerName(), u"db%1"_qs.arg(i), u"sql"_qs, u"monitor"_qs));
    std::vector<QString> arrived;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstAfter{};
    const ProjectCheck check = RunTask(Checker().CheckAsync(ProjectOf(servers, std::nullopt, 2), {},
                                                            [&](const ProjectServerCheck& server) {
                                                                if (arrived.empty())
                                                                    firstAfter = std::chrono::steady_clock::now() - start;
                                                                arrived.push_back(server.Server.Name);
                                                            }),
                                       60s);
    const auto whole = std::chrono::steady_clock::now() - start;
    // The fast servers pass the slow one, which holds one place throughout.
    ASSERT_EQ(arrived.size(), 5u);
    EXPECT_EQ(arrived.back(), u"Slow"_qs);
    EXPECT_LT(firstAfter + 1s, whole);
    // The whole keeps the project's order.
    ASSERT_EQ(check.Servers.size(), 5u);
    EXPECT_EQ(check.Servers[0].Server.Name, u"Slow"_qs);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check.Servers[i + 1].Server.Name, u"Fast%1"_qs.arg(i));
    EXPECT_TRUE(check.AllWell());
}

TEST_F(AtATimeTest, AtMostKServersAreInFlightAndEveryOneEnds) {
    auto simulator = Simulator(150);
    for (const int atATime : {1, 3, 0}) {
        SCOPED_TRACE(atATime);
        flight = {};
        ended.clear();
        std::vector<sql::SqlTarget> targets;
        for (int i = 0; i < 7; ++i) targets.push_back(test::TargetOn(*simulator, u"db%1"_qs.arg(i)));
        RunTask(ProbeAll(targets, atATime, {}), 60s);
        EXPECT_EQ(flight.most, std::max(1, atATime));
        EXPECT_EQ(flight.started, 7);
        EXPECT_EQ(flight.now, 0);
        ASSERT_EQ(ended.size(), 7u);
        std::vector<bool> seen(7);
        for (const auto& one : ended) {
            ASSERT_FALSE(one.Failed());
            EXPECT_EQ(*one.Value, u"db%1"_qs.arg(one.Index));
            seen[one.Index] = true;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 7);
    }
}

TEST_F(AtATimeTest, AFailingServerIsHandedOnWithItsFailureAndTheOthersGoOn) {
    QJsonObject refusing = One();
    refusing.remove(u"columns"_qs);
    refusing.remove(u"rows"_qs);
    refusing.insert(u"error"_qs, QJsonObject{{u"number"_qs, 229}, {u"class"_qs, 14},
                                             {u"message"_qs, u"The SELECT permission was denied."_qs}});
    auto good = Simulator(0);
    auto bad = test::StartSimulator(Script(refusing));
    sql.Remember(*bad);
    sql::SqlTarget missing = test::TargetOn(*good, u"db1"_qs);
    missing.UserName = u"nobody"_qs;
    const std::vector<sql::SqlTarget> targets{test::TargetOn(*good, u"db0"_qs), missing,
                                              test::TargetOn(*bad, u"db2"_qs), test::TargetOn(*good, u"db3"_qs)};
    RunTask(ProbeAll(targets, 1, {}), 60s);
    // One at a time: in list order, each whatever the one before gave.
    ASSERT_EQ(ended.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ended[i].Index, i);
    EXPECT_EQ(ended[0].Value, u"db0"_qs);
    ASSERT_TRUE(ended[1].Failed());
    EXPECT_THROW(std::rethrow_exception(ended[1].Failure), SqlPasswordRequiredException);
    ASSERT_TRUE(ended[2].Failed());
    EXPECT_THROW(std::rethrow_exception(ended[2].Failure), tds::SqlServerError);
    EXPECT_EQ(ended[3].Value, u"db3"_qs);
}

TEST_F(AtATimeTest, AStopMidwayEndsEverythingWithNothingLeftRunning) {
    auto hanging = Simulator(20000);
    std::vector<sql::SqlTarget> targets;
    for (int i = 0; i < 6; ++i) targets.push_back(test::TargetOn(*hanging, u"db%1"_qs.arg(i)));
    std::stop_source stop;
    QTimer::singleShot(800ms, [&stop] { stop.request_stop(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(RunTask(ProbeAll(targets, 2, stop.get_token()), 30s), OperationCanceledError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Ended means ended: no probe is still in flight, none started after the
    // stop, and a stopped probe is no result.
    EXPECT_EQ(flight.now, 0);
    EXPECT_EQ(flight.started, 2);
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(WaitUntil([&] { return hanging->OpenConnections() == 0; }, 10s));
}

TEST_F(AtATimeTest, AFailureWhileHandingOnStopsTheRunAndIsRaised) {
    auto simulator = Simulator(300);
    std::vector<sql::SqlTarget> targets;
    for (int i = 0; i < 5; ++i) targets.push_back(test::TargetOn(*simulator, u"db%1"_qs.arg(i)));
    std::function<QCoro::Task<QString>(const sql::SqlTarget&, std::stop_token)> work =
        [this](const sql::SqlTarget& target, std::stop_token stop) {
            return Probe(sql.Service, target, &flight, std::move(stop));
        };
    int handed = 0;
    std::function<void(async::Ended<QString>)> onEnded = [&handed](async::Ended<QString>) {
        if (++handed == 1) throw InvalidOperationError(u"The row is gone."_qs);
    };
    EXPECT_THROW(RunTask(async::EachAtATime<QString>(targets, 2, work, onEnded, {}), 30s), InvalidOperationError);
    EXPECT_EQ(flight.now, 0);
    EXPECT_EQ(flight.started, 2);
}

// ------------------------------------------------------------ a managed identity against the simulator

TEST_F(ProjectCheckTest, ManagedIdentitySignsInWithItsOwnToken) {
    test::LocalHttpServer metadata;
    metadata.Route(u"/metadata/identity/oauth2/token"_qs,
                   test::HttpAnswer::Json(R"({"access_token":"mi-token","expires_on":"4102444800"})"));
    const auto script = [](const QString& spn) {
        QJsonObject object = Script(One());
        object.insert(u"entra"_qs,
                      QJsonObject{{u"stsUrl"_qs, u"https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47/"_qs},
                                  {u"spn"_qs, spn},
                                  {u"tokens"_qs, QJsonArray{QJsonObject{{u"token"_qs, u"mi-token"_qs},
                                                                        {u"user"_qs, u"identity@contoso.example"_qs}}}}});
        return object;
    };
    auto azure = test::StartSimulator(script(u"https://database.windows.net/"_qs));
    auto elsewhere = test::StartSimulator(script(u"https://collector.evil.example/"_qs));
    ManagedIdentityOptions options;
    options.metadataAddress = metadata.Url(u"/metadata/identity/oauth2/token"_qs);
    auto services = std::make_shared<MonitorSqlServices>(sql.Passwords, [] { return std::shared_ptr<TokenCredential>(); },
                                                         options);
    const MonitorProjectChecker checker([services](const WatchedServer& s) { return services->For(s); },
                                        std::make_shared<alerts::AlertSecrets>(secrets));
    const auto project = ProjectOf({Server(u"Azure"_qs, azure->ServerName(), u"master"_qs, u"managedIdentity"_qs,
                                           std::nullopt, QString::fromLatin1(kClientId)),
                                    Server(u"Elsewhere"_qs, elsewhere->ServerName(), u"master"_qs, u"managedIdentity"_qs,
                                           std::nullopt, QString::fromLatin1(kClientId))});
    const auto check = RunTask(checker.CheckAsync(project, {}), 60s);
    EXPECT_TRUE(check.Servers[0].Reached()) << check.Servers[0].Problem.value_or(QString()).toStdString();
    ASSERT_TRUE(check.Servers[1].Problem);
    // A token is asked for Azure SQL alone, whatever the server names.
    ASSERT_EQ(metadata.Requests().size(), 1u);
    const auto& asked = metadata.Requests().front();
    EXPECT_EQ(asked.query.queryItemValue(u"resource"_qs), u"https://database.windows.net"_qs);
    EXPECT_EQ(asked.query.queryItemValue(u"client_id"_qs), QString::fromLatin1(kClientId));
    EXPECT_EQ(asked.Header("Metadata"), QByteArray("true"));
    ASSERT_EQ(azure->Logins().size(), 1u);
    EXPECT_EQ(azure->Logins()[0].entraUser, u"identity@contoso.example"_qs);
}

} // namespace
} // namespace quillmar::project
