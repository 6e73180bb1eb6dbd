#pragma once

// A main window stand-in for the assistant's tools: a project over the
// simulator, its server rows and open alerts, and the server pages it puts on
// show, over the program's own services (SQL to the simulator, passwords in
// memory, a fixed clock, the English culture and UTC).

#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "views/common/monitor_services.h"
#include "views/main/monitor_actions.h"
#include "views/server/server_view_model.h"

#include "fake_monitor_windows.h"
#include "simulator_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::views::test_support {

// The screen: the rows it is given, a page made for a row on its first
// selection (as the main view model does) and kept.
class FakeScreen : public IMonitorScreen {
public:
    std::optional<project::MonitorProject> OpenProject() const override { return project; }
    std::vector<ServerRowViewModel*> ServerRows() const override;
    std::vector<AlertRowViewModel*> AlertRows() const override;
    ServerViewModel* Current() const override { return current; }
    void SelectServer(ServerRowViewModel* row) override;

    std::optional<project::MonitorProject> project;
    std::vector<std::unique_ptr<ServerRowViewModel>> rows;
    std::vector<std::unique_ptr<AlertRowViewModel>> alerts;
    std::map<QString, std::unique_ptr<ServerViewModel>> pages;
    ServerViewModel* current = nullptr;
    ServerRowViewModel* selected = nullptr;
    const MonitorServices* services = nullptr;
    DateTime now;
};

// A server the tests never reach, signing in with Windows.
project::WatchedServer Offline(QString name, std::optional<QString> group = std::nullopt);

class MonitorToolsTest : public ::testing::Test {
protected:
    MonitorToolsTest();
    ~MonitorToolsTest() override;

    // A project named Estate with these servers, each with its row.
    void Open(const std::vector<project::WatchedServer>& servers);
    // A page for a server of the project, put on show.
    ServerViewModel& Show(const project::WatchedServer& server);
    // Runs one call to its end.
    QString Call(const QString& name, const QString& arguments = QStringLiteral("{}"));

    DateTime now;
    QTemporaryDir dir;
    quillmar::test::SimulatorSql sql;
    std::shared_ptr<views::test::FakeMonitorWindows> windows = std::make_shared<views::test::FakeMonitorWindows>();
    FakeScreen screen;

private:
    std::optional<std::string> oldZone_;
    std::unique_ptr<desktop::SettingsStore> settings_;
    std::unique_ptr<desktop::AccountViewModel> account_;

protected:
    std::unique_ptr<MonitorServices> services;
};

} // namespace quillmar::views::test_support
