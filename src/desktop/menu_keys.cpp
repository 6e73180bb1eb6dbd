#include "desktop/menu_keys.h"

#include <QKeyEvent>
#include <QQmlListReference>
#include <QQuickItem>

namespace quillmar::desktop {

MenuKeys::MenuKeys(QObject* parent) : QObject(parent) {}

void MenuKeys::SetWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
    emit windowChanged();
}

void MenuKeys::SetMenu(QObject* menu) {
    if (menu_ == menu) return;
    menu_ = menu;
    emit menuChanged();
}

void MenuKeys::Walk(QObject* menu, QList<QObject*>& entries) const {
    if (menu == nullptr) return;
    // A menu bar lists its menus; a menu its items.
    QQmlListReference menus(menu, "menus");
    if (menus.isValid()) {
        for (qsizetype i = 0; i < menus.count(); ++i) Walk(menus.at(i), entries);
        return;
    }
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        if (item == nullptr) continue;
        if (!item->property("keyHint").toString().isEmpty()) entries << item;
        if (auto* sub = item->property("subMenu").value<QObject*>()) Walk(sub, entries);
    }
}

QList<QObject*> MenuKeys::Entries() const {
    QList<QObject*> entries;
    Walk(menu_, entries);
    return entries;
}

bool MenuKeys::CanRun(QObject* entry) {
    if (!entry->property("enabled").toBool()) return false;
    auto* command = entry->property("command").value<QObject*>();
    return command != nullptr && command->property("canExecute").toBool();
}

bool MenuKeys::Press(const QKeySequence& keys) {
    for (QObject* entry : Entries()) {
        const QKeySequence gesture(entry->property("keyHint").toString(), QKeySequence::PortableText);
        if (gesture.isEmpty() || gesture != keys) continue;
        // Bindings are tried in order; one that cannot run leaves the key to
        // the next binding with the same gesture.
        if (!CanRun(entry)) continue;
        QMetaObject::invokeMethod(entry->property("command").value<QObject*>(), "execute");
        return true;
    }
    return false;
}

bool MenuKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_unknown || key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift ||
            key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta)
            return false;
        if (Press(QKeySequence(key->keyCombination()))) return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmar::desktop

#include "moc_menu_keys.cpp"
