#pragma once

#include "desktop/command.h"
#include "desktop/dialog_service.h"
#include "desktop/service_tool.h"
#include "desktop/view_model_base.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar::desktop {

// The collector-service window's state and commands: the service's state,
// install (elevated, in an administrator terminal, or copied), start, stop,
// restart, uninstall, and "run here" with its last 500 lines.
class ServiceViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(QString heading READ Heading CONSTANT)
    Q_PROPERTY(QString stateText READ StateText NOTIFY stateTextChanged)
    Q_PROPERTY(bool isInstalled READ IsInstalled NOTIFY isInstalledChanged)
    Q_PROPERTY(bool isServiceRunning READ IsServiceRunning NOTIFY isServiceRunningChanged)
    Q_PROPERTY(bool isRunningHere READ IsRunningHere NOTIFY isRunningHereChanged)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString installText READ InstallText NOTIFY installTextChanged)
    Q_PROPERTY(QString output READ Output NOTIFY outputChanged)
    Q_PROPERTY(QString message READ Message NOTIFY messageChanged)
    Q_PROPERTY(QString error READ Error NOTIFY errorChanged)
    Q_PROPERTY(QObject* refreshCommand READ RefreshCommandObject CONSTANT)
    Q_PROPERTY(QObject* installCommand READ InstallCommandObject CONSTANT)
    Q_PROPERTY(QObject* openTerminalCommand READ OpenTerminalCommandObject CONSTANT)
    Q_PROPERTY(QObject* copyCommandCommand READ CopyCommandCommandObject CONSTANT)
    Q_PROPERTY(QObject* startCommand READ StartCommandObject CONSTANT)
    Q_PROPERTY(QObject* stopCommand READ StopCommandObject CONSTANT)
    Q_PROPERTY(QObject* restartCommand READ RestartCommandObject CONSTANT)
    Q_PROPERTY(QObject* uninstallCommand READ UninstallCommandObject CONSTANT)
    Q_PROPERTY(QObject* runHereCommand READ RunHereCommandObject CONSTANT)
    Q_PROPERTY(QObject* stopHereCommand READ StopHereCommandObject CONSTANT)

public:
    static constexpr int kMaxLines = 500;
    using ProjectFunction = std::function<std::optional<QString>()>;
    using PostFunction = std::function<void(std::function<void()>)>;
    using CopyFunction = std::function<QCoro::Task<void>(QString)>;

    // `processes` none: the system's; `dialogs` none: every question is
    // answered no; `post` none: the UI thread's event loop.
    ServiceViewModel(ServiceTool tool, ProjectFunction project, std::shared_ptr<IServiceProcesses> processes = nullptr,
                     std::shared_ptr<IDialogService> dialogs = nullptr, PostFunction post = nullptr,
                     QObject* parent = nullptr);
    ~ServiceViewModel() override;

    QString Heading() const { return QStringLiteral("The ") + tool_.Name + QStringLiteral(" service"); }
    const QString& StateText() const { return stateText_; }
    bool IsInstalled() const { return installed_; }
    bool IsServiceRunning() const { return serviceRunning_; }
    bool IsRunningHere() const { return runningHere_; }
    bool IsBusy() const { return busy_; }
    const QString& InstallText() const { return installText_; }
    const QString& Output() const { return output_; }
    const QString& Message() const { return message_; }
    const QString& Error() const { return error_; }
    // The install command as one line, worked out at every read.
    Q_INVOKABLE QString installLine() const { return InstallLine(); }
    QString InstallLine() const;

    void SetCopyText(CopyFunction copy) { copy_ = std::move(copy); }
    bool HasCopyText() const { return static_cast<bool>(copy_); }

    AsyncCommand* RefreshCommand() const { return refresh_; }
    AsyncCommand* InstallCommand() const { return install_; }
    Command* OpenTerminalCommand() const { return openTerminal_; }
    AsyncCommand* CopyCommandCommand() const { return copyCommand_; }
    AsyncCommand* StartCommand() const { return start_; }
    AsyncCommand* StopCommand() const { return stop_; }
    AsyncCommand* RestartCommand() const { return restart_; }
    AsyncCommand* UninstallCommand() const { return uninstall_; }
    Command* RunHereCommand() const { return runHere_; }
    Command* StopHereCommand() const { return stopHere_; }

    QCoro::Task<void> RefreshAsync();
    // Stops a collector running here (with everything it started); changes
    // no property.
    void Dispose();

    static QString NotFoundText();

signals:
    void stateTextChanged();
    void isInstalledChanged();
    void isServiceRunningChanged();
    void isRunningHereChanged();
    void isBusyChanged();
    void installTextChanged();
    void outputChanged();
    void messageChanged();
    void errorChanged();

private:
    QObject* RefreshCommandObject() const { return refresh_; }
    QObject* InstallCommandObject() const { return install_; }
    QObject* OpenTerminalCommandObject() const { return openTerminal_; }
    QObject* CopyCommandCommandObject() const { return copyCommand_; }
    QObject* StartCommandObject() const { return start_; }
    QObject* StopCommandObject() const { return stop_; }
    QObject* RestartCommandObject() const { return restart_; }
    QObject* UninstallCommandObject() const { return uninstall_; }
    QObject* RunHereCommandObject() const { return runHere_; }
    QObject* StopHereCommandObject() const { return stopHere_; }

    void SetMessage(const QString& text) { SetField(message_, text, &ServiceViewModel::messageChanged); }
    void SetError(const QString& text) { SetField(error_, text, &ServiceViewModel::errorChanged); }
    void SetOutput(const QString& text) { SetField(output_, text, &ServiceViewModel::outputChanged); }
    std::optional<QString> Project();
    std::optional<QString> Quillmar(bool elevated);
    QStringList InstallArguments(const QString& project) const;
    QStringList ServiceArguments(const char* action) const;
    QCoro::Task<void> ElevatedAsync(QStringList arguments, QString doneWord, std::stop_token token);
    QCoro::Task<void> InstallAsync(std::stop_token token);
    QCoro::Task<void> UninstallAsync(std::stop_token token);
    QCoro::Task<void> CopyAsync();
    void OpenTerminal();
    void RunHere();
    void StopHere();
    void AddLine(const QString& line);
    QCoro::Task<void> WatchAsync(IRunningCommand* run);

    ServiceTool tool_;
    ProjectFunction project_;
    std::shared_ptr<IServiceProcesses> processes_;
    std::shared_ptr<IDialogService> dialogs_;
    PostFunction post_;
    CopyFunction copy_;
    std::unique_ptr<IRunningCommand> running_;
    std::deque<QString> lines_;
    // Stopped when the view model goes.
    std::stop_source lifetime_;

    QString stateText_;
    bool installed_ = false;
    bool serviceRunning_ = false;
    bool runningHere_ = false;
    bool busy_ = false;
    QString installText_ = QStringLiteral("Install service");
    QString output_;
    QString message_;
    QString error_;

    AsyncCommand* refresh_;
    AsyncCommand* install_;
    Command* openTerminal_;
    AsyncCommand* copyCommand_;
    AsyncCommand* start_;
    AsyncCommand* stop_;
    AsyncCommand* restart_;
    AsyncCommand* uninstall_;
    Command* runHere_;
    Command* stopHere_;
};

} // namespace quillmar::desktop
