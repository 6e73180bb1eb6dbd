#pragma once

// A server page over the program's own services: SQL through the simulator,
// passwords in memory, password prompts answered from a list, a fixed clock,
// the English culture and a fixed time zone.

#include "core/signin/signin_service.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "desktop/dialog_service.h"
#include "monitor/alerts/alert_secrets.h"
#include "views/common/monitor_services.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"
#include "views/server/server_view_model.h"

#include "memory_secret_store.h"
#include "simulator_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::views::test_support {

// Answers the password prompts from a list (none: cancelled) and records
// them, the plans shown and the texts copied.
class PromptingWindows : public IMonitorWindows {
public:
    struct Prompt {
        QString name, server, user;
        std::optional<QString> reason;
    };
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString name, QString server, QString user,
                                                                   std::optional<QString> reason,
                                                                   std::stop_token) override;
    QCoro::Task<std::optional<project::WatchedServer>> AskServerAsync(QString, bool, ServerCheck,
                                                                      std::stop_token) override;
    QCoro::Task<std::optional<NewProject>> AskProjectAsync(ProjectCheck, std::stop_token) override;
    QCoro::Task<std::optional<QString>> AskSecretAsync(QString, QString, std::stop_token) override;
    QCoro::Task<std::optional<QString>> PickProjectAsync(std::stop_token) override;
    QCoro::Task<void> OpenFileAsync(QString, std::stop_token) override;
    QCoro::Task<void> ShowPlanAsync(QObject*) override;
    QCoro::Task<std::optional<QString>> PickSavePlanAsync(QString, std::stop_token) override;
    QCoro::Task<bool> CopyAsync(QString) override;
    QCoro::Task<void> ShowServiceAsync(desktop::ServiceViewModel*, std::stop_token) override;

    std::deque<std::optional<QString>> answers;
    std::vector<Prompt> prompts;
    // The plan windows' view models, kept as the windows would keep them.
    std::vector<std::unique_ptr<QObject>> plans;
    std::vector<QString> copied;
    bool clipboardTakes = true;
};

// The simulator's statements of a full check, the details and the inventory
// of one kind of server, in one script (by default SQL Server on Windows).
QJsonObject WholeServerScript(const QString& check = QStringLiteral("sqlserver-windows"),
                              const QString& details = QStringLiteral("details-sqlserver"),
                              const QString& inventory = QStringLiteral("inventory-sqlserver"));

// A server no test reaches, signing in as Windows: for pages whose reports
// and rows a test puts on them.
project::WatchedServer OfflineServer(QString name = QStringLiteral("SQL01"));

// A column of a scripted result set and a statement's one scripted answer.
QJsonObject Column(const QString& name, const QString& type);
QJsonObject Answer(const QString& statement, const QJsonArray& columns, const QJsonArray& rows);

// The columns of the history store's reads: top queries, stored checks,
// named metric points and one metric's points.
const QJsonArray& TopQueryColumns();
const QJsonArray& HistoryColumns();
const QJsonArray& MetricsColumns();
const QJsonArray& PointColumns();

// A watched server on the simulator signing in with the scripts' SQL login.
project::WatchedServer WatchedOn(const sqlsim::Simulator& simulator, QString name,
                                 QString database = QStringLiteral("master"));

class ServerPageTest : public ::testing::Test {
protected:
    ServerPageTest();
    ~ServerPageTest() override;

    // A page for `server` in a project with `store` as its history store.
    std::unique_ptr<ServerViewModel> Page(const project::WatchedServer& server,
                                          std::optional<project::WatchedServer> store = std::nullopt);
    // Runs a command of the page to its end.
    void Run(desktop::AsyncCommand* command);
    // Waits until the page is no longer busy.
    void Settle(const ServerViewModel& page);

    DateTime now;
    std::vector<health::HealthReport> checked;

    QTemporaryDir dir;
    quillmar::test::SimulatorSql sql;
    std::shared_ptr<PromptingWindows> windows = std::make_shared<PromptingWindows>();

private:
    std::optional<std::string> oldZone_;
    std::unique_ptr<desktop::SettingsStore> settings_;
    std::unique_ptr<desktop::AccountViewModel> account_;

protected:
    std::unique_ptr<MonitorServices> services;
};

} // namespace quillmar::views::test_support
