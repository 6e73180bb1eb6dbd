#include "monitor/service/monitor_service_status.h"

#include "monitor/health/monitor_text.h"
#include "base/record.h"

#include <QFileInfo>

#include <utility>

namespace quillmar::service {

namespace {

using State = MonitorServiceState;

QCoro::Task<ProcessResult> RunDefault(QString file, QStringList arguments, std::optional<QString> input,
                                      std::stop_token token) {
    return ProcessRunner::RunAsync(std::move(file), std::move(arguments), std::move(input), std::move(token));
}

QString ValueOf(const QMap<QString, QString>& values, const QString& key) {
    return values.value(key);
}

// Takes the runner and layout by value, so the installer may go away while
// the command runs.
QCoro::Task<MonitorServiceStatus> StatusOf(MonitorServiceInstaller::Runner runner, MonitorServiceLayout layout,
                                           std::stop_token token) {
    if (layout.Platform == ServicePlatform::Windows)
        throw health::MonitorException(
            QStringLiteral("The Windows service manager can only be asked on Windows; this system has another."));
    if (!layout.DefinitionPath || !QFileInfo::exists(*layout.DefinitionPath))
        co_return MonitorServiceStatus{State::NotInstalled, QString()};
    // Lists built before the co_await: GCC 12 cannot keep a braced list
    // inside an awaited expression.
    if (layout.Platform == ServicePlatform::Linux) {
        QStringList arguments{QStringLiteral("show"), layout.Name, QStringLiteral("--property=ActiveState"),
                              QStringLiteral("--property=SubState")};
        const ProcessResult result = co_await runner(kSystemctl.toString(), std::move(arguments), std::nullopt, token);
        co_return MonitorServiceInstaller::LinuxStatus(result);
    }
    QStringList arguments{QStringLiteral("print"), QStringLiteral("system/") + layout.Label()};
    const ProcessResult result = co_await runner(kLaunchctl.toString(), std::move(arguments), std::nullopt, token);
    co_return MonitorServiceInstaller::MacStatus(result);
}

} // namespace

MonitorServiceInstaller::MonitorServiceInstaller(Runner runner)
    : runner_(runner ? std::move(runner) : Runner(&RunDefault)) {}

QCoro::Task<MonitorServiceStatus> MonitorServiceInstaller::StatusAsync(MonitorServiceLayout layout,
                                                                       std::stop_token token) const {
    return StatusOf(runner_, std::move(layout), std::move(token));
}

MonitorServiceStatus MonitorServiceInstaller::WindowsStatus(int state) {
    switch (state) {
    case 0: return {State::NotInstalled, QString()};
    case 1: return {State::Stopped, QStringLiteral("stopped")};
    case 2: return {State::Starting, QStringLiteral("start pending")};
    case 3: return {State::Stopping, QStringLiteral("stop pending")};
    case 4: return {State::Running, QStringLiteral("running")};
    default: return {State::Stopped, QStringLiteral("paused")};
    }
}

MonitorServiceStatus MonitorServiceInstaller::LinuxStatus(const ProcessResult& result) {
    const auto values = Values(result.Output, u'=');
    const QString active = ValueOf(values, QStringLiteral("ActiveState"));
    const QString sub = ValueOf(values, QStringLiteral("SubState"));
    State state = State::Stopped;
    if (active == u"active" || active == u"reloading")
        state = State::Running;
    else if (active == u"activating")
        state = sub == u"auto-restart" ? State::Failed : State::Starting;
    else if (active == u"deactivating")
        state = State::Stopping;
    else if (active == u"failed")
        state = State::Failed;
    const QString detail = sub.isEmpty() ? active : active + QStringLiteral(" (") + sub + u')';
    return {state, detail};
}

MonitorServiceStatus MonitorServiceInstaller::MacStatus(const ProcessResult& result) {
    if (result.ExitCode != 0) return {State::Stopped, QStringLiteral("not loaded")};
    const auto values = Values(result.Output, u'=');
    const QString state = ValueOf(values, QStringLiteral("state"));
    if (state == u"running") {
        const auto pid = values.constFind(QStringLiteral("pid"));
        if (pid == values.cend()) return {State::Running, QStringLiteral("running")};
        return {State::Running, QStringLiteral("running, pid ") + *pid};
    }
    const QString code = ValueOf(values, QStringLiteral("last exit code"));
    const bool clean = code.isEmpty() || code == u"0" || code.startsWith(u"(never exited)");
    const QString detail = code.isEmpty() ? state : state + QStringLiteral(", last exit code ") + code;
    return {clean ? State::Stopped : State::Failed, detail};
}

QMap<QString, QString> MonitorServiceInstaller::Values(QStringView text, QChar separator) {
    QMap<QString, QString> values;
    for (QStringView line : text.split(u'\n')) {
        const qsizetype at = line.indexOf(separator);
        if (at < 1) continue;
        const QString key = line.first(at).trimmed().toString();
        if (!values.contains(key)) values.insert(key, line.sliced(at + 1).trimmed().toString());
    }
    return values;
}

} // namespace quillmar::service
