#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <QList>

#include <functional>
#include <stop_token>

class QQmlEngine;

namespace quillmar::desktop {

// Shows the program's dialogs: QML windows made from a file, modal over the
// owner the caller names and centred on it. A dialog window has a "result"
// property that it sets before closing. A request stopped through its token
// closes its dialog and ends as cancelled. The host knows the program's
// windows in the order they were last shown or activated (its own dialogs,
// the main window and any window tracked), and gives the last visible one as
// the owner for callers that have none of their own.
class DialogHost : public QObject {
    Q_OBJECT
public:
    explicit DialogHost(QQmlEngine& engine, QObject* parent = nullptr);

    QQmlEngine& Engine() const { return engine_; }
    void SetMainWindow(QQuickWindow* window) { main_ = window; }
    QQuickWindow* MainWindow() const { return main_; }

    // The last shown or activated of the visible windows the host knows,
    // else the main window, else none.
    QQuickWindow* DefaultOwner() const;
    // Counts `window` among the program's windows for DefaultOwner (its own
    // dialogs are counted already).
    void Track(QQuickWindow* window);

    // Makes the dialog without showing it (the caller owns it). Raises
    // InvalidOperationError when the file does not load.
    QQuickWindow* Create(const QUrl& url, const QVariantMap& properties, QQuickWindow* owner = nullptr);
    // Shows a made dialog modally over `owner` (application-modal without
    // one), centred on it, and waits until it is closed; gives its "result"
    // and deletes it. A stop request closes and deletes it and raises
    // OperationCanceledError.
    QCoro::Task<QVariant> ShowAsync(QQuickWindow* dialog, QQuickWindow* owner, std::stop_token token);
    // Create and ShowAsync.
    QCoro::Task<QVariant> AskAsync(const QUrl& url, QVariantMap properties, QQuickWindow* owner, std::stop_token token);

    // Places `window` in the middle of `owner` (a window manager does it too,
    // but not every session has one).
    static void CentreOn(QQuickWindow* window, QQuickWindow* owner);
    // Gives a window sized to its content the height `wanted`, or its
    // screen's free height when that is less, and keeps it on the screen.
    // Its minimum and maximum height follow, changed in the order a window
    // manager accepts: the maximum raised before the minimum when it grows,
    // the minimum lowered before the maximum when it shrinks, and the window
    // resized only once both hold the new height, so that it stays framed
    // as a window of a fixed size. Gives the height set.
    static int FitHeight(QQuickWindow* window, int wanted);
    // True once a window has the size it asked for and, framed by a window
    // manager, lies on its screen's free area with its frame (the frame is
    // known only after the window manager took the window on).
    static bool Settled(QQuickWindow* window);
    // Moves `window` so that it and its frame lie on its screen's free area
    // as far as its size allows.
    static void KeepOnScreen(QQuickWindow* window);
    // Places `window` in the middle of its screen's free area; a window larger
    // than that area keeps its top left corner on the screen.
    static void CentreOnScreen(QQuickWindow* window);
    // Shrinks a window larger than its screen's free area, with its frame,
    // to that area, never below its minimum size. Offscreen there is no
    // screen anyone sees, and nothing changes.
    static void FitOnScreen(QQuickWindow* window);

signals:
    // A dialog was shown (for tests that answer it).
    void dialogShown(QQuickWindow* dialog);

private:
    void Raise(QQuickWindow* window);

    QQmlEngine& engine_;
    QPointer<QQuickWindow> main_;
    // Oldest first; the last is the most recently shown or activated.
    QList<QPointer<QQuickWindow>> windows_;
};

// The URL of a view of the desktop library.
QUrl DesktopQml(const QString& name);

} // namespace quillmar::desktop
