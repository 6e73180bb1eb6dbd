#pragma once

#include "desktop/sliced_incubation.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <optional>

namespace quillmar::desktop {
class AccountViewModel;
class SettingsStore;
} // namespace quillmar::desktop

namespace quillmar::views {
class MainViewModel;
class MonitorServices;
class ProjectStore;
} // namespace quillmar::views

namespace quillmar::app {

// The program's title, shown on the main window and in crash reports.
inline const QString kProgramTitle = QStringLiteral("Quillmar SQL Keldmoor");

// Sets the style and the application's names and version; call before the
// application object is made.
void PrepareApplication();

// The long-lived objects of the desktop program, made once at start and
// joined: the settings with the theme and the diagnostics log following
// them, the crash handler, the account, the project list, SQL access, the
// dialog and window services, the alert channels' secrets, the services
// bundle, the main view model and the main window.
//
// Every per-user file lies in QuillmarPaths::AppDataFolder, which follows
// XDG_DATA_HOME (else HOME): to start the program over another home, set
// those before Start.
class Program {
public:
    // Makes everything in `engine` and shows the main window; the view
    // model's first work (account, projects, first selection) is posted to
    // run once the event loop turns, after the window is on screen. A
    // settings or project list file that cannot be read starts the program
    // with the defaults and the reason shown in the window. Gives none when
    // the main window's view failed to load (the engine has warned why).
    static std::unique_ptr<Program> Start(QQmlApplicationEngine& engine);
    ~Program();

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    desktop::SettingsStore& Settings() const { return *settings_; }
    views::MonitorServices& Services() const { return *services_; }
    views::MainViewModel& ViewModel() const { return *viewModel_; }
    QQuickWindow* Window() const { return window_; }

private:
    Program() = default;

    std::unique_ptr<desktop::SettingsStore> settings_;
    std::unique_ptr<desktop::AccountViewModel> account_;
    std::unique_ptr<views::MonitorServices> services_;
    std::unique_ptr<views::MainViewModel> viewModel_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<desktop::SlicedIncubation> incubation_;
};

} // namespace quillmar::app
