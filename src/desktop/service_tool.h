#pragma once

#include "base/record.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>

namespace quillmar::desktop {

// The collector service's state as the window shows it.
struct ServiceState {
    bool Installed = false;
    bool Running = false;
    // The state in words, shown after the service's name and "is".
    QString Text;

    bool operator==(const ServiceState&) const = default;
    static constexpr QStringView TypeName = u"ServiceState";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Installed", &ServiceState::Installed),
            Member(u"Running", &ServiceState::Running),
            Member(u"Text", &ServiceState::Text)};
    }
    QString ToString() const { return TextOf(*this); }
};

// Reads the installed service's state now; may fail.
using ServiceStatusReader = std::function<QCoro::Task<ServiceState>(std::stop_token)>;

// The sibling command-line tool as the program drives it.
struct ServiceTool {
    QString Name;
    QString Command;
    QString ServiceName;
    QString RunCommand;
    // Shared so that two tools compare equal only with the same reader.
    std::shared_ptr<ServiceStatusReader> Status;

    bool operator==(const ServiceTool&) const = default;
    static constexpr QStringView TypeName = u"ServiceTool";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Name", &ServiceTool::Name),
            Member(u"Command", &ServiceTool::Command),
            Member(u"ServiceName", &ServiceTool::ServiceName),
            Member(u"RunCommand", &ServiceTool::RunCommand),
            // The reader shows as its type: a function has no text of its own.
            Member(u"Status", &ServiceTool::Status,
                   +[](const std::shared_ptr<ServiceStatusReader>&) { return QStringLiteral("ServiceStatusReader"); })};
    }
    QString ToString() const { return TextOf(*this); }
};

// The result of one command run as an administrator.
struct ServiceRun {
    // False when the administrator prompt was turned down.
    bool Ran = false;
    int ExitCode = -1;
    // What the command wrote to both of its streams.
    QString Output;

    bool operator==(const ServiceRun&) const = default;
    static constexpr QStringView TypeName = u"ServiceRun";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Ran", &ServiceRun::Ran),
            Member(u"ExitCode", &ServiceRun::ExitCode),
            Member(u"Output", &ServiceRun::Output)};
    }
    QString ToString() const { return TextOf(*this); }
};

// Command lines of the tool, as one text to show or copy.
class ServiceCommandLine {
public:
    // The program and the arguments, each quoted by the Windows rules or the
    // POSIX shell's, joined with single blanks.
    static QString Text(const QString& program, const QStringList& arguments, bool windows);
    static QString QuoteWindows(const QString& text);
    static QString QuotePosix(const QString& text);
    static QString QuotePowerShell(const QString& text);
};

// A collector started to run here; owned by whoever started it. Stopping
// ends the child and everything it started in its process group.
class IRunningCommand : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool HasExited() const = 0;
    virtual int ExitCode() const = 0;
    // Kills the child's whole process group unless it has ended.
    virtual void Stop() = 0;
    // Waits for the end and gives the exit code.
    QCoro::Task<int> ExitedAsync(std::stop_token token);

signals:
    void exited(int code);
};

class IServiceProcesses {
public:
    virtual ~IServiceProcesses() = default;
    // The tool beside the program or on PATH, or none. For a run as an
    // administrator (`elevated`) relative PATH entries are never searched.
    virtual std::optional<QString> FindQuillmar(bool elevated) = 0;
    // Runs the tool once as an administrator and waits for its end.
    virtual QCoro::Task<ServiceRun> RunElevatedAsync(QString program, QStringList arguments, std::stop_token token) = 0;
    // Opens a terminal in which the command runs as an administrator; the
    // terminal stays open after the command ends.
    virtual void OpenAdminTerminal(const QString& program, const QStringList& arguments) = 0;
    // Starts the tool as a child whose every output line goes to `line`.
    virtual std::unique_ptr<IRunningCommand> Start(const QString& program, const QStringList& arguments,
                                                   std::function<void(const QString&)> line) = 0;
};

// What ServiceProcesses uses of the system, each replaceable for tests.
struct ServiceProcessesOptions {
    // Runs a program as an administrator from an argument list (no shell);
    // exits with 126 when the user turns the prompt down.
    QString elevation = QStringLiteral("pkexec");
    // The desktop's terminal, given "-e" and the command to run in it.
    QString terminal = QStringLiteral("x-terminal-emulator");
    // Runs a command as an administrator inside the terminal.
    QString terminalElevation = QStringLiteral("sudo");
    // The tool's file name.
    QString toolName = QStringLiteral("quillmar");
    // The folder of the running program; none: the application's.
    std::optional<QString> programFolder;
    // The search path; none: the PATH variable.
    std::optional<QString> path;
    // What an elevated run keeps of its output.
    qsizetype maxOutputBytes = 1024 * 1024;
};

class ServiceProcesses : public IServiceProcesses {
public:
    explicit ServiceProcesses(ServiceProcessesOptions options = {});

    std::optional<QString> FindQuillmar(bool elevated) override;
    QCoro::Task<ServiceRun> RunElevatedAsync(QString program, QStringList arguments, std::stop_token token) override;
    void OpenAdminTerminal(const QString& program, const QStringList& arguments) override;
    std::unique_ptr<IRunningCommand> Start(const QString& program, const QStringList& arguments,
                                           std::function<void(const QString&)> line) override;

    // The exit code with which the elevation launcher says the prompt was turned down.
    static constexpr int kDeclined = 126;
    // The places looked at, in order.
    QStringList Candidates(bool elevated) const;

private:
    ServiceProcessesOptions options_;
};

} // namespace quillmar::desktop
