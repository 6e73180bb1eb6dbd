#include "server_page_fixture.h"

#include "fake_account.h"
#include "run_task.h"
#include "utc.h"

#include <QLocale>

#include <cstdlib>
#include <ctime>

namespace quillmar::views::test_support {

using quillmar::test::NoPhotos;
using quillmar::test::NoSignIn;

QCoro::Task<std::optional<SqlPasswordAnswer>> PromptingWindows::AskPasswordAsync(QString name, QString server,
                                                                                 QString user,
                                                                                 std::optional<QString> reason,
                                                                                 std::stop_token) {
    prompts.push_back({name, server, user, reason});
    std::optional<SqlPasswordAnswer> answer;
    if (!answers.empty()) {
        if (answers.front()) answer = SqlPasswordAnswer{*answers.front(), false};
        answers.pop_front();
    }
    co_return answer;
}
QCoro::Task<std::optional<project::WatchedServer>> PromptingWindows::AskServerAsync(QString, bool, ServerCheck,
                                                                                    std::stop_token) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<NewProject>> PromptingWindows::AskProjectAsync(ProjectCheck, std::stop_token) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> PromptingWindows::AskSecretAsync(QString, QString, std::stop_token) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> PromptingWindows::PickProjectAsync(std::stop_token) {
    co_return std::nullopt;
}
QCoro::Task<void> PromptingWindows::OpenFileAsync(QString, std::stop_token) {
    co_return;
}
QCoro::Task<void> PromptingWindows::ShowPlanAsync(QObject* plan) {
    plans.emplace_back(plan);
    co_return;
}
QCoro::Task<std::optional<QString>> PromptingWindows::PickSavePlanAsync(QString, std::stop_token) {
    co_return std::nullopt;
}
QCoro::Task<bool> PromptingWindows::CopyAsync(QString text) {
    copied.push_back(text);
    co_return clipboardTakes;
}
QCoro::Task<void> PromptingWindows::ShowServiceAsync(desktop::ServiceViewModel*, std::stop_token) {
    co_return;
}

QJsonObject WholeServerScript(const QString& check, const QString& details, const QString& inventory) {
    QJsonObject script = quillmar::test::ReadScript(check);
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    for (const QString& name : {details, inventory}) {
        for (const QJsonValue& statement : quillmar::test::ReadScript(name).value(QStringLiteral("statements")).toArray())
            statements.append(statement);
    }
    script.insert(QStringLiteral("statements"), statements);
    return script;
}

project::WatchedServer OfflineServer(QString name) {
    project::WatchedServer server;
    server.Target.Server = name.toLower() + QStringLiteral(".example.test");
    server.Name = std::move(name);
    server.Target.Database = QStringLiteral("master");
    server.SignIn = project::MonitorSignIn::Windows;
    server.Target.SignIn = sql::SqlSignIn::Windows;
    return server;
}

QJsonObject Column(const QString& name, const QString& type) {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
}

QJsonObject Answer(const QString& statement, const QJsonArray& columns, const QJsonArray& rows) {
    return QJsonObject{
        {QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), statement}}},
        {QStringLiteral("responses"),
         QJsonArray{QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}}}}};
}

const QJsonArray& TopQueryColumns() {
    static const QJsonArray columns{
        Column(u"QueryHash"_qs, u"varchar(18)"_qs), Column(u"Database"_qs, u"nvarchar(128)"_qs),
        Column(u"Text"_qs, u"nvarchar(4000)"_qs),   Column(u"Executions"_qs, u"bigint"_qs),
        Column(u"CpuMs"_qs, u"float"_qs),           Column(u"DurationMs"_qs, u"float"_qs),
        Column(u"Reads"_qs, u"bigint"_qs),          Column(u"Writes"_qs, u"bigint"_qs),
        Column(u"LastRun"_qs, u"datetime2(3)"_qs)};
    return columns;
}

const QJsonArray& HistoryColumns() {
    static const QJsonArray columns{Column(u"CheckId"_qs, u"bigint"_qs),  Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs),
                                    Column(u"Overall"_qs, u"tinyint"_qs), Column(u"Error"_qs, u"nvarchar(2000)"_qs),
                                    Column(u"Area"_qs, u"tinyint"_qs),    Column(u"State"_qs, u"tinyint"_qs),
                                    Column(u"Summary"_qs, u"nvarchar(2000)"_qs)};
    return columns;
}

const QJsonArray& MetricsColumns() {
    static const QJsonArray columns{Column(u"Name"_qs, u"varchar(64)"_qs), Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs),
                                    Column(u"Value"_qs, u"float"_qs)};
    return columns;
}

const QJsonArray& PointColumns() {
    static const QJsonArray columns{Column(u"CheckedUtc"_qs, u"datetime2(3)"_qs), Column(u"Value"_qs, u"float"_qs)};
    return columns;
}

project::WatchedServer WatchedOn(const sqlsim::Simulator& simulator, QString name, QString database) {
    project::WatchedServer server;
    server.Name = std::move(name);
    server.Target = quillmar::test::TargetOn(simulator, std::move(database));
    server.SignIn = project::MonitorSignIn::SqlLogin;
    return server;
}

ServerPageTest::ServerPageTest() : now(quillmar::test::Utc(2026, 11, 1, 10)) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (const char* zone = std::getenv("TZ")) oldZone_ = zone;
    setenv("TZ", "UTC", 1);
    tzset();
    settings_ = std::make_unique<desktop::SettingsStore>(dir.filePath(QStringLiteral("desktop.json")));
    account_ = std::make_unique<desktop::AccountViewModel>(std::make_shared<NoSignIn>(), *settings_,
                                                           std::make_shared<NoPhotos>());
    auto secrets = std::make_shared<quillmar::test::MemorySecretStore>();
    services = std::make_unique<MonitorServices>(
        account_.get(), settings_.get(),
        std::make_shared<ProjectStore>(dir.filePath(QStringLiteral("monitor-desktop.json"))),
        [this](std::shared_ptr<TokenCredential>) -> std::shared_ptr<sql::ISqlService> { return sql.Service; },
        std::make_shared<desktop::NoDialogs>(), windows, sql.Passwords, std::make_shared<alerts::AlertSecrets>(secrets),
        [](QString, std::stop_token) -> QCoro::Task<service::MonitorServiceStatus> {
            co_return service::MonitorServiceStatus{};
        });
}

ServerPageTest::~ServerPageTest() {
    QLocale::setDefault(QLocale::c());
    if (oldZone_) {
        setenv("TZ", oldZone_->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

std::unique_ptr<ServerViewModel> ServerPageTest::Page(const project::WatchedServer& server,
                                                      std::optional<project::WatchedServer> store) {
    project::MonitorProject project;
    project.Path = dir.filePath(QStringLiteral("estate.monitor.json"));
    project.Name = QStringLiteral("Estate");
    project.Store = std::move(store);
    project.Servers = SharedList<project::WatchedServer>(std::vector<project::WatchedServer>{server});
    return std::make_unique<ServerViewModel>(
        *services, project, server, [this](const health::HealthReport& report) { checked.push_back(report); },
        [this] { return now; });
}

void ServerPageTest::Run(desktop::AsyncCommand* command) {
    ASSERT_TRUE(command->CanExecute());
    quillmar::test::RunTask(command->ExecuteAsync(), std::chrono::seconds(60));
}

void ServerPageTest::Settle(const ServerViewModel& page) {
    EXPECT_TRUE(quillmar::test::WaitUntil([&page] { return !page.IsBusy(); }, std::chrono::seconds(60)));
}

} // namespace quillmar::views::test_support
