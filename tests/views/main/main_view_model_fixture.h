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
