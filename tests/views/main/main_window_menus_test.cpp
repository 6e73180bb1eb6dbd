#include "views/main/main_view_model.h"

#include "core/paths.h"
#include "desktop/desktop_windows.h"
#include "desktop/dialog_host.h"

#include "main_view_model_fixture.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QMetaProperty>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace quillmar::views {
namespace {

using main_test::MainViewModelTest;
using quillmar::test::ShotProbe;
using quillmar::test::WaitUntil;

// The main window with its menus, over a project of two simulated servers
// and an alert channel.
class MainWindowMenusTest : public MainViewModelTest {
protected:
    void SetUp() override {
        MainViewModelTest::SetUp();
        const QString shop = Write(QStringLiteral("shop.monitor.json"),
                                   ProjectJson(QStringLiteral("Shop"),
                                               {ServerJson(QStringLiteral("shop-primary"), QStringLiteral("db1")),
                                                ServerJson(QStringLiteral("reporting"), QStringLiteral("db2"))},
                                               4, QStringLiteral(R"(,"alerts":{"channels":[{"name":"Ops","type":"teams"}]})")));
        Make({shop});
        // Every SQL login's password is asked for; answered once, it is kept.
        for (int i = 0; i < 4; ++i) windows->passwords.push_back(SqlPasswordAnswer{QStringLiteral("secret"), false});
        Start();
        ASSERT_TRUE(WaitUntil([&] { return vm->HasProject() && vm->Servers().Count() == 2 && vm->Channels().Count() == 1; }));
        engine = desktop::test::MakeEngine();
        window = desktop::test::MakeWindow(*engine, "import Quillmar.Views.Main\nMainWindow {}",
                                           {{QStringLiteral("viewModel"), QVariant::fromValue(vm.get())}});
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(WaitUntil([&] { return window->isExposed(); }));
    }
    void TearDown() override {
        delete window.data();
        desktop::Launcher::SetOpener({});
        MainViewModelTest::TearDown();
    }

    // Nothing of the view model runs.
    bool Idle() const {
        for (const auto& [name, command] : AsyncCommands())
            if (command->IsRunning()) return false;
        return !vm->IsBusy();
    }
    // The view model's asynchronous commands by their names.
    std::map<QString, desktop::AsyncCommand*> AsyncCommands() const {
        std::map<QString, desktop::AsyncCommand*> commands;
        const QMetaObject* meta = vm->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i)
            if (auto* command = qobject_cast<desktop::AsyncCommand*>(meta->property(i).read(vm.get()).value<QObject*>()))
                commands[QString::fromLatin1(meta->property(i).name())] = command;
        return commands;
    }
    // Shows the page of the first server, waiting for its check.
    void ShowFirstPage() {
        vm->SetSelectedServer(Row(0));
        ASSERT_TRUE(WaitUntil([&] { return Row(0)->HasState() && Idle(); }, std::chrono::seconds(30)));
        ASSERT_NE(vm->Current(), nullptr);
    }
    QQuickItem* Item(const char* name) const { return desktop::test::Find<QQuickItem>(window, name); }
    bool Enabled(const char* name) const {
        auto* item = desktop::test::Find<QObject>(window, name);
        return item != nullptr && item->property("enabled").toBool();
    }
    void Trigger(const char* name) {
        auto* entry = desktop::test::Find<QObject>(window, name);
        ASSERT_NE(entry, nullptr) << name;
        QMetaObject::invokeMethod(entry, "triggered");
    }
    void Focus(const char* name) {
        QQuickItem* item = Item(name);
        ASSERT_NE(item, nullptr) << name;
        item->forceActiveFocus();
        ASSERT_TRUE(item->hasActiveFocus()) << name;
    }
    // The dialog the window shows next, once `act` has run.
    template <typename F>
    QPointer<QQuickWindow> DialogAfter(F act) {
        QPointer<QQuickWindow> shown;
        auto& host = desktop::DesktopWindows::Of(*engine).Host();
        auto connection = QObject::connect(&host, &desktop::DialogHost::dialogShown, window,
                                           [&](QQuickWindow* dialog) { shown = dialog; });
        act();
        EXPECT_TRUE(WaitUntil([&] { return shown != nullptr; }));
        QObject::disconnect(connection);
        return shown;
    }

    std::unique_ptr<QQmlEngine> engine;
    QPointer<QQuickWindow> window;
};

// Each gesture of the window menu runs its command, and only that one, with
// the keyboard focus in any part of the window; the same gestures shown as
// hints in the lists' menus take nothing away from the keys.
TEST_F(MainWindowMenusTest, EveryGestureOfTheWindowMenuRunsItsCommandAnywhere) {
    ShowFirstPage();
    // The runs of each command: a start and an end each.
    std::map<QString, std::pair<desktop::AsyncCommand*, std::unique_ptr<QSignalSpy>>> runs;
    for (const auto& [name, command] : AsyncCommands())
        runs[name] = {command, std::make_unique<QSignalSpy>(command, &desktop::AsyncCommand::isRunningChanged)};

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* focus;
        desktop::AsyncCommand* command;
    };
    const Case cases[] = {
        {Qt::Key_F5, Qt::NoModifier, "ProjectList", vm->CheckAllCommand()},
        {Qt::Key_T, Qt::ControlModifier, "ServerList", vm->TestProjectCommand()},
        {Qt::Key_E, Qt::ControlModifier, "ServerPageHost", vm->AddServerCommand()},
        {Qt::Key_R, Qt::ControlModifier, "ProjectList", vm->CheckServerCommand()},
        {Qt::Key_N, Qt::ControlModifier, "ServerList", vm->NewProjectCommand()},
        {Qt::Key_O, Qt::ControlModifier, "ServerPageHost", vm->OpenProjectCommand()},
        {Qt::Key_F5, Qt::ShiftModifier, "ServerList", vm->RefreshCommand()},
    };
    for (const Case& c : cases) {
        const QString gesture = QKeySequence(c.key | c.modifiers).toString();
        Focus(c.focus);
        for (auto& [name, run] : runs) run.second->clear();
        QTest::keyClick(window, c.key, c.modifiers);
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, std::chrono::seconds(60))) << gesture.toStdString();
        for (auto& [name, run] : runs)
            EXPECT_EQ(run.second->count(), run.first == c.command ? 2 : 0) << gesture.toStdString() << ": " << name.toStdString();
    }
    EXPECT_EQ(windows->serverHeadings.size(), 1u) << "Ctrl+E asks for the new server";

    // The two commands that finish at once, by what they change.
    for (auto& [name, run] : runs) run.second->clear();
    Focus("ProjectList");
    ASSERT_NE(vm->Current(), nullptr);
    QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(vm->Current(), nullptr);
    EXPECT_TRUE(vm->ShowsOverview());
    Focus("ServerList");
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(vm->ShowAssistant());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(vm->ShowAssistant());
    for (auto& [name, run] : runs) EXPECT_EQ(run.second->count(), 0) << name.toStdString();
}

// Delete removes the selected server only from the servers list; with the
// focus elsewhere the key does nothing of the window's.
TEST_F(MainWindowMenusTest, DeleteRemovesAServerOnlyFromTheServersList) {
    ShowFirstPage();
    QSignalSpy removes(vm->RemoveServerCommand(), &desktop::AsyncCommand::isRunningChanged);
    for (const char* elsewhere : {"ProjectList", "ServerPageHost"}) {
        Focus(elsewhere);
        QTest::keyClick(window, Qt::Key_Delete);
        QCoreApplication::processEvents();
        EXPECT_EQ(removes.count(), 0) << elsewhere;
    }
    EXPECT_TRUE(dialogs->questions.isEmpty());

    // Asked first; "Yes" removes the row.
    dialogs->answers.push_back(true);
    Focus("ServerList");
    QTest::keyClick(window, Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([&] { return removes.count() == 2 && Idle(); }, std::chrono::seconds(30)));
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(dialogs->questions.front().contains(QStringLiteral("shop-primary")));
    EXPECT_EQ(vm->Servers().Count(), 1);
}

// The entries, buttons and keys follow their commands: "Overview" only with
// a server page on show, the checks and the refresh not while anything runs,
// the server entries only with a server picked, the channel entries only with
// a channel.
TEST_F(MainWindowMenusTest, EntriesAreEnabledAsTheirCommandsCanRun) {
    const auto expectEnabled = [&](std::initializer_list<const char*> names, bool enabled, const char* when) {
        for (const char* name : names) EXPECT_EQ(Enabled(name), enabled) << name << " " << when;
    };
    expectEnabled({"MenuOverview", "OverviewButton"}, false, "without a page");
    expectEnabled({"MenuCheckServer", "MenuRemoveServer", "ServerCheck", "ServerRemove"}, false, "without a server");
    const auto channelEntries = {"MenuSaveSecret", "MenuTestAlert", "MenuForgetSecret",
                                 "ChannelSaveSecret", "ChannelTestAlert", "ChannelForgetSecret"};
    expectEnabled(channelEntries, false, "without a channel");
    vm->SetSelectedChannel(vm->Channels().At(0));
    expectEnabled(channelEntries, true, "with a channel");
    expectEnabled({"MenuCheckAll", "MenuTestProject", "MenuRefresh", "CheckAllButton", "ProjectCheckAll", "ProjectTest",
                   "MenuAddServer", "MenuSetStore", "MenuEditProject", "MenuCloseProject", "MenuNewProject",
                   "MenuOpenProject", "MenuSettings", "MenuExit", "MenuService", "MenuAssistant", "MenuHelp", "MenuAbout"},
                  true, "with a project");
    // A gesture of a disabled entry does nothing.
    QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(vm->ShowsOverview());

    ShowFirstPage();
    expectEnabled({"MenuOverview", "OverviewButton", "MenuCheckServer", "MenuRemoveServer", "ServerCheck", "ServerRemove"},
                  true, "with a page");

    // While the check of every server runs.
    vm->CheckAllCommand()->execute();
    ASSERT_TRUE(vm->IsBusy());
    expectEnabled({"MenuCheckAll", "MenuTestProject", "MenuRefresh", "CheckAllButton", "ProjectCheckAll", "ProjectTest"},
                  false, "while busy");
    QSignalSpy tests(vm->TestProjectCommand(), &desktop::AsyncCommand::isRunningChanged);
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(tests.count(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }, std::chrono::seconds(60)));
    expectEnabled({"MenuCheckAll", "MenuTestProject", "MenuRefresh", "CheckAllButton"}, true, "after the run");
}

// The account's problem shows at the right of the header, before the
// account button, only while there is one.
TEST_F(MainWindowMenusTest, TheAccountsProblemShowsInTheHeaderOnlyWhileSet) {
    ShotProbe before(window, desktop::test::Shoot(window, QString()));
    EXPECT_TRUE(before.Inside("MainMenuBar"));
    EXPECT_TRUE(before.Inside("AccountMenu"));
    EXPECT_FALSE(before.Visible("AccountError"));

    const QString problem = QStringLiteral("Sign-in failed: the tenant was not found.");
    account.SetError(problem);
    desktop::test::InBothThemes([&](const QString& theme) {
        ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("main-window-header-") + theme));
        EXPECT_TRUE(probe.Inside("AccountError"));
        EXPECT_EQ(probe.Text("AccountError"), problem);
        QQuickItem* text = Item("AccountError");
        QQuickItem* button = Item("AccountMenu");
        const QRectF shown = text->mapRectToScene(QRectF(text->width() - text->property("contentWidth").toReal(), 0,
                                                         text->property("contentWidth").toReal(), text->height()));
        const QRectF menus = Item("MainMenuBar")->mapRectToScene(QRectF(0, 0, Item("MainMenuBar")->width(), 1));
        const qreal buttonLeft = button->mapToScene({0, 0}).x();
        EXPECT_LE(shown.right(), buttonLeft);
        EXPECT_GT(shown.right(), buttonLeft - 20) << "right-aligned next to the account button";
        EXPECT_GT(shown.left(), menus.right());
        EXPECT_EQ(probe.Item("AccountError")->property("color").value<QColor>(), desktop::Theme::Instance().ErrorText());
    });
    account.SetError(QString());
    EXPECT_FALSE(Item("AccountError")->isVisible());
}

// Settings (from the menu and from the account menu) opens the settings
// window without the rules file, modal over the main window; Help hands the
// help page to the launcher; About names the program; Exit closes.
TEST_F(MainWindowMenusTest, TheWindowsOwnEntriesOpenTheirWindowsAndExitCloses) {
    for (const char* entry : {"MenuSettings", "SettingsItem"}) {
        QPointer<QQuickWindow> settings = DialogAfter([&] { Trigger(entry); });
        ASSERT_TRUE(settings) << entry;
        EXPECT_EQ(settings->title(), QStringLiteral("Settings")) << entry;
        EXPECT_EQ(settings->transientParent(), window.data()) << entry;
        EXPECT_EQ(settings->modality(), Qt::WindowModal) << entry;
        auto* model = settings->property("viewModel").value<desktop::SettingsViewModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_FALSE(model->ShowRulesFile());
        QPointer<desktop::SettingsViewModel> gone(model);
        settings->close();
        EXPECT_TRUE(WaitUntil([&] { return settings == nullptr && gone == nullptr; })) << "the view model goes with its window";
    }

    QList<QUrl> launched;
    desktop::Launcher::SetOpener([&](const QUrl& address) {
        launched << address;
        return false;
    });
    Trigger("MenuHelp");
    EXPECT_EQ(launched, QList<QUrl>{QUrl(QuillmarLinks::Help(QStringLiteral("ravenmere")))});

    QPointer<QQuickWindow> about = DialogAfter([&] { Trigger("MenuAbout"); });
    ASSERT_TRUE(about);
    EXPECT_EQ(about->title(), QStringLiteral("About Quillmar SQL Keldmoor"));
    EXPECT_EQ(about->transientParent(), window.data());
    EXPECT_TRUE(about->property("note").toString().startsWith(QStringLiteral("Quillmar signs in to each server as its project says")));
    about->close();
    ASSERT_TRUE(WaitUntil([&] { return about == nullptr; }));

    Trigger("MenuExit");
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
}

// A menu closed with Escape leaves the menu bar as a click found it: the
// next click on another menu's title opens that menu.
TEST_F(MainWindowMenusTest, AMenuClosedWithEscapeLetsTheNextTitleOpen) {
    auto* bar = desktop::test::Find<QQuickItem>(window, "MainMenuBar");
    ASSERT_NE(bar, nullptr);
    const auto title = [&](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    // As on a desktop with a mouse: the titles follow the pointer, which
    // moves onto a title before it clicks it.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(title(i), nullptr);
        title(i)->setProperty("hoverEnabled", true);
    }
    const auto click = [&](QQuickItem* item) {
        const QPoint middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(window, middle);
        QTest::mouseClick(window, Qt::LeftButton, {}, middle);
    };
    auto* file = desktop::test::Find<QObject>(window, "FileMenu");
    auto* monitor = desktop::test::Find<QObject>(window, "MonitorMenu");
    const auto opened = [](QObject* menu) { return WaitUntil([&] { return menu->property("opened").toBool(); }); };
    const auto closed = [](QObject* menu) { return WaitUntil([&] { return !menu->property("visible").toBool(); }); };

    click(title(0));
    ASSERT_TRUE(opened(file));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(closed(file));
    click(title(1));
    EXPECT_TRUE(opened(monitor));
    EXPECT_FALSE(file->property("visible").toBool());

    // And again from there, the mouse having left the first title.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(closed(monitor));
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    click(title(0));
    EXPECT_TRUE(opened(file));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(closed(file));
}

// The open window menu and a server's context menu, with their gestures as
// hints, in both themes.
TEST_F(MainWindowMenusTest, MenusShowTheirEntriesAndHints) {
    ShowFirstPage();
    auto* monitor = desktop::test::Find<QObject>(window, "MonitorMenu");
    ASSERT_NE(monitor, nullptr);
    desktop::test::InBothThemes([&](const QString& theme) {
        QMetaObject::invokeMethod(monitor, "open");
        ASSERT_TRUE(WaitUntil([&] { return monitor->property("opened").toBool(); }));
        ShotProbe open(window, desktop::test::Shoot(window, QStringLiteral("main-window-menu-") + theme));
        EXPECT_TRUE(open.Inside("MenuCheckAll"));
        EXPECT_TRUE(open.Drawn("MenuCheckAll"));
        QQuickItem* longest = open.Item("MenuRefresh");
        EXPECT_EQ(longest->property("keyHint").toString(), QStringLiteral("Shift+F5"));
        EXPECT_GE(longest->width(), longest->implicitWidth()) << "the entry's text and hint fit";
        QMetaObject::invokeMethod(monitor, "close");
        ASSERT_TRUE(WaitUntil([&] { return !monitor->property("visible").toBool(); }));

        // A right click on the second server picks it and opens its menu there.
        QQuickItem* row = ShotProbe(window, window->grabWindow()).Shown("Server1").value(0);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(window, Qt::RightButton, {}, row->mapToScene(QPointF(40, row->height() / 2)).toPoint());
        auto* menu = desktop::test::Find<QObject>(window, "ServersMenu");
        ASSERT_TRUE(WaitUntil([&] { return menu->property("opened").toBool(); }));
        EXPECT_EQ(vm->SelectedServer(), Row(1));
        ShotProbe context(window, desktop::test::Shoot(window, QStringLiteral("main-window-server-menu-") + theme));
        EXPECT_TRUE(context.Inside("ServerRemove"));
        EXPECT_EQ(context.Item("ServerRemove")->property("keyHint").toString(), QStringLiteral("Delete"));
        EXPECT_GT(context.Item("ServerCheck")->mapToScene({0, 0}).y(), row->mapToScene({0, 0}).y());
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(WaitUntil([&] { return !menu->property("visible").toBool() && Idle(); }, std::chrono::seconds(30)));
        vm->SetSelectedServer(Row(0));
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, std::chrono::seconds(30)));

        // The channels list's menu.
        QQuickItem* channel = ShotProbe(window, window->grabWindow()).Shown("Channel0").value(0);
        ASSERT_NE(channel, nullptr);
        QTest::mouseClick(window, Qt::RightButton, {}, channel->mapToScene(QPointF(40, channel->height() / 2)).toPoint());
        auto* channels = desktop::test::Find<QObject>(window, "ChannelsMenu");
        ASSERT_TRUE(WaitUntil([&] { return channels->property("opened").toBool(); }));
        EXPECT_EQ(vm->SelectedChannel(), vm->Channels().At(0));
        ShotProbe channelMenu(window, desktop::test::Shoot(window, QStringLiteral("main-window-channel-menu-") + theme));
        for (const char* entry : {"ChannelSaveSecret", "ChannelTestAlert", "ChannelForgetSecret"}) {
            EXPECT_TRUE(channelMenu.Inside(entry)) << entry;
            EXPECT_TRUE(channelMenu.Enabled(entry)) << entry;
        }
        QMetaObject::invokeMethod(channels, "close");
        ASSERT_TRUE(WaitUntil([&] { return !channels->property("visible").toBool(); }));

        // The projects list's menu.
        QQuickItem* project = ShotProbe(window, window->grabWindow()).Shown("Project0").value(0);
        ASSERT_NE(project, nullptr);
        QTest::mouseClick(window, Qt::RightButton, {}, project->mapToScene(QPointF(40, project->height() / 2)).toPoint());
        auto* projects = desktop::test::Find<QObject>(window, "ProjectsMenu");
        ASSERT_TRUE(WaitUntil([&] { return projects->property("opened").toBool(); }));
        ShotProbe projectMenu(window, desktop::test::Shoot(window, QStringLiteral("main-window-project-menu-") + theme));
        for (const char* entry : {"ProjectCheckAll", "ProjectTest", "ProjectAddServer", "ProjectSetStore", "ProjectEdit", "ProjectClose"})
            EXPECT_TRUE(projectMenu.Inside(entry)) << entry;
        QMetaObject::invokeMethod(projects, "close");
        ASSERT_TRUE(WaitUntil([&] { return !projects->property("visible").toBool(); }));
    });
}

} // namespace
} // namespace quillmar::views
