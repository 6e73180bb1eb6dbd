#pragma once

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "contrast.h"
#include "run_task.h"
#include "view_test_support.h"

namespace quillmar::test {

// How a window manager treats a window sized to its content: it offers no
// maximise and no resize (neither among its allowed actions nor drawn: a
// frame laid out for a resizable window has a handle below it, taller than
// its side borders). Holds where no window manager runs.
inline ::testing::AssertionResult FramedAsFixedSize(QWindow* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("QUILLMAR_WINDOW_MANAGER"))
        return ::testing::AssertionSuccess();
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_ALLOWED_ACTIONS"), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return ::testing::AssertionFailure() << "xprop failed: " << xprop.readAllStandardError().toStdString();
    const QString said = QString::fromUtf8(xprop.readAllStandardOutput());
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        if (said.contains(QLatin1String(action)))
            return ::testing::AssertionFailure() << "the window manager offers " << action << ": " << said.toStdString();
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QString extents = said.section(QStringLiteral("_NET_FRAME_EXTENTS(CARDINAL) = "), 1).section(u'\n', 0, 0);
    const QStringList sides = extents.split(QStringLiteral(", "));
    if (sides.size() != 4) return ::testing::AssertionFailure() << "no frame: " << said.toStdString();
    if (sides[3].toInt() > sides[0].toInt())
        return ::testing::AssertionFailure() << "framed with a resize handle (frame " << extents.toStdString() << ")";
    return ::testing::AssertionSuccess();
}

// How far apart two pictures of a window are within `box` (in the window's
// coordinates): the mean difference of their colour channels, 0 to 255.
inline double PicturesApart(const QImage& one, const QImage& other, const QRect& box) {
    const qreal ratio = one.devicePixelRatio();
    double sum = 0;
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QPoint at = (QPointF(x, y) * ratio).toPoint();
            if (!one.rect().contains(at) || !other.rect().contains(at)) continue;
            const QColor a = one.pixelColor(at), b = other.pixelColor(at);
            sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            ++count;
        }
    return count > 0 ? sum / count / 3 : 255;
}

// Where a picture of a dialog shows anything but the dialog's colour in the
// margins above and below its content (empty when nowhere): content drawn
// there lies off the place the scene lays it out, where clicks land.
inline QString DrawnInTheMargins(const QImage& shot, const QColor& ground) {
    const qreal ratio = shot.devicePixelRatio();
    const int edge = qRound(2 * ratio), band = qRound(12 * ratio), right = shot.width() - qRound(24 * ratio);
    const auto off = [&](int x, int y) {
        const QColor seen = shot.pixelColor(x, y);
        return std::abs(seen.red() - ground.red()) > 8 || std::abs(seen.green() - ground.green()) > 8 ||
               std::abs(seen.blue() - ground.blue()) > 8;
    };
    for (int y = edge; y < band; ++y)
        for (int x = edge; x < right; ++x) {
            if (off(x, y)) return QStringLiteral("at %1,%2 in the top margin").arg(x / ratio).arg(y / ratio);
            const int low = shot.height() - 1 - y;
            if (off(x, low)) return QStringLiteral("at %1,%2 in the bottom margin").arg(x / ratio).arg(low / ratio);
        }
    return {};
}

// Whether a dialog shows what a user must see of it: the window and its
// frame on its screen, framed by a window manager as of a fixed size; its
// content drawn where its scene lays it out (nothing in its margins, the
// named items shown on the display as the scene draws them); the size the window has on the display the one its
// scene is drawn and hit-tested for; its size hints the size it has (a
// window manager refused none of them); the named items (buttons, texts)
// shown, whole, and inside the window; and its fields whole, or scrolling
// when they are taller than the room the screen leaves.
inline ::testing::AssertionResult DialogShowsAll(QQuickWindow* dialog, std::initializer_list<const char*> buttons) {
    if (dialog == nullptr || !dialog->isVisible()) return ::testing::AssertionFailure() << "no dialog shown";
    // Drawing a frame lays out what changed since the last one (a layout
    // waits for the next frame), and may ask for a new size.
    const QImage drawn = dialog->grabWindow();
    // The program's dialogs keep margins around their fields and buttons.
    const bool framed = dialog->property("sizedToContent").isValid();
    const QSize size = dialog->size();
    const QSize scene = dialog->contentItem()->size().toSize();
    if (scene != size)
        return ::testing::AssertionFailure() << "scene " << scene.width() << "x" << scene.height() << " in a window "
                                             << size.width() << "x" << size.height();
    if (dialog->minimumHeight() != size.height() || dialog->maximumHeight() != size.height())
        return ::testing::AssertionFailure() << "height " << size.height() << " between hints " << dialog->minimumHeight()
                                             << " and " << dialog->maximumHeight();
    QImage display;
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
            display = real.toImage();
            const QSize shown = (QSizeF(real.size()) / real.devicePixelRatio()).toSize();
            if (shown != size)
                return ::testing::AssertionFailure() << "the display shows " << shown.width() << "x" << shown.height()
                                                     << " of a window drawn " << size.width() << "x" << size.height();
            if (const QString where = framed ? DrawnInTheMargins(display, dialog->color()) : QString(); !where.isEmpty())
                return ::testing::AssertionFailure() << "the display shows content " << where.toStdString();
        }
    }
    if (const QString where = framed ? DrawnInTheMargins(drawn, dialog->color()) : QString(); !where.isEmpty())
        return ::testing::AssertionFailure() << "the scene is drawn with content " << where.toStdString();
    if (dialog->property("sizedToContent").toBool()) {
        if (auto framed = FramedAsFixedSize(dialog); !framed) return framed;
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
        // The display shows it as the scene draws it, where clicks land.
        if (!display.isNull()) {
            if (const double apart = PicturesApart(drawn, display, box.toAlignedRect()); apart >= 4)
                return ::testing::AssertionFailure() << name << " is shown otherwise than drawn (" << apart << " apart)";
        }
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

// Under a window manager, saves the dialog as the display shows it, with the
// frame and title bar the window manager gave it, as "<name>-framed".
inline void ShootFramed(QQuickWindow* dialog, const QString& name) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("QUILLMAR_WINDOW_MANAGER") ||
        dialog->screen() == nullptr)
        return;
    const QRect frame = dialog->frameGeometry();
    const QPixmap shot = dialog->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(shot.save(desktop::test::ScreenshotDir() + u'/' + name + QStringLiteral("-framed.png")));
}

// The part of a dialog's fields that scrolls, when `item` lies in it.
inline QQuickItem* FieldsHolding(QQuickWindow* dialog, QQuickItem* item) {
    auto* fields = dialog->findChild<QQuickItem*>(QStringLiteral("DialogFields"));
    for (QQuickItem* up = item; fields != nullptr && up != nullptr; up = up->parentItem())
        if (up == fields) return fields;
    return nullptr;
}

// Whether the display draws an item of a dialog where its scene lays it out,
// where clicks on it land: the display's picture of the window shows there
// what the scene draws there. Holds offscreen, where the scene's picture is
// the one shown.
inline ::testing::AssertionResult DrawnWhereLaidOut(QQuickWindow* dialog, QQuickItem* item) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || dialog->screen() == nullptr)
        return ::testing::AssertionSuccess();
    const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect().intersected(
        QRect(QPoint(0, 0), dialog->size()));
    if (box.isEmpty()) return ::testing::AssertionFailure() << item->objectName().toStdString() << " lies outside the window";
    double apart = 0;
    // (The display shows the next frame a little later.)
    const bool same = WaitUntil([&] {
        const QImage scene = dialog->grabWindow();
        apart = PicturesApart(scene, dialog->screen()->grabWindow(dialog->winId()).toImage(), box);
        return apart < 4;
    }, std::chrono::seconds(3));
    if (!same)
        return ::testing::AssertionFailure() << item->objectName().toStdString() << " is not drawn where it is laid out at "
                                             << box.top() << ".." << box.bottom() << " (the display's picture there is "
                                             << apart << " apart from the scene's)";
    return ::testing::AssertionSuccess();
}

// Whether a user can reach the named item: shown whole inside the window and
// drawn where it is laid out, or in fields that scroll (it is brought into
// view as a user scrolls to it).
inline ::testing::AssertionResult Reachable(QQuickWindow* dialog, const char* name) {
    auto* item = dialog->findChild<QQuickItem*>(QString::fromLatin1(name));
    if (item == nullptr || !item->isVisible() || item->width() <= 0) return ::testing::AssertionFailure() << name << " is not shown";
    QQuickItem* fields = FieldsHolding(dialog, item);
    if (fields != nullptr && fields->property("interactive").toBool()) return ::testing::AssertionSuccess();
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!QRectF(0, 0, dialog->width(), dialog->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
        return ::testing::AssertionFailure() << name << " at " << box.top() << ".." << box.bottom() << " outside a window "
                                             << dialog->height() << " high";
    return DrawnWhereLaidOut(dialog, item);
}

// Clicks the named item in the middle of where it is drawn, as a user does,
// having scrolled the dialog's fields to it first where they scroll.
inline ::testing::AssertionResult ClickWhereDrawn(QQuickWindow* dialog, const char* name) {
    if (auto reachable = Reachable(dialog, name); !reachable) return reachable;
    auto* item = dialog->findChild<QQuickItem*>(QString::fromLatin1(name));
    if (QQuickItem* fields = FieldsHolding(dialog, item); fields != nullptr && fields->property("interactive").toBool()) {
        const QRectF seen = fields->mapRectToScene(QRectF(0, 0, fields->width(), fields->height()));
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        qreal shift = 0;
        if (box.top() < seen.top()) shift = box.top() - seen.top();
        else if (box.bottom() > seen.bottom()) shift = box.bottom() - seen.bottom();
        if (shift != 0) {
            fields->setProperty("contentY", fields->property("contentY").toReal() + shift);
            (void)dialog->grabWindow();
        }
    }
    if (auto drawn = DrawnWhereLaidOut(dialog, item); !drawn) return drawn;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, centre.toPoint());
    return ::testing::AssertionSuccess();
}

// Whether the named combo box opens its list when clicked where it is drawn
// (the list closes again with Escape).
inline ::testing::AssertionResult OpensWhereDrawn(QQuickWindow* dialog, const char* name) {
    if (auto clicked = ClickWhereDrawn(dialog, name); !clicked) return clicked;
    auto* box = dialog->findChild<QQuickItem*>(QString::fromLatin1(name));
    auto* popup = box->property("popup").value<QObject*>();
    if (popup == nullptr) return ::testing::AssertionFailure() << name << " has no list";
    if (!WaitUntil([&] { return popup->property("opened").toBool(); }, std::chrono::seconds(3)))
        return ::testing::AssertionFailure() << name << " did not open where it is drawn";
    QTest::keyClick(dialog, Qt::Key_Escape);
    if (!WaitUntil([&] { return !popup->property("visible").toBool(); }))
        return ::testing::AssertionFailure() << name << "'s list did not close";
    return ::testing::AssertionSuccess();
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
