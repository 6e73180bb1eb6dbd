#pragma once

#include "views/common/dialog_records.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace quillmar::desktop {
class ServiceViewModel;
}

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

    virtual QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString user,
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
    // Shows the plan window of a plan view model; completes at once.
    virtual QCoro::Task<void> ShowPlanAsync(QObject* plan) = 0;
    // The full local path to save a plan to.
    virtual QCoro::Task<std::optional<QString>> PickSavePlanAsync(QString suggestedName, std::stop_token token) = 0;
    // Puts the text on the clipboard; completes at once.
    virtual QCoro::Task<void> CopyAsync(QString text) = 0;
    // Shows the collector-service window; completes when it has closed.
    virtual QCoro::Task<void> ShowServiceAsync(desktop::ServiceViewModel* service, std::stop_token token) = 0;
};

} // namespace quillmar::views
