#include "desktop/command.h"
#include "desktop/menu_keys.h"

#include "view_test_support.h"

#include <QQmlListReference>
#include <QTest>

namespace quillmar::desktop {
namespace {

// A menu bar whose entries carry gestures at every depth, two of them again
// on later entries, and a context menu that shows one of the same gestures.
const QByteArray kWindow = R"(
ApplicationWindow {
    id: root
    width: 480; height: 320
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    required property QtObject refresh
    required property QtObject deep
    required property QtObject blocked
    required property QtObject disabledOne
    required property QtObject later
    menuBar: MenuBar {
        id: bar
        objectName: "Bar"
        Menu {
            title: "File"
            MenuEntry { text: "Refresh"; keyHint: "F5"; command: root.refresh }
            Menu {
                title: "More"
                Menu {
                    title: "Even more"
                    MenuEntry { text: "Deep"; keyHint: "Ctrl+Shift+K"; command: root.deep }
                }
            }
            MenuEntry { text: "Blocked"; keyHint: "Ctrl+B"; command: root.blocked }
            MenuEntry { text: "Off"; keyHint: "Ctrl+D"; command: root.disabledOne; enabled: false }
            MenuEntry { text: "No command"; keyHint: "Ctrl+N" }
        }
        Menu {
            title: "Edit"
            // The same gestures as entries above that cannot run: the key
            // goes on to these.
            MenuEntry { text: "Later"; keyHint: "Ctrl+B"; command: root.later }
            MenuEntry { text: "Later too"; keyHint: "Ctrl+D"; command: root.later }
        }
    }
    Menu {
        id: context
        MenuEntry { text: "Refresh"; keyHint: "F5"; command: root.refresh }
    }
    MenuKeys { objectName: "Keys"; window: root; menu: bar }
}
)";

TEST(MenuKeys, GesturesOnEntriesRunTheirCommandsOnceAndOnlyWhenTheyCan) {
    auto engine = test::MakeEngine();
    int refreshes = 0, deeps = 0, blocked = 0, disabled = 0, later = 0;
    Command refresh([&] { ++refreshes; });
    Command deep([&] { ++deeps; });
    Command blockedCommand([&] { ++blocked; }, [] { return false; });
    Command disabledCommand([&] { ++disabled; });
    Command laterCommand([&] { ++later; });
    std::unique_ptr<QQuickWindow> window(test::MakeWindow(
        *engine, kWindow,
        {{QStringLiteral("refresh"), QVariant::fromValue(static_cast<QObject*>(&refresh))},
         {QStringLiteral("deep"), QVariant::fromValue(static_cast<QObject*>(&deep))},
         {QStringLiteral("blocked"), QVariant::fromValue(static_cast<QObject*>(&blockedCommand))},
         {QStringLiteral("disabledOne"), QVariant::fromValue(static_cast<QObject*>(&disabledCommand))},
         {QStringLiteral("later"), QVariant::fromValue(static_cast<QObject*>(&laterCommand))}}));
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return window->isExposed(); }));
    window->requestActivate();
    auto* keys = test::Find<MenuKeys>(window.get(), "Keys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->Entries().size(), 7);

    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(refreshes, 1);
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(deeps, 1);
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(blocked, 0);
    EXPECT_EQ(disabled, 0);
    // An entry that cannot run (its command refuses, or it is disabled)
    // leaves the key to the next entry with that gesture.
    EXPECT_EQ(later, 2);
    // The gestures show as hints on the entries.
    QQmlListReference menus(test::Find<QObject>(window.get(), "Bar"), "menus");
    QMetaObject::invokeMethod(menus.at(0), "open");
    QCoreApplication::processEvents();
    test::InBothThemes([&](const QString& theme) { test::Shoot(window.get(), QStringLiteral("menu-keys-") + theme); });
}

} // namespace
} // namespace quillmar::desktop
