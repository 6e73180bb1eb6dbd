#pragma once

#include "desktop/dialog_host.h"
#include "desktop/settings_view_model.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QIcon>
#include <QObject>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <memory>
#include <stop_token>

class QJSEngine;
class QQmlEngine;

namespace quillmar::desktop {

class ServiceViewModel;
class UpdateViewModel;

// Opens addresses (web pages, mail links, folders) with the desktop's own
// programs. Tests replace the opener.
class Launcher {
public:
    // True when the desktop took the address.
    static bool Open(const QUrl& address);
    // An empty function puts the desktop's opener back.
    static void SetOpener(std::function<bool(const QUrl&)> opener);
};

// The windows the desktop library opens by itself, for the views of one
// engine: the update and about windows, and the launcher and clipboard that
// the windows' buttons use. One per engine, reached from QML as
// "DesktopWindows".
class DesktopWindows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl downloadPage READ DownloadPage CONSTANT FINAL)

public:
    explicit DesktopWindows(QQmlEngine& engine, QObject* parent = nullptr);
    ~DesktopWindows() override;

    // The one of `engine` (made on first use, owned by the engine).
    static DesktopWindows& Of(QQmlEngine& engine);
    // QML's "DesktopWindows": the engine's own.
    static DesktopWindows* create(QQmlEngine* engine, QJSEngine*);

    DialogHost& Host() { return host_; }
    static QUrl DownloadPage();
    // The program's icon, from this library's assets.
    static QIcon ProgramIcon();

    // Makes a new update check and shows its window over `owner` (nothing
    // without an owner). A failure (such as a refused feed address) goes to
    // the screen-error handler.
    Q_INVOKABLE void showUpdate(QQuickWindow* owner);
    // Shows the update window for `viewModel`: the check starts when the
    // window is open and is cancelled when it closes.
    QCoro::Task<void> ShowUpdateAsync(QQuickWindow* owner, UpdateViewModel* viewModel, std::stop_token token = {});

    // The about window of a program `name`, with a note.
    Q_INVOKABLE void showAbout(QQuickWindow* owner, const QString& name, const QString& note);
    QQuickWindow* MakeAboutWindow(const QString& name, const QString& note, QQuickWindow* owner);

    // The collector-service window over `owner` for a view model that
    // outlives it; the window's copy puts the install line on the clipboard.
    // A stop request closes a window and raises OperationCanceledError.
    QCoro::Task<void> ShowServiceAsync(QQuickWindow* owner, ServiceViewModel* viewModel, std::stop_token token = {});
    QQuickWindow* MakeServiceWindow(ServiceViewModel* viewModel, QQuickWindow* owner);

    // The settings window; true after a save, false after Cancel, none when
    // closed otherwise.
    QCoro::Task<std::optional<bool>> ShowSettingsAsync(QQuickWindow* owner, SettingsViewModel* viewModel,
                                                       std::stop_token token = {});
    QQuickWindow* MakeSettingsWindow(SettingsViewModel* viewModel, QQuickWindow* owner);
    // Shows the settings window for `viewModel` modally over `owner` and
    // does not wait; the window takes the view model and deletes it after
    // closing. Nothing without an owner or a view model.
    Q_INVOKABLE void showSettings(QQuickWindow* owner, quillmar::desktop::SettingsViewModel* viewModel);

    // A main window opens in the middle of its screen: a window manager may
    // place it anywhere, and a session without one leaves it at the corner.
    Q_INVOKABLE void centreOnScreen(QQuickWindow* window) { DialogHost::CentreOnScreen(window); }
    // A dialog's height for its content, within its screen (DialogHost::FitHeight).
    Q_INVOKABLE int fitHeight(QQuickWindow* window, int wanted) { return DialogHost::FitHeight(window, wanted); }
    Q_INVOKABLE bool settled(QQuickWindow* window) { return DialogHost::Settled(window); }
    Q_INVOKABLE bool openUrl(const QUrl& address) { return Launcher::Open(address); }
    // The help page of `topic` through the launcher; false when the desktop
    // did not take it.
    Q_INVOKABLE bool openHelp(const QString& topic);
    // The logs folder in the file manager (nothing without a window).
    Q_INVOKABLE void openLogsFolder(QQuickWindow* window);
    // Plain text on the clipboard, marked secret so clipboard histories leave
    // it out; false without a clipboard.
    Q_INVOKABLE bool copyText(const QString& text);

private:
    QQmlEngine& engine_;
    DialogHost host_;
};

} // namespace quillmar::desktop
