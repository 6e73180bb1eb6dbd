#include "views/main/server_page.h"

#include "base/errors.h"
#include "desktop/error_text.h"
#include "monitor/checks/health_check_service.h"
#include "views/common/monitor_services.h"

#include <exception>
#include <utility>
#include <vector>

namespace quillmar::views {

CheckPage::CheckPage(const MonitorServices& services, project::MonitorProject project, project::WatchedServer server,
                     std::function<void(const health::HealthReport&)> checked, UtcClock clock, QObject* parent)
    : ServerPage(parent), services_(services), project_(std::move(project)), server_(std::move(server)),
      checked_(std::move(checked)), clock_(std::move(clock)) {
    checkCommand_ = MakeAsyncCommand([this](std::stop_token token) { return CheckAsync(std::move(token)); },
                                     desktop::CommandOptions().Busy().WhenIdle());
}

ServerPageMaker CheckPage::Maker() {
    return [](const MonitorServices& services, const project::MonitorProject& project,
              const project::WatchedServer& server, std::function<void(const health::HealthReport&)> checked,
              UtcClock clock) -> std::unique_ptr<ServerPage> {
        return std::make_unique<CheckPage>(services, project, server, std::move(checked), std::move(clock));
    };
}

void CheckPage::Update(const project::MonitorProject& project, const project::WatchedServer& server) {
    project_ = project;
    server_ = server;
}

void CheckPage::Show(const health::HealthReport& report, bool stored) {
    report_ = report;
    stored_ = stored;
    emit reportChanged();
}

desktop::OwnedTask<void> CheckPage::CheckAsync(std::stop_token token) {
    SetError(QString());
    const project::WatchedServer server = server_;
    std::exception_ptr failure;
    std::optional<health::HealthReport> report;
    try {
        std::vector<project::WatchedServer> servers{server};
        const PasswordsKnown known = co_await services_.EnsurePasswordsAsync(servers, std::nullopt, token);
        if (!known.Known) co_return;
        std::vector<project::WatchedServer> lookupFor{server};
        const SqlLookup lookup = co_await services_.SqlForAsync(std::move(lookupFor), token);
        checks::CheckEnvironment environment;
        environment.UtcNow = clock_;
        const checks::HealthCheckService checker(lookup(server), std::move(environment));
        report = co_await checker.CheckAsync(server.Target, project_.Limits, token);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        SetError(desktop::ErrorText::Short(failure));
        co_return;
    }
    Show(*report, false);
    if (checked_) checked_(*report);
}

} // namespace quillmar::views
