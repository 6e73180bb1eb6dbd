#include "desktop/desktop_windows.h"
#include "desktop/service_tool.h"
#include "desktop/service_view_model.h"

#include "base/errors.h"

#include "script_folder.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace quillmar::desktop {
namespace {

using quillmar::test::RunTask;
using quillmar::test::ScriptFolder;
using quillmar::test::WaitUntil;

TEST(ServiceCommandLine, QuotesForWindows) {
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("--name"), QStringLiteral("--name")},
        {QStringLiteral("C:\\Data\\estate.monitor.json"), QStringLiteral("C:\\Data\\estate.monitor.json")},
        {QStringLiteral("two words"), QStringLiteral("\"two words\"")},
        {QStringLiteral("tab\there"), QStringLiteral("\"tab\there\"")},
        {QStringLiteral("no\u00A0break"), QStringLiteral("\"no\u00A0break\"")},
        {QStringLiteral("say\"hi"), QStringLiteral("\"say\\\"hi\"")},
        {QStringLiteral("C:\\My Data\\"), QStringLiteral("\"C:\\My Data\\\\\"")},
        {QStringLiteral("a\\\\\"b c"), QStringLiteral("\"a\\\\\\\\\\\"b c\"")},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(ServiceCommandLine::QuoteWindows(text), quoted) << text.toStdString();
}

TEST(ServiceCommandLine, QuotesForPosixShellsAndPowerShell) {
    const std::pair<QString, QString> posix[] = {
        {QStringLiteral("--project"), QStringLiteral("--project")},
        {QStringLiteral("/home/ann/estate.monitor.json"), QStringLiteral("/home/ann/estate.monitor.json")},
        {QStringLiteral("key=value:1"), QStringLiteral("key=value:1")},
        {QStringLiteral("zoë@host"), QStringLiteral("zoë@host")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("two words"), QStringLiteral("'two words'")},
        {QStringLiteral("it's"), QStringLiteral("'it'\\''s'")},
        {QStringLiteral("a,b"), QStringLiteral("'a,b'")},
        {QStringLiteral("a+b"), QStringLiteral("'a+b'")},
        {QStringLiteral("a\\b"), QStringLiteral("'a\\b'")},
        {QStringLiteral("$(rm -rf ~)"), QStringLiteral("'$(rm -rf ~)'")},
    };
    for (const auto& [text, quoted] : posix) EXPECT_EQ(ServiceCommandLine::QuotePosix(text), quoted) << text.toStdString();
    EXPECT_EQ(ServiceCommandLine::QuotePowerShell(QStringLiteral("monitor")), QStringLiteral("'monitor'"));
    EXPECT_EQ(ServiceCommandLine::QuotePowerShell(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    EXPECT_EQ(ServiceCommandLine::QuotePowerShell(QString()), QStringLiteral("''"));
    EXPECT_EQ(ServiceCommandLine::Text(QStringLiteral("C:\\Tools\\quillmar.exe"), {}, true), QStringLiteral("C:\\Tools\\quillmar.exe"));
    EXPECT_EQ(ServiceCommandLine::Text(QStringLiteral("/opt/q tools/quillmar"),
                                       {QStringLiteral("monitor"), QStringLiteral("service"), QStringLiteral("install"),
                                        QStringLiteral("--project"), QStringLiteral("/data/estate.monitor.json")},
                                       false),
              QStringLiteral("'/opt/q tools/quillmar' monitor service install --project /data/estate.monitor.json"));
}

TEST(ServiceProcesses, FindsTheToolBesideTheProgramFirstThenOnThePath) {
    ScriptFolder scripts;
    const QString beside = scripts.Add(QStringLiteral("app/cli/quillmar"), "exit 0\n");
    const QString onPath = scripts.Add(QStringLiteral("bin/quillmar"), "exit 0\n");
    ServiceProcessesOptions options;
    options.programFolder = scripts.Path(QStringLiteral("app/bin"));
    options.path = QStringLiteral(" :") + QFileInfo(onPath).absolutePath() + QStringLiteral("::  ");
    ServiceProcesses processes(options);
    EXPECT_EQ(processes.FindQuillmar(false), beside);
    QFile::remove(beside);
    EXPECT_EQ(processes.FindQuillmar(false), onPath);

    // Without a search path only the program's three places are tried.
    options.path = QString();
    EXPECT_EQ(ServiceProcesses(options).Candidates(false).size(), 3);
    EXPECT_FALSE(ServiceProcesses(options).FindQuillmar(false).has_value());
}

TEST(ServiceProcesses, ARelativePathEntryIsNeverSearchedForAnElevatedRun) {
    ScriptFolder scripts;
    scripts.Add(QStringLiteral("work/tools/quillmar"), "exit 0\n");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scripts.Path(QStringLiteral("work"))));
    ServiceProcessesOptions options;
    options.programFolder = scripts.Path(QStringLiteral("app"));
    options.path = QStringLiteral("tools");
    ServiceProcesses processes(options);
    EXPECT_EQ(processes.FindQuillmar(false), QStringLiteral("tools/quillmar"));
    EXPECT_FALSE(processes.FindQuillmar(true).has_value());
    QDir::setCurrent(before);
}

// A view model over fake scripts: the tool, the elevation launcher and the terminal.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tool = scripts.Add(QStringLiteral("app/quillmar"),
                           "if [ \"$2\" = collect ]; then\n"
                           "  echo \"collecting $4\"; echo 'a warning' >&2; echo; exit \"${QM_EXIT:-0}\"\n"
                           "fi\n"
                           "echo \"ran $*\"; echo 'to stderr' >&2; exit \"${QM_EXIT:-0}\"\n");
        scripts.Add(QStringLiteral("grant"), "exec \"$@\"\n");
        scripts.Add(QStringLiteral("refuse"), "exit 126\n");
        // Runs what it is given after -e, as a terminal does, with the user's
        // shell a script that says it opened; what the terminal shows is
        // written aside and renamed, so the test never reads it half-written.
        scripts.Add(QStringLiteral("shell"), "echo 'shell opened'\n");
        scripts.Add(QStringLiteral("terminal"),
                    "d=\"$(dirname \"$0\")\"; [ \"$1\" = -e ] || exit 2; shift\n"
                    "SHELL=\"$d/shell\" \"$@\" > \"$d/terminal-ran.part\" 2>&1; mv \"$d/terminal-ran.part\" \"$d/terminal-ran\"\n");
        options.programFolder = scripts.Path(QStringLiteral("app"));
        options.path = QString();
        options.elevation = scripts.Path(QStringLiteral("grant"));
        options.terminal = scripts.Path(QStringLiteral("terminal"));
        options.terminalElevation = scripts.Path(QStringLiteral("grant"));
        status = std::make_shared<ServiceStatusReader>([this](std::stop_token) -> QCoro::Task<ServiceState> {
            ++statusReads;
            if (statusFailure) throw InvalidOperationError(*statusFailure);
            // A copy: GCC 12 moves a member named in co_return.
            const ServiceState now = state;
            co_return now;
        });
        Make();
    }
    void TearDown() override { qunsetenv("QM_EXIT"); }

    void Make() {
        auto confirm = std::make_shared<Answers>(this);
        viewModel = std::make_unique<ServiceViewModel>(
            ServiceTool{QStringLiteral("collector"), QStringLiteral("monitor"), QStringLiteral("quillmar-monitor"),
                        QStringLiteral("collect"), status},
            [this] { return project; }, std::make_shared<ServiceProcesses>(options), confirm);
    }

    struct Answers : IDialogService {
        explicit Answers(ServiceFixture* fixture) : fixture(fixture) {}
        QCoro::Task<bool> ConfirmAsync(QString question, QString, std::stop_token) override {
            fixture->questions << question;
            co_return fixture->answer;
        }
        ServiceFixture* fixture;
    };

    void Run(AsyncCommand* command) { RunTask(command->ExecuteAsync(), std::chrono::seconds(30)); }

    ScriptFolder scripts;
    QString tool;
    ServiceProcessesOptions options;
    std::shared_ptr<ServiceStatusReader> status;
    ServiceState state{false, false, QString()};
    std::optional<QString> statusFailure;
    int statusReads = 0;
    std::optional<QString> project = QStringLiteral("/data/estate.monitor.json");
    bool answer = false;
    QStringList questions;
    std::unique_ptr<ServiceViewModel> viewModel;
};

TEST_F(ServiceFixture, RefreshShowsTheStateAndKeepsItWhenReadingFails) {
    Run(viewModel->RefreshCommand());
    EXPECT_EQ(viewModel->StateText(), QStringLiteral("The service quillmar-monitor is not installed on this computer."));
    EXPECT_EQ(viewModel->InstallText(), QStringLiteral("Install service"));
    state = {true, true, QStringLiteral("running")};
    Run(viewModel->RefreshCommand());
    EXPECT_EQ(viewModel->StateText(), QStringLiteral("The service quillmar-monitor is running."));
    EXPECT_TRUE(viewModel->IsInstalled());
    EXPECT_EQ(viewModel->InstallText(), QStringLiteral("Install again"));
    statusFailure = QStringLiteral("systemctl is missing.");
    Run(viewModel->RefreshCommand());
    EXPECT_EQ(viewModel->StateText(), QStringLiteral("The service's state could not be read: systemctl is missing."));
    EXPECT_TRUE(viewModel->IsInstalled());
    EXPECT_TRUE(viewModel->IsServiceRunning());
    EXPECT_EQ(viewModel->InstallText(), QStringLiteral("Install again"));
}

TEST_F(ServiceFixture, ElevatedCommandsReportWhatHappened) {
    Run(viewModel->InstallCommand());
    EXPECT_EQ(viewModel->Message(), QStringLiteral("Installed the service quillmar-monitor."));
    EXPECT_EQ(viewModel->Error(), QString());
    EXPECT_EQ(viewModel->Output(),
              QStringLiteral("ran monitor service install --project /data/estate.monitor.json --name quillmar-monitor\nto stderr"));
    EXPECT_FALSE(viewModel->IsBusy());
    EXPECT_EQ(statusReads, 1);

    state = {true, false, QStringLiteral("stopped")};
    Run(viewModel->RefreshCommand());
    Run(viewModel->InstallCommand());
    EXPECT_EQ(viewModel->Message(), QStringLiteral("Installed again the service quillmar-monitor."));

    qputenv("QM_EXIT", "3");
    project.reset();
    Run(viewModel->StartCommand());
    EXPECT_EQ(viewModel->Error(), QStringLiteral("The service could not be changed. What the command said is below."));
    EXPECT_EQ(viewModel->Output(), QStringLiteral("ran monitor service start --name quillmar-monitor\nto stderr"));

    options.elevation = scripts.Path(QStringLiteral("refuse"));
    Make();
    Run(viewModel->RestartCommand());
    EXPECT_EQ(viewModel->Error(), QStringLiteral("Nothing was changed, as the administrator prompt was turned down."));
    EXPECT_EQ(viewModel->Output(), QString());

    options.elevation = scripts.Path(QStringLiteral("no-such-launcher"));
    Make();
    Run(viewModel->StopCommand());
    EXPECT_TRUE(viewModel->Error().startsWith(QStringLiteral("The command could not run as an administrator: ")));
    EXPECT_TRUE(viewModel->Error().endsWith(
        QStringLiteral(" Copy the command and run it in a terminal opened as an administrator.")));
}

TEST_F(ServiceFixture, UninstallAsksFirstAndNoChangesNothing) {
    viewModel->RefreshCommand()->execute();
    Run(viewModel->UninstallCommand());
    EXPECT_EQ(questions, QStringList{QStringLiteral("Uninstall the service quillmar-monitor?")});
    EXPECT_EQ(viewModel->Message(), QString());
    EXPECT_EQ(viewModel->Output(), QString());
    answer = true;
    Run(viewModel->UninstallCommand());
    EXPECT_EQ(viewModel->Message(), QStringLiteral("Uninstalled the service quillmar-monitor."));
}

TEST_F(ServiceFixture, MissingProjectOrToolStopsTheActionWithASentence) {
    project.reset();
    Run(viewModel->InstallCommand());
    EXPECT_EQ(viewModel->Error(), QStringLiteral("Pick a project first."));
    viewModel->RunHereCommand()->execute();
    EXPECT_EQ(viewModel->Error(), QStringLiteral("Pick a project first."));
    EXPECT_FALSE(viewModel->IsRunningHere());

    QFile::remove(tool);
    EXPECT_EQ(viewModel->InstallLine(), QStringLiteral("quillmar monitor service install --project '<project file>' --name quillmar-monitor"));
    Run(viewModel->StartCommand());
    EXPECT_EQ(viewModel->Error(), ServiceViewModel::NotFoundText());
    EXPECT_EQ(statusReads, 0);
    EXPECT_FALSE(viewModel->IsBusy());
}

TEST_F(ServiceFixture, TheTerminalAndTheCopiedCommand) {
    viewModel->OpenTerminalCommand()->execute();
    EXPECT_EQ(viewModel->Message(), QStringLiteral("Opened a terminal as an administrator with the install command."));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(scripts.Path(QStringLiteral("terminal-ran"))); }));
    QFile ran(scripts.Path(QStringLiteral("terminal-ran")));
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The command ran as an administrator, and the terminal stayed open after
    // it: the user's shell followed.
    EXPECT_EQ(QString::fromUtf8(ran.readAll()).trimmed().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("ran monitor service install --project /data/estate.monitor.json --name quillmar-monitor"),
                           QStringLiteral("to stderr"), QStringLiteral("shell opened")}));

    QStringList copied;
    viewModel->SetCopyText([&](QString text) -> QCoro::Task<void> {
        copied << text;
        co_return;
    });
    project.reset();
    viewModel->RunHereCommand()->execute();
    Run(viewModel->CopyCommandCommand());
    EXPECT_EQ(copied, QStringList{tool + QStringLiteral(" monitor service install --project '<project file>' --name quillmar-monitor")});
    EXPECT_EQ(viewModel->Message(),
              QStringLiteral("Copied the install command. Run it in a terminal opened as an administrator, or with sudo."));
    EXPECT_EQ(viewModel->Error(), QStringLiteral("Pick a project first."));
}

TEST_F(ServiceFixture, RunHereShowsBothStreamsAndTheExitCode) {
    qputenv("QM_EXIT", "2");
    viewModel->RunHereCommand()->execute();
    EXPECT_TRUE(viewModel->IsRunningHere());
    EXPECT_EQ(viewModel->Message(), QStringLiteral("The collector runs here until you stop it or close the app."));
    ASSERT_TRUE(WaitUntil([&] { return !viewModel->IsRunningHere(); }));
    EXPECT_EQ(viewModel->Message(), QStringLiteral("The collector stopped (exit code 2). What it said is below."));
    QStringList lines = viewModel->Output().split(QStringLiteral("\r\n"));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QString(), QStringLiteral("a warning"), QStringLiteral("collecting /data/estate.monitor.json")}));

    qputenv("QM_EXIT", "0");
    viewModel->RunHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !viewModel->IsRunningHere(); }));
    EXPECT_EQ(viewModel->Message(), QStringLiteral("The collector stopped."));
}

TEST_F(ServiceFixture, RunHereKeepsTheLast500Lines) {
    scripts.Add(QStringLiteral("app/quillmar"), "i=1; while [ $i -le 1200 ]; do echo \"line $i\"; i=$((i+1)); done\n");
    viewModel->RunHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !viewModel->IsRunningHere(); }));
    const QStringList lines = viewModel->Output().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 500);
    EXPECT_EQ(lines.first(), QStringLiteral("line 701"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 1200"));
}

TEST_F(ServiceFixture, StoppingKillsTheChildAndWhatItStarted) {
    const QString pidFile = scripts.Path(QStringLiteral("grandchild.pid"));
    scripts.Add(QStringLiteral("app/quillmar"),
                ("sleep 300 & echo $! > '" + pidFile + "'\necho started\nwait\n").toUtf8());
    viewModel->RunHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return viewModel->Output().contains(QStringLiteral("started")); }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = file.readAll().trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    // A second run while one runs does nothing.
    viewModel->RunHereCommand()->execute();
    viewModel->StopHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !viewModel->IsRunningHere(); }));
    EXPECT_TRUE(viewModel->Message().startsWith(QStringLiteral("The collector stopped (exit code ")));
    EXPECT_TRUE(WaitUntil([&] { return ::kill(grandchild, 0) != 0; }));

    // Disposing (the program's end) stops a run too.
    viewModel->RunHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return viewModel->Output().contains(QStringLiteral("started")); }));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t second = file.readAll().trimmed().toInt();
    viewModel->Dispose();
    EXPECT_TRUE(WaitUntil([&] { return ::kill(second, 0) != 0; }));
}

TEST_F(ServiceFixture, TheWindowInItsStates) {
    auto engine = test::MakeEngine();
    std::unique_ptr<QQuickWindow> owner(test::MakeWindow(*engine, "Window { width: 900; height: 700; color: Theme.background }"));
    auto& windows = DesktopWindows::Of(*engine);
    const auto shoot = [&](const QString& name) {
        test::InBothThemes([&](const QString& theme) {
            std::unique_ptr<QQuickWindow> window(windows.MakeServiceWindow(viewModel.get(), owner.get()));
            window->show();
            // Opening the window refreshed the state.
            ASSERT_TRUE(WaitUntil([&] { return viewModel->IsWatching() && viewModel->RefreshCommand()->CanExecute(); }));
            QCoreApplication::processEvents();
            const quillmar::test::ShotProbe shot(window.get(), test::Shoot(window.get(), QStringLiteral("service-window-") + name + u'-' + theme));
            EXPECT_TRUE(shot.NotBlank());
            EXPECT_EQ(shot.ColourAt({4, 4}), Theme::Instance().Background());
            EXPECT_EQ(shot.Text("Heading"), QStringLiteral("The collector service"));
            EXPECT_EQ(shot.Text("StateText"), viewModel->StateText());
            EXPECT_EQ(shot.Text("InstallLine"), viewModel->InstallLine());
            EXPECT_EQ(shot.Enabled("InstallButton"), !viewModel->IsBusy());
            EXPECT_EQ(shot.Visible("ErrorText"), viewModel->HasError());
            EXPECT_EQ(shot.Visible("ServiceRow"), viewModel->IsInstalled());
            EXPECT_TRUE(shot.Inside("InstallButton"));
            EXPECT_TRUE(shot.Drawn("InstallButton"));
            window->close();
            EXPECT_FALSE(viewModel->IsWatching());
        });
    };
    shoot(QStringLiteral("not-installed"));
    EXPECT_GE(statusReads, 1);

    state = {true, true, QStringLiteral("running")};
    Run(viewModel->RefreshCommand());
    qputenv("QM_EXIT", "3");
    Run(viewModel->RestartCommand());
    shoot(QStringLiteral("installed-failed"));

    scripts.Add(QStringLiteral("app/quillmar"), "i=1; while [ $i -le 40 ]; do echo \"Checked server sql$i: ok\"; i=$((i+1)); done; sleep 300\n");
    viewModel->RunHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return viewModel->Output().contains(QStringLiteral("sql40")); }));
    shoot(QStringLiteral("running-here"));
    // The output box ends at its newest line: not hidden below the box, and
    // no empty band under it.
    test::InBothThemes([&](const QString& theme) {
        std::unique_ptr<QQuickWindow> window(windows.MakeServiceWindow(viewModel.get(), owner.get()));
        window->show();
        auto* box = test::Find<QQuickItem>(window.get(), "OutputBox");
        auto* scroll = test::Find<QQuickItem>(window.get(), "OutputScroll");
        ASSERT_TRUE(box && scroll);
        auto* flick = scroll->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flick);
        const auto lastLineBottom = [&] {
            QRectF line;
            QMetaObject::invokeMethod(box, "positionToRectangle", Q_RETURN_ARG(QRectF, line),
                                      Q_ARG(int, box->property("length").toInt()));
            return box->mapToItem(flick, line.bottomLeft()).y();
        };
        const bool ends = WaitUntil([&] {
            const double bottom = lastLineBottom();
            return bottom <= flick->height() && bottom >= flick->height() - 30;
        }, std::chrono::seconds(5));
        EXPECT_TRUE(ends) << "last line ends at " << lastLineBottom() << " in a box " << flick->height() << " high";
        test::Shoot(window.get(), QStringLiteral("service-window-output-end-") + theme);
        window->close();
    });
    viewModel->StopHereCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !viewModel->IsRunningHere(); }));
}

} // namespace
} // namespace quillmar::desktop
