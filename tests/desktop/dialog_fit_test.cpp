#include "desktop/desktop_windows.h"
#include "desktop/dialog_service.h"
#include "desktop/settings_view_model.h"

#include "dialog_fit.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// What a user sees of the desktop library's dialogs on any desktop, a window
// manager's included (these run under one too): all they hold and their
// buttons, whatever their content becomes while they are open.
namespace quillmar::desktop {
namespace {

using quillmar::test::ClickWhereDrawn;
using quillmar::test::OpensWhereDrawn;
using quillmar::test::RunTask;
using quillmar::test::WaitShowsAll;
using quillmar::test::WaitUntil;

class DesktopDialogShowsAll : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeEngine();
        owner.reset(test::MakeWindow(*engine, "Window { width: 900; height: 500; color: Theme.background }"));
        owner->show();
        ASSERT_TRUE(WaitUntil([&] { return owner->isExposed(); }));
        Host().SetMainWindow(owner.get());
    }

    DialogHost& Host() { return DesktopWindows::Of(*engine).Host(); }

    // Lets `act` work on the next dialog shown, once it is on screen.
    void Then(std::function<void(QQuickWindow*)> act) {
        QObject::connect(&Host(), &DialogHost::dialogShown, owner.get(), [act](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, act] {
                if (WaitUntil([&] { return dialog->isExposed(); })) act(dialog);
            });
        }, Qt::SingleShotConnection);
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> owner;
};

TEST_F(DesktopDialogShowsAll, AQuestionAboutALongNameShowsWholeWithItsAnswers) {
    const QString name = QStringLiteral("reporting-") + QString(160, u'x') + QStringLiteral(".database.windows.net");
    Then([&](QQuickWindow* dialog) {
        EXPECT_TRUE(WaitShowsAll(dialog, {"QuestionText", "DetailText", "YesButton", "NoButton"}));
        auto* question = test::Find<QQuickItem>(dialog, "QuestionText");
        EXPECT_TRUE(quillmar::test::DrawnWhereLaidOut(dialog, question));
        // Wrapped to the window's width, on several lines.
        EXPECT_LE(question->width(), dialog->width());
        EXPECT_GT(question->height(), 2.5 * question->property("font").value<QFont>().pixelSize());
        test::Shoot(dialog, QStringLiteral("confirm-long-name"));
        quillmar::test::ShootFramed(dialog, QStringLiteral("confirm-long-name"));
        EXPECT_TRUE(ClickWhereDrawn(dialog, "YesButton"));
    });
    DialogService dialogs(Host());
    EXPECT_TRUE(RunTask(dialogs.ConfirmAsync(QStringLiteral("Remove the server %1 from this project?").arg(name),
                                             QStringLiteral("Its history in the store stays."), {}),
                        std::chrono::seconds(20)));
}

// The main window's size on a screen that cannot hold it with its frame (a
// laptop's, or the smallest the tests use): it opens within the screen's
// free area, as far as its minimum allows, its lower edge in sight. Offscreen
// there is no screen to keep to.
TEST_F(DesktopDialogShowsAll, AWindowLargerThanTheScreenOpensInsideIt) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "no screen to keep to";
    std::unique_ptr<QQuickWindow> big(test::MakeWindow(*engine, R"(
Window { width: 1320; height: 840; minimumWidth: 1040; minimumHeight: 520; color: Theme.background })"));
    ASSERT_TRUE(big);
    DialogHost::CentreOnScreen(big.get());
    big->show();
    const QRect area = big->screen()->availableGeometry();
    // Framed by the window manager and at its place.
    ASSERT_TRUE(WaitUntil([&] { return big->isExposed() && !big->frameMargins().isNull() && big->contentItem()->size().toSize() == big->size(); }));
    QTest::qWait(200);
    const QRect frame = big->frameGeometry();
    SCOPED_TRACE(testing::Message() << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                    << " on " << area.width() << "x" << area.height());
    EXPECT_LE(big->width(), std::max(1040, area.width()));
    EXPECT_LE(big->height(), std::max(520, area.height()));
    // What fits of it lies on the screen: its height whenever the minimum
    // height with the frame fits.
    if (520 + big->frameMargins().top() + big->frameMargins().bottom() <= area.height()) {
        EXPECT_GE(frame.top(), area.top());
        EXPECT_LE(frame.bottom(), area.bottom());
    }
    if (1040 + big->frameMargins().left() + big->frameMargins().right() <= area.width()) {
        EXPECT_GE(frame.left(), area.left());
        EXPECT_LE(frame.right(), area.right());
    }
}

TEST_F(DesktopDialogShowsAll, AboutShowsTheNameAndClosesWhereCloseIsDrawn) {
    // The program's own note, long enough to wrap.
    QPointer<QQuickWindow> about = DesktopWindows::Of(*engine).MakeAboutWindow(
        QStringLiteral("Quillmar SQL Keldmoor"),
        QStringLiteral("Quillmar signs in to each server as its project says: your Windows account, your Quillmar account for "
                       "Entra, or a SQL login whose password is kept only in the system's secure store, and only if you ask. "
                       "Alert channel secrets are kept there too."),
        owner.get());
    RunTask([](QPointer<QQuickWindow> window, DialogHost& host, QQuickWindow* owner) -> QCoro::Task<void> {
        QTimer::singleShot(0, window, [window] {
            if (!WaitUntil([&] { return window->isExposed(); })) return;
            EXPECT_TRUE(WaitShowsAll(window, {"NameText", "VersionText", "NoteText", "SupportLink", "CloseButton"}));
            EXPECT_TRUE(quillmar::test::DrawnWhereLaidOut(window, test::Find<QQuickItem>(window, "NameText")));
            EXPECT_TRUE(ClickWhereDrawn(window, "CloseButton"));
        });
        co_await host.ShowAsync(window, owner, {});
    }(about, Host(), owner.get()), std::chrono::seconds(20));
    EXPECT_TRUE(WaitUntil([&] { return about.isNull(); }));
}

TEST_F(DesktopDialogShowsAll, SettingsFollowTheirErrorAndTheThemeBoxOpensWhereItIsDrawn) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("desktop.json")));
    SettingsViewModel model(store, true);
    QPointer<QQuickWindow> shown;
    Then([&](QQuickWindow* dialog) {
        shown = dialog;
        EXPECT_TRUE(WaitShowsAll(dialog, {"TenantBox", "SaveButton", "CancelButton"}));
        EXPECT_TRUE(OpensWhereDrawn(dialog, "ThemeList"));
        quillmar::test::ExpectReadablePlaceholders(dialog);
        // A rules file that is not there: the error line joins, the buttons stay in view.
        model.SetRulesFile(dir.path() + QStringLiteral("/gone.json"));
        model.Save();
        ASSERT_TRUE(model.HasError());
        EXPECT_TRUE(WaitShowsAll(dialog, {"ErrorText", "SaveButton", "CancelButton"}));
        test::Shoot(dialog, QStringLiteral("settings-window-error"));
        quillmar::test::ShootFramed(dialog, QStringLiteral("settings-window-error"));
        EXPECT_TRUE(ClickWhereDrawn(dialog, "CancelButton"));
    });
    EXPECT_EQ(RunTask(DesktopWindows::Of(*engine).ShowSettingsAsync(owner.get(), &model), std::chrono::seconds(20)),
              std::optional<bool>(false));
    // The window goes before its view model.
    EXPECT_TRUE(WaitUntil([&] { return shown.isNull(); }));
}

} // namespace
} // namespace quillmar::desktop
