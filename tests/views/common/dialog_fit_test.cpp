#include "views/common/dialog_models.h"
#include "views/common/monitor_windows.h"

#include "desktop/dialog_host.h"

#include "contrast.h"
#include "dialog_fit.h"
#include "run_task.h"
#include "view_test_support.h"

#include <QMetaEnum>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// The monitor's server and project dialogs on any desktop, a window
// manager's included: every sign-in choice and a problem shown keep OK and
// Cancel in view and the window on its screen.
namespace quillmar::views {
namespace {

using quillmar::test::Reachable;
using quillmar::test::WaitShowsAll;
using quillmar::test::WaitUntil;

class MonitorDialogShowsAll : public ::testing::Test {
protected:
    void SetUp() override {
        engine = desktop::test::MakeEngine();
        host = std::make_unique<desktop::DialogHost>(*engine);
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nWindow { width: 1040; height: 520 }", QUrl(QStringLiteral("file:///owner.qml")));
        owner.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(owner, nullptr);
        owner->show();
        ASSERT_TRUE(WaitUntil([&] { return owner->isExposed(); }));
        host->SetMainWindow(owner.get());
        windows = std::make_unique<MonitorWindows>(*host);
    }

    // Goes through every sign-in choice and then shows the check's problem,
    // asserting after each that the dialog shows OK and Cancel and that the
    // user can reach the fields named in `reach` and, with the problem, the
    // heading; then cancels.
    void WalkThrough(const QString& shot, QStringList reach) {
        QObject::connect(host.get(), &desktop::DialogHost::dialogShown, owner.get(), [shot, reach](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, shot, reach] {
                if (!WaitUntil([&] { return dialog->isExposed(); })) return;
                const auto buttons = {"ServerBox", "OkButton", "CancelButton"};
                EXPECT_TRUE(WaitShowsAll(dialog, buttons));
                QObject* choices = desktop::test::Find(dialog, "SignInBox");
                const int count = choices->property("count").toInt();
                EXPECT_GE(count, 4);
                for (int i : {2, 3, 1, 0, 2}) {
                    QMetaObject::invokeMethod(choices, "activated", Q_ARG(int, i));
                    EXPECT_TRUE(WaitShowsAll(dialog, buttons)) << "sign-in choice " << i;
                    for (const QString& field : reach)
                        EXPECT_TRUE(Reachable(dialog, field.toLatin1().constData())) << "sign-in choice " << i;
                }
                // With a SQL login chosen, every box with a placeholder shows.
                quillmar::test::ExpectReadablePlaceholders(dialog);
                QMetaObject::invokeMethod(desktop::test::Find(dialog, "OkButton"), "clicked");
                EXPECT_TRUE(desktop::test::Find<QQuickItem>(dialog, "Problem")->isVisible());
                EXPECT_TRUE(WaitShowsAll(dialog, {"ServerBox", "Problem", "OkButton", "CancelButton"})) << "with its problem";
                EXPECT_TRUE(Reachable(dialog, "Heading")) << "with its problem";
                desktop::test::Shoot(dialog, shot);
                quillmar::test::ShootFramed(dialog, shot);
                QMetaObject::invokeMethod(desktop::test::Find(dialog, "CancelButton"), "clicked");
            });
        }, Qt::SingleShotConnection);
    }

    // A check that cannot reach the server.
    static ServerCheck Unreachable() {
        return [](const ServerFields&) {
            return ServerFieldsCheck{std::nullopt, QStringLiteral("Could not reach sql01: the server did not answer within 15 seconds. "
                                                                  "Check the name and that the server takes connections.")};
        };
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<desktop::DialogHost> host;
    std::unique_ptr<QQuickWindow> owner;
    std::unique_ptr<MonitorWindows> windows;
};

TEST_F(MonitorDialogShowsAll, AddServer) {
    WalkThrough(QStringLiteral("server-window-sql-login-problem"), {QStringLiteral("GroupBox")});
    EXPECT_EQ(quillmar::test::RunTask(windows->AskServerAsync(QStringLiteral("Add a server"), false, Unreachable(), {}),
                                      std::chrono::seconds(30)),
              std::nullopt);
}

TEST_F(MonitorDialogShowsAll, TheHistoryStore) {
    WalkThrough(QStringLiteral("store-window-sql-login-problem"), {QStringLiteral("DatabaseBox")});
    EXPECT_EQ(quillmar::test::RunTask(windows->AskServerAsync(QStringLiteral("Where to keep the history"), true, Unreachable(), {}),
                                      std::chrono::seconds(30)),
              std::nullopt);
}

TEST_F(MonitorDialogShowsAll, NewProject) {
    const ProjectCheck refuse = [](const ProjectFields&) {
        return ProjectFieldsCheck{std::nullopt, QStringLiteral("Type a name for the project.")};
    };
    WalkThrough(QStringLiteral("project-window-sql-login-problem"), {QStringLiteral("GroupBox"), QStringLiteral("StoreBox")});
    EXPECT_EQ(quillmar::test::RunTask(windows->AskProjectAsync(refuse, {}), std::chrono::seconds(30)), std::nullopt);
}

// Qt's own file picker over one of the program's windows reads in both
// themes: its labels, the file name in its box and the folder in its path
// bar stand out from what they are drawn on.
TEST_F(MonitorDialogShowsAll, TheFilePickerReadsInBothThemes) {
    std::unique_ptr<QQuickWindow> themed(desktop::test::MakeWindow(*engine, R"(
Window {
    width: 1040; height: 700
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    Universal.foreground: Theme.foreground
    Universal.background: Theme.background
})"));
    ASSERT_NE(themed, nullptr);
    themed->show();
    ASSERT_TRUE(WaitUntil([&] { return themed->isExposed(); }));
    desktop::test::InBothThemes([&](const QString& theme) {
        FilePickerRequest request{QStringLiteral("Save the query's plan"), {QStringLiteral("SQL Server plan (*.sqlplan)")}, true,
                                  QStringLiteral("sqlplan"), QStringLiteral("/tmp/plan.sqlplan")};
        std::stop_source stop;
        QTimer poll;
        QStringList unreadable;
        QObject::connect(&poll, &QTimer::timeout, themed.get(), [&] {
            QList<QQuickItem*> texts;
            bool cancel = false;
            // The picker lists its folder on a thread of its own: closed while
            // rows still arrive, its own delegates read a list that is gone
            // and QML says so. It is judged once its list is whole.
            bool listed = false;
            QList<QQuickItem*> pending{themed->contentItem()};
            while (!pending.isEmpty()) {
                QQuickItem* item = pending.takeLast();
                if (item->objectName() == u"fileDialogListView") {
                    const auto* folder = item->property("model").value<QObject*>();
                    if (folder != nullptr) {
                        const QMetaEnum status =
                            folder->metaObject()->enumerator(folder->metaObject()->indexOfEnumerator("Status"));
                        listed = folder->property("status").toInt() == status.keyToValue("Ready") &&
                                 item->property("count").toInt() == folder->property("count").toInt();
                    }
                }
                if (!item->isVisible()) continue;
                pending << item->childItems();
                if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == u"Cancel") cancel = true;
                const QString text = item->property("text").toString();
                // Its labels, the name in its box and the folder in its path bar.
                if ((item->inherits("QQuickText") || item->inherits("QQuickTextInput")) && item->width() > 0 &&
                    QStringList{u"File name"_qs, u"Filter"_qs, u"plan.sqlplan"_qs, u"tmp"_qs}.contains(text))
                    texts << item;
            }
            if (!cancel || !listed) return;
            poll.stop();
            // The picker is drawn once it settled.
            const QImage shot = desktop::test::Shoot(themed.get(), QStringLiteral("file-picker-") + theme);
            if (texts.size() < 4) unreadable << QStringLiteral("%1 of the picker's texts shown").arg(texts.size());
            for (QQuickItem* text : texts) {
                const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                // The ground: the picture just left of the text's first pixels.
                const QPointF at = QPointF(box.left() - 2, box.center().y()) * shot.devicePixelRatio();
                if (!shot.rect().contains(at.toPoint())) continue;
                const double contrast = quillmar::test::StrongestContrast(shot, box, shot.pixelColor(at.toPoint()));
                if (contrast < 4.5) unreadable << QStringLiteral("%1: %2").arg(text->property("text").toString()).arg(contrast, 0, 'f', 2);
            }
            stop.request_stop();
        });
        poll.start(20);
        EXPECT_EQ(quillmar::test::RunTask(MonitorWindows::PlatformPickAsync(*host, request, themed.get(), stop.get_token()),
                                          std::chrono::seconds(30)),
                  std::nullopt);
        EXPECT_TRUE(unreadable.isEmpty()) << theme.toStdString() << ": " << unreadable.join(u", ").toStdString();
    });
}

} // namespace
} // namespace quillmar::views
