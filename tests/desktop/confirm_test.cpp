#include "desktop/dialog_service.h"

#include "base/errors.h"

#include "shot_probe.h"
#include "view_test_support.h"

#include <QTest>

namespace quillmar::desktop {
namespace {

using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

class ConfirmFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeEngine();
        host = std::make_unique<DialogHost>(*engine);
        owner.reset(test::MakeWindow(*engine, "Window { width: 800; height: 600; color: Theme.background }"));
        owner->show();
        ASSERT_TRUE(WaitUntil([&] { return owner->isExposed(); }));
        host->SetMainWindow(owner.get());
    }

    // Asks, lets `answer` act on the shown window, and gives the answer.
    template <typename F>
    bool Ask(F answer) {
        QObject::connect(host.get(), &DialogHost::dialogShown, owner.get(), [answer](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, answer] {
                if (WaitUntil([&] { return dialog->isExposed(); })) answer(dialog);
            });
        }, Qt::SingleShotConnection);
        DialogService dialogs(*host);
        return RunTask(dialogs.ConfirmAsync(QStringLiteral("Uninstall the service quillmar-monitor?"),
                                            QStringLiteral("It stops, and its program is removed."), {}),
                       std::chrono::seconds(20));
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<DialogHost> host;
    std::unique_ptr<QQuickWindow> owner;
};

void Click(QQuickWindow* dialog, const char* button) {
    auto* item = test::Find<QQuickItem>(dialog, button);
    ASSERT_NE(item, nullptr);
    QMetaObject::invokeMethod(item, "clicked");
}

TEST_F(ConfirmFixture, OnlyYesAnswersYes) {
    EXPECT_TRUE(Ask([](QQuickWindow* dialog) {
        EXPECT_EQ(dialog->title(), QStringLiteral("Quillmar"));
        EXPECT_EQ(test::Find<QQuickItem>(dialog, "QuestionText")->property("text").toString(),
                  QStringLiteral("Uninstall the service quillmar-monitor?"));
        Click(dialog, "YesButton");
    }));
    EXPECT_FALSE(Ask([](QQuickWindow* dialog) { Click(dialog, "NoButton"); }));
}

TEST_F(ConfirmFixture, EnterEscapeAndClosingAnswerNo) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        EXPECT_FALSE(Ask([key](QQuickWindow* dialog) {
            dialog->requestActivate();
            QTest::keyClick(dialog, key);
        }));
    }
    EXPECT_FALSE(Ask([](QQuickWindow* dialog) { dialog->close(); }));
}

TEST_F(ConfirmFixture, RendersInBothThemes) {
    test::InBothThemes([&](const QString& theme) {
        QQuickWindow* dialog = host->Create(DesktopQml(QStringLiteral("ConfirmWindow")),
                                            {{QStringLiteral("question"), QStringLiteral("Close the project Estate?")},
                                             {QStringLiteral("detail"), QStringLiteral("Unsaved changes are lost.")}},
                                            owner.get());
        const quillmar::test::ShotProbe shot(dialog, test::Shoot(dialog, QStringLiteral("confirm-window-") + theme));
        EXPECT_TRUE(shot.NotBlank());
        EXPECT_EQ(shot.ColourAt({4, 4}), Theme::Instance().Background());
        EXPECT_EQ(shot.Text("QuestionText"), QStringLiteral("Close the project Estate?"));
        EXPECT_EQ(shot.Text("DetailText"), QStringLiteral("Unsaved changes are lost."));
        for (const char* button : {"YesButton", "NoButton"}) {
            EXPECT_TRUE(shot.Inside(button)) << button;
            EXPECT_TRUE(shot.Enabled(button)) << button;
        }
        // "Yes" is the accent-coloured button.
        EXPECT_EQ(shot.ColourIn("YesButton", 0.1, 0.5), Theme::Instance().Accent());
        delete dialog;
    });
}

TEST_F(ConfirmFixture, AStoppedQuestionClosesItsWindowAndEndsAsCancelled) {
    std::stop_source stop;
    QPointer<QQuickWindow> shown;
    QObject::connect(host.get(), &DialogHost::dialogShown, owner.get(), [&](QQuickWindow* dialog) {
        shown = dialog;
        QTimer::singleShot(0, dialog, [&stop] { stop.request_stop(); });
    }, Qt::SingleShotConnection);
    // Asked for the window the caller names, whatever else is open.
    std::unique_ptr<QQuickWindow> other(test::MakeWindow(*engine, "Window { width: 300; height: 200 }"));
    other->show();
    DialogService dialogs(*host, [this] { return owner.get(); });
    EXPECT_THROW(RunTask(dialogs.ConfirmAsync(QStringLiteral("Q?"), QStringLiteral("D"), stop.get_token()), std::chrono::seconds(20)),
                 OperationCanceledError);
    ASSERT_TRUE(WaitUntil([&] { return shown.isNull(); }));

    // A request stopped before it is shown shows nothing.
    int count = 0;
    QObject::connect(host.get(), &DialogHost::dialogShown, owner.get(), [&] { ++count; });
    EXPECT_THROW(RunTask(dialogs.ConfirmAsync(QStringLiteral("Q?"), QStringLiteral("D"), stop.get_token())), OperationCanceledError);
    EXPECT_EQ(count, 0);
}

TEST_F(ConfirmFixture, TheDefaultOwnerIsTheLastWindowShownOrActivatedThatIsStillVisible) {
    EXPECT_EQ(host->DefaultOwner(), owner.get());
    std::unique_ptr<QQuickWindow> first(test::MakeWindow(*engine, "Window { width: 300; height: 200 }"));
    std::unique_ptr<QQuickWindow> second(test::MakeWindow(*engine, "Window { width: 300; height: 200 }"));
    host->Track(first.get());
    host->Track(second.get());
    second->show();
    first->show();
    EXPECT_EQ(host->DefaultOwner(), first.get());
    first->hide();
    EXPECT_EQ(host->DefaultOwner(), second.get());
    second->hide();
    EXPECT_EQ(host->DefaultOwner(), owner.get());
}

TEST(DialogService, WithoutAnyWindowTheAnswerIsNoAtOnce) {
    auto engine = test::MakeEngine();
    DialogHost host(*engine);
    ASSERT_EQ(host.DefaultOwner(), nullptr);
    DialogService dialogs(host);
    int shown = 0;
    QObject::connect(&host, &DialogHost::dialogShown, [&] { ++shown; });
    EXPECT_FALSE(RunTask(dialogs.ConfirmAsync(QStringLiteral("Q?"), QStringLiteral("D"), {})));
    EXPECT_EQ(shown, 0);
}

} // namespace
} // namespace quillmar::desktop
