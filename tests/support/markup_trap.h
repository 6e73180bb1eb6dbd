#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "local_http_server.h"
#include "qml_warnings.h"
#include "run_task.h"

namespace quillmar::test {

// Texts from outside as an attacker would write them: a picture from an
// address (a listener on loopback counts who comes for it) and a link.
// A view that reads any of them as markup asks the listener for the picture
// (or lays the markup out: the combo box's entry crashed on it).
//
//   MarkupTrap trap;
//   ... fill the view models with trap.Text(u"Sales"), show the window ...
//   EXPECT_EQ(trap.ReadAsMarkup(window), QStringList());  // popups and tool tips too
//   EXPECT_EQ(trap.Requests(window), QStringList());
class MarkupTrap {
public:
    // `plain` followed by a picture whose address names it, or, with `link`,
    // wrapped in a link.
    QString Text(const QString& plain, bool link = false) const {
        const QString address = Address(plain);
        if (link) return QStringLiteral("<a href='%1'>%2</a>").arg(address, plain);
        return plain + QStringLiteral("<img src='%1' width='40' height='40'>").arg(address);
    }

    // The texts in the window that hold a trap's markup and are read as
    // markup ("objectName/class: text"): as the window shows them, then in
    // each combo box's open list and in each tool tip that holds a trap text.
    QStringList ReadAsMarkup(QQuickWindow* window) const {
        QStringList found = Scan(window);
        const auto add = [&](const QStringList& more) {
            for (const QString& text : more) {
                if (!found.contains(text)) found << text;
            }
        };
        for (QQuickItem* item : Items(window)) {
            if (item->inherits("QQuickComboBox") && item->isVisible()) {
                if (QObject* popup = item->property("popup").value<QObject*>()) {
                    QMetaObject::invokeMethod(popup, "open");
                    QCoreApplication::processEvents();
                    add(Scan(window));
                    QMetaObject::invokeMethod(popup, "close");
                }
            }
            for (QObject* child : item->children()) {
                if (qstrcmp(child->metaObject()->className(), "QQuickToolTipAttached") != 0) continue;
                const QString text = child->property("text").toString();
                if (!text.contains(Root())) continue;
                QMetaObject::invokeMethod(child, "show", Q_ARG(QString, text), Q_ARG(int, -1));
                QCoreApplication::processEvents();
                add(Scan(window));
                QMetaObject::invokeMethod(child, "hide");
            }
        }
        QCoreApplication::processEvents();
        return found;
    }

    // The paths the listener was asked for, once a request of the trap's
    // own (a text in the window read as markup on purpose, after everything
    // else) has come: the views' requests, if any, came first.
    QStringList Requests(QQuickWindow* window) {
        QQmlEngine* engine = qmlEngine(window);
        QStringList others;
        if (engine == nullptr) return {QStringLiteral("(the window has no engine)")};
        // The trap's own picture is not there: QML says so, as it should.
        const QmlWarningsExpected notFound;
        QQmlComponent component(engine);
        component.setData("import QtQuick\nText { textFormat: Text.RichText }", QUrl(QStringLiteral("file:///trap.qml")));
        const std::unique_ptr<QObject> control(component.create());
        if (auto* item = qobject_cast<QQuickItem*>(control.get())) {
            item->setParentItem(window->contentItem());
            item->setProperty("text", Text(QStringLiteral("control")));
        }
        const auto asked = [this] {
            QStringList paths;
            for (const HttpExchange& exchange : listener_.Requests()) paths << exchange.path;
            return paths;
        };
        const bool heard = WaitUntil([&] { return asked().contains(QStringLiteral("/control")); });
        others = asked();
        others.removeAll(QStringLiteral("/control"));
        if (!heard) others << QStringLiteral("(the listener did not hear even its own request)");
        return others;
    }

private:
    // The texts in the window as it is now that hold a trap's markup and
    // are read as markup. Rich text we build escapes the trap: its markup is
    // gone then.
    QStringList Scan(QQuickWindow* window) const {
        QStringList found;
        for (QQuickItem* item : Items(window)) {
            const QVariant format = item->property("textFormat");
            if (!format.isValid() || format.toInt() == Qt::PlainText) continue;
            const QString text = item->property("text").toString();
            if (text.contains(QStringLiteral("<img src='") + Root()) || text.contains(QStringLiteral("<a href='") + Root()))
                found << item->objectName() + u'/' + QString::fromLatin1(item->metaObject()->className()) + QStringLiteral(": ") + text;
        }
        return found;
    }
    QString Root() const { return listener_.Url(QStringLiteral("/")).toString(); }
    QString Address(const QString& plain) const { return listener_.Url(u'/' + plain).toString(QUrl::FullyEncoded); }
    static QList<QQuickItem*> Items(QQuickWindow* window) {
        QList<QQuickItem*> all;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            all << item;
            pending << item->childItems();
        }
        return all;
    }

    LocalHttpServer listener_;
};

} // namespace quillmar::test
