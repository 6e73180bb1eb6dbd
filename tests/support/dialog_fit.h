#pragma once

#include <QGuiApplication>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "contrast.h"
#include "run_task.h"
#include "view_test_support.h"

namespace quillmar::test {

// Whether a dialog shows what a user must see of it: the window and its
// frame on its screen; the size the window has on the display the one its
// scene is drawn and hit-tested for; its size hints the size it has (a
// window manager refused none of them); the named items (buttons, texts)
// shown, whole, and inside the window; and its fields whole, or scrolling
// when they are taller than the room the screen leaves.
inline ::testing::AssertionResult DialogShowsAll(QQuickWindow* dialog, std::initializer_list<const char*> buttons) {
    if (dialog == nullptr || !dialog->isVisible()) return ::testing::AssertionFailure() << "no dialog shown";
    // Drawing a frame lays out what changed since the last one (a layout
    // waits for the next frame), and may ask for a new size.
    (void)dialog->grabWindow();
    const QSize size = dialog->size();
    const QSize scene = dialog->contentItem()->size().toSize();
    if (scene != size)
        return ::testing::AssertionFailure() << "scene " << scene.width() << "x" << scene.height() << " in a window "
                                             << size.width() << "x" << size.height();
    if (dialog->minimumHeight() != size.height() || dialog->maximumHeight() != size.height())
        return ::testing::AssertionFailure() << "height " << size.height() << " between hints " << dialog->minimumHeight()
                                             << " and " << dialog->maximumHeight();
    if (dialog->screen() != nullptr) {
        const QRect area = dialog->screen()->availableGeometry();
        if (!area.contains(dialog->frameGeometry()))
            return ::testing::AssertionFailure()
                   << "frame " << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << " "
                   << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height() << " off the screen's "
                   << area.width() << "x" << area.height() << " (window " << size.height() << " high, frame "
                   << dialog->frameMargins().top() << " + " << dialog->frameMargins().bottom() << ")";
        // On a display server the window's own picture tells its real size.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            const QPixmap real = dialog->screen()->grabWindow(dialog->winId());
            const QSize shown = (QSizeF(real.size()) / real.devicePixelRatio()).toSize();
            if (shown != size)
                return ::testing::AssertionFailure() << "the display shows " << shown.width() << "x" << shown.height()
                                                     << " of a window drawn " << size.width() << "x" << size.height();
        }
    }
    const QRectF room(0, 0, size.width(), size.height());
    for (const char* name : buttons) {
        auto* button = dialog->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (button == nullptr || !button->isVisible() || button->width() <= 0)
            return ::testing::AssertionFailure() << name << " is not shown";
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        if (!room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
            return ::testing::AssertionFailure() << name << " at " << box.top() << ".." << box.bottom()
                                                 << " outside a window " << size.height() << " high";
        // Laid out for what it holds now (a text wrapped to more lines
        // wants more room).
        if (button->height() < button->implicitHeight() - 0.5)
            return ::testing::AssertionFailure() << name << " " << button->height() << " high of "
                                                 << button->implicitHeight();
    }
    if (auto* fields = dialog->findChild<QQuickItem*>(QStringLiteral("DialogFields"))) {
        const qreal content = fields->property("contentHeight").toReal();
        if (content > fields->height() + 0.5 && !fields->property("interactive").toBool())
            return ::testing::AssertionFailure() << "fields " << content << " high cut to " << fields->height();
    }
    return ::testing::AssertionSuccess();
}

// Waits (with the test runner's watchdog) until the dialog shows all it
// holds: a window manager answers a change of size a little later.
inline ::testing::AssertionResult WaitShowsAll(QQuickWindow* dialog, std::initializer_list<const char*> buttons) {
    if (WaitUntil([&] { return static_cast<bool>(DialogShowsAll(dialog, buttons)); })) return ::testing::AssertionSuccess();
    return DialogShowsAll(dialog, buttons);
}

// The text boxes of a window that show a placeholder (nothing typed) whose
// placeholder does not stand out at 4.5:1 from the box's ground, as
// "objectName: contrast": each box as it is, then with the focus, where the
// style draws it in other colours. The focus goes back where it was.
inline QStringList UnreadablePlaceholders(QQuickWindow* window) {
    QList<QQuickItem*> boxes;
    QList<QQuickItem*> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible()) continue;
        pending << item->childItems();
        if (!item->property("placeholderText").toString().isEmpty() && item->property("text").toString().isEmpty()) boxes << item;
    }
    QStringList unreadable;
    // Where fields are seen: the part of a dialog that scrolls, or the window.
    QQuickItem* view = window->findChild<QQuickItem*>(QStringLiteral("DialogFields"));
    if (view == nullptr) view = window->contentItem();
    const auto measure = [&](QQuickItem* box) {
        // Once the window has the size it asked for (the focus or the theme
        // may have changed what it holds); the picture first: drawing it
        // lays out what changed.
        WaitUntil([&] { return static_cast<bool>(DialogShowsAll(window, {})); });
        const QImage shot = window->grabWindow();
        const QRectF seen = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()))
                                .intersected(QRectF(QPointF(0, 0), QSizeF(shot.size()) / shot.devicePixelRatio()))
                                .adjusted(-0.5, -0.5, 0.5, 0.5);
        if (!seen.contains(box->mapRectToScene(QRectF(0, 0, box->width(), box->height())))) {
            // Scrolled out of view: a box with the focus is brought into it.
            if (box->hasActiveFocus()) unreadable << box->objectName() + QStringLiteral(": focused out of view");
            return;
        }
        const QString placeholder = box->property("placeholderText").toString();
        QQuickItem* drawn = nullptr;
        for (QQuickItem* child : box->childItems())
            if (child->isVisible() && child->property("text").toString() == placeholder) drawn = child;
        const QString name = box->objectName() + (box->hasActiveFocus() ? QStringLiteral(" (focused)") : QString());
        if (drawn == nullptr) {
            unreadable << name + QStringLiteral(": no placeholder drawn");
            return;
        }
        const QPointF inside = box->mapToScene(QPointF(4, box->height() / 2)) * shot.devicePixelRatio();
        const QColor ground = shot.pixelColor(inside.toPoint());
        const QRectF text = drawn->mapRectToScene(QRectF(0, 0, drawn->width(), drawn->height()))
                                .intersected(box->mapRectToScene(QRectF(4, 4, box->width() - 8, box->height() - 8)));
        const double contrast = StrongestContrast(shot, text, ground);

        if (contrast < 4.5) unreadable << QStringLiteral("%1: %2").arg(name).arg(contrast, 0, 'f', 2);
    };
    QQuickItem* focused = window->activeFocusItem();
    for (QQuickItem* box : boxes) measure(box);
    for (QQuickItem* box : boxes) {
        box->forceActiveFocus();
        if (WaitUntil([&] { return box->hasActiveFocus(); })) measure(box);
        else unreadable << box->objectName() + QStringLiteral(": takes no focus");
    }
    if (focused != nullptr) focused->forceActiveFocus();
    return unreadable;
}

// The same in the light and the dark theme.
inline void ExpectReadablePlaceholders(QQuickWindow* window) {
    desktop::test::InBothThemes([&](const QString& theme) {
        const QStringList unreadable = UnreadablePlaceholders(window);
        EXPECT_TRUE(unreadable.isEmpty()) << theme.toStdString() << ": " << unreadable.join(u", ").toStdString();
    });
}

} // namespace quillmar::test
