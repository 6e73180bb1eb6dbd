#include "desktop/dialog_host.h"
#include "views/assistant/assistant_settings_view_model.h"
#include "views/assistant/assistant_types.h"

#include <QTest>
#include <QTimer>

#include "conversation_fixture.h"
#include "dialog_fit.h"
#include "view_test_support.h"

// The assistant's settings window on any desktop, a window manager's
// included: whatever a listing, a test or an error adds, Save and Cancel stay
// in view, and the provider's box opens where it is drawn.
namespace quillmar::views::test {
namespace {

using quillmar::test::WaitShowsAll;
using quillmar::test::WaitUntil;

class AssistantSettingsShowsAll : public ConversationFixture {
protected:
    std::unique_ptr<QQmlEngine> engine = desktop::test::MakeEngine();
    desktop::DialogHost host{*engine};
};

TEST_F(AssistantSettingsShowsAll, AfterListingModelsTestingAndAnError) {
    SetUpProvider();
    std::unique_ptr<QQuickWindow> owner(desktop::test::MakeWindow(*engine, "Window { width: 1040; height: 520; color: Theme.background }"));
    owner->show();
    ASSERT_TRUE(WaitUntil([&] { return owner->isExposed(); }));
    std::vector<assistant::AssistantModel> models;
    for (int i = 0; i < 12; ++i) models.push_back({QStringLiteral("claude-model-%1").arg(i), QString(), std::nullopt});
    provider->models = assistant::ModelList(models);
    provider->always = ScriptedProvider::Step{{}, Answer(QStringLiteral("OK. ") + QStringLiteral("A reply longer than one line, as some providers give. ").repeated(6))};
    AssistantSettingsViewModel model(Service());

    QObject::connect(&host, &desktop::DialogHost::dialogShown, owner.get(), [&](QQuickWindow* dialog) {
        QTimer::singleShot(0, dialog, [&, dialog] {
            if (!WaitUntil([&] { return dialog->isExposed(); })) return;
            const auto buttons = {"TestButton", "SaveButton", "CancelButton"};
            EXPECT_TRUE(WaitShowsAll(dialog, buttons));
            EXPECT_TRUE(quillmar::test::OpensWhereDrawn(dialog, "ProviderList"));
            quillmar::test::ExpectReadablePlaceholders(dialog);
            model.ListModelsCommand()->execute();
            EXPECT_TRUE(WaitUntil([&] { return !model.IsBusy() && !model.ModelsNote().isEmpty(); }));
            EXPECT_TRUE(WaitShowsAll(dialog, buttons)) << "after List models";
            model.TestCommand()->execute();
            EXPECT_TRUE(WaitUntil([&] { return !model.IsBusy() && model.HasTestResult(); }));
            EXPECT_TRUE(WaitShowsAll(dialog, buttons)) << "after Test";
            EXPECT_TRUE(quillmar::test::OpensWhereDrawn(dialog, "ProviderList")) << "after Test";
            desktop::test::InBothThemes([&](const QString& theme) {
                desktop::test::Shoot(dialog, QStringLiteral("assistant-settings-tested-") + theme);
                quillmar::test::ShootFramed(dialog, QStringLiteral("assistant-settings-tested-") + theme);
            });
            model.SetProviderIndex(1);
            model.SetKey(QString());
            model.SaveCommand()->execute();
            EXPECT_TRUE(WaitUntil([&] { return model.HasError(); }));
            EXPECT_TRUE(WaitShowsAll(dialog, buttons)) << "after an error";
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
    }, Qt::SingleShotConnection);
    QVariantMap properties{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)}};
    EXPECT_EQ(quillmar::test::RunTask(host.AskAsync(AssistantQml(QStringLiteral("AssistantSettingsWindow")), properties,
                                                    owner.get(), {}),
                                      std::chrono::seconds(30)),
              QVariant(false));
}

} // namespace
} // namespace quillmar::views::test
