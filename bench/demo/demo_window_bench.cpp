// Opens the demo estate grown to N servers in the program's own main window
// (offscreen), runs "Check all" K at a time and prints what a user would
// feel: the longest stall of the UI thread's event loop and how much of it
// was that thread's own work, the time to the last result against a check of
// one server alone, the frames drawn meanwhile and the peak memory.
//
//   demo_window_bench [--servers N] [--at-once K]      (default 2000 and 200)
//                     [--again R] [--ticks]
//
// With --ticks it then waits, up to two minutes, for the minute's tick to
// tell every row's age again ("Checked 1 minute ago"), and prints the longest
// turn of that wait as well.
//
// The estate runs in a child process (this program with --serve-estate), so
// that the simulators' threads and memory stay out of the figures; its five
// simulators play every server, each added one on a loopback address and
// port of its own. The program runs in this process as its main() starts it,
// over a scratch home whose project list names the estate's project and a
// second project of five servers not in the first, checked one at a time for
// the lone check. Passwords are kept in the program's memory.
//
// A project file takes at most 32 for "atATime": a larger K is written as 32
// and set on the project once loaded, in memory, as the same check of all
// then runs with K places.
//
// Exit status 0 when every server that answers got a report; the goals are
// printed, never enforced.

#include "bench_figures.h"

#include "app/application.h"
#include "base/errors.h"
#include "core/paths.h"
#include "demo/demo_estate.h"
#include "sql/sql_passwords.h"
#include "views/common/project_store.h"
#include "views/main/main_view_model.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

namespace quillmar {
namespace {

using bench::Milliseconds;
using demo::DemoEstate;

constexpr int kLoneServers = 5;
constexpr int kMostAtATimeInFile = 32;
const char* const kServe = "--serve-estate";

struct Goals {
    static constexpr double StallMs = 16;
    static constexpr double PeakMb = 150;
};

// ---- the estate's process

// Starts the estate grown to `servers`, writes the home's project list and
// project, says where everything is on its output, and serves until killed
// (or until its parent goes).
int ServeEstate(int argc, char** argv, int servers) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication application(argc, argv);
    DemoEstate estate(DateTime::UtcNow());
    estate.GrowTo(servers);
    estate.Start();
    const QString appData = QuillmarPaths::AppDataFolder();
    QuillmarPaths::MakeOwnFolder(appData);
    bench::MemorySecrets unused;
    std::printf("project\t%s\n", qPrintable(estate.WriteHome(appData, unused)));
    for (const demo::DemoServer& server : estate.Servers()) {
        const bool answers = server.Kind && server.Kind != demo::DemoKind::RefusesPassword;
        std::printf("server\t%s\t%d\n", qPrintable(server.Server), answers ? 1 : 0);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

struct EstateServer {
    QString address;
    bool answers = false;
};

// The estate's process, seen from the benchmark.
class EstateProcess {
public:
    explicit EstateProcess(int servers) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(),
                       {QString::fromLatin1(kServe), QString::number(servers)});
        if (!process_.waitForStarted(10000))
            throw IoError(QStringLiteral("The estate did not start: ") + process_.errorString());
        QByteArray said;
        for (;;) {
            while (!process_.canReadLine())
                if (!process_.waitForReadyRead(60000)) throw IoError(QStringLiteral("The estate did not get ready."));
            const QList<QByteArray> fields = process_.readLine().trimmed().split('\t');
            if (fields.front() == "ready") break;
            if (fields.front() == "project" && fields.size() == 2) {
                project_ = QString::fromUtf8(fields[1]);
            } else if (fields.front() == "server" && fields.size() == 3) {
                servers_.push_back({QString::fromUtf8(fields[1]), fields[2] == "1"});
            } else {
                throw IoError(QStringLiteral("The estate said: ") + QString::fromUtf8(fields.join(' ')));
            }
        }
    }
    ~EstateProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    const QString& ProjectPath() const { return project_; }
    const std::vector<EstateServer>& Servers() const { return servers_; }

private:
    QProcess process_;
    QString project_;
    std::vector<EstateServer> servers_;
};

// ---- the home

// HOME and the XDG folders point into a folder of the run's own, before
// anything reads them.
class ScratchHome {
public:
    ScratchHome() {
        if (!dir_.isValid()) throw IoError(QStringLiteral("No temporary folder for the scratch home."));
        const std::pair<const char*, const char*> variables[] = {{"HOME", ""},
                                                                 {"XDG_DATA_HOME", "/.local/share"},
                                                                 {"XDG_CONFIG_HOME", "/.config"},
                                                                 {"XDG_CACHE_HOME", "/.cache"},
                                                                 {"XDG_STATE_HOME", "/.local/state"}};
        for (const auto& [name, below] : variables) qputenv(name, QFile::encodeName(dir_.path() + QLatin1String(below)));
    }

private:
    QTemporaryDir dir_;
};

QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(QStringLiteral("Could not read ") + path);
    return QJsonDocument::fromJson(file.readAll()).object();
}

void WriteJson(const QString& path, const QJsonObject& json) {
    QSaveFile file(path);
    const QByteArray text = QJsonDocument(json).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw IoError(QStringLiteral("Could not write ") + path);
}

// Splits the estate's project: its first `servers` servers stay, with "atATime"
// as high as the file takes; the last ones make the lone check's project,
// checked one at a time. Gives the lone project's path.
QString SplitProject(const QString& path, int servers, int atOnce) {
    QJsonObject estate = ReadJson(path);
    const QJsonArray all = estate[QStringLiteral("servers")].toArray();
    QJsonObject lone = estate;
    lone[QStringLiteral("name")] = QStringLiteral("Lone check");
    lone[QStringLiteral("servers")] = QJsonArray::fromVariantList(all.toVariantList().mid(servers));
    lone[QStringLiteral("atATime")] = 1;
    estate[QStringLiteral("servers")] = QJsonArray::fromVariantList(all.toVariantList().mid(0, servers));
    estate[QStringLiteral("atATime")] = std::min(atOnce, kMostAtATimeInFile);
    WriteJson(path, estate);
    const QString lonePath = QFileInfo(path).dir().filePath(QStringLiteral("Lone check.monitor.json"));
    WriteJson(lonePath, lone);
    return lonePath;
}

// ---- waiting and measuring

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 120000) {
    QElapsedTimer watch;
    watch.start();
    while (!done()) {
        if (watch.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets the event loop turn for a while.
void Turn(int milliseconds) {
    QEventLoop tail;
    QTimer::singleShot(milliseconds, &tail, &QEventLoop::quit);
    tail.exec();
}

// What the UI thread did, counted as it went, to name what filled its
// longest turn: results shown on rows and frames drawn on this thread, and
// the processor time those frames took (polish, sync and render).
struct UiWork {
    qint64 results = 0;
    qint64 frames = 0;
    qint64 drawNs = 0;
    UiWork operator-(const UiWork& before) const {
        return {results - before.results, frames - before.frames, drawNs - before.drawNs};
    }
};

// Counts the window's frames, and the processor time of those drawn on the
// UI thread (from the end of animating to the end of rendering).
class FrameCounter {
public:
    FrameCounter(QQuickWindow* window, UiWork* work) {
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [this] {
            if (QThread::currentThread() == qApp->thread()) begun_ = bench::ThreadCpuNs();
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this, work] {
            if (QThread::currentThread() != qApp->thread()) return;
            onUiThread_ = true;
            ++work->frames;
            if (begun_ > 0) work->drawNs += bench::ThreadCpuNs() - begun_;
            begun_ = 0;
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++swapped_; }, Qt::DirectConnection);
    }
    qint64 Swapped() const { return swapped_; }
    bool DrawsOnUiThread() const { return onUiThread_; }

private:
    std::atomic<qint64> swapped_ = 0;
    qint64 begun_ = 0;
    bool onUiThread_ = false;
};

views::ProjectItemViewModel* ProjectAt(views::MainViewModel& vm, const QString& path) {
    for (int i = 0; i < vm.Projects().Count(); ++i)
        if (QFileInfo(vm.Projects().At(i)->Path()) == QFileInfo(path)) return vm.Projects().At(i);
    return nullptr;
}

// Selects the project and waits for its rows.
void Open(views::MainViewModel& vm, const QString& path, int rows) {
    views::ProjectItemViewModel* item = ProjectAt(vm, path);
    if (item == nullptr || !WaitUntil([&] { return item->HasProject() || item->HasError(); }))
        throw InvalidOperationError(QStringLiteral("The window did not list ") + path);
    if (!item->HasProject()) throw InvalidOperationError(QStringLiteral("The project did not load: ") + item->ErrorText());
    vm.SetSelectedProject(item);
    if (!WaitUntil([&] { return vm.HasProject() && vm.Servers().Count() == rows && !vm.CheckAllCommand()->IsRunning(); }))
        throw InvalidOperationError(QStringLiteral("The window did not show the rows of ") + path);
}

// When each row of the shown project got its result, in ms from `clock`'s
// start.
class Results {
public:
    Results(views::MainViewModel& vm, const QElapsedTimer& clock, UiWork* work) {
        for (int i = 0; i < vm.Servers().Count(); ++i) {
            views::ServerRowViewModel* row = vm.Servers().At(i);
            QObject::connect(row, &views::ServerRowViewModel::whenChanged, &context_, [this, &clock, work] {
                ++work->results;
                times_.push_back(Milliseconds(clock.nsecsElapsed()));
            });
            QObject::connect(row, &views::ServerRowViewModel::needsPasswordChanged, &context_, [this, &clock, work] {
                ++work->results;
                times_.push_back(Milliseconds(clock.nsecsElapsed()));
            });
        }
    }
    const std::vector<double>& Times() const { return times_; }

private:
    QObject context_;
    std::vector<double> times_;
};

// Runs "Check all" of the shown project to its end.
void CheckAll(views::MainViewModel& vm) {
    desktop::AsyncCommand* command = vm.CheckAllCommand();
    if (!command->CanExecute()) throw InvalidOperationError(QStringLiteral("Check all cannot run."));
    QEventLoop loop;
    bool started = false;
    QObject::connect(command, &desktop::AsyncCommand::isRunningChanged, &loop, [&] {
        if (command->IsRunning()) started = true;
        else if (started) loop.quit();
    });
    command->execute();
    if (command->IsRunning()) loop.exec();
}

int Reported(const views::MainViewModel& vm) {
    int reported = 0;
    for (int i = 0; i < vm.Servers().Count(); ++i)
        if (vm.Servers().At(i)->Report() && !vm.Servers().At(i)->Report()->Error) ++reported;
    return reported;
}

// Waits for the minute's tick to tell the ages of every row of the shown
// project again, and prints the longest turn meanwhile.
void MeasureTicks(views::MainViewModel& vm, UiWork* work) {
    bench::LatenessProbe<UiWork> probe(std::chrono::milliseconds(2), work,
                                       std::chrono::milliseconds(qint64(Goals::StallMs)));
    const auto moved = [&vm] {
        for (int i = 0; i < vm.Servers().Count(); ++i)
            if (vm.Servers().At(i)->WhenText() == QStringLiteral("Checked just now")) return false;
        return true;
    };
    probe.Start();
    QElapsedTimer watch;
    watch.start();
    while (!moved() && watch.elapsed() < 150'000) Turn(100);
    Turn(50);
    probe.Stop();
    std::printf("the minute's tick: every row's age told again: %s; longest turn meanwhile %.1f ms, of which own work "
                "%.1f ms (goal <= %.0f ms: %s), %zu turns of more\n",
                moved() ? "yes" : "no, not within 150 s", probe.LongestMs(), probe.LongestOwnMs(), Goals::StallMs,
                bench::Verdict(probe.LongestOwnMs() <= Goals::StallMs), probe.Notable().size());
    std::fflush(stdout);
}

int Measure(int servers, int atOnce, int again, bool ticks) {
    const EstateProcess estate(servers + kLoneServers);
    for (const EstateServer& server : estate.Servers())
        SqlPasswords::Shared()->Set(server.address, DemoEstate::kUser, DemoEstate::kPassword, false);
    int answering = 0;
    for (int i = 0; i < servers; ++i) answering += estate.Servers()[size_t(i)].answers ? 1 : 0;
    const QString lonePath = SplitProject(estate.ProjectPath(), servers, atOnce);
    const QString appData = QuillmarPaths::AppDataFolder();
    views::ProjectStore(QDir(appData).filePath(views::ProjectStore::kFileName.toString()))
        .Write({estate.ProjectPath(), lonePath});

    QQmlApplicationEngine engine;
    std::unique_ptr<app::Program> program = app::Program::Start(engine);
    if (!program) throw InvalidOperationError(QStringLiteral("The main window did not load."));
    QQuickWindow* window = program->Window();
    if (!WaitUntil([&] { return window->isExposed(); })) throw InvalidOperationError(QStringLiteral("No window."));
    views::MainViewModel& vm = program->ViewModel();
    UiWork work;
    FrameCounter frames(window, &work);

    // The lone check: five servers one after the other, none checked before;
    // the first pays for what the process does once, the rest are timed.
    Open(vm, lonePath, kLoneServers);
    QElapsedTimer loneClock;
    std::vector<double> lone;
    {
        const Results results(vm, loneClock, &work);
        loneClock.start();
        CheckAll(vm);
        for (size_t i = 1; i < results.Times().size(); ++i) lone.push_back(results.Times()[i] - results.Times()[i - 1]);
        if (Reported(vm) != kLoneServers)
            throw InvalidOperationError(QStringLiteral("The lone checks failed: ") + vm.Error() + vm.Message());
    }
    const double loneMs = bench::Median(lone);

    const double loneMb = bench::PeakMemoryMb();
    Open(vm, estate.ProjectPath(), servers);
    views::ProjectItemViewModel* item = vm.SelectedProject();
    if (atOnce > kMostAtATimeInFile) {
        project::MonitorProject project = *item->Project();
        project.Collector.AtATime = atOnce;
        item->SetProject(project);
    }
    Turn(200);

    const double startMb = bench::PeakMemoryMb();
    const double residentBeforeMb = bench::ResidentMemoryMb();
    const double fileBeforeMb = bench::ResidentFileMb();
    const double anonymousBeforeMb = bench::ResidentAnonymousMb();
    const QByteArray loadBefore = bench::LoadAverages();
    bench::LatenessProbe<UiWork> probe(std::chrono::milliseconds(2), &work,
                                       std::chrono::milliseconds(qint64(Goals::StallMs)));
    QElapsedTimer clock;
    const UiWork before = work;
    const qint64 swappedBefore = frames.Swapped();
    const double startCpu = bench::ProcessorSeconds();
    const auto startSchedule = bench::ThreadSchedule();
    const Results results(vm, clock, &work);
    probe.Start();
    clock.start();
    CheckAll(vm);
    const double endedMs = Milliseconds(clock.nsecsElapsed());
    // The run's last turn is caught only when the probe's timer fires after it.
    Turn(50);
    probe.Stop();
    const double cpuS = bench::ProcessorSeconds() - startCpu;
    const auto endSchedule = bench::ThreadSchedule();
    const UiWork drawn = work - before;
    const qint64 swapped = frames.Swapped() - swappedBefore;
    const double peakMb = bench::PeakMemoryMb();
    const double residentAfterMb = bench::ResidentMemoryMb();
    const double fileAfterMb = bench::ResidentFileMb();
    const double anonymousAfterMb = bench::ResidentAnonymousMb();
    const int reported = Reported(vm);
    const double lastMs = results.Times().empty() ? 0 : results.Times().back();
    // The overview refreshed again from every row, as the end of the run does
    // it, though nothing changed since: the part of the run's last turn that
    // any refresh pays.
    const qint64 refreshCpu = bench::ThreadCpuNs();
    QElapsedTimer refresh;
    refresh.start();
    vm.RefreshOverview();
    const double refreshMs = Milliseconds(refresh.nsecsElapsed());
    const double refreshOwnMs = Milliseconds(bench::ThreadCpuNs() - refreshCpu);

    const double waves = std::ceil(double(servers) / double(atOnce));
    std::printf("estate: %d servers (%d answering, one refusing the password, one not listening), %d at once%s; "
                "simulated in a child process\n",
                servers, answering, atOnce,
                atOnce > kMostAtATimeInFile ? " (the file says 32, the loaded project was given more)" : "");
    std::printf("window: %dx%d on the %s platform, %s scene graph, frames drawn on the %s thread\n", window->width(),
                window->height(), qPrintable(QGuiApplication::platformName()),
                qPrintable(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default")
                                                                        : QQuickWindow::sceneGraphBackend()),
                frames.DrawsOnUiThread() ? "UI" : "render");
    std::printf("machine load averages: %s before the run, %s after\n", loadBefore.constData(),
                bench::LoadAverages().constData());
    std::printf("one check alone: %.0f ms (median of %zu servers checked one after the other)\n", loneMs, lone.size());
    std::printf("time to the last result: %.2f s; Check all ended after %.2f s (%.0f waves of the lone check: %.2f s)\n",
                lastMs / 1000.0, endedMs / 1000.0, waves, waves * loneMs / 1000.0);
    std::printf("results shown: %zu rows; servers with a report: %d of %d answering\n", results.Times().size(),
                reported, answering);
    std::printf("frames drawn during the run: %lld (%.0f a second)", qlonglong(swapped), double(swapped) * 1000.0 / endedMs);
    if (frames.DrawsOnUiThread())
        std::printf(", taking %.2f s of the UI thread's processor time", double(drawn.drawNs) / 1e9);
    std::printf("\n");
    std::printf("processor time of this process: %.2f s (%.0f%% of the run)\n", cpuS, 100.0 * cpuS * 1000.0 / endedMs);
    std::printf("UI thread: ran %.2f s, waited %.2f s for a processor held by other work\n",
                endSchedule.first - startSchedule.first, endSchedule.second - startSchedule.second);
    std::printf("longest stall of the UI thread's event loop: %.1f ms (goal <= %.0f ms from our own work)\n",
                probe.LongestMs(), Goals::StallMs);
    const double ownMs = probe.LongestOwnMs();
    const bench::LatenessProbe<UiWork>::Stretch& busiest = probe.Busiest();
    std::printf("  of which the UI thread's own work: %.1f ms at most (goal <= %.0f ms: %s); that turn showed %lld "
                "result%s and drew %lld frame%s (%.1f ms drawing)\n",
                ownMs, Goals::StallMs, bench::Verdict(ownMs <= Goals::StallMs), qlonglong(busiest.work.results),
                busiest.work.results == 1 ? "" : "s", qlonglong(busiest.work.frames),
                busiest.work.frames == 1 ? "" : "s", double(busiest.work.drawNs) / 1e6);
    std::vector<bench::LatenessProbe<UiWork>::Stretch> over = probe.Notable();
    std::printf("  turns of more than %.0f ms own work: %zu", Goals::StallMs, over.size());
    std::sort(over.begin(), over.end(), [](const auto& a, const auto& b) { return a.busy > b.busy; });
    for (size_t i = 0; i < over.size() && i < 5; ++i)
        std::printf("%s %.1f ms at %.2f s (%lld result%s, %lld frame%s)", i == 0 ? "; the longest:" : ",",
                    Milliseconds(over[i].busy), double(over[i].at) / 1e9, qlonglong(over[i].work.results),
                    over[i].work.results == 1 ? "" : "s", qlonglong(over[i].work.frames),
                    over[i].work.frames == 1 ? "" : "s");
    std::printf("\n");
    std::printf("  the overview refreshed again from every row after the run, nothing changed: %.1f ms, of which own "
                "work %.1f ms\n",
                refreshMs, refreshOwnMs);
    std::printf("  in the turn that started the run: %.1f ms, of which own work %.1f ms\n",
                Milliseconds(probe.Launch().late), Milliseconds(probe.Launch().busy));
    std::printf("  after it: %.1f ms at most, of which own work %.1f ms at most\n", Milliseconds(probe.After().late),
                Milliseconds(probe.After().busy));
    std::printf("peak memory (VmHWM): %.1f MB, %.1f MB before the run (goal < %.0f MB: %s)\n", peakMb, startMb,
                Goals::PeakMb, bench::Verdict(peakMb < Goals::PeakMb));
    std::printf("resident memory (VmRSS): %.1f MB with the project shown before the run, %.1f MB after it; peak "
                "%.1f MB before the project was shown\n",
                residentBeforeMb, residentAfterMb, loneMb);
    std::printf("  of which pages of files (code and data of the program and its libraries, fonts): %.1f MB before the "
                "run, %.1f MB after; the program's own memory (heap, stacks): %.1f MB before, %.1f MB after\n",
                fileBeforeMb, fileAfterMb, anonymousBeforeMb, anonymousAfterMb);
    std::printf("the window says: %s\n", qPrintable(vm.Error().isEmpty() ? vm.Message() : vm.Error()));
    std::fflush(stdout);
    // The estate checked again, as a user keeps checking it: each row keeps
    // the figures of its last 120 checks, so memory may grow with each run.
    for (int run = 1; run <= again; ++run) {
        // The server that refuses its password had it forgotten: give it
        // again, or the run would wait for somebody to type it.
        for (const EstateServer& server : estate.Servers())
            SqlPasswords::Shared()->Set(server.address, DemoEstate::kUser, DemoEstate::kPassword, false);
        CheckAll(vm);
        Turn(50);
        std::printf("checked again (%d of %d): peak memory %.1f MB (goal < %.0f MB: %s), resident %.1f MB; the "
                    "window says: %s\n",
                    run, again, bench::PeakMemoryMb(), Goals::PeakMb, bench::Verdict(bench::PeakMemoryMb() < Goals::PeakMb),
                    bench::ResidentMemoryMb(), qPrintable(vm.Error().isEmpty() ? vm.Message() : vm.Error()));
        std::fflush(stdout);
    }
    if (ticks) MeasureTicks(vm, &work);
    program.reset();
    return reported == answering ? 0 : 1;
}

} // namespace
} // namespace quillmar

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], quillmar::kServe) == 0) {
            try {
                return quillmar::ServeEstate(argc, argv, QByteArray(argv[i + 1]).toInt());
            } catch (const quillmar::Error& error) {
                std::fprintf(stderr, "demo_window_bench: the estate: %s\n", qPrintable(error.Message()));
                return 1;
            }
        }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        const quillmar::ScratchHome home;
        quillmar::app::PrepareApplication();
        QGuiApplication application(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("Opens the demo estate grown to N servers in the main window, checks all K at a time and "
                           "prints the figures."));
        parser.addHelpOption();
        const QCommandLineOption servers(QStringLiteral("servers"), QStringLiteral("Servers of the estate (N, at least 7)."),
                                         QStringLiteral("N"), QStringLiteral("2000"));
        const QCommandLineOption atOnce(QStringLiteral("at-once"), QStringLiteral("Checks at once at most (K)."),
                                        QStringLiteral("K"), QStringLiteral("200"));
        const QCommandLineOption again(QStringLiteral("again"),
                                       QStringLiteral("Checks of the whole estate after the measured one (R); each "
                                                      "prints the peak memory."),
                                       QStringLiteral("R"), QStringLiteral("0"));
        const QCommandLineOption ticks(QStringLiteral("ticks"),
                                       QStringLiteral("Then waits for the minute's tick to tell every row's age again "
                                                      "and prints its longest turn."));
        parser.addOptions({servers, atOnce, again, ticks});
        parser.process(application);
        const int n = parser.value(servers).toInt();
        const int k = parser.value(atOnce).toInt();
        bool againRead = false;
        const int r = parser.value(again).toInt(&againRead);
        if (n < 7 || k < 1 || !againRead || r < 0) {
            std::fprintf(stderr, "demo_window_bench: --servers takes a whole number of at least 7, --at-once of at "
                                 "least 1, --again of at least 0\n");
            return 2;
        }
        return quillmar::Measure(n, k, r, parser.isSet(ticks));
    } catch (const quillmar::Error& error) {
        std::fprintf(stderr, "demo_window_bench: %s\n", qPrintable(error.Message()));
        return 1;
    }
}
