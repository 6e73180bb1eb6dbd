#pragma once

#include "base/datetime.h"
#include "desktop/command.h"
#include "desktop/owned_task.h"
#include "desktop/view_model_base.h"
#include "monitor/health/health_report.h"
#include "monitor/project/monitor_project.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillmar::views {

class MonitorServices;

// The clock of the main window's view models: the current time in UTC.
using UtcClock = std::function<DateTime()>;

// What the main view model needs of the page of one watched server: its
// server, the report on show, following a reloaded project, showing a
// report, and its own check. `View` is what the content area shows.
class ServerPage : public desktop::ViewModelBase {
    Q_OBJECT

public:
    using ViewModelBase::ViewModelBase;

    virtual QObject* View() = 0;
    virtual const project::WatchedServer& Server() const = 0;
    virtual const std::optional<health::HealthReport>& Report() const = 0;
    virtual void Update(const project::MonitorProject& project, const project::WatchedServer& server) = 0;
    // `stored` is false for a live report.
    virtual void Show(const health::HealthReport& report, bool stored) = 0;
    // Checks the server now, shows the report and hands it to the page's
    // completion function.
    virtual desktop::AsyncCommand* CheckCommand() const = 0;
};

// Makes the page of one server: the services, the project, the server, the
// function every report of the page's own check goes to, and the clock.
using ServerPageMaker = std::function<std::unique_ptr<ServerPage>(
    const MonitorServices& services, const project::MonitorProject& project, const project::WatchedServer& server,
    std::function<void(const health::HealthReport&)> checked, UtcClock clock)>;

// A page that checks its server and shows the last report: asks for a
// missing SQL-login password first, then runs the health check; a failure
// ends in its error.
class CheckPage final : public ServerPage {
    Q_OBJECT
    Q_PROPERTY(QString name READ Name CONSTANT)
    Q_PROPERTY(bool hasReport READ HasReport NOTIFY reportChanged)
    QUILLMAR_COMMAND(AsyncCommand, checkCommand, CheckCommandObject)

public:
    CheckPage(const MonitorServices& services, project::MonitorProject project, project::WatchedServer server,
              std::function<void(const health::HealthReport&)> checked, UtcClock clock, QObject* parent = nullptr);

    static ServerPageMaker Maker();

    QObject* View() override { return this; }
    const project::WatchedServer& Server() const override { return server_; }
    const std::optional<health::HealthReport>& Report() const override { return report_; }
    const QString& Name() const { return server_.Name; }
    bool HasReport() const { return report_.has_value(); }
    bool ReportStored() const { return stored_; }
    void Update(const project::MonitorProject& project, const project::WatchedServer& server) override;
    void Show(const health::HealthReport& report, bool stored) override;
    desktop::AsyncCommand* CheckCommand() const override { return checkCommand_; }

signals:
    void reportChanged();

private:
    desktop::OwnedTask<void> CheckAsync(std::stop_token token);

    const MonitorServices& services_;
    project::MonitorProject project_;
    project::WatchedServer server_;
    std::function<void(const health::HealthReport&)> checked_;
    UtcClock clock_;
    std::optional<health::HealthReport> report_;
    bool stored_ = false;
};

} // namespace quillmar::views
