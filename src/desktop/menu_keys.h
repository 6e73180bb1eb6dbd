#pragma once

#include <QtQml/qqmlregistration.h>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace quillmar::desktop {

// Makes the key gestures written on a window's menu entries work as keys.
// The entries (MenuEntry) show their gesture as text only, so that a gesture
// written both in the main menu and in a context menu is never registered
// twice (two equal shortcuts in one window would both stay silent). A
// pressed key runs the first entry, walked depth-first through the menus and
// their submenus, whose gesture it is and which is enabled with a command
// that can execute; an entry that cannot run leaves the key to the next.
class MenuKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(QObject* menu READ Menu WRITE SetMenu NOTIFY menuChanged FINAL)

public:
    explicit MenuKeys(QObject* parent = nullptr);

    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);
    QObject* Menu() const { return menu_; }
    void SetMenu(QObject* menu);

    // The entries with a gesture, in walking order.
    QList<QObject*> Entries() const;
    // Runs the entry for `keys`; true when one ran.
    bool Press(const QKeySequence& keys);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void windowChanged();
    void menuChanged();

private:
    void Walk(QObject* menu, QList<QObject*>& entries) const;
    static bool CanRun(QObject* entry);

    QPointer<QQuickWindow> window_;
    QPointer<QObject> menu_;
};

} // namespace quillmar::desktop
