#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

namespace quillmar::desktop {
class DialogHost;
}

namespace quillmar::views {

// The URL of a view of this library.
QUrl ServerQml(const QString& name);

// Opens a plan window for `plan` (a PlanViewModel), not modal, over `owner`
// and centred on it (on its own without one). The window takes the view
// model: both go when the window is closed. Several may be open at once.
// When the window cannot be made, the view model is deleted and the
// failure (InvalidOperationError) goes to the caller.
QQuickWindow* OpenPlanWindow(desktop::DialogHost& host, QObject* plan, QQuickWindow* owner);

} // namespace quillmar::views
