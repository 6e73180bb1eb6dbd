#include "views/main/main_view_model.h"

#include "main_view_model_fixture.h"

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
#include "views/common/monitor_words.h"
#include "views/common/project_store.h"
#include "views/server/overview_view_model.h"

#include "fake_account.h"
#include "fake_monitor_windows.h"
#include "memory_secret_store.h"
#include "qstring_printer.h"
#include "run_task.h"
#include "simulator_fixture.h"
#include "test_files.h"
#include "utc.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <deque>

namespace quillmar::views {
namespace {

using project::WatchedServer;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

using main_test::kNow;
using main_test::MainViewModelTest;
using main_test::ScriptedDialogs;
using main_test::StoreScript;

// A secret storage whose every call fails, as a keyring that went away.
class BrokenStorage : public SecretStorage {
public:
    QString Identity() const override { return QStringLiteral("broken"); }
    QByteArray Read() override { throw IoError(QStringLiteral("The keyring went away.")); }
    void Write(const QByteArray&) override { throw IoError(QStringLiteral("The keyring went away.")); }
    void Clear() override { throw IoError(QStringLiteral("The keyring went away.")); }
};

// ---------------------------------------------------------------- projects, selection and commands

TEST_F(MainViewModelTest, CommandsFollowTheSelectionAndTheBusyState) {
    const QString shop = Write(QStringLiteral("shop.monitor.json"),
                               ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}, 4,
                                           QStringLiteral(R"(,"alerts":{"channels":[{"name":"Ops","type":"teams"}]})")));
    Make({shop});
    const auto enabled = [&] {
        return std::vector<bool>{vm->CloseProjectCommand()->CanExecute(),   vm->RefreshCommand()->CanExecute(),
                                 vm->CheckAllCommand()->CanExecute(),       vm->AddServerCommand()->CanExecute(),
                                 vm->TestProjectCommand()->CanExecute(),    vm->CheckServerCommand()->CanExecute(),
                                 vm->RemoveServerCommand()->CanExecute(),   vm->ForgetPasswordCommand()->CanExecute(),
                                 vm->SaveSecretCommand()->CanExecute(),     vm->ShowOverviewCommand()->CanExecute(),
                                 vm->NewProjectCommand()->CanExecute(),     vm->OpenServiceCommand()->CanExecute()};
    };
    EXPECT_FALSE(vm->IsEmpty());
    EXPECT_FALSE(vm->ShowsOverview());
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false, false, false, false, false, false, true, true}))
        << "before start";

    Start();
    ASSERT_EQ(vm->SelectedProject(), vm->Projects().At(0));
    EXPECT_TRUE(vm->HasProject());
    EXPECT_TRUE(vm->ShowsOverview());
    ASSERT_EQ(vm->Servers().Count(), 1);
    // Nothing selects a server on its own: that would start a check.
    EXPECT_EQ(vm->SelectedServer(), nullptr);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true, false, false, false, false, false, true, true}))
        << "project selected";

    vm->SetSelectedChannel(vm->Channels().At(0));
    EXPECT_FALSE(vm->Channels().At(0)->SecretSaved());
    EXPECT_TRUE(vm->SaveSecretCommand()->CanExecute());
    vm->SetSelectedServer(Row(0));
    ASSERT_NE(vm->Current(), nullptr);
    EXPECT_FALSE(vm->ShowsOverview());
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true, true, true, true, true, true, true, true}))
        << "server and channel selected";
    // The new page checks its server at once; meanwhile "Check server now" does nothing.
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->HasState(); }, std::chrono::seconds(30)));

    vm->ShowOverview();
    EXPECT_EQ(vm->Current(), nullptr);
    EXPECT_TRUE(vm->ShowsOverview());
    EXPECT_FALSE(vm->ShowOverviewCommand()->CanExecute());
}

TEST_F(MainViewModelTest, ProjectFileProblemsStayOnTheirItems) {
    const QString broken = Write(QStringLiteral("broken.monitor.json"), QStringLiteral("{\n\n\n\n\n\n  \"name\": ,\n}"));
    const QString invalid = Write(QStringLiteral("invalid.monitor.json"), QStringLiteral(R"({"name":"x","servers":[]})"));
    const QString gone = home.filePath(QStringLiteral("gone.monitor.json"));
    // A folder in a project file's place is said to be one.
    const QString folder = home.filePath(QStringLiteral("folder.monitor.json"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Make({broken, invalid, gone, folder});
    Start();
    ASSERT_EQ(vm->Projects().Count(), 4);
    EXPECT_EQ(vm->Projects().At(3)->Error(), QStringLiteral("Could not read ") + folder + QStringLiteral(": it is a folder."));
    EXPECT_TRUE(vm->Projects().At(0)->Error()->startsWith(QStringLiteral("Line 7: "))) << vm->Projects().At(0)->Error()->toStdString();
    EXPECT_FALSE(vm->Projects().At(1)->Error()->startsWith(QStringLiteral("Line "))) << vm->Projects().At(1)->Error()->toStdString();
    EXPECT_EQ(vm->Projects().At(2)->Error(), QStringLiteral("The file is not there any more."));
    EXPECT_EQ(vm->SelectedProject(), vm->Projects().At(0));
    EXPECT_FALSE(vm->HasProject());
    EXPECT_FALSE(vm->ShowsOverview());
    EXPECT_FALSE(vm->CheckAllCommand()->CanExecute());
    EXPECT_TRUE(vm->CloseProjectCommand()->CanExecute());

    // Opening a listed file in another letter case adds nothing and selects it again.
    Write(QStringLiteral("gone.monitor.json"), ProjectJson(QStringLiteral("Back"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}));
    windows->picks.push_back(home.filePath(QStringLiteral("GONE.monitor.json")));
    Run(vm->OpenProjectCommand());
    EXPECT_EQ(vm->Projects().Count(), 4);
    EXPECT_EQ(vm->SelectedProject(), vm->Projects().At(2));
    EXPECT_TRUE(vm->HasProject());
    EXPECT_EQ(vm->Error(), QString());
}

// ---------------------------------------------------------------- checks

TEST_F(MainViewModelTest, CheckAllKeepsToTheGateAndSaysWhatItFound) {
    // The project file takes only positive numbers for "atATime".
    for (const int atATime : {1, 2}) {
        SCOPED_TRACE(atATime);
        QStringList servers;
        for (int i = 1; i <= 4; ++i) servers << ServerJson(QStringLiteral("s%1").arg(i), QStringLiteral("db%1").arg(i));
        const QString path = Write(QStringLiteral("gate%1.monitor.json").arg(atATime),
                                   ProjectJson(QStringLiteral("Shop"), servers, atATime));
        Make({path});
        Start();
        ASSERT_EQ(vm->Servers().Count(), 4);
        int most = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, simulator->OpenConnections()); });
        watch.start(2);
        QStringList order;
        for (int i = 0; i < 4; ++i)
            QObject::connect(Row(i), &StateItemViewModel::stateChanged, [&order, i] { order << QString::number(i); });
        bool busySeen = false;
        QObject::connect(vm.get(), &desktop::ViewModelBase::isBusyChanged, [&] { busySeen = busySeen || vm->IsBusy(); });
        Run(vm->CheckAllCommand());
        watch.stop();
        EXPECT_TRUE(busySeen);
        EXPECT_FALSE(vm->IsBusy());
        EXPECT_EQ(vm->Doing(), QString());
        EXPECT_GE(most, 1);
        EXPECT_LE(most, std::max(1, atATime));
        // Each row changed as its own check ended.
        EXPECT_EQ(order.size(), 4);
        const QString word = Row(0)->StateText();
        EXPECT_EQ(vm->Message(), QStringLiteral("Checked 4 servers in Shop: 4 ") + word + u'.');
        EXPECT_EQ(vm->Error(), QString());
        vm.reset();
    }
}

TEST_F(MainViewModelTest, CancelledCheckAllLeavesNothingRunning) {
    QStringList servers;
    for (int i = 1; i <= 6; ++i) servers << ServerJson(QStringLiteral("s%1").arg(i), QStringLiteral("db%1").arg(i));
    Make({Write(QStringLiteral("shop.monitor.json"), ProjectJson(QStringLiteral("Shop"), servers, 2))});
    Start();
    vm->CheckAllCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return simulator->OpenConnections() > 0; }));
    ASSERT_TRUE(vm->CheckAllCommand()->CancelCommand()->CanExecute());
    vm->CheckAllCommand()->CancelCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !vm->CheckAllCommand()->IsRunning(); }));
    EXPECT_FALSE(vm->IsBusy());
    EXPECT_EQ(vm->Doing(), QString());
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_EQ(vm->Message(), QString());
    EXPECT_TRUE(WaitUntil([&] { return simulator->OpenConnections() == 0; }));
    // Nothing resumes later.
    const int logins = static_cast<int>(simulator->Logins().size());
    QTest::qWait(1500);
    EXPECT_EQ(static_cast<int>(simulator->Logins().size()), logins);
    EXPECT_LT(logins, 6);
}

// A refused password marks its row and is not counted as checked; an empty
// count says so without a dangling colon.
TEST_F(MainViewModelTest, OnlyCheckedServersAreCounted) {
    auto other = quillmar::test::StartSimulator(quillmar::test::ReadScript(QStringLiteral("sqlserver-windows")));
    const QString path =
        Write(QStringLiteral("shop.monitor.json"),
              ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("good"), QStringLiteral("db1")),
                                                   ServerJson(QStringLiteral("refused"), QStringLiteral("db1"), other->ServerName())}));
    Make({path});
    sql.Passwords->Set(other->ServerName(), QStringLiteral("monitor"), QStringLiteral("not the password"), false);
    Start();
    Run(vm->CheckAllCommand());
    EXPECT_TRUE(Row(1)->NeedsPassword());
    EXPECT_FALSE(Row(1)->HasState());
    EXPECT_EQ(vm->Message(), QStringLiteral("Checked 1 server in Shop: 1 ") + Row(0)->StateText() + u'.');
    other->Stop();

    EXPECT_EQ(MainViewModel::CheckedText(QStringLiteral("Shop"), {}), QStringLiteral("Checked 0 servers in Shop."));
    using health::HealthState;
    EXPECT_EQ(MainViewModel::CheckedText(QStringLiteral("Shop"),
                                         {HealthState::Critical, HealthState::Ok, HealthState::Critical}),
              QStringLiteral("Checked 3 servers in Shop: 2 critical, 1 fine."));
}

// Overlapping busy actions: the first to end leaves the view model busy, so
// the refresh turn does not rebuild the rows under the running check.
TEST_F(MainViewModelTest, BusyLastsUntilTheLastActionEnds) {
    QStringList servers;
    for (int i = 1; i <= 3; ++i) servers << ServerJson(QStringLiteral("s%1").arg(i), QStringLiteral("db%1").arg(i));
    const QString path = Write(QStringLiteral("shop.monitor.json"), ProjectJson(QStringLiteral("Shop"), servers, 1));
    Make({path});
    Start();
    vm->CheckAllCommand()->execute();
    ASSERT_TRUE(vm->IsBusy());
    windows->servers.push_back(ServerFields{QStringLiteral("s4"), simulator->ServerName(), QStringLiteral("db4"),
                                            project::MonitorSignIn::SqlLogin, QStringLiteral("monitor"), {}, true, {}});
    Run(vm->AddServerCommand());
    EXPECT_EQ(vm->Message(), QStringLiteral("Added s4 to Shop."));
    EXPECT_TRUE(vm->IsBusy());
    EXPECT_EQ(vm->Doing(), QStringLiteral("Checking Shop"));
    EXPECT_FALSE(vm->RefreshCommand()->CanExecute());
    ServerRowViewModel* first = Row(0);
    vm->RefreshTick();
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(Row(0), first);
    EXPECT_TRUE(first->HasState());
    // The row added meanwhile was not part of the run.
    EXPECT_EQ(vm->Message(), QStringLiteral("Checked 3 servers in Shop: 3 ") + first->StateText() + u'.');
    EXPECT_FALSE(Row(3)->HasState());
}

// A check's report goes to the page of the project the run was started for,
// even when another project is selected while it runs.
TEST_F(MainViewModelTest, ReportsGoToThePagesOfTheProjectTheRunBeganWith) {
    const QString a = Write(QStringLiteral("a.monitor.json"),
                            ProjectJson(QStringLiteral("A"), {ServerJson(QStringLiteral("s"), QStringLiteral("db1"))}));
    const QString b = Write(QStringLiteral("b.monitor.json"),
                            ProjectJson(QStringLiteral("B"), {ServerJson(QStringLiteral("s"), QStringLiteral("db1"))}));
    Make({a, b});
    Start();
    Run(vm->CheckAllCommand());
    ServerRowViewModel* row = Row(0);
    vm->SetSelectedServer(row);
    ServerViewModel* pageA = vm->Current();
    // The same server in B keeps its row, and gets B's own page.
    vm->SetSelectedProject(vm->Projects().At(1));
    EXPECT_EQ(Row(0), row);
    ServerViewModel* pageB = vm->Current();
    ASSERT_NE(pageB, nullptr);
    EXPECT_NE(pageB, pageA);
    vm->SetSelectedProject(vm->Projects().At(0));
    EXPECT_EQ(vm->Current(), pageA);

    now = kNow.AddMinutes(5);
    vm->CheckAllCommand()->execute();
    vm->SetSelectedProject(vm->Projects().At(1));
    ASSERT_TRUE(WaitUntil([&] { return !vm->CheckAllCommand()->IsRunning(); }, std::chrono::seconds(30)));
    EXPECT_EQ(pageA->Report()->CheckedUtc, now);
    EXPECT_EQ(pageB->Report()->CheckedUtc, kNow);
    EXPECT_EQ(vm->Current(), pageB);
}

TEST_F(MainViewModelTest, StoreReadsShowOnlyForTheProjectTheyWereReadFor) {
    // The watched server is only named: nothing checks it here.
    const QString watched = QStringLiteral("sql-s.example.test");
    simulator->Stop();
    simulator = quillmar::test::StartSimulator(StoreScript(watched));
    const QString store = QStringLiteral(R"(,"store":{"server":"%1","database":"Monitor","signIn":"sql","user":"monitor",)"
                                         R"("trustServerCertificate":true})")
                              .arg(simulator->ServerName());
    const QString a = Write(QStringLiteral("a.monitor.json"),
                            ProjectJson(QStringLiteral("A"), {ServerJson(QStringLiteral("s"), QStringLiteral("db1"), watched)}, 4, store));
    const QString b = Write(QStringLiteral("b.monitor.json"),
                            ProjectJson(QStringLiteral("B"), {ServerJson(QStringLiteral("t"), QStringLiteral("db2"))}));
    Make({a, b});
    // The quiet read of A is under way when B is selected: nothing of it shows.
    Start();
    vm->SetSelectedProject(vm->Projects().At(1));
    QTest::qWait(1500);
    EXPECT_EQ(vm->Alerts().Count(), 0);
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_EQ(Row(0)->Line(), QStringLiteral("Not checked yet"));

    vm->SetSelectedProject(vm->Projects().At(0));
    ASSERT_TRUE(WaitUntil([&] { return vm->Alerts().Count() == 2; }));
    // The worst first; the row shows the worst alert of its server.
    EXPECT_EQ(vm->Alerts().At(0)->Message(), QStringLiteral("Log 97% full."));
    EXPECT_EQ(vm->Alerts().At(1)->Message(), QStringLiteral("CPU at 85%."));
    EXPECT_EQ(Row(0)->Line(), QStringLiteral("Log 97% full."));
    EXPECT_TRUE(Row(0)->IsWarning());
    EXPECT_EQ(vm->Error(), QString());

    // A refresh merges: the rows of unchanged alerts stay.
    AlertRowViewModel* first = vm->Alerts().At(0);
    Run(vm->RefreshCommand());
    EXPECT_EQ(vm->Error(), QString());
    ASSERT_EQ(vm->Alerts().Count(), 2);
    EXPECT_EQ(vm->Alerts().At(0), first);

    // The minute's tick tells the ages of what the store said again, at the
    // start of the clock's minute.
    EXPECT_EQ(Row(0)->When(), QStringLiteral("Seen by the collector 30 minutes ago"));
    EXPECT_EQ(vm->Alerts().At(1)->When(), QStringLiteral("Fired 23 hours ago, changed 60 minutes ago"));
    now = kNow.AddMinutes(25).AddSeconds(40);
    vm->AgeTick();
    EXPECT_EQ(Row(0)->When(), QStringLiteral("Seen by the collector 55 minutes ago"));
    EXPECT_EQ(vm->Alerts().At(1)->When(), QStringLiteral("Fired 23 hours ago, changed 85 minutes ago"));
}

// A server the store saw earlier whose check now refuses its password keeps
// its version row, but the Versions tab no longer calls it checked.
TEST_F(MainViewModelTest, AServerWhoseCheckFailedIsNotCountedAsChecked) {
    auto watched = quillmar::test::StartSimulator(quillmar::test::ReadScript(QStringLiteral("sqlserver-windows")));
    simulator->Stop();
    simulator = quillmar::test::StartSimulator(StoreScript(watched->ServerName()));
    const QString store = QStringLiteral(R"(,"store":{"server":"%1","database":"Monitor","signIn":"sql","user":"monitor",)"
                                         R"("trustServerCertificate":true})")
                              .arg(simulator->ServerName());
    const QString path = Write(QStringLiteral("a.monitor.json"),
                               ProjectJson(QStringLiteral("A"), {ServerJson(QStringLiteral("s"), QStringLiteral("db1"),
                                                                            watched->ServerName())},
                                           4, store));
    Make({path});
    sql.Passwords->Set(watched->ServerName(), QStringLiteral("monitor"), QStringLiteral("not the password"), false);
    Start();
    VersionsViewModel* versions = vm->Overview()->Versions();
    ASSERT_TRUE(WaitUntil([&] { return versions->Rows()->Count() == 1 && versions->Headline().contains(u"1 server checked"); }))
        << versions->Headline().toStdString();

    Run(vm->CheckAllCommand());
    ASSERT_TRUE(Row(0)->NeedsPassword());
    ASSERT_TRUE(WaitUntil([&] {
        return versions->Headline() ==
               QStringLiteral("1 server could not be checked now: its version is from an earlier check.");
    })) << versions->Headline().toStdString();
    ASSERT_EQ(versions->Rows()->Count(), 1);
    EXPECT_EQ(qobject_cast<VersionRowViewModel*>(versions->Rows()->ObjectAt(0))->Build(), QStringLiteral("16.0.4135.4"));
    watched->Stop();
}

// One check reads the same age in the list and on its page, and both move
// on with the minute's tick; a large list is told a slice a turn.
TEST_F(MainViewModelTest, AgesMoveOnTogetherInTheListAndThePage) {
    QStringList servers;
    for (int i = 0; i < MainViewModel::kAgesPerTurn + 100; ++i)
        servers << ServerJson(QStringLiteral("s%1").arg(i), QStringLiteral("db%1").arg(i));
    Make({Write(QStringLiteral("many.monitor.json"), ProjectJson(QStringLiteral("Many"), servers))});
    Start();
    ASSERT_TRUE(WaitUntil([&] { return vm->Servers().Count() == MainViewModel::kAgesPerTurn + 100; }))
        << vm->Projects().At(0)->Description().toStdString();
    // A page opened for a server never checked checks it.
    vm->SetSelectedServer(Row(0));
    ServerViewModel* page = vm->Current();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->Report().has_value(); }, std::chrono::seconds(30)));
    const health::HealthReport report = *Row(0)->Report();
    for (int i = 1; i < vm->Servers().Count(); ++i) Row(i)->Show(report, vm->AgesNow());
    const QString local = MonitorWords::Local(report.CheckedUtc);
    EXPECT_EQ(page->Checked(), QStringLiteral("Checked ") + local + QStringLiteral(" (just now)"));

    // The page shown again, minutes later, and the list agree once it ticks.
    vm->SetSelectedServer(nullptr);
    now = kNow.AddMinutes(3).AddSeconds(40);
    vm->SetSelectedServer(Row(0));
    EXPECT_EQ(vm->Current(), page);
    EXPECT_EQ(page->Checked(), QStringLiteral("Checked ") + local + QStringLiteral(" (3 minutes ago)"));
    EXPECT_EQ(Row(0)->When(), QStringLiteral("Checked just now")) << "until the tick";
    vm->AgeTick();
    EXPECT_EQ(Row(0)->When(), QStringLiteral("Checked 3 minutes ago"));

    now = kNow.AddMinutes(5);
    vm->AgeTick();
    EXPECT_EQ(page->Checked(), QStringLiteral("Checked ") + local + QStringLiteral(" (5 minutes ago)"));
    EXPECT_EQ(Row(MainViewModel::kAgesPerTurn - 1)->When(), QStringLiteral("Checked 5 minutes ago"));
    ServerRowViewModel* last = Row(vm->Servers().Count() - 1);
    EXPECT_EQ(last->When(), QStringLiteral("Checked just now")) << "the rest on a later turn";
    ASSERT_TRUE(WaitUntil([&] { return last->When() == QStringLiteral("Checked 5 minutes ago"); }));
}

// ---------------------------------------------------------------- pages

TEST_F(MainViewModelTest, PagesAreCachedPerProjectFileAndServer) {
    const QString path = Write(QStringLiteral("shop.monitor.json"),
                               ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1")),
                                                                    ServerJson(QStringLiteral("b"), QStringLiteral("db2"))}));
    Make({path});
    Start();
    Run(vm->CheckAllCommand());
    const int logins = static_cast<int>(simulator->Logins().size());
    // A row with a live report gets a page that shows it without checking.
    vm->SetSelectedServer(Row(0));
    ServerViewModel* page = vm->Current();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Report());
    EXPECT_EQ(*page->Report(), *Row(0)->Report());
    EXPECT_FALSE(page->CheckCommand()->IsRunning());
    vm->SetSelectedServer(Row(1));
    vm->SetSelectedServer(Row(0));
    EXPECT_EQ(vm->Current(), page);
    EXPECT_EQ(vm->PageCount(), 2);
    EXPECT_EQ(vm->PageOf(path.toUpper(), QStringLiteral("A")), page);
    EXPECT_EQ(vm->PageOf(path, QStringLiteral("A")), page);
    EXPECT_EQ(static_cast<int>(simulator->Logins().size()), logins);

    // A check of the whole project shows on the open pages too.
    Run(vm->CheckAllCommand());
    EXPECT_EQ(*page->Report(), *Row(0)->Report());

    // Removing a server drops its page; the other row keeps its state.
    dialogs->answers = {true};
    vm->SetSelectedServer(Row(1));
    Run(vm->RemoveServerCommand());
    EXPECT_EQ(vm->Message(), QStringLiteral("Removed b from Shop."));
    EXPECT_EQ(vm->PageOf(path, QStringLiteral("b")), nullptr);
    ASSERT_EQ(vm->Servers().Count(), 1);
    EXPECT_TRUE(Row(0)->HasState());
    EXPECT_EQ(vm->Current(), nullptr);
    // Opening the file again drops its pages.
    windows->picks.push_back(path);
    Run(vm->OpenProjectCommand());
    EXPECT_EQ(vm->PageCount(), 0);
}

// ---------------------------------------------------------------- reloads and the store

TEST_F(MainViewModelTest, HalfWrittenFileKeepsTheLastGoodRows) {
    const QString text = ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))});
    const QString path = Write(QStringLiteral("shop.monitor.json"), text);
    Make({path});
    Start();
    Run(vm->CheckAllCommand());
    ServerRowViewModel* row = Row(0);
    ASSERT_TRUE(row->Report());
    const std::size_t samples = row->Samples().size();

    Write(QStringLiteral("shop.monitor.json"), text.left(text.size() / 2));
    RunTask(vm->RefreshCoreAsync(false, {}));
    ASSERT_EQ(vm->Servers().Count(), 1);
    EXPECT_EQ(Row(0), row);
    EXPECT_TRUE(row->Report());
    EXPECT_EQ(row->Samples().size(), samples);
    EXPECT_TRUE(vm->SelectedProject()->HasError());
    EXPECT_TRUE(vm->HasProject());

    Write(QStringLiteral("shop.monitor.json"), text);
    RunTask(vm->RefreshCoreAsync(false, {}));
    EXPECT_FALSE(vm->SelectedProject()->HasError());
    EXPECT_EQ(Row(0), row);
}

// A project that failed to load and is mended on disk comes back with the
// next refresh: the window hears that there is a project and an overview,
// and the commands that need a loaded project can run.
TEST_F(MainViewModelTest, AMendedProjectComesBackWithTheRefresh) {
    const QString text = ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))});
    const QString path = Write(QStringLiteral("shop.monitor.json"), text.left(text.size() / 2));
    Make({path});
    Start();
    ASSERT_FALSE(vm->HasProject());
    ASSERT_FALSE(vm->CheckAllCommand()->CanExecute());
    QSignalSpy hasProject(vm.get(), &MainViewModel::hasProjectChanged);
    QSignalSpy showsOverview(vm.get(), &MainViewModel::showsOverviewChanged);

    Write(QStringLiteral("shop.monitor.json"), text);
    RunTask(vm->RefreshCoreAsync(false, {}));
    EXPECT_TRUE(vm->HasProject());
    EXPECT_TRUE(vm->ShowsOverview());
    EXPECT_EQ(hasProject.count(), 1);
    EXPECT_EQ(showsOverview.count(), 1);
    EXPECT_EQ(vm->Servers().Count(), 1);
    for (desktop::AsyncCommand* command : {vm->CheckAllCommand(), vm->AddServerCommand(), vm->SetStoreCommand(),
                                           vm->TestProjectCommand()})
        EXPECT_TRUE(command->CanExecute());
}

// A command that writes the project starts from its file as it reads now.
// An edit a refresh could not read yet refuses the command with the reload's
// failure and nothing is written over it; an edit that reads stays, with the
// change made to it.
TEST_F(MainViewModelTest, ASaveNeverWritesOverAnEditOfTheFile) {
    const QString text = ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1")),
                                                              ServerJson(QStringLiteral("b"), QStringLiteral("db2"))});
    const QString path = Write(QStringLiteral("shop.monitor.json"), text);
    Make({path});
    Start();
    const ServerFields added{QStringLiteral("c"), simulator->ServerName(), QStringLiteral("db3"),
                             project::MonitorSignIn::SqlLogin, QStringLiteral("monitor"), {}, true, {}};
    const ServerFields store{{}, simulator->ServerName(), QStringLiteral("Monitor"), project::MonitorSignIn::SqlLogin,
                             QStringLiteral("monitor"), {}, true, {}};
    vm->SetSelectedServer(Row(1));
    ASSERT_TRUE(WaitUntil([&] { return Row(1)->HasState(); }, std::chrono::seconds(30)));

    const QString editing = text.left(text.size() / 2);
    Write(QStringLiteral("shop.monitor.json"), editing);
    RunTask(vm->RefreshCoreAsync(false, {}));
    ASSERT_TRUE(vm->SelectedProject()->HasError());
    ASSERT_TRUE(vm->HasProject());
    const QString reloadError = *vm->SelectedProject()->Error();

    struct Case {
        const char* command;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"Add server",
         [&] {
             windows->servers.push_back(added);
             Run(vm->AddServerCommand());
         }},
        {"Remove server",
         [&] {
             dialogs->answers = {true};
             Run(vm->RemoveServerCommand());
         }},
        {"Set history store",
         [&] {
             windows->servers.push_back(store);
             Run(vm->SetStoreCommand());
         }},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_EQ(quillmar::test::ReadFile(path), editing.toUtf8()) << c.command;
        EXPECT_EQ(vm->Error(), QStringLiteral("shop.monitor.json: ") + reloadError.mid(reloadError.indexOf(u':') + 2))
            << c.command;
        EXPECT_EQ(vm->Message(), QString()) << c.command;
        EXPECT_EQ(vm->SelectedProject()->Error(), reloadError) << c.command;
        EXPECT_EQ(vm->Servers().Count(), 2) << c.command;
    }
    EXPECT_TRUE(windows->servers.empty());

    // The edit reads now: the server is added to it, the edit stays.
    Write(QStringLiteral("shop.monitor.json"),
          ProjectJson(QStringLiteral("Shop edited"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1")),
                                                      ServerJson(QStringLiteral("b"), QStringLiteral("db2")),
                                                      ServerJson(QStringLiteral("d"), QStringLiteral("db4"))}));
    windows->servers.push_back(added);
    Run(vm->AddServerCommand());
    EXPECT_EQ(vm->Error(), QString());
    const project::MonitorProject saved = RunTask(project::MonitorProject::LoadAsync(path, {}));
    EXPECT_EQ(saved.Name, QStringLiteral("Shop edited"));
    QStringList names;
    for (const WatchedServer& server : saved.Servers) names.append(server.Name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("c")}));
    EXPECT_EQ(vm->Servers().Count(), 4);
    EXPECT_FALSE(vm->SelectedProject()->HasError());
}

// A removal the project refuses (its only server) or the disk refuses leaves
// the page, the selection and the page on show as they were: the row can be
// checked and the overview reached as before.
TEST_F(MainViewModelTest, ARefusedRemovalLeavesTheSelectionAndItsPage) {
    const QString path = Write(QStringLiteral("shop.monitor.json"),
                               ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}));
    Make({path});
    Start();
    vm->SetSelectedServer(Row(0));
    ServerViewModel* page = vm->Current();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Row(0)->HasState(); }, std::chrono::seconds(30)));

    dialogs->answers = {true};
    Run(vm->RemoveServerCommand());
    EXPECT_FALSE(vm->Error().isEmpty());
    EXPECT_EQ(vm->Message(), QString());
    EXPECT_EQ(vm->SelectedServer(), Row(0));
    EXPECT_EQ(vm->Current(), page);
    EXPECT_EQ(vm->PageOf(path, QStringLiteral("a")), page);
    EXPECT_TRUE(vm->ShowOverviewCommand()->CanExecute());
    EXPECT_TRUE(vm->CheckServerCommand()->CanExecute());
    EXPECT_EQ(quillmar::test::ReadFile(path),
              ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}).toUtf8());
}

TEST_F(MainViewModelTest, StoreThatCannotBeReadSaysSo) {
    // Nothing listens there once the simulator is gone.
    auto gone = quillmar::test::StartSimulator(quillmar::test::ReadScript(QStringLiteral("sqlserver-windows")));
    const QString where = gone->ServerName();
    gone->Stop();
    const QString store = QStringLiteral(R"(,"store":{"server":"%1","database":"Monitor","signIn":"sql","user":"monitor"})").arg(where);
    const QString path = Write(QStringLiteral("shop.monitor.json"),
                               ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}, 4, store));
    Make({path});
    Start();
    // A quiet read without the store's password is skipped.
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_TRUE(windows->prompts.empty());
    // An explicit refresh asks for it; cancelled, nothing else happens.
    Run(vm->RefreshCommand());
    ASSERT_EQ(windows->prompts.size(), 1u);
    EXPECT_EQ(windows->prompts[0].name, QStringLiteral("History store"));
    EXPECT_EQ(windows->prompts[0].server, where);
    EXPECT_EQ(windows->prompts[0].user, QStringLiteral("monitor"));
    EXPECT_EQ(vm->Error(), QString());

    sql.Passwords->Set(where, QStringLiteral("monitor"), quillmar::test::kSimulatorPassword, false);
    Run(vm->RefreshCommand());
    EXPECT_TRUE(vm->Error().startsWith(QStringLiteral("The history store could not be read: "))) << vm->Error().toStdString();
    EXPECT_EQ(vm->Servers().Count(), 1);
}

// ---------------------------------------------------------------- secrets, alerts, passwords, service

TEST_F(MainViewModelTest, ChannelSecretsAreSavedAndForgottenInTheKeyring) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus: run through /work/testenv";
    const QString kind = QStringLiteral("Main view test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto keyring = std::make_shared<OsSecretStore>([kind] { return std::make_unique<KeyringStorage>(kind); });
    const QString alerts = QStringLiteral(
        R"(,"alerts":{"channels":[{"name":"Ops","type":"teams"},)"
        R"({"name":"mail","type":"email","smtpServer":"127.0.0.1","from":"a@b.test","to":["c@d.test"]}]})");
    Make({Write(QStringLiteral("shop.monitor.json"),
                ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}, 4, alerts))},
         keyring);
    Start();
    ASSERT_EQ(vm->Channels().Count(), 2);
    ChannelRowViewModel* ops = vm->Channels().At(0);
    ChannelRowViewModel* mail = vm->Channels().At(1);
    EXPECT_TRUE(mail->SecretSaved());

    vm->SetSelectedChannel(mail);
    Run(vm->SaveSecretCommand());
    EXPECT_EQ(vm->Message(), QStringLiteral("mail needs no secret: its SMTP server takes mail without signing in."));
    EXPECT_TRUE(windows->secretQuestions.empty());

    vm->SetSelectedChannel(ops);
    windows->secrets = {QStringLiteral("http://hooks.example.test/x")};
    Run(vm->SaveSecretCommand());
    EXPECT_EQ(vm->Error(), QStringLiteral("A Teams webhook address starts with https://. Copy it from the Teams workflow "
                                          "or connector."));
    EXPECT_FALSE(ops->SecretSaved());
    windows->secrets = {QStringLiteral("  https://hooks.example.test/x  ")};
    Run(vm->SaveSecretCommand());
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_TRUE(ops->SecretSaved());
    EXPECT_EQ(keyring->Get(QStringLiteral("monitor-alert:ops")), QStringLiteral("https://hooks.example.test/x"));
    EXPECT_EQ(windows->secretQuestions.back(),
              QStringLiteral("Teams webhook address for Ops|Copy it from the webhook's settings. It must start with "
                             "https://. Quillmar keeps it only in the system's secure store."));

    dialogs->answers = {true, true};
    Run(vm->ForgetSecretCommand());
    EXPECT_EQ(dialogs->questions.back(),
              QStringLiteral("Forget the Teams webhook address for Ops?|Alerts to it stop until it is saved again."));
    EXPECT_EQ(vm->Message(), QStringLiteral("Quillmar no longer has the Teams webhook address for Ops."));
    EXPECT_FALSE(ops->SecretSaved());
    EXPECT_EQ(keyring->Get(QStringLiteral("monitor-alert:ops")), std::nullopt);
    // A secret that is not there is forgotten all the same.
    Run(vm->ForgetSecretCommand());
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_EQ(vm->Message(), QStringLiteral("Quillmar no longer has the Teams webhook address for Ops."));
    keyring->WriteAll({});
}

TEST_F(MainViewModelTest, ForgettingASecretInABrokenStoreShowsTheFailure) {
    auto broken = std::make_shared<OsSecretStore>([] { return std::make_unique<BrokenStorage>(); });
    const QString alerts = QStringLiteral(R"(,"alerts":{"channels":[{"name":"Ops","type":"slack"}]})");
    Make({Write(QStringLiteral("shop.monitor.json"),
                ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}, 4, alerts))},
         broken);
    Start();
    ChannelRowViewModel* ops = vm->Channels().At(0);
    vm->SetSelectedChannel(ops);
    dialogs->answers = {true};
    Run(vm->ForgetSecretCommand());
    EXPECT_EQ(vm->Message(), QString());
    EXPECT_FALSE(vm->Error().isEmpty());

    // A test alert without a saved secret names the command that saves it.
    Run(vm->TestAlertCommand());
    EXPECT_EQ(vm->Error(), QStringLiteral("The Slack webhook address for Ops is not saved. Save it with: quillmar "
                                          "monitor secret --project shop.monitor.json --channel \"Ops\""))
        << vm->Error().toStdString();
}

TEST_F(MainViewModelTest, PasswordsAndTheCollectorService) {
    Make({Write(QStringLiteral("shop.monitor.json"),
                ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("a"), QStringLiteral("db1"))}))});
    Start();
    Run(vm->CheckAllCommand());
    vm->SetSelectedServer(Row(0));
    ASSERT_TRUE(vm->ForgetPasswordCommand()->CanExecute());
    vm->ForgetPasswordCommand()->execute();
    EXPECT_EQ(vm->Message(), QStringLiteral("Quillmar no longer has the password for monitor on ") +
                                 simulator->ServerName() + QStringLiteral(". It asks next time."));
    EXPECT_EQ(sql.Passwords->Get(simulator->ServerName(), QStringLiteral("monitor")), std::nullopt);

    Run(vm->OpenServiceCommand());
    Run(vm->OpenServiceCommand());
    ASSERT_EQ(windows->shownServices.size(), 2u);
    EXPECT_EQ(windows->shownServices[0], windows->shownServices[1]);
    status = {service::MonitorServiceState::Running, QStringLiteral("running")};
    const desktop::ServiceState state = RunTask((*vm->Tool().Status)({}));
    EXPECT_EQ(state, (desktop::ServiceState{true, true, QStringLiteral("running (running)")}));
    EXPECT_EQ(statusAsked.back(), QStringLiteral("quillmar-monitor"));
    EXPECT_EQ(MainViewModel::StateOf({service::MonitorServiceState::NotInstalled, QString()}),
              (desktop::ServiceState{false, false, QStringLiteral("notinstalled")}));
}

// ---------------------------------------------------------------- dialog checks

TEST(MainViewModelChecks, FileNamesOfProjects) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Shop live"), QStringLiteral("shop-live")},
        {QStringLiteral(" Shop  live "), QStringLiteral("shop--live")},
        {QStringLiteral("Ça va!"), QStringLiteral("ça-va")},
        {QStringLiteral("?!"), QStringLiteral("estate")},
        {QStringLiteral("Prod 2"), QStringLiteral("prod-2")},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(MainViewModel::FileNameOf(name), stem) << name.toStdString();
}

TEST(MainViewModelChecks, ServerFormsAgainstTheProjectsServers) {
    WatchedServer existing;
    existing.Name = QStringLiteral("Sales");
    existing.Target.Server = QStringLiteral("sql01");
    existing.Target.Database = QStringLiteral("master");
    existing.SignIn = project::MonitorSignIn::Windows;
    const std::vector<WatchedServer> servers{existing};
    const auto check = [&](QString name, QString server, bool store = false) {
        ServerFields fields;
        fields.Name = std::move(name);
        fields.Server = std::move(server);
        fields.Database = store ? QStringLiteral("Monitor") : QString();
        fields.SignIn = project::MonitorSignIn::Windows;
        return MainViewModel::CheckServer(fields, store, store ? std::vector<WatchedServer>{} : servers);
    };
    EXPECT_EQ(check(QStringLiteral("SALES"), QStringLiteral("sql02")).Problem,
              QStringLiteral("The project already has a server named SALES."));
    EXPECT_EQ(check(QStringLiteral("Other"), QStringLiteral(" SQL01 ")).Problem,
              QStringLiteral("The project already watches SQL01."));
    EXPECT_EQ(check(QStringLiteral("SALES"), QStringLiteral("sql01")).Problem,
              QStringLiteral("The project already has a server named SALES."));
    const ServerFieldsCheck fine = check(QStringLiteral(" Other "), QStringLiteral("sql02"));
    ASSERT_TRUE(fine.Server);
    EXPECT_EQ(fine.Server->Name, QStringLiteral("Other"));
    EXPECT_FALSE(check(QStringLiteral("x"), QString()).Problem->isEmpty());
    // The store may be one of the watched servers.
    EXPECT_TRUE(check(QString(), QStringLiteral("sql01"), true).Server);
}

} // namespace
} // namespace quillmar::views

namespace quillmar::views {
namespace {

// The assistant's tools and context read the main window itself: the
// project's servers, selecting one puts its page on show, and the context
// names what is on show.
TEST_F(MainViewModelTest, TheAssistantsToolsReadAndMoveTheMainWindow) {
    const QString path = Write(QStringLiteral("tools.monitor.json"),
                               ProjectJson(QStringLiteral("Shop"), {ServerJson(QStringLiteral("billing"), QStringLiteral("Billing")),
                                                                    ServerJson(QStringLiteral("orders"), QStringLiteral("Orders"))}));
    Make({path});
    Start();
    ASSERT_EQ(vm->Servers().Count(), 2);
    const auto run = [&](const char* name, const char* arguments) {
        return RunTask(MonitorActions::RunAsync(*vm, *services,
                                                assistant::AssistantCall{QStringLiteral("c1"), QString::fromLatin1(name),
                                                                         QString::fromLatin1(arguments)},
                                                {}));
    };
    const QString listed = run("list_servers", "{}");
    EXPECT_TRUE(listed.contains(u"billing"_qs)) << listed.toStdString();
    EXPECT_TRUE(listed.contains(u"orders"_qs)) << listed.toStdString();
    EXPECT_EQ(vm->AssistantContext().Selection, u"the overview of Shop"_qs);

    run("select_server", R"({"name":"orders"})");
    ASSERT_TRUE(vm->SelectedServer() != nullptr);
    EXPECT_EQ(vm->SelectedServer()->Server().Name, u"orders"_qs);
    ASSERT_TRUE(vm->Current() != nullptr);
    const assistant::AssistantContext context = vm->AssistantContext();
    EXPECT_TRUE(context.Target && context.Target->contains(u"Shop"_qs));
    EXPECT_EQ(context.Selection, MonitorActions::ServerLine(*vm->Current()));
}

} // namespace
} // namespace quillmar::views
