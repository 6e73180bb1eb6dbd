#include "desktop/account_view_model.h"

#include "base/async.h"
#include "base/errors.h"
#include "core/update_client.h"

#include "desktop/desktop_windows.h"

#include "latch.h"
#include "local_http_server.h"
#include "shot_probe.h"
#include "test_pictures.h"
#include "view_test_support.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <deque>

namespace quillmar::desktop {
namespace {

using test::Latch;

using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

class FakeCredential : public TokenCredential {
public:
    explicit FakeCredential(QString made) : made(std::move(made)) {}
    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest, std::stop_token) override {
        throw AuthenticationFailedError(QStringLiteral("no tokens here"));
        co_return AccessToken{};
    }
    QString made;
};

class FakeSignIn : public ISignInService {
public:
    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(bool useAzureCli, std::stop_token token) override {
        credentialRequests.push_back(useAzureCli);
        auto latch = credentialLatch;
        if (latch) co_await latch->Wait(token);
        co_return std::make_shared<FakeCredential>(useAzureCli ? QStringLiteral("az") : QStringLiteral("browser:") + remembered.value_or(SignInAccount{}).UserName);
    }
    QCoro::Task<SignInAccount> SignInAsync(std::stop_token token) override {
        ++signIns;
        auto latch = signInLatch;
        if (latch) co_await latch->Wait(token);
        if (signInFailure) std::rethrow_exception(signInFailure);
        remembered = nextAccount;
        // Copies: GCC 12 moves a member named in co_return.
        const SignInAccount account = nextAccount;
        co_return account;
    }
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token) override {
        const auto account = remembered;
        co_return account;
    }
    bool SignOut() override {
        ++signOuts;
        const bool had = remembered.has_value();
        remembered.reset();
        return had;
    }

    std::optional<SignInAccount> remembered;
    SignInAccount nextAccount{QStringLiteral("jane.doe@contoso.com"), QStringLiteral("home-tenant")};
    std::shared_ptr<Latch> signInLatch;
    std::shared_ptr<Latch> credentialLatch;
    std::exception_ptr signInFailure;
    std::vector<bool> credentialRequests;
    int signIns = 0;
    int signOuts = 0;
};

// Answers each photo request when the test says so, with the given bytes.
class FakePhotos : public IProfilePhotoService {
public:
    struct Request {
        std::shared_ptr<TokenCredential> credential;
        std::optional<QString> tenant;
        std::shared_ptr<Latch> latch = std::make_shared<Latch>();
        std::optional<QByteArray> answer;
    };
    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential> credential,
                                                           std::optional<QString> tenantId, std::stop_token token) override {
        auto request = std::make_shared<Request>();
        request->credential = std::move(credential);
        request->tenant = std::move(tenantId);
        requests.push_back(request);
        co_await request->latch->Wait(token);
        const auto answer = request->answer;
        co_return answer;
    }
    void Answer(std::size_t index, std::optional<QByteArray> bytes) {
        requests.at(index)->answer = std::move(bytes);
        requests.at(index)->latch->Open();
    }
    std::vector<std::shared_ptr<Request>> requests;
};

QByteArray Png(QColor colour) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(14, 6, 20, 20));
    painter.end();
    return quillmar::test::PngBytes(image);
}

class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("desktop.json")));
        signIn = std::make_shared<FakeSignIn>();
        photos = std::make_shared<FakePhotos>();
        account = std::make_unique<AccountViewModel>(signIn, *store, photos);
    }
    void UseSettings(std::optional<QString> tenant, bool azureCli) {
        DesktopSettings settings;
        settings.TenantId = std::move(tenant);
        settings.UseAzureCli = azureCli;
        store->Save(settings);
    }
    void SignInNow() { RunTask(account->SignInAsync({})); }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<FakeSignIn> signIn;
    std::shared_ptr<FakePhotos> photos;
    std::unique_ptr<AccountViewModel> account;
};

TEST(AccountViewModel, InitialsOfUserNames) {
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {QStringLiteral("jane.doe"), QStringLiteral("JD")},
        {QStringLiteral("jane.doe@contoso.com"), QStringLiteral("JD")},
        {QStringLiteral("admin"), QStringLiteral("A")},
        {QStringLiteral("1st.team"), QStringLiteral("1T")},
        {QStringLiteral("_svc-sql.2"), QStringLiteral("SS")},
        {QStringLiteral("@contoso.com"), QStringLiteral("C")},
        {QStringLiteral("@"), std::nullopt},
        {QStringLiteral("__ .. --"), std::nullopt},
        {QStringLiteral("élodie martin"), QStringLiteral("ÉM")},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [name, initials] : cases)
        EXPECT_EQ(AccountViewModel::InitialsOf(name), initials) << name.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(AccountFixture, RefreshShowsTheRememberedAccountAndItsPhoto) {
    signIn->remembered = SignInAccount{QStringLiteral("jane.doe@contoso.com"), QStringLiteral("home-tenant")};
    RunTask(account->RefreshAsync({}));
    EXPECT_TRUE(account->IsSignedIn());
    EXPECT_EQ(account->AccountText(), QStringLiteral("Signed in as jane.doe@contoso.com"));
    EXPECT_EQ(account->Initials(), QStringLiteral("JD"));
    EXPECT_EQ(account->TenantText(), QStringLiteral("Tenant home-tenant"));
    ASSERT_TRUE(WaitUntil([&] { return photos->requests.size() == 1; }));
    EXPECT_EQ(photos->requests[0]->tenant, QStringLiteral("home-tenant"));
    photos->Answer(0, Png(Qt::darkCyan));
    ASSERT_TRUE(WaitUntil([&] { return account->HasPhoto(); }));
    // The photo asked for the shared credential once.
    EXPECT_EQ(signIn->credentialRequests, std::vector<bool>{false});

    signIn->remembered.reset();
    RunTask(account->RefreshAsync({}));
    EXPECT_FALSE(account->IsSignedIn());
    EXPECT_EQ(account->AccountText(), QStringLiteral("Not signed in"));
    EXPECT_FALSE(account->HasPhoto());
    EXPECT_FALSE(account->TenantText().has_value());
}

TEST_F(AccountFixture, AzureCliModeShowsTheModeAndRefusesSignInAndOut) {
    UseSettings(std::nullopt, true);
    signIn->remembered = SignInAccount{QStringLiteral("jane.doe"), QStringLiteral("home")};
    RunTask(account->RefreshAsync({}));
    EXPECT_TRUE(account->IsSignedIn());
    EXPECT_EQ(account->AccountText(), QStringLiteral("Signed in through az login"));
    EXPECT_FALSE(account->Initials().has_value());
    EXPECT_FALSE(account->UserName().has_value());
    EXPECT_FALSE(account->TenantText().has_value());
    ASSERT_TRUE(WaitUntil([&] { return photos->requests.size() == 1; }));
    EXPECT_EQ(static_cast<FakeCredential*>(photos->requests[0]->credential.get())->made, QStringLiteral("az"));

    RunTask(account->SignInAsync({}));
    EXPECT_EQ(account->Error(), AccountViewModel::kAzureCliSignIn);
    EXPECT_EQ(signIn->signIns, 0);
    RunTask(account->SignOutAsync());
    EXPECT_EQ(account->Error(), AccountViewModel::kAzureCliSignOut);
    EXPECT_EQ(signIn->signOuts, 0);
}

TEST_F(AccountFixture, TheTenantOfTheSettingsWins) {
    UseSettings(QStringLiteral("work-tenant"), false);
    SignInNow();
    EXPECT_EQ(account->TenantText(), QStringLiteral("Tenant work-tenant"));
    ASSERT_TRUE(WaitUntil([&] { return photos->requests.size() == 1; }));
    EXPECT_EQ(photos->requests[0]->tenant, QStringLiteral("work-tenant"));
}

TEST_F(AccountFixture, LatePhotoAnswersAreDropped) {
    SignInNow();
    SignInNow();
    ASSERT_TRUE(WaitUntil([&] { return photos->requests.size() == 2; }));
    // The second sign-in's answer first, then the first one's, late.
    const QByteArray second = Png(Qt::darkGreen);
    photos->Answer(1, second);
    ASSERT_TRUE(WaitUntil([&] { return account->HasPhoto(); }));
    photos->Answer(0, Png(Qt::red));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(account->Photo(), second);

    // Signing out while a photo is on its way: the answer does not bring it back.
    SignInNow();
    ASSERT_TRUE(WaitUntil([&] { return photos->requests.size() == 3; }));
    RunTask(account->SignOutAsync());
    EXPECT_EQ(signIn->signOuts, 1);
    photos->Answer(2, Png(Qt::blue));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(account->HasPhoto());
    EXPECT_FALSE(account->IsSignedIn());
}

TEST_F(AccountFixture, ACredentialRequestDuringSignInGetsTheNewSignIns) {
    RunTask(account->GetCredentialAsync({}));
    signIn->signInLatch = std::make_shared<Latch>();
    account->SignInCommand()->execute();
    EXPECT_TRUE(account->IsBusy());
    std::shared_ptr<TokenCredential> got;
    async::Launch([](AccountViewModel* account, std::shared_ptr<TokenCredential>* got) -> QCoro::Task<void> {
        *got = co_await account->GetCredentialAsync({});
    }(account.get(), &got));
    QCoreApplication::processEvents();
    EXPECT_FALSE(got);
    signIn->signInLatch->Open();
    ASSERT_TRUE(WaitUntil([&] { return got != nullptr; }));
    EXPECT_EQ(static_cast<FakeCredential*>(got.get())->made, QStringLiteral("browser:jane.doe@contoso.com"));
    // Before the sign-in, and once after it (shared with the photo load).
    EXPECT_EQ(signIn->credentialRequests.size(), 2u);
    EXPECT_FALSE(account->IsBusy());
    EXPECT_TRUE(account->IsSignedIn());
}

TEST_F(AccountFixture, CancellingTheSignInLeavesNoMessage) {
    // Cancelled while the browser is open.
    signIn->signInLatch = std::make_shared<Latch>();
    account->SetError(QStringLiteral("old problem"));
    account->SignInCommand()->execute();
    ASSERT_TRUE(account->SignInCancelCommand()->CanExecute());
    account->SignInCancelCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !account->SignInCommand()->IsRunning(); }));
    EXPECT_FALSE(account->HasError());
    EXPECT_FALSE(account->IsBusy());
    EXPECT_FALSE(account->IsSignedIn());

    // Cancelled while it waits for the credential lock, held by a credential request.
    signIn->credentialLatch = std::make_shared<Latch>();
    bool credentialDone = false;
    async::Launch([](AccountViewModel* account, bool* done) -> QCoro::Task<void> {
        co_await account->GetCredentialAsync({});
        *done = true;
    }(account.get(), &credentialDone));
    signIn->signInLatch = nullptr;
    account->SignInCommand()->execute();
    QCoreApplication::processEvents();
    EXPECT_EQ(signIn->signIns, 1);
    account->SignInCancelCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return !account->SignInCommand()->IsRunning(); }));
    EXPECT_FALSE(account->HasError());
    EXPECT_EQ(signIn->signIns, 1);
    signIn->credentialLatch->Open();
    ASSERT_TRUE(WaitUntil([&] { return credentialDone; }));
}

TEST_F(AccountFixture, AFailedSignInSaysWhy) {
    signIn->signInFailure = std::make_exception_ptr(AuthenticationFailedError(QStringLiteral("The browser sign-in timed out.")));
    SignInNow();
    EXPECT_EQ(account->Error(), QStringLiteral("Sign in failed: The browser sign-in timed out."));
    EXPECT_FALSE(account->IsSignedIn());
    EXPECT_FALSE(account->IsBusy());
}

TEST_F(AccountFixture, WithoutAPhotoServiceThereIsNoPhoto) {
    AccountViewModel noPhotos(signIn, *store, nullptr);
    RunTask(noPhotos.SignInAsync({}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(noPhotos.HasPhoto());
    EXPECT_TRUE(signIn->credentialRequests.empty());
}

// The account menu over a view model in each state.
class AccountMenuFixture : public AccountFixture {
protected:
    void Show() {
        engine = test::MakeEngine();
        window.reset(test::MakeWindow(*engine, R"(
Window {
    width: 320; height: 280
    color: Theme.background
    id: root
    required property QtObject account
    AccountMenu { objectName: "Menu"; account: root.account; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8 }
}
)", {{QStringLiteral("account"), QVariant::fromValue(static_cast<QObject*>(account.get()))}}));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(WaitUntil([&] { return window->isExposed(); }));
    }
    QStringList ShownEntries() {
        QStringList shown;
        for (const char* name : {"AccountLine", "AccountSeparator", "SignInItem", "CancelSignInItem", "UpdateItem",
                                 "SettingsItem", "SignOutItem"}) {
            auto* item = test::Find<QQuickItem>(window.get(), name);
            if (item != nullptr && item->property("visible").toBool() && item->height() > 0) shown << QLatin1String(name);
        }
        return shown;
    }
    void OpenMenu() {
        QMetaObject::invokeMethod(test::Find<QObject>(window.get(), "AccountPopup"), "open");
        QCoreApplication::processEvents();
        WaitUntil([&] { return test::Find<QObject>(window.get(), "AccountPopup")->property("opened").toBool(); });
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(AccountMenuFixture, ShowsTheEntriesOfEachState) {
    Show();
    OpenMenu();
    const QStringList signedOut{QStringLiteral("SignInItem"), QStringLiteral("UpdateItem"), QStringLiteral("SettingsItem")};
    EXPECT_EQ(ShownEntries(), signedOut);
    EXPECT_TRUE(test::Find<QQuickItem>(window.get(), "PersonIcon")->isVisible());
    test::InBothThemes([&](const QString& theme) {
        const quillmar::test::ShotProbe shot(window.get(), test::Shoot(window.get(), QStringLiteral("account-menu-signed-out-") + theme));
        EXPECT_TRUE(shot.NotBlank());
        EXPECT_EQ(shot.Text("SignInItem"), QStringLiteral("Sign in"));
        EXPECT_TRUE(shot.Enabled("SignInItem"));
        EXPECT_TRUE(shot.Inside("SettingsItem"));
        EXPECT_TRUE(shot.Drawn("PersonIcon"));
    });

    signIn->signInLatch = std::make_shared<Latch>();
    account->SignInCommand()->execute();
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownEntries(), (QStringList{QStringLiteral("SignInItem"), QStringLiteral("CancelSignInItem"),
                                           QStringLiteral("UpdateItem"), QStringLiteral("SettingsItem")}));
    EXPECT_FALSE(test::Find<QQuickItem>(window.get(), "SignInItem")->isEnabled());
    signIn->signInLatch->Open();
    ASSERT_TRUE(WaitUntil([&] { return account->IsSignedIn(); }));
    EXPECT_EQ(ShownEntries(), (QStringList{QStringLiteral("AccountLine"), QStringLiteral("AccountSeparator"),
                                           QStringLiteral("UpdateItem"), QStringLiteral("SettingsItem"),
                                           QStringLiteral("SignOutItem")}));
    test::InBothThemes([&](const QString& theme) {
        const quillmar::test::ShotProbe shot(window.get(), test::Shoot(window.get(), QStringLiteral("account-menu-signed-in-") + theme));
        EXPECT_TRUE(shot.NotBlank());
        EXPECT_TRUE(shot.Enabled("SignOutItem"));
        EXPECT_TRUE(shot.Inside("SignOutItem"));
        EXPECT_FALSE(shot.Visible("SignInItem"));
    });

    // The photo takes the icon's place.
    ASSERT_TRUE(WaitUntil([&] { return photos->requests.size() == 1; }));
    photos->Answer(0, Png(QColor(0x3A, 0x6E, 0xA5)));
    ASSERT_TRUE(WaitUntil([&] { return account->HasPhoto(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::Find<QQuickItem>(window.get(), "PersonIcon")->isVisible());
    EXPECT_TRUE(test::Find<QQuickItem>(window.get(), "Photo")->isVisible());
    EXPECT_TRUE(test::Find<QQuickItem>(window.get(), "Photo")->property("valid").toBool());
    test::InBothThemes([&](const QString& theme) {
        const quillmar::test::ShotProbe shot(window.get(), test::Shoot(window.get(), QStringLiteral("account-menu-photo-") + theme));
        // Below the white head of the picture: its blue.
        const QColor photo = shot.ColourIn("Photo", 0.5, 0.85);
        EXPECT_NEAR(photo.red(), 0x3A, 24);
        EXPECT_NEAR(photo.green(), 0x6E, 24);
        EXPECT_NEAR(photo.blue(), 0xA5, 24);
    });
}

TEST_F(AccountMenuFixture, SettingsRaisesTheEventAndUpdatesOpenTheUpdateWindow) {
    quillmar::test::LocalHttpServer feed;
    feed.Route(QStringLiteral("/version.json"), quillmar::test::HttpAnswer::Json(R"({"version": "0.1.0"})"));
    qputenv(UpdateClient::kEnvironmentVariable, feed.Url(QStringLiteral("/version.json")).toString().toUtf8());
    Show();
    auto* menu = test::Find<QQuickItem>(window.get(), "Menu");
    QSignalSpy settings(menu, SIGNAL(settingsClick()));
    QMetaObject::invokeMethod(test::Find<QObject>(window.get(), "SettingsItem"), "triggered");
    EXPECT_EQ(settings.count(), 1);

    QPointer<QQuickWindow> dialog;
    QObject::connect(&DesktopWindows::Of(*engine).Host(), &DialogHost::dialogShown, window.get(),
                     [&](QQuickWindow* shown) { dialog = shown; });
    QMetaObject::invokeMethod(test::Find<QObject>(window.get(), "UpdateItem"), "triggered");
    ASSERT_TRUE(WaitUntil([&] { return dialog != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] {
        return test::Find<QQuickItem>(dialog, "UpdateText")->property("text").toString().startsWith(QStringLiteral("You have Quillmar"));
    }));
    dialog->close();
    ASSERT_TRUE(WaitUntil([&] { return dialog.isNull(); }));
    qunsetenv(UpdateClient::kEnvironmentVariable);
}

} // namespace
} // namespace quillmar::desktop

