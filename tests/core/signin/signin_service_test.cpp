#include "core/signin/signin_service.h"

#include "core/diagnostic_http.h"
#include "fake_entra.h"
#include "log_capture.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillmar;
using namespace std::chrono_literals;
using test::FakeEntra;
using test::LogCapture;
using test::MemorySecretStore;
using test::RunTask;
using test::TestBrowser;

namespace {

const QString kSqlScope = QStringLiteral("https://database.windows.net/.default");

class SignInTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeEntra entra;
    TestBrowser browser;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();

    QString RecordPath() const { return dir.filePath(QStringLiteral("Quillmar/account.json")); }

    SignInService Service(bool allowBrowser, std::chrono::milliseconds browserTimeout = 10s) {
        SignInServiceOptions options;
        options.entra = entra.Options();
        options.secrets = secrets;
        options.openBrowser = browser.Launcher();
        options.browserTimeout = browserTimeout;
        options.http = std::make_shared<HttpClient>(5s);
        options.azureCli.program = dir.filePath(QStringLiteral("no-az-here"));
        return SignInService(RecordPath(), allowBrowser, options);
    }

    QString CacheKey() const { return QStringLiteral("entra-token-cache:quillmar"); }

    AccessToken Token(TokenCredential& credential, const QString& scope = kSqlScope,
                      std::optional<QString> tenant = std::nullopt) {
        return RunTask(credential.GetTokenAsync({{scope}, std::move(tenant)}, {}), 20s);
    }
};

QStringList FilesInFolder(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

} // namespace

TEST_F(SignInTest, SignsInInTheBrowserAndLaterNeedsNoBrowser) {
    LogCapture log;
    auto service = Service(false);
    const SignInAccount account = RunTask(service.SignInAsync({}), 20s);
    EXPECT_EQ(account, (SignInAccount{entra.user, entra.homeTenant}));
    EXPECT_EQ(account.ToString(), "SignInAccount { UserName = ada@contoso.example, TenantId = " + entra.homeTenant + " }");
    ASSERT_EQ(browser.opened.size(), 1u);
    // The sign-in ends once the listener has the code, which can be before
    // the browser has read the page it answered with.
    EXPECT_TRUE(test::WaitUntil([&] { return browser.loopbackStatus != 0; }, 10s));
    EXPECT_EQ(browser.loopbackStatus, 200);

    // The authorize request: PKCE, state, a loopback redirect and the ARM scope.
    const QUrlQuery& asked = entra.authorizeQueries.at(0);
    EXPECT_EQ(asked.queryItemValue("code_challenge_method"), "S256");
    EXPECT_GE(asked.queryItemValue("state").size(), 32);
    EXPECT_TRUE(asked.queryItemValue("scope", QUrl::FullyDecoded).startsWith("https://management.azure.com/.default "));
    EXPECT_EQ(browser.opened[0].path(), "/organizations/oauth2/v2.0/authorize");

    // The record: the six members in order, no token, owner-only, no leftovers.
    QFile file(RecordPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text, QStringLiteral(R"({"username":"ada@contoso.example","authority":"127.0.0.1","homeAccountId":"%1.%2",)"
                                   R"("tenantId":"%2","clientId":"%3","version":"1.0"})")
                        .arg(entra.objectId, entra.homeTenant, FakeEntra::kClientId)
                        .toUtf8());
    EXPECT_FALSE(text.contains("refresh-"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(RecordPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(FilesInFolder(QFileInfo(RecordPath()).path()), QStringList{"account.json"});
    // The tokens are in the secret store, and nowhere else.
    ASSERT_TRUE(secrets->secrets.count(CacheKey()));
    EXPECT_TRUE(secrets->secrets[CacheKey()].contains("refresh-1"));

    const QStringList signIn = log.Messages("SignIn");
    EXPECT_EQ(signIn, (QStringList{"Opening the browser to sign in.", "Signed in, in tenant " + entra.homeTenant + "."}));

    // A later start: the credential from the record refreshes without the browser...
    auto later = Service(false);
    auto credential = RunTask(later.GetCredentialAsync(false, {}), 20s);
    ASSERT_TRUE(std::dynamic_pointer_cast<DiagnosticCredential>(credential));
    EXPECT_EQ(std::dynamic_pointer_cast<DiagnosticCredential>(credential)->Source(), "the browser sign-in");
    const int before = entra.tokenRequests;
    const AccessToken sql = Token(*credential);
    EXPECT_EQ(sql.token, entra.LastAccessToken());
    EXPECT_EQ(entra.tokenRequests, before + 1);
    EXPECT_EQ(entra.tokenForms.back().queryItemValue("grant_type"), "refresh_token");
    EXPECT_EQ(browser.opened.size(), 1u);
    // ...then the cached token serves the same request, and another tenant
    // is asked for under its own path.
    EXPECT_EQ(Token(*credential).token, sql.token);
    EXPECT_EQ(entra.tokenRequests, before + 1);
    const AccessToken other = Token(*credential, kSqlScope, QStringLiteral("other-tenant"));
    EXPECT_EQ(other.token, entra.LastAccessToken());
    EXPECT_TRUE(entra.LastAccessToken().startsWith("access-other-tenant-"));
    EXPECT_EQ(browser.opened.size(), 1u);

    const QStringList tokens = log.Messages("Token");
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_TRUE(tokens[0].startsWith("Got a token for " + kSqlScope + " in the home tenant with the browser sign-in in "));
    EXPECT_FALSE(log.All().contains("access-"));
    EXPECT_FALSE(log.All().contains("refresh-"));
    EXPECT_FALSE(log.All().contains("code-"));
}

TEST_F(SignInTest, SigningOutLeavesNoUsableToken) {
    auto service = Service(false);
    RunTask(service.SignInAsync({}), 20s);
    auto credential = RunTask(service.GetCredentialAsync(false, {}), 20s);
    Token(*credential);
    const int requests = entra.tokenRequests;

    EXPECT_TRUE(service.SignOut());
    EXPECT_FALSE(QFile::exists(RecordPath()));
    EXPECT_FALSE(secrets->secrets.count(CacheKey()));
    EXPECT_THROW(Token(*credential), AuthenticationRequiredError);
    EXPECT_EQ(entra.tokenRequests, requests);
    EXPECT_FALSE(service.SignOut());

    LogCapture log;
    EXPECT_THROW(RunTask(service.GetCredentialAsync(false, {}), 5s), SignInRequiredException);
    EXPECT_EQ(log.Messages("SignIn"), QStringList{"No remembered browser sign-in, so sign in is needed."});
    EXPECT_EQ(browser.opened.size(), 1u);
}

TEST_F(SignInTest, ARefusedRefreshNeedsTheUserAndOpensNothing) {
    auto service = Service(false);
    RunTask(service.SignInAsync({}), 20s);
    auto credential = RunTask(service.GetCredentialAsync(false, {}), 20s);
    entra.validRefreshTokens.clear(); // revoked at the authority
    EXPECT_THROW(Token(*credential), AuthenticationRequiredError);
    EXPECT_EQ(browser.opened.size(), 1u);
}

TEST_F(SignInTest, WithTheBrowserAllowedTheFirstCredentialSignsIn) {
    auto service = Service(true);
    auto credential = RunTask(service.GetCredentialAsync(false, {}), 20s);
    EXPECT_EQ(browser.opened.size(), 1u);
    EXPECT_TRUE(QFile::exists(RecordPath()));
    const AccessToken sql = Token(*credential);
    EXPECT_EQ(sql.token, entra.LastAccessToken());
    EXPECT_EQ(browser.opened.size(), 1u);
}

TEST_F(SignInTest, AnUnreachableKeyringStopsTheSignInBeforeTheBrowser) {
    secrets->unavailable = true;
    auto service = Service(false);
    try {
        RunTask(service.SignInAsync({}), 20s);
        FAIL() << "no failure";
    } catch (const SecureStoreUnavailableException& e) {
        EXPECT_EQ(e.Message(), SecureStoreUnavailableException::Text());
        try {
            std::rethrow_exception(e.Inner());
        } catch (const AuthenticationFailedError& inner) {
            EXPECT_TRUE(inner.Inner());
        } catch (...) {
            ADD_FAILURE() << "the inner failure is not the authentication failure";
        }
    }
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_FALSE(QFile::exists(RecordPath()));
}

TEST_F(SignInTest, ARefusalInTheBrowserSavesNothing) {
    entra.refuseWith = QStringLiteral("access_denied");
    auto service = Service(false);
    try {
        RunTask(service.SignInAsync({}), 20s);
        FAIL() << "no failure";
    } catch (const AuthenticationFailedError& e) {
        EXPECT_EQ(e.Message(), "Signing in in the browser did not succeed: access_denied: AADSTS65004: User declined to consent.");
    }
    EXPECT_FALSE(QFile::exists(RecordPath()));
    EXPECT_FALSE(secrets->secrets.count(CacheKey()));
}

TEST_F(SignInTest, ABrowserLeftOpenTimesOut) {
    SignInServiceOptions options;
    options.entra = entra.Options();
    options.secrets = secrets;
    std::vector<QUrl> opened;
    options.openBrowser = [&](const QUrl& url) {
        opened.push_back(url);
        return true; // the user never finishes
    };
    options.browserTimeout = 200ms;
    SignInService service(RecordPath(), false, options);
    EXPECT_THROW(RunTask(service.SignInAsync({}), 10s), AuthenticationFailedError);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(QFile::exists(RecordPath()));
}

TEST_F(SignInTest, AccountsFromTheRecord) {
    auto service = Service(false);
    EXPECT_EQ(RunTask(service.GetAccountAsync({}), 5s), std::nullopt);
    QDir().mkpath(QFileInfo(RecordPath()).path());
    for (const QByteArray& text : {QByteArray("not json"), QByteArray(""), QByteArray("{\"username\":")}) {
        QFile file(RecordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(RunTask(service.GetAccountAsync({}), 5s), std::nullopt) << text.constData();
    }
    AuthenticationRecord record;
    record.username = QStringLiteral("bob@example.com");
    record.tenantId = QStringLiteral("  ");
    record.homeAccountId = QStringLiteral("a.b");
    record.Save(RecordPath());
    EXPECT_EQ(RunTask(service.GetAccountAsync({}), 5s), (SignInAccount{"bob@example.com", "  "}));

    record.version = QStringLiteral("2.0");
    record.Save(RecordPath());
    EXPECT_THROW(RunTask(service.GetAccountAsync({}), 5s), InvalidOperationError);
}

// A pipe in the record's place is never read, so the start does not wait
// for good: the failure says what is there.
TEST_F(SignInTest, SomethingOtherThanAFileInTheRecordsPlaceIsSaid) {
    auto service = Service(false);
    QDir().mkpath(QFileInfo(RecordPath()).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(RecordPath()).constData(), 0600), 0);
    try {
        RunTask(service.GetAccountAsync({}), 5s);
        ADD_FAILURE() << "a pipe read as an account";
    } catch (const IoError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not read the sign-in record %1: it is a pipe, not a file.").arg(RecordPath()));
    }
}

TEST_F(SignInTest, ABlankTenantSignsInInTheHomeTenant) {
    entra.homeTenant = QString();
    LogCapture log;
    auto service = Service(false);
    RunTask(service.SignInAsync({}), 20s);
    EXPECT_EQ(log.Messages("SignIn").value(1), "Signed in, in the home tenant.");
}

TEST_F(SignInTest, TheAzureCliCredentialNeedsNoRecord) {
    auto service = Service(false);
    auto credential = RunTask(service.GetCredentialAsync(true, {}), 5s);
    auto logged = std::dynamic_pointer_cast<DiagnosticCredential>(credential);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->Source(), "az login");
    EXPECT_TRUE(std::dynamic_pointer_cast<AzureCliCredential>(logged->Inner()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(RecordPath()).path()));
}

TEST(SignInServiceDefaults, BuildSettings) {
    EXPECT_EQ(EntraOptions{}.clientId, "04b07795-8ddb-461a-bbee-02f9e1bf7b46");
    EXPECT_EQ(EntraOptions{}.authorityHost, QUrl("https://login.microsoftonline.com"));
    EXPECT_EQ(EntraOptions{}.tenantId, "organizations");
    EXPECT_EQ(SignInRequiredException().Message(), "Sign in to Quillmar first.");
    EntraOptions plain;
    plain.authorityHost = QUrl("http://login.example.com");
    EXPECT_THROW(plain.Validate(), ArgumentError);
}

// With the real keyring: the token cache is one keyring secret, the folder
// holds the record alone, and signing out leaves no item behind.
TEST(SignInKeyring, TheTokenCacheLivesInTheKeyring) {
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/test";
    const QString kind = QStringLiteral("Sign-in test %1").arg(QCoreApplication::applicationPid());
    auto store = std::make_shared<OsSecretStore>([kind] { return std::make_unique<KeyringStorage>(kind); });
    QTemporaryDir dir;
    FakeEntra entra;
    TestBrowser browser;
    SignInServiceOptions options;
    options.entra = entra.Options();
    options.secrets = store;
    options.openBrowser = browser.Launcher();
    const QString record = dir.filePath(QStringLiteral("account.json"));
    SignInService service(record, false, options);
    RunTask(service.SignInAsync({}), 20s);

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"account.json"});
    const auto cached = store->Get(QStringLiteral("entra-token-cache:quillmar"));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->contains("refresh-1"));
    EXPECT_TRUE(service.SignOut());
    EXPECT_TRUE(KeyringStorage(kind).Read().isEmpty());
}
