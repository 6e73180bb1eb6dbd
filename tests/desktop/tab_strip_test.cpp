// A tab strip narrower than its tabs, as a server page's is beside the
// docked assistant in the smallest window.

#include "view_test_support.h"

#include <QQuickItem>
#include <QTest>

namespace quillmar::desktop {
namespace {

using quillmar::test::WaitUntil;

// The box of an item in the window.
QRectF TabStripBox(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The part of the strip that shows tabs: between its arrows when they show.
QRectF TabStripRoom(QQuickWindow* window) {
    auto* strip = test::Find<QQuickItem>(window, "Strip");
    QRectF room = TabStripBox(strip);
    auto* back = test::Find<QQuickItem>(window, "TabsBack");
    auto* more = test::Find<QQuickItem>(window, "TabsMore");
    if (back != nullptr && back->isVisible()) room.setLeft(TabStripBox(back).right());
    if (more != nullptr && more->isVisible()) room.setRight(TabStripBox(more).left());
    return room;
}

// Every tab chosen by the program, as a page opened on it or the assistant
// choosing it: the chosen tab shows whole, clear of the arrows, and the
// first one at the start is not half hidden under an arrow either.
TEST(TabStripTest, TheChosenTabShowsWholeBetweenTheArrows) {
    auto engine = test::MakeEngine();
    std::unique_ptr<QQuickWindow> window(test::MakeWindow(*engine, R"(
Window {
    id: window
    property int chosen: 0
    width: 252
    height: 80
    color: Theme.background
    TabStrip {
        objectName: "Strip"
        width: parent.width
        currentIndex: window.chosen
        TabItem { objectName: "Tab0"; text: "Health" }
        TabItem { objectName: "Tab1"; text: "Activity" }
        TabItem { objectName: "Tab2"; text: "Top queries" }
        TabItem { objectName: "Tab3"; text: "Inventory" }
        TabItem { objectName: "Tab4"; text: "History" }
        TabItem { objectName: "Tab5"; text: "Data I/O" }
        TabItem { objectName: "Tab6"; text: "Sessions" }
        TabItem { objectName: "Tab7"; text: "Backups" }
    }
})"));
    ASSERT_TRUE(window);
    test::Shoot(window.get(), QStringLiteral("tab-strip-start-light"));
    EXPECT_TRUE(test::Find<QQuickItem>(window.get(), "TabsMore")->isVisible());
    for (int chosen : {0, 3, 7, 5, 1, 6, 0}) {
        SCOPED_TRACE(chosen);
        window->setProperty("chosen", chosen);
        auto* tab = test::Find<QQuickItem>(window.get(), qPrintable(QStringLiteral("Tab%1").arg(chosen)));
        ASSERT_TRUE(tab);
        const auto shows = [&] { return TabStripRoom(window.get()).adjusted(-0.5, 0, 0.5, 0).contains(TabStripBox(tab)); };
        EXPECT_TRUE(WaitUntil(shows)) << TabStripBox(tab).left() << ".." << TabStripBox(tab).right() << " in "
                                      << TabStripRoom(window.get()).left() << ".." << TabStripRoom(window.get()).right();
        // And it stays there.
        QTest::qWait(50);
        EXPECT_TRUE(shows());
    }
    test::Shoot(window.get(), QStringLiteral("tab-strip-chosen-first-light"));

    // The arrows walk the strip to its end and back, a tab at a click.
    const auto walk = [&](const char* arrow, const char* last) {
        SCOPED_TRACE(arrow);
        auto* button = test::Find<QQuickItem>(window.get(), arrow);
        ASSERT_TRUE(button);
        int clicks = 0;
        while (button->isEnabled() && clicks < 8) {
            QTest::mouseClick(window.get(), Qt::LeftButton, {},
                              button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
            QCoreApplication::processEvents();
            ++clicks;
        }
        EXPECT_FALSE(button->isEnabled());
        EXPECT_GE(clicks, 2);
        EXPECT_TRUE(TabStripRoom(window.get()).adjusted(-0.5, 0, 0.5, 0).contains(
            TabStripBox(test::Find<QQuickItem>(window.get(), last))));
    };
    walk("TabsMore", "Tab7");
    walk("TabsBack", "Tab0");
}

} // namespace
} // namespace quillmar::desktop
