#pragma once

#include "views/common/dialog_records.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

namespace quillmar::desktop {
class DialogHost;
class ServiceViewModel;
} // namespace quillmar::desktop

namespace quillmar::views {

using ServerCheck = std::function<ServerFieldsCheck(const ServerFields&)>;
using ProjectCheck = std::function<ProjectFieldsCheck(const ProjectFields&)>;

// The monitor's windows: the dialogs for passwords, servers, projects and
// channel secrets, the project file picker, opening a file, the plan
// window with its save picker, copying and the collector-service window.
// Each is owned by the last visible window of the program; without any
// window a dialog or picker gives none and nothing is shown. A dialog still
// open when its token is stopped closes and gives none.
class IMonitorWindows {
public:
    virtual ~IMonitorWindows() = default;

    // Asks for the password of `user` on `server`, the address the login
    // is kept under; `name` is what the project calls that server.
    virtual QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString name, QString server, QString user,
                                                                           std::optional<QString> reason,
                                                                           std::stop_token token) = 0;
    virtual QCoro::Task<std::optional<project::WatchedServer>> AskServerAsync(QString heading, bool storeMode,
                                                                              ServerCheck check,
                                                                              std::stop_token token) = 0;
    virtual QCoro::Task<std::optional<NewProject>> AskProjectAsync(ProjectCheck check, std::stop_token token) = 0;
    virtual QCoro::Task<std::optional<QString>> AskSecretAsync(QString heading, QString prompt,
                                                               std::stop_token token) = 0;
    // The full local path of the chosen project file.
    virtual QCoro::Task<std::optional<QString>> PickProjectAsync(std::stop_token token) = 0;
    // Opens the file with the desktop's application for it.
    virtual QCoro::Task<void> OpenFileAsync(QString path, std::stop_token token) = 0;
    // Shows the plan window of a plan view model, which takes it (without a
    // window to show it, it is deleted); completes at once.
    virtual QCoro::Task<void> ShowPlanAsync(QObject* plan) = 0;
    // The full local path to save a plan to; none when the user cancelled
    // (also when asked whether to replace a file that is there). Raises
    // IoError when the choice is not a file on this computer.
    virtual QCoro::Task<std::optional<QString>> PickSavePlanAsync(QString suggestedName, std::stop_token token) = 0;
    // Puts the text on the clipboard; completes at once, saying whether the
    // clipboard took it.
    virtual QCoro::Task<bool> CopyAsync(QString text) = 0;
    // Shows the collector-service window; completes when it has closed.
    virtual QCoro::Task<void> ShowServiceAsync(desktop::ServiceViewModel* service, std::stop_token token) = 0;
};

// What a file picker is asked: its title, file types ("Name (*.x)"), whether
// it saves (then asking before overwriting), the default extension and the
// suggested file name.
struct FilePickerRequest {
    QString Title;
    QStringList NameFilters;
    bool Save = false;
    QString DefaultSuffix;
    QString SelectedFile;

    bool operator==(const FilePickerRequest&) const = default;
};

// The monitor's windows in this program: QML windows owned by the window
// the owner function gives (by default the last visible window of the
// program, else its main window).
class MonitorWindows : public IMonitorWindows {
public:
    using OwnerFunction = std::function<QQuickWindow*()>;
    // Shows a plan window for the plan view model, owned by `owner` (or on
    // its own without one). The main window gives it.
    using PlanOpener = std::function<void(QObject* plan, QQuickWindow* owner)>;
    // Runs a file picker over `owner`; the chosen file, or none.
    using FilePicker =
        std::function<QCoro::Task<std::optional<QUrl>>(FilePickerRequest request, QQuickWindow* owner, std::stop_token token)>;

    explicit MonitorWindows(desktop::DialogHost& host, OwnerFunction owner = {});

    void SetPlanOpener(PlanOpener opener) { openPlan_ = std::move(opener); }
    // Tests answer the pickers themselves; none puts the platform's back.
    void SetFilePicker(FilePicker picker);

    static QString ProjectPickerTitle() { return QStringLiteral("Choose a SQL Keldmoor project file"); }
    static QString SavePlanTitle() { return QStringLiteral("Save the query's plan"); }

    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString name, QString server, QString user,
                                                                   std::optional<QString> reason,
                                                                   std::stop_token token) override;
    QCoro::Task<std::optional<project::WatchedServer>> AskServerAsync(QString heading, bool storeMode,
                                                                      ServerCheck check,
                                                                      std::stop_token token) override;
    QCoro::Task<std::optional<NewProject>> AskProjectAsync(ProjectCheck check, std::stop_token token) override;
    QCoro::Task<std::optional<QString>> AskSecretAsync(QString heading, QString prompt, std::stop_token token) override;
    QCoro::Task<std::optional<QString>> PickProjectAsync(std::stop_token token) override;
    QCoro::Task<void> OpenFileAsync(QString path, std::stop_token token) override;
    QCoro::Task<void> ShowPlanAsync(QObject* plan) override;
    QCoro::Task<std::optional<QString>> PickSavePlanAsync(QString suggestedName, std::stop_token token) override;
    QCoro::Task<bool> CopyAsync(QString text) override;
    QCoro::Task<void> ShowServiceAsync(desktop::ServiceViewModel* service, std::stop_token token) override;

    // The local path a save picker's choice names, none when it names none.
    // Besides file URLs it takes what Qt 6.4's own picker gives: a path
    // without a scheme, and a full path typed into its name box after the
    // folder it shows ("/home/me//srv/plan.sqlplan" for "/srv/plan.sqlplan").
    static std::optional<QString> SavePathOf(const QUrl& chosen);

    // The platform's picker: the QML file dialog over the owner.
    static QCoro::Task<std::optional<QUrl>> PlatformPickAsync(desktop::DialogHost& host, FilePickerRequest request,
                                                              QQuickWindow* owner, std::stop_token token);

private:
    // Shows the QML window `name` over `owner` with `dialog` as its decider
    // and waits until it closes; a stop closes it.
    QCoro::Task<void> ShowDialogAsync(QString name, QObject* dialog, QQuickWindow* owner, std::stop_token token);

    desktop::DialogHost& host_;
    OwnerFunction owner_;
    PlanOpener openPlan_;
    FilePicker pick_;
};

// The URL of a view of this library.
QUrl CommonQml(const QString& name);

} // namespace quillmar::views
