// Floods a command (and a login) of this client with INFO and ERROR messages
// from the simulator on loopback until the command's memory budget ends it,
// and prints the process's peak resident memory above where it stood before
// each flood, beside the budget. Not run by the tests: a flood of a 256 MiB
// budget takes a few seconds and that much memory.
//
//   tds_flood_bench [budget in MiB, 256 by default]
#include "sqlsim/simulator.h"
#include "tds/connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using namespace quillmar;
using namespace quillmar::tds;

namespace {

// A line of /proc/self/status ("VmHWM", "VmRSS") in MiB.
double StatusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Gives the memory an earlier flood left free back to the system, and starts
// the peak resident memory again from what is resident now.
void ResetPeak() {
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QJsonObject Flood(const char* kind) {
    return QJsonObject{{"kind", QString::fromLatin1(kind)}, {"count", qint64(1) << 40}};
}

QByteArray Script(bool floodedLogin) {
    QJsonObject script{
        {"version", "16.0.4135"},
        {"logins", QJsonArray{QJsonObject{{"user", "bench"}, {"password", "Bench!pw1"}}}},
        {"statements", QJsonArray{QJsonObject{{"match", QJsonObject{{"equals", "SELECT infos"}}},
                                              {"responses", QJsonArray{QJsonObject{{"flood", Flood("info")}}}}},
                                  QJsonObject{{"match", QJsonObject{{"equals", "SELECT errors"}}},
                                              {"responses", QJsonArray{QJsonObject{{"flood", Flood("error")}}}}}}}};
    if (floodedLogin) script.insert("loginFlood", Flood("info"));
    return QJsonDocument(script).toJson(QJsonDocument::Compact);
}

template <typename T>
void Run(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    auto drive = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            std::printf("  it ended without a failure\n");
        } catch (const SqlServerError& e) {
            std::printf("  %s\n", qPrintable(e.Message()));
        } catch (const std::exception& e) {
            std::printf("  %s\n", e.what());
        }
        done = true;
        loop.quit();
    };
    auto driver = drive(std::move(task));
    if (!done) loop.exec();
}

QCoro::Task<void> Execute(ConnectionSettings settings, QString text) {
    auto connection = co_await Connection::OpenAsync(
        settings, LoginCredential{QStringLiteral("bench"), SecretText(QStringLiteral("Bench!pw1"))});
    co_await connection->ExecuteNonQueryAsync(tds::Command{text, std::chrono::seconds(0)});
}

QCoro::Task<void> Login(ConnectionSettings settings) {
    auto connection = co_await Connection::OpenAsync(
        settings, LoginCredential{QStringLiteral("bench"), SecretText(QStringLiteral("Bench!pw1"))});
}

void Measure(const char* what, double budgetMiB, const std::function<void()>& run) {
    ResetPeak();
    const double before = StatusMiB("VmRSS:");
    std::printf("%s:\n", what);
    run();
    const double peak = StatusMiB("VmHWM:") - before;
    std::printf("  peak %.0f MiB above the %.0f MiB before it, %.2f times the %.0f MiB budget\n", peak, before,
                peak / budgetMiB, budgetMiB);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long budgetMiB = argc > 1 ? std::atol(argv[1]) : 256;

    sqlsim::Simulator sim;
    sim.LoadScriptJson(Script(false));
    sim.Start();
    ConnectionSettings settings;
    settings.dataSource = sim.ServerName();
    settings.trustServerCertificate = true;
    settings.applicationName = QStringLiteral("tds_flood_bench");
    settings.connectTimeout = std::chrono::seconds(600);
    settings.commandMemoryBudget = size_t(budgetMiB) << 20;

    for (const char* text : {"SELECT infos", "SELECT errors"})
        Measure(text, double(budgetMiB), [&] { Run(Execute(settings, QString::fromLatin1(text))); });
    sim.LoadScriptJson(Script(true));
    Measure("a login flooded with INFO", double(budgetMiB), [&] { Run(Login(settings)); });
    sim.Stop();
    return 0;
}
