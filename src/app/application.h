#pragma once

#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

namespace quillmar::desktop {
class SettingsStore;
}

namespace quillmar::app {

// The program's title, shown on the main window.
inline const QString kProgramTitle = QStringLiteral("Quillmar SQL Keldmoor");

// Sets the style, the application's names and version, and the view types;
// call before any window is made.
void PrepareApplication();

// Loads the settings, makes the theme follow them (and the desktop's own
// preference), attaches the crash handler and the diagnostics switch, then
// loads the main window into `engine`. Returns false when the view failed to
// load; a settings file that cannot be read raises IoError.
bool LoadMainWindow(QQmlApplicationEngine& engine);

// The settings store of the engine's program (none before LoadMainWindow).
desktop::SettingsStore* SettingsOf(QQmlApplicationEngine& engine);

} // namespace quillmar::app
