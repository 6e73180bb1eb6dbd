#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QQmlEngine;

namespace quillmar::desktop {

// Shows the program's dialogs: QML windows made from a file, owned by the
// last visible window (else the main window), modal over it and centred on
// it. A dialog window has a "result" property that it sets before closing.
class DialogHost : public QObject {
    Q_OBJECT
public:
    explicit DialogHost(QQmlEngine& engine, QObject* parent = nullptr);

    QQmlEngine& Engine() const { return engine_; }
    void SetMainWindow(QQuickWindow* window) { main_ = window; }
    QQuickWindow* MainWindow() const { return main_; }

    // The last of the program's visible windows, else its main window, else none.
    QQuickWindow* Owner() const;

    // Makes the dialog without showing it (the caller owns it). Raises
    // InvalidOperationError when the file does not load.
    QQuickWindow* Create(const QUrl& url, const QVariantMap& properties, QQuickWindow* owner = nullptr);
    // Shows a made dialog modally over `owner`, centred on it, and waits until
    // it is closed; gives its "result" and deletes it.
    QCoro::Task<QVariant> ShowAsync(QQuickWindow* dialog, QQuickWindow* owner);
    // Create and ShowAsync.
    QCoro::Task<QVariant> AskAsync(const QUrl& url, QVariantMap properties, QQuickWindow* owner);

    // Places `window` in the middle of `owner` (a window manager does it too,
    // but not every session has one).
    static void CentreOn(QQuickWindow* window, QQuickWindow* owner);

signals:
    // A dialog was shown (for tests that answer it).
    void dialogShown(QQuickWindow* dialog);

private:
    QQmlEngine& engine_;
    QPointer<QQuickWindow> main_;
};

// The URL of a view of the desktop library.
QUrl DesktopQml(const QString& name);

} // namespace quillmar::desktop
