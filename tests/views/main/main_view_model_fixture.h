#pragma once

#include "views/main/main_view_model.h"

#include "base/errors.h"
#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "core/secrets.h"
#include "core/signin/signin_service.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "desktop/dialog_service.h"
#include "monitor/alerts/alert_secrets.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"

#include "fake_account.h"
#include "fake_monitor_windows.h"
#include "memory_secret_store.h"
#include "qstring_printer.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "utc.h"

#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <deque>

namespace quillmar::views::main_test {

using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

inline const DateTime kNow = quillmar::test::Utc(2026, 12, 1, 9);

// ---- a simulated history store

inline QJsonObject Column(const QString& name, const QString& type) {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
}

inline QJsonObject Answer(const QString& statement, const QJsonArray& columns, const QJsonArray& rows, int delayMs = 0) {
    QJsonObject response{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
    if (delayMs > 0) response.insert(QStringLiteral("delayMs"), delayMs);
    return QJsonObject{{QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), statement}}},
                       {QStringLiteral("responses"), QJsonArray{response}}};
}

inline QJsonArray AlertColumns() {
    QJsonArray columns;
    for (const auto& [name, type] : std::vector<std::pair<QString, QString>>{
             {"AlertKey", "uniqueidentifier"}, {"ServerKey", "nvarchar(400)"}, {"Server", "nvarchar(256)"},
             {"Database", "nvarchar(128)"}, {"Name", "nvarchar(256)"}, {"Rule", "tinyint"}, {"State", "tinyint"},
             {"WorstState", "tinyint"}, {"Message", "nvarchar(2000)"}, {"FiredUtc", "datetime2(3)"},
             {"UpdatedUtc", "datetime2(3)"}, {"LastSentUtc", "datetime2(3)"}, {"ResolvedUtc", "datetime2(3)"}})
        columns.append(Column(name, type));
    return columns;
}

// The store holds server s as the collector saw it and two open alerts of it.
inline QJsonObject StoreScript(const QString& server) {
    QJsonObject script = quillmar::test::ReadScript(QStringLiteral("sqlserver-windows"));
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    sql::SqlTarget target;
    target.Server = server;
    target.Database = QStringLiteral("db1");
    const QString key = store::MonitorStore::KeyOf(target);
    QJsonArray servers;
    for (const auto& [name, type] : std::vector<std::pair<QString, QString>>{
             {"ServerId", "int"}, {"Server", "nvarchar(256)"}, {"Database", "nvarchar(128)"}, {"Name", "nvarchar(256)"},
             {"Kind", "tinyint"}, {"Version", "nvarchar(128)"}, {"FirstSeenUtc", "datetime2(0)"},
             {"LastCheckedUtc", "datetime2(3)"}, {"LastState", "tinyint"}})
        servers.append(Column(name, type));
    statements.append(Answer(store::MonitorStore::ServersStatement(), servers,
                             QJsonArray{QJsonValue(QJsonArray{1, server, QStringLiteral("db1"), QStringLiteral("s"), 0,
                                                   QStringLiteral("16.0.4135.4"), QStringLiteral("2026-11-01T08:00:00"),
                                                   QStringLiteral("2026-12-01T08:30:00"), 1})},
                             700));
    const auto alert = [&](const QString& id, int state, const QString& message, const QString& updated) {
        return QJsonArray{id, key, server, QStringLiteral("db1"), QStringLiteral("s"), 2, state, state, message,
                          QStringLiteral("2026-11-30T10:00:00"), updated, QJsonValue(), QJsonValue()};
    };
    statements.append(Answer(store::MonitorStore::OpenAlertsStatement(), AlertColumns(),
                             QJsonArray{alert(QStringLiteral("00000000-0000-0000-0000-000000000001"), 1,
                                              QStringLiteral("CPU at 85%."), QStringLiteral("2026-12-01T08:00:00")),
                                        alert(QStringLiteral("00000000-0000-0000-0000-000000000002"), 2,
                                              QStringLiteral("Log 97% full."), QStringLiteral("2026-12-01T07:00:00"))}));
    statements.append(Answer(store::MonitorStore::AlertsStatement(), AlertColumns(), QJsonArray{}));
    statements.append(Answer(store::MonitorStore::EstateMetricsStatement(health::HealthMetrics::OverviewNames().size()),
                             QJsonArray{Column(QStringLiteral("ServerKey"), QStringLiteral("nvarchar(400)")),
                                        Column(QStringLiteral("Name"), QStringLiteral("varchar(64)")),
                                        Column(QStringLiteral("CheckedUtc"), QStringLiteral("datetime2(3)")),
                                        Column(QStringLiteral("Value"), QStringLiteral("float"))},
                             QJsonArray{}));
    statements.append(Answer(store::MonitorStore::InventoriesStatement(),
                             QJsonArray{Column(QStringLiteral("Name"), QStringLiteral("nvarchar(256)")),
                                        Column(QStringLiteral("ReadUtc"), QStringLiteral("datetime2(3)")),
                                        Column(QStringLiteral("Findings"), QStringLiteral("int")),
                                        Column(QStringLiteral("Inventory"), QStringLiteral("varbinary(max)"))},
                             QJsonArray{}));
    script.insert(QStringLiteral("statements"), statements);
    return script;
}

// Answers each question from a list (none left: No) and records it.
class ScriptedDialogs : public desktop::IDialogService {
public:
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail, std::stop_token) override {
        questions.push_back(question + u'|' + detail);
        bool yes = false;
        if (!answers.empty()) {
            yes = answers.front();
            answers.pop_front();
        }
        co_return yes;
    }
    std::deque<bool> answers;
    QStringList questions;
};

// A home folder with the project list, the program's SQL service against
// simulated servers, scripted dialogs and a secret store.
class MainViewModelTest : public ::testing::Test {
protected:
    MainViewModelTest()
        : settings(home.filePath(QStringLiteral("desktop.json"))),
          account(std::make_shared<quillmar::test::NoSignIn>(), settings, std::make_shared<quillmar::test::NoPhotos>()) {}

    void SetUp() override { simulator = quillmar::test::StartSimulator(quillmar::test::ReadScript(QStringLiteral("sqlserver-windows"))); }
    void TearDown() override {
        vm.reset();
        services.reset();
        if (simulator) simulator->Stop();
    }

    // A server on the simulator, one database each.
    QString ServerJson(const QString& name, const QString& database, const QString& server = {}) const {
        return QStringLiteral(R"({"name":"%1","server":"%2","database":"%3","signIn":"sql","user":"monitor",)"
                              R"("trustServerCertificate":true})")
            .arg(name, server.isEmpty() ? simulator->ServerName() : server, database);
    }
    QString ProjectJson(const QString& name, const QStringList& servers, int atATime = 4,
                        const QString& extra = {}) const {
        return QStringLiteral(R"({"name":"%1","atATime":%2,"servers":[%3]%4})")
            .arg(name)
            .arg(atATime)
            .arg(servers.join(u','), extra);
    }
    QString Write(const QString& file, const QString& text) const {
        const QString path = home.filePath(file);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        return path;
    }

    void Make(QStringList projects, std::shared_ptr<ISecretStore> secretStore = nullptr) {
        auto list = std::make_shared<ProjectStore>(home.filePath(QStringLiteral("monitor-desktop.json")));
        list->Write(projects);
        sql.Remember(*simulator);
        alertStore = secretStore ? secretStore : std::make_shared<quillmar::test::MemorySecretStore>();
        services = std::make_unique<MonitorServices>(
            &account, &settings, list,
            [this](std::shared_ptr<TokenCredential>) -> std::shared_ptr<sql::ISqlService> { return sql.Service; },
            dialogs, windows, sql.Passwords, std::make_shared<alerts::AlertSecrets>(alertStore),
            [this](QString name, std::stop_token) -> QCoro::Task<service::MonitorServiceStatus> {
                statusAsked.append(name);
                co_return status;
            });
        vm = std::make_unique<MainViewModel>(*services, [this] { return now; });
    }
    void Start() { RunTask(vm->StartAsync()); }
    ServerRowViewModel* Row(int i) const { return vm->Servers().At(i); }
    void Run(desktop::AsyncCommand* command) { RunTask(command->ExecuteAsync(), std::chrono::seconds(90)); }

    QTemporaryDir home;
    desktop::SettingsStore settings;
    desktop::AccountViewModel account;
    std::unique_ptr<sqlsim::Simulator> simulator;
    quillmar::test::SimulatorSql sql;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<quillmar::views::test::FakeMonitorWindows> windows = std::make_shared<quillmar::views::test::FakeMonitorWindows>();
    std::shared_ptr<ISecretStore> alertStore;
    service::MonitorServiceStatus status;
    DateTime now = kNow;
    QStringList statusAsked;
    std::unique_ptr<MonitorServices> services;
    std::unique_ptr<MainViewModel> vm;
};

} // namespace quillmar::views::main_test
