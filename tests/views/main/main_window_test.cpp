#include "views/main/main_view_model.h"

#include "desktop/qml_modules.h"

#include "main_view_model_fixture.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace quillmar::views {
namespace {

using main_test::MainViewModelTest;
using quillmar::test::ShotProbe;

QQuickWindow* OpenMainWindow(QQmlEngine& engine, MainViewModel* vm) {
    QQmlComponent component(&engine, desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Main"), QStringLiteral("MainWindow")));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* made = component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(vm)}});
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
        delete window.data();
    });
}

} // namespace
} // namespace quillmar::views
