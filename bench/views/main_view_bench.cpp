// Drives the main view model's "Check all" over a simulated estate and
// prints how responsive the window would stay: the longest stall of the
// event loop while the checks run and how much of it was the UI thread's own
// work (goal under 16 ms of own work a turn, however loaded the machine),
// every turn over that with the results it showed, the time to the last
// result against a check of one server alone, and the peak memory.
//
//   main_view_bench [--servers N] [--at-once K]       (default 2000 and 32)
//
// A project file takes at most 32 for "atATime", so that is the most at once.
//
// The servers are databases of one simulator running in this process (its
// threads and memory count in the figures); the certificate is trusted.
// Exit status 0 when every server got a report; the goal is printed, never
// enforced.

#include "bench_figures.h"

#include "core/secrets.h"
#include "core/signin/signin_service.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "desktop/dialog_service.h"
#include "monitor/alerts/alert_secrets.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"
#include "sqlsim/simulator.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"
#include "views/main/main_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quillmar::views {
namespace {

constexpr const char* kPassword = "sim-only-password";

class NoSignIn : public ISignInService {
public:
    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(bool, std::stop_token) override {
        throw SignInRequiredException();
        co_return std::shared_ptr<TokenCredential>();
    }
    QCoro::Task<SignInAccount> SignInAsync(std::stop_token) override { co_return SignInAccount{}; }
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token) override { co_return std::nullopt; }
    bool SignOut() override { return false; }
};

class NoPhotos : public IProfilePhotoService {
public:
    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential>, std::optional<QString>,
                                                           std::stop_token) override {
        co_return std::nullopt;
    }
};

// No window answers anything: every password is known beforehand.
class NoWindows : public IMonitorWindows {
public:
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString, QString, QString, std::optional<QString>,
                                                                   std::stop_token) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<project::WatchedServer>> AskServerAsync(QString, bool, ServerCheck, std::stop_token) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<NewProject>> AskProjectAsync(ProjectCheck, std::stop_token) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> AskSecretAsync(QString, QString, std::stop_token) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> PickProjectAsync(std::stop_token) override { co_return std::nullopt; }
    QCoro::Task<void> OpenFileAsync(QString, std::stop_token) override { co_return; }
    QCoro::Task<void> ShowPlanAsync(QObject*) override { co_return; }
    QCoro::Task<std::optional<QString>> PickSavePlanAsync(QString, std::stop_token) override { co_return std::nullopt; }
    QCoro::Task<bool> CopyAsync(QString) override { co_return true; }
    QCoro::Task<void> ShowServiceAsync(desktop::ServiceViewModel*, std::stop_token) override { co_return; }
};

// What the UI thread did, counted as it went, to name what filled a turn:
// results shown on rows.
struct UiWork {
    qint64 results = 0;
    UiWork operator-(const UiWork& before) const { return {results - before.results}; }
};

constexpr double kGoalMs = 16;

QString ProjectText(const QString& server, int servers, int atATime) {
    QStringList entries;
    for (int i = 0; i < servers; ++i)
        entries << QStringLiteral(R"({"name":"s%1","server":"%2","database":"db%1","signIn":"sql","user":"monitor",)"
                                  R"("trustServerCertificate":true})")
                       .arg(i)
                       .arg(server);
    return QStringLiteral(R"({"name":"Estate","atATime":%1,"servers":[%2]})").arg(atATime).arg(entries.join(u','));
}

struct Outcome {
    double seconds = 0;
    double stallMs = 0;
    double ownMs = 0;
    bench::LatenessProbe<UiWork>::Stretch busiest;
    std::vector<bench::LatenessProbe<UiWork>::Stretch> over;
    double overviewMs = 0;
    double overviewOwnMs = 0;
    int reported = 0;
    QString message;
};

// Runs "Check all" of a project of `servers` servers and waits for its end.
Outcome CheckAll(const QString& server, int servers, int atATime, std::shared_ptr<SqlPasswords> passwords) {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("estate.monitor.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw IoError(QStringLiteral("Could not write ") + path);
    file.write(ProjectText(server, servers, atATime).toUtf8());
    file.close();

    desktop::SettingsStore settings(home.filePath(QStringLiteral("desktop.json")));
    desktop::AccountViewModel account(std::make_shared<NoSignIn>(), settings, std::make_shared<NoPhotos>());
    auto list = std::make_shared<ProjectStore>(home.filePath(QStringLiteral("monitor-desktop.json")));
    list->Write({path});
    auto sql = std::make_shared<sql::SqlService>(nullptr, passwords);
    MonitorServices services(
        &account, &settings, list, [sql](std::shared_ptr<TokenCredential>) { return sql; },
        std::make_shared<desktop::NoDialogs>(), std::make_shared<NoWindows>(), passwords,
        std::make_shared<alerts::AlertSecrets>(std::make_shared<bench::MemorySecrets>()),
        [](QString, std::stop_token) -> QCoro::Task<service::MonitorServiceStatus> { co_return {}; });
    MainViewModel vm(services);
    QEventLoop loop;
    bool started = false;
    QObject::connect(vm.CheckAllCommand(), &desktop::AsyncCommand::isRunningChanged, &loop, [&] {
        if (vm.CheckAllCommand()->IsRunning()) started = true;
        else if (started) loop.quit();
    });
    desktop::OwnedTask<void> loading = vm.StartAsync();
    while (!loading.IsDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    if (!vm.HasProject())
        throw InvalidOperationError(QStringLiteral("The project did not load: ") +
                                    (vm.Projects().Count() > 0 ? vm.Projects().At(0)->ErrorText() : QString()));
    UiWork work;
    QObject counting;
    for (int i = 0; i < vm.Servers().Count(); ++i) {
        ServerRowViewModel* row = vm.Servers().At(i);
        QObject::connect(row, &ServerRowViewModel::whenChanged, &counting, [&work] { ++work.results; });
        QObject::connect(row, &ServerRowViewModel::needsPasswordChanged, &counting, [&work] { ++work.results; });
    }
    bench::LatenessProbe<UiWork> probe(std::chrono::milliseconds(2), &work,
                                       std::chrono::milliseconds(qint64(kGoalMs)));
    QElapsedTimer watch;
    probe.Start();
    watch.start();
    vm.CheckAllCommand()->execute();
    if (vm.CheckAllCommand()->IsRunning()) loop.exec();
    Outcome outcome;
    outcome.seconds = double(watch.nsecsElapsed()) / 1e9;
    // The run's last turn (the overview rebuilt from every row) is caught
    // only when the probe's timer fires after it.
    QEventLoop tail;
    QTimer::singleShot(20, &tail, &QEventLoop::quit);
    tail.exec();
    probe.Stop();
    outcome.stallMs = probe.LongestMs();
    outcome.ownMs = probe.LongestOwnMs();
    outcome.busiest = probe.Busiest();
    outcome.over = probe.Notable();
    for (int i = 0; i < vm.Servers().Count(); ++i)
        if (vm.Servers().At(i)->Report() && !vm.Servers().At(i)->Report()->Error) ++outcome.reported;
    outcome.message = vm.Message().isEmpty() ? vm.Error() : vm.Message();
    // The overview's rebuild from every row, as the end of the run does it.
    QElapsedTimer overview;
    const qint64 overviewCpu = bench::ThreadCpuNs();
    overview.start();
    vm.RefreshOverview();
    outcome.overviewMs = double(overview.nsecsElapsed()) / 1e6;
    outcome.overviewOwnMs = bench::Milliseconds(bench::ThreadCpuNs() - overviewCpu);
    return outcome;
}

int Main(int argc, char** argv) {
    int servers = 2000;
    int atOnce = 32;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray flag = argv[i];
        if (flag == "--servers") servers = QByteArray(argv[i + 1]).toInt();
        else if (flag == "--at-once") atOnce = QByteArray(argv[i + 1]).toInt();
    }
    sqlsim::Simulator simulator;
    simulator.LoadScriptFile(QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/sqlserver-windows.json"));
    simulator.Start();
    auto passwords = std::make_shared<SqlPasswords>(std::make_shared<bench::MemorySecrets>());
    const QByteArray loadBefore = bench::LoadAverages();
    passwords->Set(simulator.ServerName(), QStringLiteral("monitor"), QString::fromLatin1(kPassword), false);

    const Outcome lone = CheckAll(simulator.ServerName(), 1, 1, passwords);
    const Outcome run = CheckAll(simulator.ServerName(), servers, atOnce, passwords);
    const double waves = std::ceil(double(servers) / std::max(1, atOnce));
    std::printf("servers %d, %d at a time\n", servers, atOnce);
    std::printf("lone check: %.2f s; whole run: %.2f s (%.1f waves of the lone check: %.2f s)\n", lone.seconds,
                run.seconds, waves, waves * lone.seconds);
    std::printf("machine load averages: %s before, %s after\n", loadBefore.constData(),
                bench::LoadAverages().constData());
    std::printf("longest stall of the event loop: %.1f ms, of which own work (the UI thread's processor time) "
                "%.1f ms at most (goal < %.0f ms own work a turn: %s); that turn showed %lld result%s\n",
                run.stallMs, run.ownMs, kGoalMs, bench::Verdict(run.ownMs < kGoalMs),
                qlonglong(run.busiest.work.results), run.busiest.work.results == 1 ? "" : "s");
    std::vector<bench::LatenessProbe<UiWork>::Stretch> over = run.over;
    std::sort(over.begin(), over.end(), [](const auto& a, const auto& b) { return a.busy > b.busy; });
    std::printf("  turns of more than %.0f ms own work: %zu", kGoalMs, over.size());
    for (size_t i = 0; i < over.size() && i < 5; ++i)
        std::printf("%s %.1f ms at %.2f s (%lld result%s)", i == 0 ? "; the longest:" : ",",
                    bench::Milliseconds(over[i].busy), double(over[i].at) / 1e9, qlonglong(over[i].work.results),
                    over[i].work.results == 1 ? "" : "s");
    std::printf("\n");
    std::printf("the overview rebuilt from every row: %.1f ms, of which own work %.1f ms\n", run.overviewMs,
                run.overviewOwnMs);
    std::printf("peak memory: %.0f MB\n", bench::PeakMemoryMb());
    std::printf("servers with a report: %d of %d; %s\n", run.reported, servers, qPrintable(run.message));
    simulator.Stop();
    return run.reported == servers ? 0 : 1;
}

} // namespace
} // namespace quillmar::views

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        return quillmar::views::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(quillmar::MessageOf(e)));
        return 2;
    }
}
