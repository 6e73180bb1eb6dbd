#include "views/main/main_view_model.h"

#include "desktop/dialog_host.h"
#include "desktop/qml_modules.h"
#include "desktop/theme.h"
#include "views/assistant/assistant_dock.h"

#include "main_view_model_fixture.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace quillmar::views {
namespace {

using main_test::MainViewModelTest;
using quillmar::test::ShotProbe;

QQuickWindow* OpenMainWindow(QQmlEngine& engine, MainViewModel* vm, QVariantMap properties = {}) {
    QQmlComponent component(&engine, desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Main"), QStringLiteral("MainWindow")));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(vm));
    QObject* made = component.createWithInitialProperties(properties);
    EXPECT_NE(made, nullptr) << component.errorString().toStdString();
    return qobject_cast<QQuickWindow*>(made);
}

// A list's rows hang on the list visually only, out of reach of findChild.
QQuickItem* RowItem(QQuickWindow* window, const QString& name) {
    QList<QQuickItem*> items{window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        if (item->objectName() == name) return item;
        items.append(item->childItems());
    }
    return nullptr;
}

QQuickItem* LeftListBar(QQuickItem* list) {
    return QQmlProperty(list, QStringLiteral("ScrollBar.vertical"), qmlContext(list)).read().value<QQuickItem*>();
}

// How much of a list's scroll bar a user sees: nothing (0), all of it (1),
// or the handle part way as it fades.
qreal LeftListBarShown(QQuickItem* list) {
    QQuickItem* bar = LeftListBar(list);
    if (bar == nullptr || !bar->isVisible()) return 0;
    auto* handle = bar->property("contentItem").value<QQuickItem*>();
    return handle != nullptr && handle->isVisible() ? bar->opacity() * handle->opacity() : 0;
}

// Two projects, the first with three servers checked (one fine, one that is
// not there, one waiting for its SQL login's password), the second broken.
TEST_F(MainViewModelTest, MainWindowShowsProjectsAndServersAsTheViewModelHoldsThem) {
    const QString shop = Write(QStringLiteral("shop.monitor.json"),
                               ProjectJson(QStringLiteral("Shop"),
                                           {ServerJson(QStringLiteral("shop-primary"), QStringLiteral("db1")),
                                            ServerJson(QStringLiteral("gone"), QStringLiteral("db2"), QStringLiteral("127.0.0.1,1")),
                                            ServerJson(QStringLiteral("reporting"), QStringLiteral("db3"))}));
    const QString broken = Write(QStringLiteral("broken.monitor.json"), QStringLiteral("{\n  \"name\": ,\n}"));
    Make({shop, broken});
    // The password of the server that is not there is asked before the run.
    windows->passwords.push_back(SqlPasswordAnswer{QStringLiteral("secret"), false});
    Start();
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->CheckAllCommand()->CanExecute(); }));
    Run(vm->CheckAllCommand());
    ASSERT_EQ(vm->Servers().Count(), 3);
    ASSERT_TRUE(Row(0)->HasState());
    ASSERT_TRUE(Row(1)->IsFailed());
    // As a quiet refresh leaves a server whose password is no longer saved.
    Row(2)->ShowNeedsPassword();
    ASSERT_EQ(vm->SelectedServer(), nullptr);

    auto engine = desktop::test::MakeEngine();
    desktop::test::InBothThemes([&](const QString& theme) {
        QPointer<QQuickWindow> window = OpenMainWindow(*engine, vm.get());
        ASSERT_TRUE(window);
        EXPECT_EQ(window->width(), 1320);
        EXPECT_EQ(window->height(), 840);
        EXPECT_EQ(window->minimumWidth(), 1040);
        EXPECT_EQ(window->minimumHeight(), 520);
        EXPECT_EQ(window->title(), QStringLiteral("Quillmar SQL Keldmoor"));

        const QImage shot = desktop::test::Shoot(window, QStringLiteral("main-window-") + theme);
        ShotProbe probe(window, shot);
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_TRUE(probe.Inside("ProjectList"));
        EXPECT_TRUE(probe.Inside("ServerList"));
        EXPECT_TRUE(probe.Visible("Overview"));
        EXPECT_FALSE(probe.Visible("EmptyState"));
        EXPECT_FALSE(probe.Visible("PickProject"));

        // Rows follow the keyed lists, the broken project's line in the error colour.
        QQuickItem* shopItem = RowItem(window, QStringLiteral("Project0"));
        QQuickItem* brokenItem = RowItem(window, QStringLiteral("Project1"));
        ASSERT_NE(shopItem, nullptr);
        ASSERT_NE(brokenItem, nullptr);
        EXPECT_TRUE(shopItem->property("highlighted").toBool());
        EXPECT_FALSE(brokenItem->property("highlighted").toBool());
        const auto textIn = [](QQuickItem* row, const char* name) {
            auto* text = row->findChild<QQuickItem*>(QString::fromLatin1(name));
            return text != nullptr ? text->property("text").toString() : QString();
        };
        EXPECT_EQ(textIn(shopItem, "ProjectName"), QStringLiteral("Shop"));
        auto* brokenLine = brokenItem->findChild<QQuickItem*>(QStringLiteral("ProjectDescription"));
        ASSERT_NE(brokenLine, nullptr);
        EXPECT_EQ(brokenLine->property("text").toString(), vm->Projects().At(1)->Description());
        EXPECT_EQ(brokenLine->property("color").value<QColor>(), desktop::Theme::Instance().ErrorText());

        for (int i = 0; i < 3; ++i) {
            QQuickItem* row = RowItem(window, QStringLiteral("Server%1").arg(i));
            ASSERT_NE(row, nullptr) << i;
            EXPECT_EQ(textIn(row, "ServerName"), Row(i)->Name()) << i;
            EXPECT_EQ(textIn(row, "ServerLine"), Row(i)->Line()) << i;
            EXPECT_FALSE(row->property("highlighted").toBool()) << "nothing selects a server by itself";
        }
        EXPECT_TRUE(textIn(RowItem(window, QStringLiteral("Server2")), "ServerLine").startsWith(QStringLiteral("Needs the password for monitor")));
        // The state tags carry the state colours.
        auto* failedTag = RowItem(window, QStringLiteral("Server1"))->findChild<QQuickItem*>(QStringLiteral("ServerTag"));
        ASSERT_NE(failedTag, nullptr);
        EXPECT_EQ(textIn(RowItem(window, QStringLiteral("Server1")), "ServerTag"), Row(1)->StateText());
        EXPECT_EQ(probe.ColourAt(failedTag->mapToScene(QPointF(2, failedTag->height() / 2))), QColor(0x8A, 0x2E, 0x2E));

        delete window.data();
    });

    // Selection follows the view model both ways, and only a click selects.
    QPointer<QQuickWindow> window = OpenMainWindow(*engine, vm.get());
    ASSERT_TRUE(window);
    ShotProbe probe(window, desktop::test::Shoot(window, QString()));
    QQuickItem* shopItem = RowItem(window, QStringLiteral("Project0"));
    QQuickItem* brokenItem = RowItem(window, QStringLiteral("Project1"));
    ASSERT_NE(shopItem, nullptr);
    ASSERT_NE(brokenItem, nullptr);
    // The minute's tick redraws the list's ages.
    const auto whenOf = [](QQuickItem* row) {
        auto* text = row != nullptr ? row->findChild<QQuickItem*>(QStringLiteral("ServerWhen")) : nullptr;
        return text != nullptr ? text->property("text").toString() : QString();
    };
    EXPECT_EQ(whenOf(RowItem(window, QStringLiteral("Server0"))), QStringLiteral("Checked just now"));
    now = main_test::kNow.AddMinutes(5);
    vm->AgeTick();
    EXPECT_EQ(whenOf(RowItem(window, QStringLiteral("Server0"))), QStringLiteral("Checked 5 minutes ago"));
    vm->SetSelectedProject(vm->Projects().At(1));
    EXPECT_TRUE(brokenItem->property("highlighted").toBool());
    EXPECT_FALSE(shopItem->property("highlighted").toBool());
    EXPECT_TRUE(probe.Visible("PickProject"));
    QTest::mouseClick(window, Qt::LeftButton, {},
                      shopItem->mapToScene(QPointF(shopItem->width() / 2, shopItem->height() / 2)).toPoint());
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->SelectedProject() == vm->Projects().At(0); }));
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->Servers().Count() == 3; }));
    EXPECT_EQ(vm->SelectedServer(), nullptr) << "a list gaining rows selects none";

    QQuickItem* serverItem = nullptr;
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return (serverItem = RowItem(window, QStringLiteral("Server0"))) != nullptr; }));
    QTest::mouseClick(window, Qt::LeftButton, {},
                      serverItem->mapToScene(QPointF(serverItem->width() / 2, serverItem->height() / 2)).toPoint());
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->SelectedServer() == Row(0); }));
    EXPECT_TRUE(serverItem->property("highlighted").toBool());
    EXPECT_FALSE(probe.Visible("Overview"));
    EXPECT_TRUE(probe.Visible("ServerPageHost"));
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return Row(0)->HasState(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(ShotProbe(window, desktop::test::Shoot(window, QStringLiteral("main-window-server-light"))).NotBlank());
    // And the page's, in step with the list: the page checked the server
    // when it opened.
    QQuickItem* checked = nullptr;
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return (checked = RowItem(window, QStringLiteral("HealthChecked"))) != nullptr; }));
    EXPECT_TRUE(checked->property("text").toString().endsWith(QStringLiteral("(just now)")))
        << checked->property("text").toString().toStdString();
    now = main_test::kNow.AddMinutes(7).AddSeconds(30);
    vm->AgeTick();
    EXPECT_TRUE(checked->property("text").toString().endsWith(QStringLiteral("(2 minutes ago)")))
        << checked->property("text").toString().toStdString();
    EXPECT_EQ(whenOf(serverItem), QStringLiteral("Checked 2 minutes ago"));
    delete window.data();
}


void ClickOn(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// A project without a store or channels lists neither alerts nor channels;
// once its file names both, the next refresh turn (not the window's opening,
// not a turn while a check runs) brings both lists in. The status bar's
// toggle, the view model's command and the dock follow one another.
TEST_F(MainViewModelTest, MainWindowListsAlertsAndChannelsOnceTheyArriveAndDocksTheAssistant) {
    simulator->Stop();
    simulator = quillmar::test::StartSimulator(main_test::StoreScript(QStringLiteral("shop-primary.example.test")));
    const QStringList servers{ServerJson(QStringLiteral("shop-primary"), QStringLiteral("db1"))};
    const QString path = Write(QStringLiteral("shop.monitor.json"), ProjectJson(QStringLiteral("Shop"), servers));
    Make({path});
    Start();
    ASSERT_TRUE(vm->HasProject());

    auto engine = desktop::test::MakeEngine();
    desktop::DialogHost host(*engine);
    AssistantDockViewModel dock(home.filePath(QStringLiteral("assistant-dock.txt")), &host);
    QPointer<QQuickWindow> window =
        OpenMainWindow(*engine, vm.get(), {{QStringLiteral("assistantDock"), QVariant::fromValue(&dock)}});
    ASSERT_TRUE(window);
    EXPECT_FALSE(vm->IsRefreshing());
    ShotProbe before(window, desktop::test::Shoot(window, QString()));
    EXPECT_TRUE(vm->IsRefreshing());
    EXPECT_EQ(dock.Assistant(), vm->Assistant());
    const char* lists[] = {"AlertsHeading", "AlertList", "ChannelsHeading", "ChannelList"};
    for (const char* name : lists) EXPECT_FALSE(before.Visible(name)) << name;

    const QString store = QStringLiteral(R"(,"store":{"server":"%1","database":"Monitor","signIn":"sql","user":"monitor",)"
                                         R"("trustServerCertificate":true})")
                              .arg(simulator->ServerName());
    const QString channels = QStringLiteral(
        R"(,"alerts":{"channels":[{"name":"Ops","type":"teams"},)"
        R"({"name":"DBA mail","type":"email","smtpServer":"127.0.0.1","from":"a@b.test","to":["dba@shop.test"]}]})");
    Write(QStringLiteral("shop.monitor.json"), ProjectJson(QStringLiteral("Shop"), servers, 4, store + channels));
    QTest::qWait(200);
    EXPECT_EQ(vm->Channels().Count(), 0) << "opening the window is no refresh turn";

    // A turn while a check runs is skipped, and not made up afterwards.
    vm->CheckAllCommand()->execute();
    ASSERT_TRUE(vm->IsBusy());
    vm->RefreshTick();
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !vm->IsBusy(); }, std::chrono::seconds(60)));
    QTest::qWait(200);
    EXPECT_EQ(vm->Channels().Count(), 0);
    EXPECT_EQ(vm->Alerts().Count(), 0);
    for (const char* name : lists) EXPECT_FALSE(before.Visible(name)) << name;

    // An idle turn reads the file and the store again, asking nothing.
    vm->RefreshTick();
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->Channels().Count() == 2 && vm->Alerts().Count() == 2; }));
    EXPECT_TRUE(windows->prompts.empty());
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_EQ(vm->SelectedChannel(), nullptr) << "a list gaining rows selects none";

    desktop::test::InBothThemes([&](const QString& theme) {
        ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("main-window-alerts-") + theme));
        EXPECT_TRUE(probe.NotBlank());
        for (const char* name : lists) EXPECT_TRUE(probe.Inside(name)) << name;
        EXPECT_EQ(probe.Text("AlertsHeading"), QStringLiteral("ALERTS OPEN"));
        EXPECT_EQ(probe.Text("ChannelsHeading"), QStringLiteral("ALERT CHANNELS"));
        // The lists sit below the servers, in order, apart.
        const auto box = [&](const char* name) {
            QQuickItem* item = probe.Item(name);
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        EXPECT_LE(box("ServerList").bottom(), box("AlertsHeading").top());
        EXPECT_LE(box("AlertsHeading").bottom(), box("AlertList").top());
        EXPECT_LE(box("AlertList").bottom(), box("ChannelsHeading").top());
        EXPECT_LE(box("ChannelsHeading").bottom(), box("ChannelList").top());
        EXPECT_LE(box("AlertList").height(), 180);
        EXPECT_LE(box("ChannelList").height(), 140);
        // Two rows each fit: no scroll bar.
        EXPECT_EQ(LeftListBarShown(probe.Item("AlertList")), 0);
        EXPECT_EQ(LeftListBarShown(probe.Item("ChannelList")), 0);

        // The worst alert first, each with its state's colour.
        const QList<QQuickItem*> titles = probe.Shown("AlertTitle");
        ASSERT_EQ(titles.size(), 2);
        EXPECT_EQ(titles[0]->property("text").toString(), vm->Alerts().At(0)->Title());
        EXPECT_EQ(probe.Shown("AlertMessage")[0]->property("text").toString(), QStringLiteral("Log 97% full."));
        const QList<QQuickItem*> tags = probe.Shown("AlertTag");
        ASSERT_EQ(tags.size(), 2);
        const auto tagColour = [&](QQuickItem* tag) { return probe.ColourAt(tag->mapToScene(QPointF(2, tag->height() / 2))); };
        EXPECT_EQ(tagColour(tags[0]), desktop::Theme::CriticalGround());
        EXPECT_EQ(tagColour(tags[1]), QColor(0xD9, 0xA3, 0x00));
        const QList<QQuickItem*> names = probe.Shown("ChannelName");
        ASSERT_EQ(names.size(), 2);
        EXPECT_EQ(names[1]->property("text").toString(), QStringLiteral("DBA mail"));
        EXPECT_EQ(probe.Shown("ChannelDescription")[1]->property("text").toString(), vm->Channels().At(1)->Description());
        EXPECT_FALSE(probe.Visible("AssistantDockHost"));
    });

    // Only a click selects a channel, and the row shows it.
    QQuickItem* mail = RowItem(window, QStringLiteral("Channel1"));
    ASSERT_NE(mail, nullptr);
    EXPECT_FALSE(mail->property("highlighted").toBool());
    ClickOn(window, mail);
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->SelectedChannel() == vm->Channels().At(1); }));
    EXPECT_TRUE(mail->property("highlighted").toBool());
    // A right click picks the row it is on and opens the channels' menu.
    QQuickItem* ops = RowItem(window, QStringLiteral("Channel0"));
    ASSERT_NE(ops, nullptr);
    QTest::mouseClick(window, Qt::RightButton, {}, ops->mapToScene(QPointF(ops->width() / 2, ops->height() / 2)).toPoint());
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->SelectedChannel() == vm->Channels().At(0); }));
    QObject* menu = window->findChild<QObject*>(QStringLiteral("ChannelsMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return menu->property("opened").toBool(); }));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return !menu->property("visible").toBool(); }));

    // The toggle, the command and the dock follow the view model.
    ShotProbe probe(window, desktop::test::Shoot(window, QString()));
    QQuickItem* toggle = probe.Item("AssistantToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->property("checked").toBool());
    ClickOn(window, toggle);
    ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->ShowAssistant(); }));
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(probe.Visible("AssistantDockHost"));
    vm->ToggleAssistantCommand()->execute();
    EXPECT_FALSE(vm->ShowAssistant());
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_FALSE(probe.Visible("AssistantDockHost"));
    // The View menu's entry and its key.
    QObject* entry = window->findChild<QObject*>(QStringLiteral("MenuAssistant"));
    ASSERT_NE(entry, nullptr);
    QMetaObject::invokeMethod(entry, "triggered");
    EXPECT_TRUE(vm->ShowAssistant());
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(probe.Visible("AssistantDockHost"));
    ClickOn(window, toggle);
    EXPECT_FALSE(vm->ShowAssistant());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(vm->ShowAssistant());
    EXPECT_TRUE(toggle->property("checked").toBool());

    desktop::test::InBothThemes([&](const QString& theme) {
        ShotProbe shown(window, desktop::test::Shoot(window, QStringLiteral("main-window-assistant-") + theme));
        EXPECT_TRUE(shown.NotBlank());
        // The dock fills its host.
        ASSERT_TRUE(shown.Inside("AssistantDockHost"));
        QQuickItem* dockItem = shown.Item("AssistantDockHost")->property("item").value<QQuickItem*>();
        ASSERT_NE(dockItem, nullptr);
        EXPECT_EQ(dockItem->objectName(), QStringLiteral("AssistantDock"));
        EXPECT_TRUE(shown.Drawn(dockItem));
        EXPECT_TRUE(shown.Inside("AlertList"));
        EXPECT_TRUE(shown.Inside("ChannelList"));
        // Docked at the right, beside the content area and above the status bar.
        QQuickItem* content = shown.Item("ContentArea");
        QQuickItem* bar = shown.Item("StatusBar");
        const QRectF dockBox = dockItem->mapRectToScene(QRectF(0, 0, dockItem->width(), dockItem->height()));
        EXPECT_EQ(dockBox.width(), dock.ShownWidth());
        EXPECT_NEAR(dockBox.right(), window->width(), 0.5);
        EXPECT_LE(content->mapRectToScene(QRectF(0, 0, content->width(), content->height())).right(), dockBox.left());
        EXPECT_LE(dockBox.bottom(), bar->mapToScene(QPointF(0, 0)).y() + 0.5);
    });

    // The dock dragged as wide as it goes, in the window at its default size
    // and at its smallest: the content area keeps the room the smallest
    // window leaves it beside a dock of the default width, and the overview's
    // texts keep their lines.
    dock.dragBy(-2000);
    dock.dragEnded();
    for (const QSize size : {QSize(1320, 840), window->minimumSize()}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return window->contentItem()->width() == size.width(); }));
        ShotProbe widest(window, desktop::test::Shoot(window, QStringLiteral("main-window-widest-dock-%1-light").arg(size.width())));
        QQuickItem* content = widest.Item("ContentArea");
        ASSERT_NE(content, nullptr);
        EXPECT_GE(content->width(), 1040 - 364 - 400 - 24);
        QQuickItem* note = widest.Item("OverviewNote");
        ASSERT_NE(note, nullptr);
        EXPECT_LE(note->property("lineCount").toInt(), 3) << note->property("text").toString().toStdString();
    }

    window->close();
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return !vm->IsRefreshing(); })) << "the turns stop with the window";
    EXPECT_FALSE(window->isVisible());
    delete window.data();
}

// The window opens in the middle of its screen; a server picked outside the
// servers list (as an overview card picks one) is brought into the list's
// view.
TEST_F(MainViewModelTest, MainWindowOpensCentredAndBringsAPickedServerIntoView) {
    QStringList servers;
    for (int i = 0; i < 30; ++i)
        servers << ServerJson(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("db%1").arg(i));
    Make({Write(QStringLiteral("shop.monitor.json"), ProjectJson(QStringLiteral("Shop"), servers))});
    Start();
    ASSERT_EQ(vm->Servers().Count(), 30);
    auto engine = desktop::test::MakeEngine();

    // Smaller than the offscreen screen, so that its middle is not its corner.
    const QVariantMap small{{QStringLiteral("width"), 640},        {QStringLiteral("height"), 400},
                            {QStringLiteral("minimumWidth"), 640}, {QStringLiteral("minimumHeight"), 400}};
    QPointer<QQuickWindow> window = OpenMainWindow(*engine, vm.get(), small);
    ASSERT_TRUE(window);
    const QRect area = window->screen()->availableGeometry();
    ASSERT_GT(area.width(), 640);
    ASSERT_GT(area.height(), 400);
    EXPECT_EQ(window->position(), QPoint(area.x() + (area.width() - 640) / 2, area.y() + (area.height() - 400) / 2));
    delete window.data();

    window = OpenMainWindow(*engine, vm.get());
    ASSERT_TRUE(window);
    desktop::test::Shoot(window, QString());
    QQuickItem* list = RowItem(window, QStringLiteral("ServerList"));
    ASSERT_NE(list, nullptr);
    const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const auto inView = [&](const QString& name) {
        QQuickItem* row = RowItem(window, name);
        return row != nullptr && row->isVisible() &&
               view.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())));
    };
    EXPECT_TRUE(inView(QStringLiteral("Server0")));
    EXPECT_FALSE(inView(QStringLiteral("Server29")));
    vm->SetSelectedServer(Row(29));
    ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("main-window-picked-server")));
    EXPECT_TRUE(inView(QStringLiteral("Server29")));
    EXPECT_TRUE(probe.Drawn(RowItem(window, QStringLiteral("Server29"))));
    delete window.data();
}

// No project listed: the empty state's two ways in, no lists and the note.
TEST_F(MainViewModelTest, MainWindowWithoutProjectsShowsTheEmptyState) {
    Make({});
    Start();
    ASSERT_TRUE(vm->IsEmpty());
    auto engine = desktop::test::MakeEngine();
    desktop::test::InBothThemes([&](const QString& theme) {
        QPointer<QQuickWindow> window = OpenMainWindow(*engine, vm.get());
        ASSERT_TRUE(window);
        const QImage shot = desktop::test::Shoot(window, QStringLiteral("main-window-empty-") + theme);
        ShotProbe probe(window, shot);
        EXPECT_TRUE(probe.NotBlank());
        EXPECT_TRUE(probe.Inside("EmptyState"));
        EXPECT_EQ(probe.Text("EmptyNewProject"), QStringLiteral("New project..."));
        EXPECT_EQ(probe.Text("EmptyOpenProject"), QStringLiteral("Open project..."));
        EXPECT_TRUE(probe.Inside("PickProject"));
        for (const char* hidden : {"ProjectsHeading", "ProjectList", "ServersHeading", "ServerList", "Overview"})
            EXPECT_FALSE(probe.Visible(hidden)) << hidden;
        // Given no dock, the window made its own over the view model's assistant.
        auto* dock = qobject_cast<AssistantDockViewModel*>(window->property("assistantDock").value<QObject*>());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->Assistant(), vm->Assistant());
        EXPECT_EQ(dock->parent(), window.data());
        delete window.data();
    });
}

// A project test's result can run long: it shows in a bar over the content
// area, a few lines at most, scrolling and selectable, and the lists on the
// left keep their place; the next action clears it.
TEST_F(MainViewModelTest, MainWindowShowsAnErrorOverTheContentAndTheListsKeepTheirRoom) {
    QString channels;
    for (const char* name : {"Ops", "Night shift", "Databases", "Finance"})
        channels += QStringLiteral(R"(%1{"name":"%2","type":"teams"})").arg(channels.isEmpty() ? u""_qs : u","_qs, QLatin1String(name));
    Make({Write(QStringLiteral("shop.monitor.json"),
                ProjectJson(QStringLiteral("Shop"),
                            {ServerJson(QStringLiteral("shop-primary"), QStringLiteral("db1")),
                             ServerJson(QStringLiteral("shop-replica"), QStringLiteral("db2"))},
                            4, QStringLiteral(R"(,"alerts":{"channels":[%1]})").arg(channels)))});
    Start();
    ASSERT_TRUE(vm->HasProject());
    auto engine = desktop::test::MakeEngine();
    desktop::DialogHost host(*engine);
    AssistantDockViewModel dock(home.filePath(QStringLiteral("assistant-dock.txt")), &host);
    QPointer<QQuickWindow> window =
        OpenMainWindow(*engine, vm.get(), {{QStringLiteral("assistantDock"), QVariant::fromValue(&dock)}});
    ASSERT_TRUE(window);
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const char* lists[] = {"ProjectsHeading", "ProjectList", "ServersHeading", "ServerList", "ChannelsHeading", "ChannelList"};
    // Where the lists lie without an error, at the default size and at the
    // smallest with the dock open.
    const auto sized = [&](bool smallest) {
        vm->SetShowAssistant(smallest);
        window->resize(smallest ? window->minimumSize() : QSize(1320, 840));
        window->show();
        EXPECT_TRUE(quillmar::test::WaitUntil([&] { return window->contentItem()->width() == window->width(); }));
        QCoreApplication::processEvents();
    };
    std::map<std::pair<bool, std::string>, QRectF> before;
    for (bool smallest : {false, true}) {
        sized(smallest);
        const ShotProbe probe(window, desktop::test::Shoot(window, QString()));
        for (const char* name : lists) before[{smallest, name}] = box(probe.Item(name));
    }

    Run(vm->TestProjectCommand());
    ASSERT_TRUE(vm->Error().startsWith(QStringLiteral("Shop needs a look. "))) << vm->Error().toStdString();
    ASSERT_TRUE(vm->Error().contains(QStringLiteral("Finance: its Teams webhook address is not saved.")));
    desktop::test::InBothThemes([&](const QString& theme) {
        for (bool smallest : {false, true}) {
            SCOPED_TRACE(smallest ? "smallest" : "default");
            sized(smallest);
            const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("main-window-error-%1-%2")
                                                                          .arg(smallest ? u"smallest"_qs : u"default"_qs, theme)));
            ASSERT_TRUE(probe.Inside("MainErrorBar"));
            QQuickItem* text = probe.Item("MainError");
            EXPECT_EQ(text->property("text").toString(), vm->Error());
            EXPECT_TRUE(text->property("selectByMouse").toBool());
            EXPECT_TRUE(text->property("readOnly").toBool());
            EXPECT_TRUE(probe.Drawn("MainErrorBar"));
            // Over the content, at its top; the content below it.
            const QRectF bar = box(probe.Item("MainErrorBar"));
            const QRectF content = box(probe.Item("ContentArea"));
            EXPECT_NEAR(bar.top(), content.top(), 0.5);
            EXPECT_TRUE(content.contains(bar));
            const QRectF overview = box(probe.Item("Overview"));
            EXPECT_FALSE(bar.intersects(overview));
            EXPECT_GE(overview.top(), bar.bottom());
            EXPECT_NEAR(overview.bottom(), content.bottom(), 0.5);
            // A few lines at most: the overview keeps most of the room.
            const qreal line = QFontMetricsF(text->property("font").value<QFont>()).lineSpacing();
            EXPECT_LE(bar.height(), 4 * line + 16 + 0.5);
            EXPECT_GE(overview.height(), content.height() / 2);
            // The lists keep their places.
            for (const char* name : lists) EXPECT_EQ(box(probe.Item(name)), before[std::make_pair(smallest, std::string(name))]) << name;
            QQuickItem* view = probe.Item("MainErrorView");
            const bool longer = view->property("contentHeight").toReal() > view->height() + 0.5;
            if (smallest) {
                // Too long for the bar: it scrolls, with its bar in sight.
                EXPECT_TRUE(longer);
                QQuickItem* scroll = probe.Item("MainErrorScroll");
                ASSERT_TRUE(scroll);
                EXPECT_TRUE(scroll->isVisible());
                EXPECT_TRUE(probe.Drawn(scroll));
                EXPECT_LE(box(scroll).right(), bar.right());
                EXPECT_LE(box(view).right(), box(scroll).left() + 0.5);
            } else {
                EXPECT_FALSE(longer) << "the whole of it in sight where there is room";
            }
        }
    });

    // The next action clears it, and the content has its room back.
    Run(vm->CheckAllCommand());
    const ShotProbe probe(window, desktop::test::Shoot(window, QString()));
    EXPECT_EQ(vm->Error(), QString());
    EXPECT_FALSE(probe.Visible("MainErrorBar"));
    EXPECT_NEAR(box(probe.Item("Overview")).top(), box(probe.Item("ContentArea")).top(), 0.5);
    delete window.data();
}

// A list on the left draws its scroll bar while it holds more rows than it
// shows, and only then: a list whose rows fit shows none, from the moment the
// window opens, and its rows take its whole width.
TEST_F(MainViewModelTest, MainWindowShowsAListsScrollBarOnlyWhileItHoldsMoreThanItShows) {
    const auto channelsJson = [](int count) {
        QStringList channels;
        for (int i = 0; i < count; ++i) channels << QStringLiteral(R"({"name":"Team %1","type":"teams"})").arg(i);
        return QStringLiteral(R"(,"alerts":{"channels":[%1]})").arg(channels.join(u','));
    };
    QStringList many;
    for (int i = 0; i < 30; ++i) many << ServerJson(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("db%1").arg(i));
    Make({Write(QStringLiteral("few.monitor.json"),
                ProjectJson(QStringLiteral("Few"),
                            {ServerJson(QStringLiteral("shop-primary"), QStringLiteral("db1")),
                             ServerJson(QStringLiteral("shop-replica"), QStringLiteral("db2"))},
                            4, channelsJson(2))),
          Write(QStringLiteral("many.monitor.json"), ProjectJson(QStringLiteral("Many"), many, 4, channelsJson(12)))});
    Start();
    ASSERT_EQ(vm->Servers().Count(), 2);
    ASSERT_EQ(vm->Channels().Count(), 2);
    auto engine = desktop::test::MakeEngine();
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    desktop::test::InBothThemes([&](const QString& theme) {
        vm->SetSelectedProject(vm->Projects().At(0));
        ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->Servers().Count() == 2 && vm->Channels().Count() == 2; }));
        QPointer<QQuickWindow> window = OpenMainWindow(*engine, vm.get());
        ASSERT_TRUE(window);
        {
            SCOPED_TRACE("every row fits");
            const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("main-window-lists-fit-") + theme));
            for (const auto& [name, row] : {std::pair{"ProjectList", "Project0"}, std::pair{"ServerList", "Server0"},
                                            std::pair{"ChannelList", "Channel0"}}) {
                QQuickItem* list = probe.Item(name);
                ASSERT_TRUE(list != nullptr && list->isVisible()) << name;
                EXPECT_EQ(LeftListBarShown(list), 0) << name;
                // Its rows take its whole width: no room is kept for a bar.
                QQuickItem* item = RowItem(window, QString::fromLatin1(row));
                ASSERT_NE(item, nullptr) << row;
                EXPECT_NEAR(item->width(), list->width(), 0.5) << row;
            }
        }
        {
            SCOPED_TRACE("more rows than room");
            vm->SetSelectedProject(vm->Projects().At(1));
            ASSERT_TRUE(quillmar::test::WaitUntil([&] { return vm->Servers().Count() == 30 && vm->Channels().Count() == 12; }));
            const ShotProbe probe(window, desktop::test::Shoot(window, QStringLiteral("main-window-lists-more-") + theme));
            for (const auto& [name, row] : {std::pair{"ServerList", "Server0"}, std::pair{"ChannelList", "Channel0"}}) {
                QQuickItem* list = probe.Item(name);
                ASSERT_TRUE(list != nullptr && list->isVisible()) << name;
                ASSERT_GT(list->property("contentHeight").toReal(), list->height() + 1) << name;
                // In sight whole as soon as it is there.
                EXPECT_EQ(LeftListBarShown(list), 1) << name;
                QQuickItem* bar = LeftListBar(list);
                EXPECT_TRUE(probe.Drawn(bar)) << name;
                // The rows stop short of it.
                QQuickItem* first = RowItem(window, QString::fromLatin1(row));
                ASSERT_NE(first, nullptr) << row;
                EXPECT_LE(box(first).right(), box(bar).left() + 0.5) << name;
            }
            EXPECT_EQ(LeftListBarShown(probe.Item("ProjectList")), 0);
        }
        delete window.data();
    });
}

} // namespace
} // namespace quillmar::views
