#include "monitor_tools_fixture.h"

#include "desktop/dialog_service.h"
#include "monitor/alerts/alert_secrets.h"
#include "views/common/project_store.h"

#include "fake_account.h"
#include "memory_secret_store.h"
#include "run_task.h"
#include "utc.h"

#include <QLocale>

#include <cstdlib>
#include <ctime>

namespace quillmar::views::test_support {

project::WatchedServer Offline(QString name, std::optional<QString> group) {
    project::WatchedServer server;
    server.Name = name;
    server.Target.Server = name.toLower() + QStringLiteral(".example.test");
    server.Target.Database = QStringLiteral("master");
    server.SignIn = project::MonitorSignIn::Windows;
    server.Target.SignIn = sql::SqlSignIn::Windows;
    server.Group = std::move(group);
    return server;
}

std::vector<ServerRowViewModel*> FakeScreen::ServerRows() const {
    std::vector<ServerRowViewModel*> list;
    for (const auto& row : rows) list.push_back(row.get());
    return list;
}

std::vector<AlertRowViewModel*> FakeScreen::AlertRows() const {
    std::vector<AlertRowViewModel*> list;
    for (const auto& row : alerts) list.push_back(row.get());
    return list;
}

void FakeScreen::SelectServer(ServerRowViewModel* row) {
    selected = row;
    std::unique_ptr<ServerViewModel>& page = pages[row->Key()];
    if (!page) {
        page = std::make_unique<ServerViewModel>(
            *services, *project, row->Server(), [](const health::HealthReport&) {}, [this] { return now; });
    }
    current = page.get();
}

MonitorToolsTest::MonitorToolsTest() : now(quillmar::test::Utc(2026, 11, 1, 10)) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (const char* zone = std::getenv("TZ")) oldZone_ = zone;
    setenv("TZ", "UTC", 1);
    tzset();
    settings_ = std::make_unique<desktop::SettingsStore>(dir.filePath(QStringLiteral("desktop.json")));
    account_ = std::make_unique<desktop::AccountViewModel>(std::make_shared<quillmar::test::NoSignIn>(), *settings_,
                                                           std::make_shared<quillmar::test::NoPhotos>());
    auto secrets = std::make_shared<quillmar::test::MemorySecretStore>();
    services = std::make_unique<MonitorServices>(
        account_.get(), settings_.get(),
        std::make_shared<ProjectStore>(dir.filePath(QStringLiteral("monitor-desktop.json"))),
        [this](std::shared_ptr<TokenCredential>) -> std::shared_ptr<sql::ISqlService> { return sql.Service; },
        std::make_shared<desktop::NoDialogs>(), windows, sql.Passwords, std::make_shared<alerts::AlertSecrets>(secrets),
        [](QString, std::stop_token) -> QCoro::Task<service::MonitorServiceStatus> {
            co_return service::MonitorServiceStatus{};
        });
    screen.services = services.get();
    screen.now = now;
}

MonitorToolsTest::~MonitorToolsTest() {
    screen.pages.clear();
    QLocale::setDefault(QLocale::c());
    if (oldZone_) {
        setenv("TZ", oldZone_->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

void MonitorToolsTest::Open(const std::vector<project::WatchedServer>& servers) {
    project::MonitorProject project;
    project.Path = dir.filePath(QStringLiteral("estate.monitor.json"));
    project.Name = QStringLiteral("Estate");
    project.Servers = SharedList<project::WatchedServer>(servers);
    screen.project = project;
    screen.rows.clear();
    for (const project::WatchedServer& server : servers) screen.rows.push_back(std::make_unique<ServerRowViewModel>(server));
}

ServerViewModel& MonitorToolsTest::Show(const project::WatchedServer& server) {
    for (const auto& row : screen.rows)
        if (row->Name() == server.Name) screen.SelectServer(row.get());
    return *screen.current;
}

QString MonitorToolsTest::Call(const QString& name, const QString& arguments) {
    assistant::AssistantCall call{QStringLiteral("call-1"), name, arguments};
    return quillmar::test::RunTask(MonitorActions::RunAsync(screen, *services, call, {}), std::chrono::seconds(60));
}

} // namespace quillmar::views::test_support
