#include "desktop/desktop_windows.h"
#include "desktop/update_view_model.h"

#include "base/errors.h"
#include "core/paths.h"

#include "dialog_fit.h"
#include "local_http_server.h"
#include "shot_probe.h"
#include "view_test_support.h"

#include <QLocale>
#include <QTest>

namespace quillmar::desktop {
namespace {

using quillmar::test::HttpAnswer;
using quillmar::test::LocalHttpServer;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

UpdateCheckResult Newer(std::optional<DateTime> date) {
    UpdateCheckResult result;
    result.Ok = true;
    result.Running = QStringLiteral("1.4.0");
    result.Latest = QStringLiteral("1.5.0");
    result.Date = date;
    result.IsNewer = true;
    return result;
}

TEST(UpdateViewModel, SentencesForEachResultInEnglishWhateverTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(UpdateViewModel::TextOf(Newer(DateTime::FromParts(2026, 2, 3))),
              QStringLiteral("Quillmar 1.5.0 is out, released 3 February 2026. You have 1.4.0."));
    EXPECT_EQ(UpdateViewModel::TextOf(Newer(std::nullopt)), QStringLiteral("Quillmar 1.5.0 is out. You have 1.4.0."));
    UpdateCheckResult latest = Newer(std::nullopt);
    latest.IsNewer = false;
    latest.Running = QStringLiteral("1.5.0");
    EXPECT_EQ(UpdateViewModel::TextOf(latest), QStringLiteral("You have Quillmar 1.5.0, the latest."));
    UpdateCheckResult failed;
    EXPECT_EQ(UpdateViewModel::TextOf(failed), QStringLiteral("The check for updates failed."));
    failed.Problem = QStringLiteral("download.quillmar.example could not be reached.");
    EXPECT_EQ(UpdateViewModel::TextOf(failed), QStringLiteral("download.quillmar.example could not be reached."));
    QLocale::setDefault(before);
}

class UpdateWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeEngine();
        owner.reset(test::MakeWindow(*engine, "Window { width: 800; height: 600; color: Theme.background }"));
        owner->show();
        ASSERT_TRUE(WaitUntil([&] { return owner->isExposed(); }));
        Launcher::SetOpener([this](const QUrl& address) {
            opened << address;
            return false;
        });
    }
    void TearDown() override { Launcher::SetOpener({}); }

    // Opens the window over a feed answering `answer`; `act` runs once it is shown.
    template <typename F>
    void Open(const QString& running, HttpAnswer answer, F act) {
        feed.Route(QStringLiteral("/version.json"), std::move(answer));
        UpdateViewModel model(std::make_shared<UpdateClient>(nullptr, feed.Url(QStringLiteral("/version.json")).toString(), running));
        auto& windows = DesktopWindows::Of(*engine);
        QObject::connect(&windows.Host(), &DialogHost::dialogShown, owner.get(), [&](QQuickWindow* dialog) {
            QTimer::singleShot(0, dialog, [dialog, &act, &model] { act(dialog, model); });
        }, Qt::SingleShotConnection);
        RunTask(windows.ShowUpdateAsync(owner.get(), &model), std::chrono::seconds(30));
        finalText = model.Text();
        finalBusy = model.IsBusy();
    }

    static QString Text(QQuickWindow* dialog) {
        return test::Find<QQuickItem>(dialog, "UpdateText")->property("text").toString();
    }

    LocalHttpServer feed;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> owner;
    QList<QUrl> opened;
    QString finalText;
    bool finalBusy = true;
};

TEST_F(UpdateWindowFixture, ANewerVersionOffersTheDownloadPageAndClosesEvenWhenTheBrowserDidNot) {
    Open(QStringLiteral("1.4.0"), HttpAnswer::Json(R"({"version": "1.5.0", "date": "2026-02-03"})"),
         [&](QQuickWindow* dialog, UpdateViewModel& model) {
             EXPECT_EQ(dialog->title(), QStringLiteral("Check for updates"));
             // The program's icon, drawn from its asset.
             ASSERT_FALSE(dialog->icon().isNull());
             const QImage icon = dialog->icon().pixmap(64, 64).toImage();
             ASSERT_FALSE(icon.isNull());
             EXPECT_EQ(icon.pixelColor(32, 4), QColor(0x00, 0x63, 0xb1));
             EXPECT_EQ(icon, DesktopWindows::ProgramIcon().pixmap(64, 64).toImage());
             ASSERT_TRUE(WaitUntil([&] { return model.CanDownload(); }));
             EXPECT_EQ(Text(dialog), QStringLiteral("Quillmar 1.5.0 is out, released 3 February 2026. You have 1.4.0."));
             auto* download = test::Find<QQuickItem>(dialog, "DownloadButton");
             EXPECT_TRUE(download->isVisible());
             test::InBothThemes([&](const QString& theme) {
                 // The window follows the longer sentence: all of it shows, and the buttons.
                 EXPECT_TRUE(quillmar::test::WaitShowsAll(dialog, {"UpdateText", "DownloadButton", "CloseButton"}));
                 const quillmar::test::ShotProbe shot(dialog, test::Shoot(dialog, QStringLiteral("update-window-newer-") + theme));
                 EXPECT_TRUE(shot.NotBlank());
                 EXPECT_TRUE(shot.Inside("DownloadButton"));
                 EXPECT_EQ(shot.ColourIn("DownloadButton", 0.05, 0.5), Theme::Instance().Accent());
                 EXPECT_TRUE(shot.Drawn("UpdateText"));
             });
             QMetaObject::invokeMethod(download, "clicked");
         });
    EXPECT_EQ(opened, QList<QUrl>{MakerLinks::DownloadPage()});
    EXPECT_TRUE(MakerLinks::DownloadPage().toString().startsWith(QStringLiteral("https://")));
}

TEST_F(UpdateWindowFixture, TheLatestVersionHasNoDownloadButton) {
    Open(QStringLiteral("1.5.0"), HttpAnswer::Json(R"({"version": "1.5.0"})"), [&](QQuickWindow* dialog, UpdateViewModel& model) {
        ASSERT_TRUE(WaitUntil([&] { return !Text(dialog).startsWith(QStringLiteral("Checking")); }));
        EXPECT_EQ(Text(dialog), QStringLiteral("You have Quillmar 1.5.0, the latest."));
        EXPECT_FALSE(test::Find<QQuickItem>(dialog, "DownloadButton")->isVisible());
        EXPECT_FALSE(model.CanDownload());
        test::InBothThemes([&](const QString& theme) {
            const quillmar::test::ShotProbe shot(dialog, test::Shoot(dialog, QStringLiteral("update-window-latest-") + theme));
            EXPECT_TRUE(shot.NotBlank());
            EXPECT_EQ(shot.ColourAt({4, 4}), Theme::Instance().Background());
            EXPECT_TRUE(shot.Inside("CloseButton"));
            EXPECT_TRUE(shot.Drawn("UpdateText"));
        });
        dialog->close();
    });
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateWindowFixture, ClosingDuringTheCheckCancelsIt) {
    Open(QStringLiteral("1.4.0"), HttpAnswer::Json(R"({"version": "1.5.0"})").After(std::chrono::seconds(20)),
         [&](QQuickWindow* dialog, UpdateViewModel& model) {
             ASSERT_TRUE(WaitUntil([&] { return model.IsBusy(); }));
             EXPECT_EQ(Text(dialog), UpdateViewModel::CheckingText());
             test::InBothThemes([&](const QString& theme) { test::Shoot(dialog, QStringLiteral("update-window-checking-") + theme); });
             QTest::keyClick(dialog, Qt::Key_Escape);
         });
    ASSERT_TRUE(WaitUntil([&] { return feed.OpenConnections() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(finalText, UpdateViewModel::CheckingText());
}

TEST_F(UpdateWindowFixture, TheAboutWindowNamesTheProgramAndItsLinks) {
    auto& windows = DesktopWindows::Of(*engine);
    test::InBothThemes([&](const QString& theme) {
        QQuickWindow* about = windows.MakeAboutWindow(QStringLiteral("Quillmar SQL Keldmoor"),
                                                      QStringLiteral("Signs in to servers with Entra ID, Windows or SQL logins."),
                                                      owner.get());
        EXPECT_EQ(about->title(), QStringLiteral("About Quillmar SQL Keldmoor"));
        const QString version = test::Find<QQuickItem>(about, "VersionText")->property("text").toString();
        EXPECT_EQ(version, QStringLiteral("Version ") + MakerLinks::ProgramVersion().value_or(QStringLiteral("unknown")));
        EXPECT_EQ(test::Find<QQuickItem>(about, "WebsiteLink")->property("text").toString(), MakerLinks::WebSite().host());
        EXPECT_EQ(test::Find<QQuickItem>(about, "SupportLink")->property("target").toUrl(),
                  QUrl(QuillmarLinks::SupportMail(QStringLiteral("Quillmar SQL Keldmoor ") +
                                                  MakerLinks::ProgramVersion().value_or(QString()))));
        const quillmar::test::ShotProbe shot(about, test::Shoot(about, QStringLiteral("about-window-") + theme));
        EXPECT_TRUE(shot.NotBlank());
        EXPECT_EQ(shot.ColourAt({4, 4}), Theme::Instance().Background());
        for (const char* part : {"NameText", "VersionText", "WebsiteLink", "SupportLink", "CloseButton"}) {
            EXPECT_TRUE(shot.Inside(part)) << part;
            EXPECT_TRUE(shot.Drawn(part)) << part;
        }
        delete about;
    });
}

} // namespace
} // namespace quillmar::desktop
