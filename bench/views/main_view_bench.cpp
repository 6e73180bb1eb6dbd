// Drives the main view model's "Check all" over a simulated estate and
// prints how responsive the window would stay: the longest stall of the
// event loop while the checks run (goal under 16 ms), the time to the last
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

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace quillmar::views {
namespace {

constexpr const char* kPassword = "sim-only-password";

class Secrets : public ISecretStore {
public:
    std::optional<QString> Get(const QString& key) override {
        std::lock_guard guard(lock_);
        const auto found = secrets_.find(key);
        return found == secrets_.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    void Set(const QString& key, const QString& value) override {
        std::lock_guard guard(lock_);
        secrets_[key] = value;
    }
    bool Remove(const QString& key) override {
        std::lock_guard guard(lock_);
        return secrets_.erase(key) > 0;
    }

private:
    std::mutex lock_;
    std::map<QString, QString> secrets_;
};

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
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString, QString, std::optional<QString>,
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

// The longest lateness of a 2 ms timer: the longest stretch the event loop
// spent away from its timers.
class StallProbe {
public:
    StallProbe() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed() - due_);
            Arm();
        });
    }
    void Start() {
        clock_.start();
        longest_ = 0;
        Arm();
    }
    void Stop() { timer_.stop(); }
    double LongestMs() const { return double(longest_) / 1e6; }

private:
    void Arm() {
        due_ = clock_.nsecsElapsed() + 2'000'000;
        timer_.start(2);
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 due_ = 0;
    qint64 longest_ = 0;
};

double PeakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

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
    double overviewMs = 0;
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
        std::make_shared<alerts::AlertSecrets>(std::make_shared<Secrets>()),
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
    StallProbe probe;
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
    for (int i = 0; i < vm.Servers().Count(); ++i)
        if (vm.Servers().At(i)->Report() && !vm.Servers().At(i)->Report()->Error) ++outcome.reported;
    outcome.message = vm.Message().isEmpty() ? vm.Error() : vm.Message();
    // The overview's rebuild from every row, as the end of the run does it.
    QElapsedTimer overview;
    overview.start();
    vm.RefreshOverview();
    outcome.overviewMs = double(overview.nsecsElapsed()) / 1e6;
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
    auto passwords = std::make_shared<SqlPasswords>(std::make_shared<Secrets>());
    passwords->Set(simulator.ServerName(), QStringLiteral("monitor"), QString::fromLatin1(kPassword), false);

    const Outcome lone = CheckAll(simulator.ServerName(), 1, 1, passwords);
    const Outcome run = CheckAll(simulator.ServerName(), servers, atOnce, passwords);
    const double waves = std::ceil(double(servers) / std::max(1, atOnce));
    std::printf("servers %d, %d at a time\n", servers, atOnce);
    std::printf("lone check: %.2f s; whole run: %.2f s (%.1f waves of the lone check: %.2f s)\n", lone.seconds,
                run.seconds, waves, waves * lone.seconds);
    std::printf("longest stall of the event loop: %.1f ms (goal under 16 ms)\n", run.stallMs);
    std::printf("the overview rebuilt from every row: %.1f ms\n", run.overviewMs);
    std::printf("peak memory: %.0f MB\n", PeakMegabytes());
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
