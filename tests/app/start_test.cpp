#include "app/application.h"

#include "base/errors.h"
#include "core/paths.h"
#include "desktop/crash_handler.h"
#include "desktop/dialog_host.h"
#include "desktop/dialog_service.h"
#include "desktop/theme.h"
#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "monitor/store/store_statements.h"
#include "sql/sql_passwords.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "desktop/desktop_windows.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"
#include "views/main/main_view_model.h"
#include "views/server/plan_view_model.h"

#include "run_task.h"
#include "scratch_home.h"
#include "simulator_fixture.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

namespace quillmar::app {
namespace {

using quillmar::test::ShotProbe;
using quillmar::test::WaitUntil;

// A type the simulator sends for a column of the family.
QString TypeOf(sql::ColumnFamily family) {
    switch (family) {
    case sql::ColumnFamily::Bit: return QStringLiteral("bit");
    case sql::ColumnFamily::Integer: return QStringLiteral("bigint");
    case sql::ColumnFamily::Decimal: return QStringLiteral("decimal(18,4)");
    case sql::ColumnFamily::Float:
    case sql::ColumnFamily::Number: return QStringLiteral("float");
    case sql::ColumnFamily::Text: return QStringLiteral("nvarchar(max)");
    case sql::ColumnFamily::DateTime: return QStringLiteral("datetime2(3)");
    case sql::ColumnFamily::Time: return QStringLiteral("time(7)");
    case sql::ColumnFamily::Binary: return QStringLiteral("varbinary(max)");
    case sql::ColumnFamily::Guid: return QStringLiteral("uniqueidentifier");
    case sql::ColumnFamily::Variant: return QStringLiteral("sql_variant");
    }
    return QStringLiteral("sql_variant");
}

// A history store nothing has been written to yet: each read of the store
// answers with its columns and no rows.
QJsonObject EmptyStoreScript() {
    QJsonArray statements;
    const auto answer = [&](const QString& text, const sql::ResultShape& shape) {
        QJsonArray columns;
        for (const sql::DeclaredColumn& column : shape.Columns)
            columns.append(QJsonObject{{QStringLiteral("name"), column.Name.toString()},
                                       {QStringLiteral("type"), TypeOf(column.Family)}});
        statements.append(QJsonObject{
            {QStringLiteral("match"), QJsonObject{{QStringLiteral("equals"), text}}},
            {QStringLiteral("responses"),
             QJsonArray{QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), QJsonArray{}}}}}});
    };
    for (const sql::StatementText& read : store::statements::Reads()) {
        answer(read.Text, read.Shape);
        // The overview reads the metrics it draws, named one by one.
        if (read.Shape.Statement == u"StoreEstateMetrics")
            answer(store::MonitorStore::EstateMetricsStatement(health::HealthMetrics::OverviewNames().size()), read.Shape);
    }
    return QJsonObject{{QStringLiteral("statements"), statements}};
}

// The program started as main() starts it, over a scratch home.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Once per process, as main() does: the style cannot change after QML has loaded.
        static const bool prepared = [] {
            PrepareApplication();
            return true;
        }();
        (void)prepared;
    }
    void TearDown() override {
        program.reset();
        engine.reset();
    }

    QString DataFile(const QString& name) const { return QDir(QuillmarPaths::AppDataFolder()).filePath(name); }
    void Write(const QString& path, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Starts the program and waits for its first work to be done.
    views::MainViewModel& Start() {
        engine = std::make_unique<QQmlApplicationEngine>();
        program = Program::Start(*engine);
        if (!program) throw std::runtime_error("the main window did not load");
        EXPECT_TRUE(WaitUntil([&] { return program->Window()->isExposed(); }));
        return program->ViewModel();
    }

    quillmar::test::ScratchHome home;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<Program> program;
};

TEST_F(StartTest, AnEmptyHomeStartsSignedOutWithTheEmptyStateAndWritesNothing) {
    views::MainViewModel& vm = Start();
    QQuickWindow* window = program->Window();
    EXPECT_EQ(window->title(), kProgramTitle);
    EXPECT_FALSE(window->icon().isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(desktop::DesktopWindows::Of(*engine).Host().MainWindow(), window);
    ASSERT_TRUE(WaitUntil([&] { return vm.IsEmpty(); }));
    EXPECT_EQ(vm.Error(), QString());
    EXPECT_FALSE(vm.Account()->IsSignedIn());
    EXPECT_EQ(program->Settings().Current(), desktop::DesktopSettings{});
    EXPECT_EQ(vm.Projects().Count(), 0);

    desktop::test::InBothThemes([&](const QString& theme) {
        const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("start-empty-") + theme));
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_TRUE(probe.Visible("EmptyState"));
        EXPECT_FALSE(probe.Visible("MainError"));
    });
    EXPECT_EQ(home.Entries(), QStringList());
}

// A project of two servers on the simulator with a history store on
// another, and a broken project, listed in that order: the first work loads
// both, selects the first and reads its store; a check of the project then
// fills the server rows. The broken project's line is in the error colour.
TEST_F(StartTest, ListedProjectsLoadAndTheBrokenOneShowsItsProblem) {
    const auto servers = quillmar::test::StartSimulator(quillmar::test::ReadScript(QStringLiteral("sqlserver-windows")));
    const auto store = quillmar::test::StartSimulator(EmptyStoreScript());
    // Held in memory only: the secret store is the user's own.
    for (const auto* simulator : {servers.get(), store.get()})
        SqlPasswords::Shared()->Set(simulator->ServerName(), QStringLiteral("monitor"), quillmar::test::kSimulatorPassword,
                                    false);
    const auto target = [](const QString& server, const QString& database) {
        return QStringLiteral(R"("server":"%1","database":"%2","signIn":"sql","user":"monitor","trustServerCertificate":true)")
            .arg(server, database);
    };
    const QString shop = home.FilePath(QStringLiteral("projects/shop.monitor.json"));
    Write(shop, QStringLiteral(R"({"name":"Shop","servers":[{"name":"shop-primary",%1},{"name":"shop-reporting",%2}],)"
                               R"("store":{%3}})")
                    .arg(target(servers->ServerName(), QStringLiteral("db1")),
                         target(servers->ServerName(), QStringLiteral("db2")),
                         target(store->ServerName(), QStringLiteral("Monitor")))
                    .toUtf8());
    const QString broken = home.FilePath(QStringLiteral("projects/broken.monitor.json"));
    Write(broken, "{\n  \"name\": ,\n}");
    const QString list = DataFile(QStringLiteral("monitor-desktop.json"));
    Write(list, QJsonDocument(QJsonObject{{QStringLiteral("projects"), QJsonArray{shop, broken}}}).toJson());
    const QStringList before = home.Entries();

    views::MainViewModel& vm = Start();
    ASSERT_TRUE(WaitUntil([&] { return vm.SelectedProject() != nullptr && vm.Projects().At(1)->HasError(); }));
    ASSERT_EQ(vm.Projects().Count(), 2);
    EXPECT_EQ(vm.SelectedProject(), vm.Projects().At(0));
    EXPECT_FALSE(vm.IsEmpty());
    EXPECT_EQ(vm.Projects().At(0)->Name(), QStringLiteral("Shop"));
    EXPECT_FALSE(vm.Projects().At(1)->HasProject());
    ASSERT_EQ(vm.Servers().Count(), 2);
    // The store was read quietly, through the program's own SQL service.
    ASSERT_TRUE(WaitUntil([&] { return store->Statements().contains(store::MonitorStore::ServersStatement()); }));
    EXPECT_EQ(vm.SelectedServer(), nullptr) << "nothing checks a server nobody chose";

    ASSERT_TRUE(WaitUntil([&] { return vm.CheckAllCommand()->CanExecute(); }));
    quillmar::test::RunTask(vm.CheckAllCommand()->ExecuteAsync(), std::chrono::seconds(90));
    EXPECT_EQ(vm.Error(), QString());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(vm.Servers().At(i)->HasState()) << i;
        EXPECT_FALSE(vm.Servers().At(i)->IsFailed()) << vm.Servers().At(i)->Line().toStdString();
    }

    QQuickWindow* window = program->Window();
    desktop::test::InBothThemes([&](const QString& theme) {
        const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("start-projects-") + theme));
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_FALSE(probe.Visible("EmptyState"));
        EXPECT_FALSE(probe.Visible("MainError"));
        const QList<QQuickItem*> lines = probe.Shown("ProjectDescription");
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1]->property("text").toString(), vm.Projects().At(1)->Description());
        EXPECT_EQ(lines[1]->property("color").value<QColor>(), desktop::Theme::Instance().ErrorText());
        EXPECT_NE(lines[0]->property("color").value<QColor>(), desktop::Theme::Instance().ErrorText());
        EXPECT_EQ(probe.Shown("ServerName").size(), 2);
    });
    // Starting and checking changed no file.
    EXPECT_EQ(home.Entries(), before);
}

// A list or settings file whose content is damaged is kept aside and the
// program starts with the defaults; one that cannot be read at all (here a
// folder in its place) starts it with the defaults and says why.
TEST_F(StartTest, FilesThatCannotBeReadStartWithTheDefaults) {
    struct Case {
        const char* name;
        QString settings;  // "folder", damaged text, or empty for none
        QString projects;
        QStringList errors;
    };
    const QString folder = QStringLiteral("folder");
    const std::vector<Case> cases{
        {"damaged settings", QStringLiteral("{\"theme\": \"Dark\","), QString(), {}},
        {"damaged list", QString(), QStringLiteral("{\"projects\": [\"a.monitor.json\""), {}},
        {"settings folder", folder, QString(), {QStringLiteral("Could not read the settings in")}},
        {"list folder", QString(), folder, {QStringLiteral("Could not read the list of projects in")}},
        {"both folders", folder, folder,
         {QStringLiteral("Could not read the settings in"), QStringLiteral("Could not read the list of projects in")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QuillmarPaths::AppDataFolder()).removeRecursively();
        const auto put = [&](const QString& name, const QString& content) {
            if (content == folder) {
                QDir().mkpath(DataFile(name));
            } else if (!content.isEmpty()) {
                Write(DataFile(name), content.toUtf8());
            }
        };
        put(QStringLiteral("desktop.json"), c.settings);
        put(QStringLiteral("monitor-desktop.json"), c.projects);

        views::MainViewModel& vm = Start();
        ASSERT_TRUE(WaitUntil([&] { return vm.IsEmpty(); }));
        EXPECT_EQ(program->Settings().Current(), desktop::DesktopSettings{});
        EXPECT_EQ(program->Services().Projects().Projects(), QStringList());
        const QStringList errors = vm.Error().isEmpty() ? QStringList() : vm.Error().split(u'\n');
        ASSERT_EQ(errors.size(), c.errors.size()) << vm.Error().toStdString();
        for (int i = 0; i < errors.size(); ++i) EXPECT_TRUE(errors[i].startsWith(c.errors[i])) << errors[i].toStdString();
        for (const QString& name : {QStringLiteral("desktop.json"), QStringLiteral("monitor-desktop.json")}) {
            const QString content = name == QStringLiteral("desktop.json") ? c.settings : c.projects;
            const bool damaged = !content.isEmpty() && content != folder;
            EXPECT_EQ(QFileInfo::exists(DataFile(name) + QStringLiteral(".damaged")), damaged) << name.toStdString();
        }
        if (c.errors.size() == 2) {
            const ShotProbe probe(program->Window(),
                                  desktop::test::Shoot(program->Window(), QStringLiteral("start-unreadable-light")));
            EXPECT_TRUE(probe.Visible("MainError"));
            EXPECT_TRUE(probe.Visible("EmptyState"));
        }
        program.reset();
        engine.reset();
    }
}

// The settings file unreadable (a folder in its place) beside a listed
// project: the error takes its own room over the content, clear of it, and
// the lists keep theirs.
TEST_F(StartTest, AStartUpErrorTakesItsOwnRoomAboveTheContent) {
    QDir().mkpath(DataFile(QStringLiteral("desktop.json")));
    const QString shop = home.FilePath(QStringLiteral("projects/shop.monitor.json"));
    Write(shop, R"({"name":"Shop","servers":[{"name":"shop-primary","server":"127.0.0.1,1","signIn":"windows"}]})");
    Write(DataFile(QStringLiteral("monitor-desktop.json")),
          QJsonDocument(QJsonObject{{QStringLiteral("projects"), QJsonArray{shop}}}).toJson());
    views::MainViewModel& vm = Start();
    ASSERT_TRUE(WaitUntil([&] { return vm.HasProject() && vm.Servers().Count() == 1; }));
    ASSERT_TRUE(vm.Error().startsWith(QStringLiteral("Could not read the settings in"))) << vm.Error().toStdString();
    QQuickWindow* window = program->Window();
    desktop::test::InBothThemes([&](const QString& theme) {
        const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("start-settings-folder-") + theme));
        ASSERT_TRUE(probe.Inside("MainErrorBar"));
        const auto box = [&](const char* name) {
            QQuickItem* item = probe.Item(name);
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        // The whole of its text in sight.
        EXPECT_LE(probe.Item("MainError")->property("contentHeight").toReal(), box("MainErrorView").height() + 0.5);
        ASSERT_TRUE(probe.Inside("Overview"));
        EXPECT_FALSE(box("MainErrorBar").intersects(box("Overview")));
        for (const char* other : {"ProjectsHeading", "ProjectList", "ServersHeading", "ServerList"}) {
            ASSERT_TRUE(probe.Inside(other)) << other;
            EXPECT_FALSE(box("MainErrorBar").intersects(box(other))) << other;
        }
        EXPECT_GT(box("ServerList").height(), 40);
    });
}

// The window services open their windows over the program's windows: a plan
// window over the main window, and a question asked while it is open over
// the plan window, the last one shown.
TEST_F(StartTest, WindowsOpenOverTheLastVisibleWindowOfTheProgram) {
    Start();
    desktop::DialogHost& host = desktop::DesktopWindows::Of(*engine).Host();
    QList<QPointer<QQuickWindow>> shown;
    QObject::connect(&host, &desktop::DialogHost::dialogShown, program->Window(),
                     [&](QQuickWindow* dialog) { shown.append(dialog); });

    auto* plan = new views::PlanViewModel(queries::QueryPlanReport{}, QStringLiteral("shop-primary"),
                                          program->Services().Windows());
    QPointer<QObject> planAlive(plan);
    quillmar::test::RunTask(program->Services().Windows().ShowPlanAsync(plan));
    auto* planWindow = qobject_cast<QQuickWindow*>(plan->parent());
    ASSERT_NE(planWindow, nullptr) << "the plan went to no window";
    EXPECT_TRUE(planWindow->isVisible());
    EXPECT_EQ(planWindow->transientParent(), program->Window());

    // The question is answered by closing its window: no.
    QObject::connect(&host, &desktop::DialogHost::dialogShown, program->Window(),
                     [](QQuickWindow* dialog) { QTimer::singleShot(0, dialog, [dialog] { dialog->close(); }); });
    EXPECT_FALSE(quillmar::test::RunTask(
        program->Services().Dialogs().ConfirmAsync(QStringLiteral("Remove shop-primary?"), QString(), {})));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0] ? shown[0]->transientParent() : nullptr, planWindow);

    planWindow->close();
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return planAlive.isNull();
    }));
}

// A crash that closed the program last time is shown once the main window is
// open, over it, and only once.
TEST_F(StartTest, TheLastCrashShowsOverTheMainWindowOnce) {
    desktop::CrashHandler::Save(kProgramTitle, std::make_exception_ptr(IoError(QStringLiteral("disk gone"))), false);
    ASSERT_TRUE(QFileInfo::exists(desktop::CrashHandler::LastCrashFile()));
    engine = std::make_unique<QQmlApplicationEngine>();
    QPointer<QQuickWindow> crashWindow;
    QObject::connect(&desktop::DesktopWindows::Of(*engine).Host(), &desktop::DialogHost::dialogShown, engine.get(),
                     [&](QQuickWindow* dialog) { crashWindow = dialog; });
    program = Program::Start(*engine);
    ASSERT_TRUE(program);
    ASSERT_TRUE(WaitUntil([&] { return !crashWindow.isNull(); }));
    EXPECT_EQ(crashWindow->transientParent(), program->Window());
    EXPECT_TRUE(crashWindow->property("report").toString().contains(QStringLiteral("disk gone")));
    EXPECT_FALSE(QFileInfo::exists(desktop::CrashHandler::LastCrashFile()));
    crashWindow->close();
    EXPECT_TRUE(WaitUntil([&] { return !desktop::CrashHandler::IsShowing(); }));
}

// The program itself, as a user starts it: it keeps running and writes
// nothing into an empty home.
TEST(Program, RunsOnAnEmptyHomeWithoutWritingFiles) {
    quillmar::test::ScratchHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    home.PutInto(environment);
    // The program runs on the platform the tests run on: offscreen, or the
    // virtual display of the run under Xvfb. The toolkit's own shader cache
    // and the graphics driver's are not files of ours, so they stay off for
    // the count below.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    environment.insert(QStringLiteral("QT_DISABLE_SHADER_DISK_CACHE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MESA_SHADER_CACHE_DISABLE"), QStringLiteral("true"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUILLMAR_DESKTOP_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(2000)) << "ended with " << program.exitCode();
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_EQ(home.Entries(), QStringList());
}

} // namespace
} // namespace quillmar::app
