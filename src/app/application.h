#pragma once

#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

namespace quillmar::app {

// The program's title, shown on the main window.
inline const QString kProgramTitle = QStringLiteral("Quillmar SQL Keldmoor");

// Sets the style and application names; call before any window is made.
void PrepareApplication();

// Loads the main window into `engine`. Returns false when the view failed to load.
bool LoadMainWindow(QQmlApplicationEngine& engine);

} // namespace quillmar::app
