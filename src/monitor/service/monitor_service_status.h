#pragma once

#include "base/record.h"
#include "base/enum_names.h"
#include "monitor/service/monitor_service_layout.h"
#include "monitor/service/process_runner.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <span>
#include <stop_token>

// Whether the collector service is installed and running, as the platform's
// service manager says. This program never installs, starts or stops it.
namespace quillmar::service {

enum class MonitorServiceState : std::int32_t {
    NotInstalled = 0,
    Stopped = 1,
    Starting = 2,
    Running = 3,
    Stopping = 4,
    Failed = 5,
};

inline constexpr std::array<QStringView, 6> kMonitorServiceStateNames{u"NotInstalled", u"Stopped",  u"Starting",
                                                                      u"Running",      u"Stopping", u"Failed"};
constexpr std::span<const QStringView> EnumNames(MonitorServiceState) {
    return kMonitorServiceStateNames;
}

struct MonitorServiceStatus {
    MonitorServiceState State = MonitorServiceState::NotInstalled;
    // The service manager's own words; may be empty.
    QString Detail{};

    bool operator==(const MonitorServiceStatus&) const = default;
    static constexpr QStringView TypeName = u"MonitorServiceStatus";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"State", &MonitorServiceStatus::State),
            Member(u"Detail", &MonitorServiceStatus::Detail)};
    }
    QString ToString() const { return TextOf(*this); }
};

// systemd's command-line tool, by its absolute path so that nothing on PATH
// stands in for it.
inline constexpr QStringView kSystemctl = u"/bin/systemctl";
inline constexpr QStringView kLaunchctl = u"/bin/launchctl";

class MonitorServiceInstaller {
public:
    // Runs a status command: (file, arguments, standard input or none, stop).
    using Runner = std::function<QCoro::Task<ProcessResult>(QString file, QStringList arguments,
                                                            std::optional<QString> input, std::stop_token token)>;

    // `runner` defaults to ProcessRunner::RunAsync with its two-minute limit.
    explicit MonitorServiceInstaller(Runner runner = {});

    // The status of the layout's service. Linux and Mac: a service without a
    // definition file is NotInstalled and no command runs; otherwise systemd
    // or launchd is asked. A command that cannot start or does not finish
    // reads as stopped. A Windows layout needs the Windows service manager,
    // which only Windows has: MonitorException elsewhere. The work is awaited,
    // never blocking the caller's event loop; a stop request raises
    // OperationCanceledError. The installer need not outlive the task.
    QCoro::Task<MonitorServiceStatus> StatusAsync(MonitorServiceLayout layout, std::stop_token token) const;

    // The status for the Windows service manager's answer: 0 no such service,
    // 1 stopped, 2 start pending, 3 stop pending, 4 running, 5 any other
    // state (paused).
    static MonitorServiceStatus WindowsStatus(int state);
    // Reads `systemctl show <name> --property=ActiveState --property=SubState`.
    static MonitorServiceStatus LinuxStatus(const ProcessResult& result);
    // Reads `launchctl print system/<label>`.
    static MonitorServiceStatus MacStatus(const ProcessResult& result);
    // The key-value pairs of the lines of `text`: each line is cut at its first
    // `separator`; key and value are trimmed. Lines without the separator, or
    // starting with it, are skipped; the first line with a key wins.
    static QMap<QString, QString> Values(QStringView text, QChar separator);

private:
    Runner runner_;
};

} // namespace quillmar::service
