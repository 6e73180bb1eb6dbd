#include "views/common/dialog_models.h"
#include "views/common/monitor_windows.h"

#include "desktop/dialog_host.h"

#include "dialog_fit.h"
#include "run_task.h"
#include "view_test_support.h"

#include <QQmlComponent>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// The monitor's server and project dialogs on any desktop, a window
// manager's included: every sign-in choice and a problem shown keep OK and
// Cancel in view and the window on its screen.
namespace quillmar::views {
namespace {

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
    // asserting after each that the dialog shows OK and Cancel; then cancels.
    void WalkThrough(const QString& shot) {
        QObject::connect(host.get(), &desktop::DialogHost::dialogShown, owner.get(), [shot](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, shot] {
                if (!WaitUntil([&] { return dialog->isExposed(); })) return;
                const auto buttons = {"ServerBox", "OkButton", "CancelButton"};
                EXPECT_TRUE(WaitShowsAll(dialog, buttons));
                QObject* choices = desktop::test::Find(dialog, "SignInBox");
                const int count = choices->property("count").toInt();
                EXPECT_GE(count, 4);
                for (int i : {2, 3, 1, 0, 2}) {
                    QMetaObject::invokeMethod(choices, "activated", Q_ARG(int, i));
                    EXPECT_TRUE(WaitShowsAll(dialog, buttons)) << "sign-in choice " << i;
                }
                // With a SQL login chosen, every box with a placeholder shows.
                quillmar::test::ExpectReadablePlaceholders(dialog);
                QMetaObject::invokeMethod(desktop::test::Find(dialog, "OkButton"), "clicked");
                EXPECT_TRUE(desktop::test::Find<QQuickItem>(dialog, "Problem")->isVisible());
                EXPECT_TRUE(WaitShowsAll(dialog, {"ServerBox", "Problem", "OkButton", "CancelButton"})) << "with its problem";
                desktop::test::Shoot(dialog, shot);
                QMetaObject::invokeMethod(desktop::test::Find(dialog, "CancelButton"), "clicked");
            });
        }, Qt::SingleShotConnection);
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<desktop::DialogHost> host;
    std::unique_ptr<QQuickWindow> owner;
    std::unique_ptr<MonitorWindows> windows;
};

TEST_F(MonitorDialogShowsAll, AddServerAndTheHistoryStore) {
    const ServerCheck refuse = [](const ServerFields&) {
        return ServerFieldsCheck{std::nullopt, QStringLiteral("Could not reach sql01: the server did not answer within 15 seconds. "
                                                              "Check the name and that the server takes connections.")};
    };
    WalkThrough(QStringLiteral("server-window-sql-login-problem"));
    EXPECT_EQ(quillmar::test::RunTask(windows->AskServerAsync(QStringLiteral("Add a server"), false, refuse, {}),
                                      std::chrono::seconds(30)),
              std::nullopt);
    WalkThrough(QStringLiteral("store-window-sql-login-problem"));
    EXPECT_EQ(quillmar::test::RunTask(windows->AskServerAsync(QStringLiteral("Where to keep the history"), true, refuse, {}),
                                      std::chrono::seconds(30)),
              std::nullopt);
}

TEST_F(MonitorDialogShowsAll, NewProject) {
    const ProjectCheck refuse = [](const ProjectFields&) {
        return ProjectFieldsCheck{std::nullopt, QStringLiteral("Type a name for the project.")};
    };
    WalkThrough(QStringLiteral("project-window-sql-login-problem"));
    EXPECT_EQ(quillmar::test::RunTask(windows->AskProjectAsync(refuse, {}), std::chrono::seconds(30)), std::nullopt);
}

} // namespace
} // namespace quillmar::views
