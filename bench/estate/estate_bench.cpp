// Checks a whole estate of simulated servers at once, at most K at a time
// through the shared run of many checks (async::EachAtATime) as "Check all" does, and prints how close the run
// came to its floor, the longest time the event loop was blocked, and the
// peak memory of this process.
//
//   estate_bench [--servers N] [--at-once K] [--kind NAME] [--simulators S]
//                [--trust-server-certificate] [--io-threads T] [--sizes]
//
// --sizes runs 500/50, 2000/200 and 5000/500 one after the other.
//
// The simulators run as child processes (the sqlsim program), so that their
// memory and their threads stay out of the figures: what is measured is our
// TDS client, TLS and the check engine, the connections on the SQL service's
// I/O threads (--io-threads, one per core by default; 0 puts them on the
// event loop) and the checks coordinated on the event loop. The servers are
// spread over the simulators in turn. As the program does by default, the
// client checks the servers' certificate: each server presents one of its
// own, for its address alone, issued by a CA made for the run and trusted
// through SSL_CERT_FILE beside the system's roots, so that every connection
// pays for the same trust store and the same certificate check as on a real
// estate.
//
// The floor of a run: every check opens its connection, runs its statements
// in sequence and waits one second between its two activity samples, so
// with K at a time no run can be shorter than ceil(N/K) waves of one check on
// a quiet machine. That one check is measured first, alone, with the sample
// wait skipped: its open and its statements.
//
// Exit status 0 when every server gave a full report like the lone check's,
// whatever the figures; the goals are printed, never enforced.

#include "bench_figures.h"

#include "base/async.h"
#include "base/at_a_time.h"
#include "base/errors.h"
#include "monitor/checks/health_check_service.h"
#include "monitor/health/health_report.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"
#include "sql/sql_service_settings.h"
#include "sqlsim/tls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/x509.h>
#include <unistd.h>

using namespace quillmar;
using bench::LoadAverages;
using bench::Median;
using bench::Milliseconds;
using bench::PeakMemoryMb;
using bench::ProcessorSeconds;
using bench::Quantile;
using bench::ThreadSchedule;
using bench::Verdict;

namespace {

constexpr const char* kUser = "monitor";
constexpr const char* kPassword = "sim-only-password";
// Servers one simulator serves at once. A simulator is one thread, and each
// wave sends it the statements of all its servers together: with many more
// than this it, not the client, sets the pace; with many more simulators
// than processors they take the processors from the client.
constexpr int kServersPerSimulator = 50;

struct Goals {
    static constexpr double Ratio = 1.2;
    static constexpr double BlockedMs = 16;
    static constexpr double PeakMb = 150;
};

// The program's SQL service with its session pool (set as the program's
// settings say), timing every open.
class TimedSql : public sql::ISqlService {
public:
    TimedSql(std::shared_ptr<SqlPasswords> passwords, std::shared_ptr<sql::IoThreads> threads)
        : inner_(nullptr, std::move(passwords), sql::SqlClientSettings::FromEnvironment().Pooling, std::move(threads)) {}

    int Pooled() const { return inner_.PooledConnections(); }

    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(sql::SqlTarget target, std::stop_token token) override {
        QElapsedTimer watch;
        watch.start();
        auto connection = co_await inner_.OpenAsync(std::move(target), std::move(token));
        opens.push_back(Milliseconds(watch.nsecsElapsed()));
        co_return connection;
    }

    std::vector<double> opens;

private:
    sql::SqlService inner_;
};

// What the event loop's thread did, counted as it went, to name what filled
// its longest turn: checks started and reports taken; the rest of a turn is
// the checks in flight resumed (statements back from the I/O threads, sample
// waits ended).
struct LoopWork {
    qint64 started = 0;
    qint64 taken = 0;
    LoopWork operator-(const LoopWork& before) const { return {started - before.started, taken - before.taken}; }
};
LoopWork loopWork;
using LatenessProbe = bench::LatenessProbe<LoopWork>;

// One sqlsim program serving a script as one or more distinct servers: its
// first listener on 127.0.0.1 and the extra ones on 127.0.0.2, 127.0.0.3, ...,
// each on a free port of its own. A TLS session is resumed only with the same
// host and port, so a check of another server pays the full handshake, as it
// does on a real estate.
class SimulatorProcess {
public:
    SimulatorProcess(const QString& script, const QString& certificateFile, const QString& keyFile, int servers) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QUILLMAR_SQLSIM_PATH),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"), script,
                        QStringLiteral("--cert"), certificateFile, QStringLiteral("--key"), keyFile,
                        QStringLiteral("--extra-listeners"), QString::number(servers - 1),
                        QStringLiteral("--cert-per-listener")});
        if (!process_.waitForStarted(10000))
            throw IoError(QStringLiteral("sqlsim did not start: ") + process_.errorString());
        QByteArray said;
        while (servers_.size() < servers) {
            if (!process_.waitForReadyRead(30000)) throw IoError(QStringLiteral("sqlsim did not say where it listens"));
            said += process_.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = said.indexOf('\n')) >= 0) {
                const QByteArray line = said.left(end).trimmed();
                said.remove(0, end + 1);
                const qsizetype at = line.lastIndexOf(' ');
                const QByteArray where = line.mid(at + 1);
                const qsizetype colon = where.lastIndexOf(':');
                if (!line.contains("listening on") || colon < 0)
                    throw IoError(QStringLiteral("sqlsim said: ") + QString::fromUtf8(line));
                servers_.append(QString::fromLatin1(where.left(colon)) + u',' + QString::fromLatin1(where.mid(colon + 1)));
            }
        }
    }
    ~SimulatorProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // "127.0.0.x,<port>" of every server it plays.
    const QStringList& ServerNames() const { return servers_; }
    // Processor time the simulator has used so far, user and system, in
    // seconds (from /proc/<pid>/stat).
    double ProcessorSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        // Fields after the command name in parentheses: utime and stime are
        // the 12th and 13th of them.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess process_;
    QStringList servers_;
};

// The CA that issues each simulated server its certificate (and serves as
// the certificate of each simulator's first server, on 127.0.0.1), and a
// trust store of the system's roots with the CA added.
class Identity {
public:
    Identity() {
        const sqlsim::CertificateAndKey made = sqlsim::MakeSelfSignedCertificate(QStringLiteral("localhost"));
        Write(certificate_, made.certificatePem);
        Write(key_, made.keyPem);
        const QByteArray fromEnvironment = qgetenv(X509_get_default_cert_file_env());
        QFile system(fromEnvironment.isEmpty() ? QString::fromLocal8Bit(X509_get_default_cert_file())
                                               : QString::fromLocal8Bit(fromEnvironment));
        QByteArray roots;
        if (system.open(QIODevice::ReadOnly)) roots = system.readAll();
        roots_ = int(roots.count("-----BEGIN CERTIFICATE-----"));
        Write(store_, roots + '\n' + made.certificatePem);
    }
    // Makes every new TLS client trust the store.
    void Trust() const { qputenv(X509_get_default_cert_file_env(), store_.fileName().toLocal8Bit()); }
    QString CertificateFile() const { return certificate_.fileName(); }
    QString KeyFile() const { return key_.fileName(); }
    int SystemRoots() const { return roots_; }

private:
    static void Write(QTemporaryFile& file, const QByteArray& bytes) {
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            throw IoError(QStringLiteral("Could not write ") + file.fileName());
    }
    QTemporaryFile certificate_;
    QTemporaryFile key_;
    QTemporaryFile store_;
    int roots_ = 0;
};

bool trustServerCertificate = false;

sql::SqlTarget TargetOn(const QString& server, int index) {
    return {server, QStringLiteral("db%1").arg(index), sql::SqlSignIn::SqlLogin, trustServerCertificate,
            QString::fromLatin1(kUser)};
}

QCoro::Task<void> Skip(std::shared_ptr<qint64> skipped, TimeSpan span, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    *skipped += span.Ticks();
    co_return;
}

// The real clock with the sample wait skipped: the stopwatch moves on by the
// skipped wait, so the check still sees its samples a second apart.
checks::SampleClock SkippingClock() {
    auto skipped = std::make_shared<qint64>(0);
    auto watch = std::make_shared<QElapsedTimer>();
    watch->start();
    return {[skipped](TimeSpan span, std::stop_token token) { return Skip(skipped, span, std::move(token)); },
            [skipped, watch] { return watch->nsecsElapsed() / 100 + *skipped; }};
}

QCoro::Task<void> TimedDelay(checks::SampleClock clock, std::vector<double>* waits, TimeSpan span,
                            std::stop_token token) {
    QElapsedTimer watch;
    watch.start();
    co_await clock.Delay(span, std::move(token));
    waits->push_back(Milliseconds(watch.nsecsElapsed()));
}

// The real clock, noting how long every sample wait took in fact.
checks::SampleClock TimedClock(std::vector<double>* waits) {
    checks::SampleClock clock = checks::SampleClock::System();
    clock.Delay = [system = clock, waits](TimeSpan span, std::stop_token token) {
        return TimedDelay(system, waits, span, std::move(token));
    };
    return clock;
}

template <typename T>
QCoro::Task<void> Drive(QCoro::Task<T> task, QEventLoop* loop, std::optional<T>* result, std::exception_ptr* error) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    loop->quit();
}

// Runs a coroutine to its end on the event loop.
template <typename T>
T Run(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    auto driver = Drive(std::move(task), &loop, &result, &error);
    if (!result && !error) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// The state of every area, to compare a report with the lone check's.
std::vector<health::HealthState> States(const health::HealthReport& report) {
    std::vector<health::HealthState> states;
    for (const health::IHealthCheck& check : report.Checks()) states.push_back(check.State);
    return states;
}

constexpr int kLoneChecks = 6;

struct Lone {
    double openMs = 0;
    double statementsMs = 0;
    health::HealthReport report;
};

// One check alone on a quiet machine: a first to warm up, then the median of
// five, each of a server not checked before, so that no open resumes a TLS
// session (as none in the run does).
Lone MeasureLone(const QStringList& servers, std::shared_ptr<SqlPasswords> passwords,
                 std::shared_ptr<sql::IoThreads> threads) {
    auto sql = std::make_shared<TimedSql>(std::move(passwords), std::move(threads));
    checks::CheckEnvironment environment;
    environment.Clock = SkippingClock();
    const checks::HealthCheckService service(sql, environment);
    std::vector<double> totals;
    Lone lone;
    for (int i = 0; i < kLoneChecks; ++i) {
        QElapsedTimer watch;
        watch.start();
        lone.report = Run(service.CheckAsync(TargetOn(servers[i], 0), {}, {}));
        if (lone.report.Error) throw InvalidOperationError(QStringLiteral("The lone check failed: ") + *lone.report.Error);
        if (i > 0) totals.push_back(Milliseconds(watch.nsecsElapsed()));
    }
    sql->opens.erase(sql->opens.begin());
    lone.openMs = Median(sql->opens);
    lone.statementsMs = Median(totals) - lone.openMs;
    return lone;
}

struct Tally {
    int done = 0;
    int unreachable = 0;
    int failed = 0;
    int unlike = 0;
    QString firstProblem;
    std::vector<double> checkMs;
};

// One check, timed from when it got its place.
struct Timed {
    health::HealthReport report;
    double ms = 0;
};

QCoro::Task<Timed> TimedCheck(const checks::HealthCheckService* service, sql::SqlTarget target,
                              std::stop_token token) {
    QElapsedTimer watch;
    watch.start();
    health::HealthReport report = co_await service->CheckAsync(target, {}, std::move(token));
    co_return Timed{std::move(report), Milliseconds(watch.nsecsElapsed())};
}

// As "Check all" does: the shared run over the list, K at a time, each
// report taken as its check ends.
QCoro::Task<int> CheckAll(const checks::HealthCheckService& service, std::vector<sql::SqlTarget> targets,
                          int atOnce, const std::vector<health::HealthState>& expected, Tally& tally) {
    const std::size_t count = targets.size();
    std::function<QCoro::Task<Timed>(const sql::SqlTarget&, std::stop_token)> work =
        [&service](const sql::SqlTarget& target, std::stop_token token) {
            ++loopWork.started;
            return TimedCheck(&service, target, std::move(token));
        };
    std::function<void(async::Ended<Timed>)> onEnded = [&expected, &tally](async::Ended<Timed> one) {
        ++loopWork.taken;
        ++tally.done;
        if (one.Failed()) {
            ++tally.failed;
            if (tally.firstProblem.isEmpty()) tally.firstProblem = MessageOf(one.Failure);
            return;
        }
        const health::HealthReport& report = one.Value->report;
        tally.checkMs.push_back(one.Value->ms);
        if (report.Error) {
            ++tally.unreachable;
            if (tally.firstProblem.isEmpty()) tally.firstProblem = *report.Error;
        } else if (States(report) != expected) {
            ++tally.unlike;
            if (tally.firstProblem.isEmpty()) tally.firstProblem = report.ToString();
        }
    };
    co_await async::EachAtATime<Timed>(std::move(targets), atOnce, std::move(work), std::move(onEnded), {});
    if (size_t(tally.done) != count) throw InvalidOperationError(QStringLiteral("Not every check was handed on."));
    co_return tally.done;
}

// The sizes --sizes runs: servers and checks at once.
constexpr std::array<std::pair<int, int>, 3> kSizes{{{500, 50}, {2000, 200}, {5000, 500}}};

// Runs this program once per size, each in a process of its own so that each
// size has its own peak memory, passing the other options on. Fails when any
// run failed.
int RunSizes(const QStringList& passOn) {
    int status = 0;
    for (const auto& [servers, atOnce] : kSizes) {
        std::printf("== %d servers, %d at once ==\n", servers, atOnce);
        std::fflush(stdout);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--servers"), QString::number(servers), QStringLiteral("--at-once"),
                              QString::number(atOnce)} +
                      passOn);
        if (!run.waitForStarted(10000) || !run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit ||
            run.exitCode() != 0)
            status = 1;
        std::printf("\n");
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Checks N simulated servers, K at a time, and prints the figures."));
    parser.addHelpOption();
    const QCommandLineOption servers(QStringLiteral("servers"), QStringLiteral("Servers to check (N)."),
                                     QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption atOnce(QStringLiteral("at-once"), QStringLiteral("Checks at once at most (K)."),
                                    QStringLiteral("K"), QStringLiteral("50"));
    const QCommandLineOption kind(QStringLiteral("kind"), QStringLiteral("The simulator script of the servers."),
                                  QStringLiteral("NAME"), QStringLiteral("sqlserver-windows"));
    const QCommandLineOption simulators(
        QStringLiteral("simulators"),
        QStringLiteral("Simulator processes (default: one per %1 checks at once).").arg(kServersPerSimulator),
        QStringLiteral("S"));
    const QCommandLineOption trust(QStringLiteral("trust-server-certificate"),
                                   QStringLiteral("Skip the certificate check, as a target may ask."));
    const QCommandLineOption sizes(QStringLiteral("sizes"),
                                   QStringLiteral("Run 500 servers 50 at once, 2000 200 at once and 5000 500 at once, "
                                                  "one after the other."));
    const QCommandLineOption ioThreads(QStringLiteral("io-threads"),
                                       QStringLiteral("Threads the connections run on (default: one per processor "
                                                      "core, as the program has); 0: all on the event loop."),
                                       QStringLiteral("T"));
    parser.addOptions({servers, atOnce, kind, simulators, trust, sizes, ioThreads});
    parser.process(app);

    if (parser.isSet(sizes)) {
        QStringList passOn{QStringLiteral("--kind"), parser.value(kind)};
        if (parser.isSet(simulators)) passOn << QStringLiteral("--simulators") << parser.value(simulators);
        if (parser.isSet(trust)) passOn << QStringLiteral("--trust-server-certificate");
        if (parser.isSet(ioThreads)) passOn << QStringLiteral("--io-threads") << parser.value(ioThreads);
        return RunSizes(passOn);
    }

    const int n = parser.value(servers).toInt();
    const int k = parser.value(atOnce).toInt();
    if (n < 1 || k < 1) {
        std::fprintf(stderr, "estate_bench: --servers and --at-once take a whole number of at least 1\n");
        return 2;
    }
    const int s = parser.isSet(simulators) ? parser.value(simulators).toInt()
                                           : (std::min(k, n) + kServersPerSimulator - 1) / kServersPerSimulator;
    if (s < 1) {
        std::fprintf(stderr, "estate_bench: --simulators takes a whole number of at least 1\n");
        return 2;
    }
    const QString script = QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/") + parser.value(kind) +
                           QStringLiteral(".json");

    trustServerCertificate = parser.isSet(trust);
    const int threadCount = parser.isSet(ioThreads) ? parser.value(ioThreads).toInt() : QThread::idealThreadCount();
    if (threadCount < 0) {
        std::fprintf(stderr, "estate_bench: --io-threads takes a whole number of at least 0\n");
        return 2;
    }

    int status = 1;
    try {
        // Ended before the program ends, after every service that uses them.
        const std::shared_ptr<sql::IoThreads> threads =
            threadCount > 0 ? std::make_shared<sql::IoThreads>(threadCount) : nullptr;
        const Identity identity;
        if (!trustServerCertificate) identity.Trust();
        std::vector<std::unique_ptr<SimulatorProcess>> sims;
        auto passwords = std::make_shared<SqlPasswords>(std::make_shared<bench::MemorySecrets>());
        for (int i = 0; i < s; ++i) {
            // Every server its own host and port; the first simulator also
            // plays the servers of the lone checks.
            const int played = (n - i + s - 1) / s + (i == 0 ? kLoneChecks : 0);
            sims.push_back(
                std::make_unique<SimulatorProcess>(script, identity.CertificateFile(), identity.KeyFile(), played));
            for (const QString& server : sims.back()->ServerNames())
                passwords->Set(server, QString::fromLatin1(kUser), QString::fromLatin1(kPassword), false);
        }

        const Lone lone = MeasureLone(sims.front()->ServerNames().mid(sims.front()->ServerNames().size() - kLoneChecks),
                                      passwords, threads);
        const std::vector<health::HealthState> expected = States(lone.report);

        std::vector<sql::SqlTarget> targets;
        for (int i = 0; i < n; ++i) targets.push_back(TargetOn(sims[size_t(i % s)]->ServerNames()[i / s], i));

        auto sql = std::make_shared<TimedSql>(passwords, threads);
        std::vector<double> waits;
        checks::CheckEnvironment environment;
        environment.Clock = TimedClock(&waits);
        const checks::HealthCheckService service(sql, environment);
        Tally tally;
        const double startMb = PeakMemoryMb();
        const QByteArray loadBefore = LoadAverages();
        LatenessProbe probe(std::chrono::milliseconds(2), &loopWork);
        QElapsedTimer wall;
        const double startCpu = ProcessorSeconds();
        const auto simulatorSeconds = [&sims] {
            double seconds = 0;
            for (const auto& sim : sims) seconds += sim->ProcessorSeconds();
            return seconds;
        };
        const double startSimulatorCpu = simulatorSeconds();
        const auto startSchedule = ThreadSchedule();
        probe.Start();
        wall.start();
        Run(CheckAll(service, targets, k, expected, tally));
        const double wallS = Milliseconds(wall.nsecsElapsed()) / 1000.0;
        const double cpuS = ProcessorSeconds() - startCpu;
        const double simulatorCpuS = simulatorSeconds() - startSimulatorCpu;
        const auto endSchedule = ThreadSchedule();
        const double ranS = endSchedule.first - startSchedule.first;
        const double queuedS = endSchedule.second - startSchedule.second;
        probe.Stop();
        const double peakMb = PeakMemoryMb();

        const int waves = (n + k - 1) / k;
        const double waveMs = 1000.0 + lone.openMs + lone.statementsMs;
        const double floorS = waves * waveMs / 1000.0;
        const double ratio = wallS / floorS;

        std::printf("estate: %d distinct servers (each its own loopback address and port) of kind %s, at most %d at "
                    "once, %d simulator process%s\n",
                    n, qPrintable(parser.value(kind)), k, s, s == 1 ? "" : "es");
        if (threads)
            std::printf("connections on %d I/O threads; the event loop only coordinates the checks\n", threads->Count());
        else
            std::printf("connections on the event loop's thread\n");
        std::printf("machine load averages: %s before the run, %s after\n", loadBefore.constData(),
                    LoadAverages().constData());
        if (trustServerCertificate)
            std::printf("certificates: trusted without a check\n");
        else
            std::printf("certificates: checked against %d system roots and the CA that issued each server its own\n",
                        identity.SystemRoots());
        std::printf("one check alone: open %.1f ms, statements %.1f ms, plus the 1000 ms sample wait\n", lone.openMs,
                    lone.statementsMs);
        std::printf("floor: %d waves x %.1f ms = %.2f s\n", waves, waveMs, floorS);
        std::printf("wall time: %.2f s, processor time of this process %.2f s (%.0f%%)\n", wallS, cpuS,
                    100.0 * cpuS / wallS);
        std::printf("processor time per server checked: %.2f ms\n", 1000.0 * cpuS / n);
        std::printf("processor time of the simulators: %.2f s (%.0f%% of the wall time, %.2f ms per server)\n",
                    simulatorCpuS, 100.0 * simulatorCpuS / wallS, 1000.0 * simulatorCpuS / n);
        std::printf("event-loop thread: ran %.2f s, waited %.2f s for a processor held by other work\n", ranS,
                    queuedS);
        std::printf("ratio: %.3f (goal <= %.1f: %s)\n", ratio, Goals::Ratio, Verdict(ratio <= Goals::Ratio));
        std::printf("event loop blocked at most: %.1f ms (goal <= %.0f ms: %s)\n", probe.LongestMs(), Goals::BlockedMs,
                    Verdict(probe.LongestMs() <= Goals::BlockedMs));
        const double ownMs = probe.LongestOwnMs();
        std::printf("  of which this thread's own work: %.1f ms at most (goal <= %.0f ms: %s)\n", ownMs,
                    Goals::BlockedMs, Verdict(ownMs <= Goals::BlockedMs));
        if (ownMs > Goals::BlockedMs) {
            const LatenessProbe::Stretch& longest = probe.Busiest();
            std::printf("  the longest turn's cause: %lld check%s started, %lld report%s taken; the rest of its %.1f ms "
                        "the checks in flight resumed (statements back from the I/O threads, sample waits ended)\n",
                        qlonglong(longest.work.started), longest.work.started == 1 ? "" : "s",
                        qlonglong(longest.work.taken), longest.work.taken == 1 ? "" : "s", Milliseconds(longest.busy));
        }
        std::printf("  in the turn that launched the checks: %.1f ms, of which this thread's own work %.1f ms\n",
                    Milliseconds(probe.Launch().late), Milliseconds(probe.Launch().busy));
        std::printf("  after it: %.1f ms at most, of which this thread's own work %.1f ms at most\n",
                    Milliseconds(probe.After().late), Milliseconds(probe.After().busy));
        std::printf("peak memory (VmHWM): %.1f MB, %.1f MB before the run (goal < %.0f MB: %s)\n", peakMb, startMb,
                    Goals::PeakMb, Verdict(peakMb < Goals::PeakMb));
        std::printf("memory per check in flight: %.0f KB (the peak's growth over the run, shared by %d checks)\n",
                    1024.0 * (peakMb - startMb) / std::min(k, n), std::min(k, n));
        std::printf("under load: open median %.1f ms, p99 %.1f ms; check median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    Median(sql->opens), Quantile(sql->opens, 0.99), Median(tally.checkMs),
                    Quantile(tally.checkMs, 0.99), Quantile(tally.checkMs, 1.0));
        std::printf("under load: sample wait median %.1f ms, max %.1f ms; statements (check less open and wait) "
                    "median %.1f ms\n",
                    Median(waits), Quantile(waits, 1.0),
                    Median(tally.checkMs) - Median(sql->opens) - Median(waits));
        std::printf("pooled connections left idle after the run: %d\n", sql->Pooled());
        std::printf("reports: %d of %d, %d unreachable, %d failed, %d unlike the lone check's\n", tally.done, n,
                    tally.unreachable, tally.failed, tally.unlike);
        if (!tally.firstProblem.isEmpty()) std::printf("first problem: %s\n", qPrintable(tally.firstProblem));
        std::fflush(stdout);
        status = tally.done == n && tally.unreachable == 0 && tally.failed == 0 && tally.unlike == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "estate_bench: %s\n", error.what());
        status = 1;
    }
    // Every service is gone by now and its connections closed; their TLS
    // sessions are freed on the thread pool, which must be done before the
    // TLS library cleans up at exit, or the two free the same memory.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
