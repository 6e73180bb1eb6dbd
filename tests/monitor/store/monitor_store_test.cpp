#include "monitor/store/monitor_store.h"

#include "base/errors.h"
#include "monitor/health/monitor_text.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "tds/errors.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

namespace quillmar::store {
namespace {

using health::MonitorException;
using sql::SqlTarget;
using test::RunTask;

QJsonObject Rows(const QString& column, const QJsonValue& value) {
    return QJsonObject{{u"columns"_qs, QJsonArray{QJsonObject{{u"name"_qs, column}, {u"type"_qs, u"int"_qs}}}},
                       {u"rows"_qs, QJsonArray{QJsonValue(QJsonArray{value})}}};
}

QJsonObject Done() { return QJsonObject{{u"rowsAffected"_qs, 0}}; }

QJsonObject Statement(const QString& text, const QJsonObject& response) {
    return QJsonObject{{u"match"_qs, QJsonObject{{u"equals"_qs, text}}}, {u"responses"_qs, QJsonArray{response}}};
}

// Every statement of an upgrade, answered as a server whose store is at
// `version` (none: no version table); `answers` replace single responses.
QJsonObject StoreScript(std::optional<int> version, const std::map<QString, QJsonObject>& answers = {}) {
    std::map<QString, QJsonObject> responses{
        {MonitorStore::LockStatement(), Rows(u"lock"_qs, 0)},
        {MonitorStore::VersionStatement(), Rows(u"Version"_qs, version ? QJsonValue(*version) : QJsonValue())},
        {MonitorStore::kSetVersionStatement.toString(), QJsonObject{{u"rowsAffected"_qs, 1}}},
    };
    for (const QStringList& step : MonitorStore::Steps()) {
        for (const QString& text : step) responses.emplace(text, Done());
    }
    for (const QString& text : schema::StepOneCompleting()) responses.emplace(text, Done());
    for (const auto& [text, response] : answers) responses[text] = response;
    QJsonArray statements;
    for (const auto& [text, response] : responses) statements.append(Statement(text, response));
    statements.append(QJsonObject{{u"match"_qs, QJsonObject{{u"contains"_qs, u"CREATE DATABASE"_qs}}},
                                  {u"responses"_qs, QJsonArray{Done()}}});
    return QJsonObject{{u"statements"_qs, statements}};
}

tds::SqlServerError ServerError(int number, const QString& message) {
    return tds::SqlServerError({tds::SqlError{number, 1, 11, message, u"sqlsim"_qs, {}, 1}});
}

// The program's SQL service, refusing the opens `refuse` names with a SQL
// Server error of that number, as a server does whose database is missing.
class RefusingSql final : public sql::ISqlService {
public:
    RefusingSql(std::shared_ptr<sql::ISqlService> inner, std::function<int(const SqlTarget&)> refuse)
        : inner_(std::move(inner)), refuse_(std::move(refuse)) {}

    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(SqlTarget target, std::stop_token token) override {
        Opened.push_back(target.Database);
        if (const int number = refuse_(target))
            throw ServerError(number, u"Cannot open database \"%1\" requested by the login. The login failed."_qs.arg(
                                          target.Database));
        co_return co_await inner_->OpenAsync(target, token);
    }

    QStringList Opened;

private:
    std::shared_ptr<sql::ISqlService> inner_;
    std::function<int(const SqlTarget&)> refuse_;
};

// A store on the simulator, with the requests it received as one list:
// statement texts and "BEGIN", "COMMIT", "ROLLBACK".
struct Store {
    std::unique_ptr<sqlsim::Simulator> simulator;
    test::SimulatorSql sql;
    std::shared_ptr<RefusingSql> service;
    SqlTarget target;

    explicit Store(const QJsonObject& script, std::function<int(const SqlTarget&)> refuse = [](const SqlTarget&) {
        return 0;
    }, QString database = u"Monitor"_qs)
        : simulator(test::StartSimulator(script)) {
        sql.Remember(*simulator);
        service = std::make_shared<RefusingSql>(sql.Service, std::move(refuse));
        target = test::TargetOn(*simulator, std::move(database));
    }

    MonitorStore Make() const { return MonitorStore(service, target); }

    QStringList Requests() const {
        QStringList seen;
        for (const sqlsim::RecordedRequest& request : simulator->Requests()) {
            switch (request.kind) {
            case sqlsim::RequestKind::BeginTransaction: seen << u"BEGIN"_qs; break;
            case sqlsim::RequestKind::CommitTransaction: seen << u"COMMIT"_qs; break;
            case sqlsim::RequestKind::RollbackTransaction: seen << u"ROLLBACK"_qs; break;
            default: seen << request.text;
            }
        }
        return seen;
    }
};

QStringList StepTexts(int from, int to) {
    QStringList texts;
    for (int step = from; step <= to; ++step) texts << MonitorStore::Steps()[step - 1];
    return texts;
}

QStringList Upgrade(const QStringList& steps) {
    return QStringList{u"BEGIN"_qs, MonitorStore::LockStatement(), MonitorStore::VersionStatement()} + steps +
           QStringList{MonitorStore::kSetVersionStatement.toString(), u"COMMIT"_qs};
}

struct VersionCase {
    std::optional<int> version;
    QStringList steps;
    StoreStatus status;
};

TEST(MonitorStoreEnsureTest, RunsTheMissingStepsForEachVersion) {
    const std::vector<VersionCase> cases{
        {std::nullopt, StepTexts(1, 4), {4, true, false}},
        // Step 1 completes what is missing instead of failing on the version
        // table that is already there.
        {0, schema::StepOneCompleting() + StepTexts(2, 4), {4, false, true}},
        {1, StepTexts(2, 4), {4, false, true}},
        {2, StepTexts(3, 4), {4, false, true}},
        {3, StepTexts(4, 4), {4, false, true}},
        {4, {}, {4, false, false}},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.version ? c.version.value() : -1);
        Store store(StoreScript(c.version));
        EXPECT_EQ(RunTask(store.Make().EnsureAsync({})), c.status);
        EXPECT_EQ(store.Requests(), Upgrade(c.steps));
        // The version is written as a typed parameter.
        const std::vector<test::Parameters> sent = test::ParametersSent(*store.simulator);
        EXPECT_EQ(sent.back(), test::Parameters{test::Typed(u"@version"_qs, u"int"_qs, u"4"_qs)});
        EXPECT_EQ(store.service->Opened, (QStringList{u"Monitor"_qs, u"Monitor"_qs}));
    }
}

TEST(MonitorStoreEnsureTest, StepOneCompletingGuardsEveryObjectAndTheVersionRow) {
    const QStringList texts = schema::StepOneCompleting();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], MonitorStore::Steps()[0][0]);
    const QString& tables = texts[1];
    for (const char16_t* table : {u"StoreVersion", u"MonitoredServer", u"HealthCheck", u"HealthArea", u"Metric"})
        EXPECT_TRUE(tables.contains(u"IF OBJECT_ID(N'quillmar.%1', N'U') IS NULL EXEC (N'CREATE TABLE quillmar.%1 ("_qs.arg(
            QStringView(table))))
            << QString::fromUtf16(table).toStdString();
    EXPECT_TRUE(tables.contains(
        u"IF INDEXPROPERTY(OBJECT_ID(N'quillmar.HealthCheck'), N'IX_HealthCheck_Time', N'IndexID') IS NULL EXEC (N'CREATE INDEX IX_HealthCheck_Time ON quillmar.HealthCheck (CheckedUtc)');"_qs));
    EXPECT_TRUE(tables.contains(
        u"IF NOT EXISTS (SELECT * FROM quillmar.StoreVersion) EXEC (N'INSERT INTO quillmar.StoreVersion (Version) VALUES (0)');"_qs));
    EXPECT_EQ(tables.count(u"EXEC (N'"_qs), 8);
    EXPECT_EQ(tables.count(u'\n'), tables.count(u"\r\n"_qs));
}

struct FailureCase {
    const char* name;
    std::optional<int> version;
    std::map<QString, QJsonObject> answers;
    QString message;
    QStringList requests;
    bool innerIsSqlError;
};

TEST(MonitorStoreEnsureTest, FailuresRollBackAndSayWhy) {
    const QString newer =
        u"The history store in Monitor was made by a newer Quillmar (version 5). Update Quillmar to use it."_qs;
    const QString stepFailed =
        u"Could not make the history store in Monitor: There is already an object named 'QueryText' in the database. "
        u"The sign-in needs to be able to create a schema and tables there, as db_owner can."_qs;
    const QJsonObject exists = test::ErrorResponse(2714, u"There is already an object named 'QueryText' in the database."_qs, 16);
    const std::vector<FailureCase> cases{
        {"newer store", 5, {}, newer,
         {u"BEGIN"_qs, MonitorStore::LockStatement(), MonitorStore::VersionStatement(), u"ROLLBACK"_qs}, false},
        {"a step fails", 2, {{MonitorStore::Steps()[2][0], exists}}, stepFailed,
         {u"BEGIN"_qs, MonitorStore::LockStatement(), MonitorStore::VersionStatement(), MonitorStore::Steps()[2][0],
          u"ROLLBACK"_qs},
         true},
        {"lock not granted in time", 1, {{MonitorStore::LockStatement(), Rows(u"lock"_qs, -1)}},
         u"Could not make the history store in Monitor: another upgrade held its lock for 60 seconds. Run again "
         u"when it has finished."_qs,
         {u"BEGIN"_qs, MonitorStore::LockStatement(), u"ROLLBACK"_qs}, false},
        {"lock refused", 1, {{MonitorStore::LockStatement(), Rows(u"lock"_qs, -999)}},
         u"Could not make the history store in Monitor: its upgrade lock was refused (sp_getapplock gave -999). "
         u"Run again."_qs,
         {u"BEGIN"_qs, MonitorStore::LockStatement(), u"ROLLBACK"_qs}, false},
        {"version update fails", 4,
         {{MonitorStore::kSetVersionStatement.toString(),
           test::ErrorResponse(262, u"UPDATE permission denied on object 'StoreVersion'."_qs, 14)}},
         u"Could not make the history store in Monitor: UPDATE permission denied on object 'StoreVersion'. The sign-in "
         u"needs to be able to create a schema and tables there, as db_owner can."_qs,
         {u"BEGIN"_qs, MonitorStore::LockStatement(), MonitorStore::VersionStatement(),
          MonitorStore::kSetVersionStatement.toString(), u"ROLLBACK"_qs},
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Store store(StoreScript(c.version, c.answers));
        try {
            RunTask(store.Make().EnsureAsync({}));
            ADD_FAILURE() << "no failure";
        } catch (const MonitorException& e) {
            EXPECT_EQ(e.Message(), c.message);
            bool sqlInner = false;
            try {
                if (e.Inner()) std::rethrow_exception(e.Inner());
            } catch (const tds::SqlServerError&) {
                sqlInner = true;
            }
            EXPECT_EQ(sqlInner, c.innerIsSqlError);
        }
        EXPECT_EQ(store.Requests(), c.requests);
    }
}

TEST(MonitorStoreEnsureTest, AVersionReadWithOtherColumnsStopsTheUpgradeUnread) {
    // A text "1" would read as version 1 if its column were not checked.
    const QJsonObject text{{u"columns"_qs, QJsonArray{QJsonObject{{u"name"_qs, u""_qs}, {u"type"_qs, u"nvarchar(10)"_qs}}}},
                           {u"rows"_qs, QJsonArray{QJsonValue(QJsonArray{u"1"_qs})}}};
    Store store(StoreScript(1, {{MonitorStore::VersionStatement(), text}}));
    try {
        RunTask(store.Make().EnsureAsync({}));
        ADD_FAILURE() << "no failure";
    } catch (const sql::ResultShapeError& e) {
        EXPECT_EQ(e.Message(), u"Column 1 of the statement StoreVersion came as text where integer was declared."_qs);
    }
    EXPECT_EQ(store.Requests(), (QStringList{u"BEGIN"_qs, MonitorStore::LockStatement(), MonitorStore::VersionStatement(),
                                             u"ROLLBACK"_qs}));
}

TEST(MonitorStoreEnsureTest, ACancelledUpgradeRollsBackAndSaysSo) {
    QJsonObject slow = Done();
    slow.insert(u"delayMs"_qs, 10000);
    Store store(StoreScript(1, {{MonitorStore::Steps()[2][0], slow}}));
    std::stop_source stop;
    // Stopped once the slow step has reached the server, however long the
    // steps before it took.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&store, &stop] {
        if (store.Requests().contains(MonitorStore::Steps()[2][0])) stop.request_stop();
    });
    poll.start(10);
    EXPECT_THROW(RunTask(store.Make().EnsureAsync(stop.get_token())), OperationCanceledError);
    EXPECT_EQ(store.Requests(), (QStringList{u"BEGIN"_qs, MonitorStore::LockStatement(), MonitorStore::VersionStatement(),
                                             MonitorStore::Steps()[1][0], MonitorStore::Steps()[2][0], u"ROLLBACK"_qs}));
}

TEST(MonitorStoreEnsureTest, MissingDatabaseIsMadeThroughMaster) {
    int storeOpens = 0;
    // The name is trimmed where SQL uses it and kept as it is in messages.
    Store store(StoreScript(std::nullopt), [&storeOpens](const SqlTarget& target) {
        return target.Database == u" Monitor "_qs && storeOpens++ == 0 ? 4060 : 0;
    }, u" Monitor "_qs);

    EXPECT_EQ(RunTask(store.Make().EnsureAsync({})), (StoreStatus{4, true, false}));
    EXPECT_EQ(store.service->Opened, (QStringList{u" Monitor "_qs, u"master"_qs, u" Monitor "_qs}));
    const QStringList requests = store.Requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.front(), u"IF DB_ID(@Name) IS NULL CREATE DATABASE [Monitor];"_qs);
    EXPECT_EQ(requests.mid(1), Upgrade(StepTexts(1, 4)));
    EXPECT_EQ(test::ParametersSent(*store.simulator).front(),
              test::Parameters{test::Typed(u"@Name"_qs, u"nvarchar(128)"_qs, u"Monitor"_qs)});
}

struct RefusalCase {
    QString server;
    QString database;
    QString message;
};

TEST(MonitorStoreEnsureTest, MissingDatabaseThatCannotBeMadeHereIsRefusedBeforeAnyStatement) {
    auto azure = [](const QString& server) {
        return u"The history store, Monitor on %1, is not there. Make the database in the Azure portal first, then "
               u"run again."_qs.arg(server);
    };
    auto badName = [](const QString& database) {
        return u"The history store's database name, %1, can not be used."_qs.arg(database);
    };
    const QString longName(129, u'd');
    const std::vector<RefusalCase> cases{
        {u"contoso.database.windows.net"_qs, u"Monitor"_qs, azure(u"contoso.database.windows.net"_qs)},
        {u" tcp:Contoso.DATABASE.windows.net,1433 "_qs, u"Monitor"_qs, azure(u" tcp:Contoso.DATABASE.windows.net,1433 "_qs)},
        {u"contoso.database.chinacloudapi.cn"_qs, u"Monitor"_qs, azure(u"contoso.database.chinacloudapi.cn"_qs)},
        {u"contoso.database.usgovcloudapi.net"_qs, u"Monitor"_qs, azure(u"contoso.database.usgovcloudapi.net"_qs)},
        {u""_qs, u"Mon]itor"_qs, badName(u"Mon]itor"_qs)},
        {u""_qs, u"   "_qs, badName(u"   "_qs)},
        {u""_qs, longName, badName(longName)},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.server.toStdString() + " " + c.database.toStdString());
        Store store(StoreScript(std::nullopt), [](const SqlTarget& target) {
            return target.Database == u"master"_qs ? 0 : 4060;
        });
        if (!c.server.isEmpty()) store.target.Server = c.server;
        store.target.Database = c.database;
        try {
            RunTask(store.Make().EnsureAsync({}));
            ADD_FAILURE() << "no failure";
        } catch (const MonitorException& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_FALSE(e.Inner());
        }
        EXPECT_EQ(store.service->Opened, QStringList{c.database});
        EXPECT_TRUE(store.Requests().isEmpty());
    }
    // A server of another cloud or one merely named like it is not Azure SQL Database.
    EXPECT_FALSE(MonitorStore::IsAzureSqlDatabase(u"database.windows.net.example.org"_qs));
    EXPECT_FALSE(MonitorStore::IsAzureSqlDatabase(u"sql01\\prod"_qs));
}

TEST(MonitorStoreEnsureTest, OpenRefusedOtherwiseFailsAtTheStoresOwnOpen) {
    Store store(StoreScript(4), [](const SqlTarget&) { return 916; });
    try {
        RunTask(store.Make().EnsureAsync({}));
        ADD_FAILURE() << "no failure";
    } catch (const MonitorException& e) {
        EXPECT_EQ(e.Message(), u"Could not open the history store, Monitor on %1: Cannot open database \"Monitor\" "
                               u"requested by the login. The login failed."_qs.arg(store.target.Server));
        EXPECT_TRUE(e.Inner());
    }
    EXPECT_EQ(store.service->Opened, (QStringList{u"Monitor"_qs, u"Monitor"_qs}));
}

TEST(MonitorStoreEnsureTest, MakingTheDatabaseFailsWithItsOwnMessage) {
    QJsonObject script = StoreScript(std::nullopt);
    QJsonArray statements = script.value(u"statements"_qs).toArray();
    statements.removeLast();
    statements.append(QJsonObject{
        {u"match"_qs, QJsonObject{{u"contains"_qs, u"CREATE DATABASE"_qs}}},
        {u"responses"_qs, QJsonArray{test::ErrorResponse(262, u"CREATE DATABASE permission denied in database 'master'."_qs)}}});
    script.insert(u"statements"_qs, statements);
    Store store(script, [](const SqlTarget& target) { return target.Database == u"master"_qs ? 0 : 4060; });
    try {
        RunTask(store.Make().EnsureAsync({}));
        ADD_FAILURE() << "no failure";
    } catch (const MonitorException& e) {
        EXPECT_EQ(e.Message(), u"Could not make the history store, Monitor on %1: CREATE DATABASE permission denied "
                               u"in database 'master'. Make the database first, then run again."_qs.arg(store.target.Server));
    }
    EXPECT_EQ(store.service->Opened, (QStringList{u"Monitor"_qs, u"master"_qs}));
}

TEST(MonitorStoreEnsureTest, EnsureCurrentLooksOncePerStoreAndUpgradesAnOldOne) {
    {
        Store current(StoreScript(4), [](const SqlTarget&) { return 0; }, u"CurrentStore"_qs);
        EXPECT_EQ(RunTask(current.Make().EnsureCurrentAsync({})), std::nullopt);
        EXPECT_EQ(current.Requests(), QStringList{MonitorStore::VersionStatement()});
        // Known to be current: no connection at all the second time.
        EXPECT_EQ(RunTask(current.Make().EnsureCurrentAsync({})), std::nullopt);
        EXPECT_EQ(current.service->Opened.size(), 1);
    }
    {
        Store old(StoreScript(2), [](const SqlTarget&) { return 0; }, u"OldStore"_qs);
        EXPECT_EQ(RunTask(old.Make().EnsureCurrentAsync({})), (StoreStatus{4, false, true}));
        EXPECT_EQ(old.Requests(), QStringList{MonitorStore::VersionStatement()} + Upgrade(StepTexts(3, 4)));
        EXPECT_EQ(RunTask(old.Make().EnsureCurrentAsync({})), std::nullopt);
    }
    {
        int opens = 0;
        Store missing(StoreScript(std::nullopt), [&opens](const SqlTarget& target) {
            return target.Database == u"MissingStore"_qs && opens++ < 2 ? 4060 : 0;
        }, u"MissingStore"_qs);
        EXPECT_EQ(RunTask(missing.Make().EnsureCurrentAsync({})), (StoreStatus{4, true, false}));
        EXPECT_EQ(missing.service->Opened,
                  (QStringList{u"MissingStore"_qs, u"MissingStore"_qs, u"master"_qs, u"MissingStore"_qs}));
    }
}

// The script with `text` answered by `responses` in turn, the last repeating.
QJsonObject Answering(QJsonObject script, const QString& text, const QJsonArray& responses) {
    QJsonArray statements = script.value(u"statements"_qs).toArray();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        QJsonObject statement = statements[i].toObject();
        if (statement.value(u"match"_qs).toObject().value(u"equals"_qs).toString() != text) continue;
        statement.insert(u"responses"_qs, responses);
        statements[i] = statement;
        script.insert(u"statements"_qs, statements);
        return script;
    }
    statements.append(QJsonObject{{u"match"_qs, QJsonObject{{u"equals"_qs, text}}}, {u"responses"_qs, responses}});
    script.insert(u"statements"_qs, statements);
    return script;
}

// The stored servers' result with one server.
QJsonObject OneStoredServer() {
    QJsonArray columns;
    for (const sql::DeclaredColumn& column : statements::ServersColumns) {
        const QString type = column.Family == sql::ColumnFamily::Integer  ? u"int"_qs
                             : column.Family == sql::ColumnFamily::DateTime ? u"datetime2(3)"_qs
                                                                            : u"nvarchar(256)"_qs;
        columns.append(QJsonObject{{u"name"_qs, column.Name.toString()}, {u"type"_qs, type}});
    }
    const QJsonArray row{1, u"sql01"_qs, u"Sales"_qs, QJsonValue(), QJsonValue(), QJsonValue(), u"2026-11-01T08:00:00"_qs,
                         QJsonValue(), QJsonValue()};
    return QJsonObject{{u"columns"_qs, columns}, {u"rows"_qs, QJsonArray{QJsonValue(row)}}};
}

struct ReadMakingCase {
    const char* name;
    QJsonArray versions;       // the version read's answers in turn
    QJsonArray servers;        // the servers read's answers in turn
    std::optional<QJsonObject> lock;
    QString failure;           // none: the read gives the one server
    QStringList afterFound;    // the requests after the first look found the store current
};

TEST(MonitorStoreReadMakingTest, TablesGoneSinceTheStoreWasFoundCurrentAreMadeAndReadAgain) {
    const QJsonObject notMade = test::ErrorResponse(208, u"Invalid object name 'quillmar.MonitoredServer'."_qs);
    const QString servers = MonitorStore::ServersStatement();
    const QString version = MonitorStore::VersionStatement();
    const QString notMadeText = u"The history store in %1 has not been made yet."_qs;
    const std::vector<ReadMakingCase> cases{
        // The whole schema was dropped: made again from step 1, then read.
        {"schema dropped", {Rows(u"Version"_qs, 4), Rows(u"Version"_qs, QJsonValue())}, {notMade, OneStoredServer()},
         std::nullopt, {}, QStringList{servers} + Upgrade(StepTexts(1, 4)) + QStringList{servers}},
        // Still missing after the making (a table dropped, its version kept):
        // the second read's failure passes on.
        {"still missing", {Rows(u"Version"_qs, 4)}, {notMade}, std::nullopt, notMadeText,
         QStringList{servers} + Upgrade({}) + QStringList{servers, version}},
        // The making fails: its failure passes on, and the store is looked at again later.
        {"making fails", {Rows(u"Version"_qs, 4)}, {notMade}, Rows(u"lock"_qs, -999),
         u"Could not make the history store in %1: its upgrade lock was refused (sp_getapplock gave -999). Run again."_qs,
         {servers, u"BEGIN"_qs, MonitorStore::LockStatement(), u"ROLLBACK"_qs, version}},
        // Any other failure of the read passes on without making anything.
        {"other failure", {Rows(u"Version"_qs, 4)},
         {test::ErrorResponse(229, u"The SELECT permission was denied on the object 'MonitoredServer'."_qs)}, std::nullopt,
         u"Could not read the servers in the history store: The SELECT permission was denied on the object "
         u"'MonitoredServer'."_qs,
         {servers}},
    };
    int number = 0;
    for (const ReadMakingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case its own database: the stores found current are the process's.
        const QString database = u"Remade%1"_qs.arg(++number);
        QJsonObject script = Answering(StoreScript(4), version, c.versions);
        script = Answering(script, servers, c.servers);
        if (c.lock) script = Answering(script, MonitorStore::LockStatement(), QJsonArray{*c.lock});
        Store store(script, [](const SqlTarget&) { return 0; }, database);
        MonitorStore monitorStore = store.Make();
        ASSERT_EQ(RunTask(monitorStore.EnsureCurrentAsync({})), std::nullopt);
        ASSERT_EQ(store.Requests(), QStringList{version});

        const auto read = [&monitorStore] { return monitorStore.ServersAsync({}); };
        try {
            const SharedList<StoredServer> found = RunTask(monitorStore.ReadMakingAsync(read));
            EXPECT_TRUE(c.failure.isEmpty()) << "no failure";
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].Server, u"sql01"_qs);
        } catch (const MonitorException& e) {
            EXPECT_EQ(e.Message(), QString(c.failure).replace(u"%1"_qs, database));
        }
        // Whatever happened, a store whose tables were missing is looked at
        // again before it is taken for current; one that was made is current.
        (void)RunTask(monitorStore.EnsureCurrentAsync({}));
        EXPECT_EQ(store.Requests().mid(1), c.afterFound);
    }
}

TEST(MonitorStoreCallTest, SqlServerErrorsOfAReadBecomeTheStoresMessages) {
    Store store(StoreScript(4));
    const MonitorStore monitorStore = store.Make();
    auto failing = [](tds::SqlServerError error) -> QCoro::Task<int> {
        throw error;
        co_return 0;
    };
    try {
        RunTask(monitorStore.StoreCallAsync(failing(ServerError(208, u"Invalid object name 'quillmar.MonitoredServer'."_qs)),
                                            u"read the servers"_qs));
        ADD_FAILURE() << "no failure";
    } catch (const MonitorException& e) {
        EXPECT_EQ(e.Message(), u"The history store in Monitor has not been made yet."_qs);
        ASSERT_TRUE(e.Inner());
        try {
            std::rethrow_exception(e.Inner());
        } catch (const tds::SqlServerError& inner) {
            EXPECT_EQ(inner.Number(), 208);
        }
    }
    try {
        RunTask(monitorStore.StoreCallAsync(
            failing(ServerError(8152, u"String or binary data would be truncated in table 'quillmar.Metric', column 'Name'. Truncated value: 'cpu.sql.percent'."_qs)),
            u"read the chart"_qs));
        ADD_FAILURE() << "no failure";
    } catch (const MonitorException& e) {
        // Row values never reach the message.
        EXPECT_EQ(e.Message(), u"Could not read the chart in the history store: String or binary data would be "
                               u"truncated in table 'quillmar.Metric', column 'Name'. Truncated value: '...'."_qs);
    }
    auto other = []() -> QCoro::Task<int> {
        throw InvalidOperationError(u"not SQL"_qs);
        co_return 0;
    };
    EXPECT_THROW(RunTask(monitorStore.StoreCallAsync(other(), u"read the chart"_qs)), InvalidOperationError);
}

TEST(MonitorStoreTest, StatusTextAndKey) {
    EXPECT_EQ((StoreStatus{4, true, false}).ToString(), u"StoreStatus { Version = 4, Created = True, Upgraded = False }"_qs);
    EXPECT_EQ(MonitorStore::KeyOf(SqlTarget{u" SQL01\\Prod "_qs, u"Monitor"_qs, sql::SqlSignIn::Entra, false, {}}),
              u"sql01\\prod|monitor"_qs);
}

} // namespace
} // namespace quillmar::store
