#pragma once

#include "desktop/command.h"
#include "desktop/dialog_service.h"
#include "desktop/service_tool.h"
#include "desktop/view_model_base.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>
#include <QTimer>

#include <chrono>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar::desktop {

// The collector-service window's state and commands: the service's state,
// install (elevated, in an administrator terminal, or copied), start, stop,
// restart, uninstall, and "run here" with its last 500 lines.
class ServiceViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString heading READ Heading CONSTANT FINAL)
    Q_PROPERTY(QString stateText READ StateText NOTIFY stateTextChanged FINAL)
    Q_PROPERTY(bool isInstalled READ IsInstalled NOTIFY isInstalledChanged FINAL)
    Q_PROPERTY(bool isServiceRunning READ IsServiceRunning NOTIFY isServiceRunningChanged FINAL)
    Q_PROPERTY(bool isRunningHere READ IsRunningHere NOTIFY isRunningHereChanged FINAL)
    Q_PROPERTY(QString installText READ InstallText NOTIFY installTextChanged FINAL)
    Q_PROPERTY(QString output READ Output NOTIFY outputChanged FINAL)
    // The install command as one line, read again at every refresh.
    Q_PROPERTY(QString installLine READ ShownInstallLine NOTIFY installLineChanged FINAL)
    QUILLMAR_COMMAND(AsyncCommand, refreshCommand, RefreshCommand)
    QUILLMAR_COMMAND(AsyncCommand, installCommand, InstallCommand)
    QUILLMAR_COMMAND(Command, openTerminalCommand, OpenTerminalCommand)
    QUILLMAR_COMMAND(AsyncCommand, copyCommandCommand, CopyCommandCommand)
    QUILLMAR_COMMAND(AsyncCommand, startCommand, StartCommand)
    QUILLMAR_COMMAND(AsyncCommand, stopCommand, StopCommand)
    QUILLMAR_COMMAND(AsyncCommand, restartCommand, RestartCommand)
    QUILLMAR_COMMAND(AsyncCommand, uninstallCommand, UninstallCommand)
    QUILLMAR_COMMAND(Command, runHereCommand, RunHereCommand)
    QUILLMAR_COMMAND(Command, stopHereCommand, StopHereCommand)

public:
    static constexpr int kMaxLines = 500;
    // How often the state is read again while a window watches.
    static constexpr std::chrono::milliseconds kRefreshInterval{5000};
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
    const QString& InstallText() const { return installText_; }
    const QString& Output() const { return output_; }
    // The install command as one line, worked out at every read.
    QString InstallLine() const;
    // As the window shows it: as of the last refresh.
    const QString& ShownInstallLine() const { return shownInstallLine_; }

    void SetCopyText(CopyFunction copy) { copy_ = std::move(copy); }
    bool HasCopyText() const { return static_cast<bool>(copy_); }

    // While a window shows the state: refreshes now, then every five seconds.
    void SetWatching(bool watching);
    bool IsWatching() const { return poll_.isActive(); }

    OwnedTask<void> RefreshAsync();
    // Stops a collector running here (with everything it started); changes
    // no property.
    void Dispose();

    static QString NotFoundText();

signals:
    void stateTextChanged();
    void isInstalledChanged();
    void isServiceRunningChanged();
    void isRunningHereChanged();
    void installTextChanged();
    void outputChanged();
    void installLineChanged();

private:
    void SetOutput(const QString& text) { SetField(output_, text, &ServiceViewModel::outputChanged); }
    std::optional<QString> Project();
    std::optional<QString> Quillmar(bool elevated);
    QStringList InstallArguments(const QString& project) const;
    QStringList ServiceArguments(const char* action) const;
    OwnedTask<void> ElevatedAsync(QStringList arguments, QString doneWord, std::stop_token token);
    OwnedTask<void> InstallAsync(std::stop_token token);
    OwnedTask<void> UninstallAsync(std::stop_token token);
    OwnedTask<void> CopyAsync();
    void OpenTerminal();
    void RunHere();
    void StopHere();
    void AddLine(const QString& line);
    OwnedTask<void> WatchAsync(IRunningCommand* run);

    ServiceTool tool_;
    ProjectFunction project_;
    std::shared_ptr<IServiceProcesses> processes_;
    std::shared_ptr<IDialogService> dialogs_;
    PostFunction post_;
    CopyFunction copy_;
    std::unique_ptr<IRunningCommand> running_;
    std::deque<QString> lines_;
    QTimer poll_;

    QString stateText_;
    bool installed_ = false;
    bool serviceRunning_ = false;
    bool runningHere_ = false;
    QString installText_ = QStringLiteral("Install service");
    QString output_;
    QString shownInstallLine_;
};

} // namespace quillmar::desktop
