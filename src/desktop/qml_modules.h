#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace quillmar::desktop {

// The program's QML modules ("Quillmar.Desktop", "Quillmar.Views.Server" and
// the others) are resources under qrc:/qt/qml/, one folder per module named
// by its URI, and each registers its C++ types through the plugin linked
// with its library. Qt 6.4 does not look for modules there by itself (later
// versions do), so every engine is pointed at it before it loads anything.
// It also makes the engine's shared tool tip (the one every ToolTip.text
// shows in) show its text as plain text. The style is set before.
void PrepareEngine(QQmlEngine& engine);

// The address of the QML file of `type` in the module `uri`:
// ModuleFileUrl("Quillmar.Desktop", "ConfirmWindow").
QUrl ModuleFileUrl(const QString& uri, const QString& type);

} // namespace quillmar::desktop
