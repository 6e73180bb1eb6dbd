#include "views/common/monitor_services.h"

#include "base/errors.h"
#include "core/signin/signin_service.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_settings.h"
#include "desktop/dialog_service.h"
#include "monitor/alerts/alert_secrets.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"

#include "fake_monitor_windows.h"
#include "memory_secret_store.h"
#include "qstring_printer.h"
#include "run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

namespace quillmar::views {
namespace {

using project::MonitorSignIn;
using project::WatchedServer;
using quillmar::test::RunTask;

class NoCredential : public TokenCredential {
public:
    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest, std::stop_token) override {
        throw AuthenticationFailedError(QStringLiteral("no tokens here"));
        co_return AccessToken{};
    }
};

class FakeSignIn : public ISignInService {
public:
    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(bool, std::stop_token) override {
        ++credentialRequests;
        if (signedOut) throw SignInRequiredException();
        co_return std::make_shared<NoCredential>();
    }
    QCoro::Task<SignInAccount> SignInAsync(std::stop_token) override { co_return SignInAccount{}; }
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(std::stop_token) override { co_return std::nullopt; }
    bool SignOut() override { return false; }

    int credentialRequests = 0;
    bool signedOut = false;
};

class NoPhotos : public IProfilePhotoService {
public:
    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<TokenCredential>, std::optional<QString>,
                                                           std::stop_token) override {
        co_return std::nullopt;
    }
};

class NoSql : public sql::ISqlService {
public:
    explicit NoSql(std::shared_ptr<TokenCredential> credential) : credential(std::move(credential)) {}
    QCoro::Task<std::unique_ptr<sql::ISqlSession>> OpenAsync(sql::SqlTarget, std::stop_token) override {
        throw InvalidOperationError(QStringLiteral("no SQL in this test"));
        co_return std::unique_ptr<sql::ISqlSession>();
    }
    std::shared_ptr<TokenCredential> credential;
};

using ScriptedWindows = test::FakeMonitorWindows;

WatchedServer Server(MonitorSignIn signIn, QString server = QStringLiteral("sql01"), std::optional<QString> user = {},
                     std::optional<QString> clientId = {}) {
    WatchedServer watched;
    watched.Name = server;
    watched.Target.Server = std::move(server);
    watched.Target.Database = QStringLiteral("master");
    watched.Target.SignIn = signIn == MonitorSignIn::SqlLogin ? sql::SqlSignIn::SqlLogin
                            : signIn == MonitorSignIn::Windows ? sql::SqlSignIn::Windows
                                                               : sql::SqlSignIn::Entra;
    watched.Target.UserName = std::move(user);
    watched.SignIn = signIn;
    watched.ClientId = std::move(clientId);
    return watched;
}

class MonitorServicesTest : public ::testing::Test {
protected:
    MonitorServicesTest()
        : settings(dir.filePath(QStringLiteral("desktop.json"))),
          account(signIn, settings, std::make_shared<NoPhotos>()),
          services(&account, &settings, std::make_shared<ProjectStore>(dir.filePath(QStringLiteral("monitor-desktop.json"))),
                   [this](std::shared_ptr<TokenCredential> credential) {
                       made.push_back(credential);
                       return std::make_shared<NoSql>(std::move(credential));
                   },
                   std::make_shared<desktop::NoDialogs>(), windows, passwords,
                   std::make_shared<alerts::AlertSecrets>(store), [](QString, std::stop_token) -> QCoro::Task<service::MonitorServiceStatus> {
                       co_return service::MonitorServiceStatus{};
                   }) {}

    PasswordsKnown Ensure(std::vector<WatchedServer> servers, std::optional<QString> reason = {}) {
        return RunTask(services.EnsurePasswordsAsync(std::move(servers), std::move(reason), {}));
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSignIn> signIn = std::make_shared<FakeSignIn>();
    desktop::SettingsStore settings;
    desktop::AccountViewModel account;
    std::shared_ptr<quillmar::test::MemorySecretStore> store = std::make_shared<quillmar::test::MemorySecretStore>();
    std::shared_ptr<SqlPasswords> passwords = std::make_shared<SqlPasswords>(store);
    std::shared_ptr<ScriptedWindows> windows = std::make_shared<ScriptedWindows>();
    std::vector<std::shared_ptr<TokenCredential>> made;
    MonitorServices services;
};

TEST_F(MonitorServicesTest, AsksOnceForEachMissingLogin) {
    passwords->Set(QStringLiteral("sql03"), QStringLiteral("sa"), QStringLiteral("known"), false);
    windows->passwords = {SqlPasswordAnswer{QStringLiteral(" secret "), true}};
    WatchedServer archive = Server(MonitorSignIn::SqlLogin, QStringLiteral("sql01"), QStringLiteral("Watcher"));
    archive.Name = QStringLiteral(" Archive ");
    const PasswordsKnown known = Ensure({archive,
                                         Server(MonitorSignIn::Windows, QStringLiteral("sql09")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral(" SQL01 "), QStringLiteral("watcher ")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral("sql02"), QStringLiteral("  ")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral("sql02")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral("SQL03"), QStringLiteral("SA"))},
                                        QStringLiteral("SQL Server refused the saved password."));
    EXPECT_EQ(known, (PasswordsKnown{true, std::nullopt}));
    ASSERT_EQ(windows->prompts.size(), 1u);
    // The first server of the login names it, as the project does.
    EXPECT_EQ(windows->prompts[0].name, QStringLiteral("Archive"));
    EXPECT_EQ(windows->prompts[0].server, QStringLiteral("sql01"));
    EXPECT_EQ(windows->prompts[0].user, QStringLiteral("Watcher"));
    EXPECT_EQ(windows->prompts[0].reason, QStringLiteral("SQL Server refused the saved password."));
    // Kept as typed, and in the secure store as asked.
    EXPECT_EQ(passwords->Get(QStringLiteral("sql01"), QStringLiteral("watcher")), QStringLiteral(" secret "));
    EXPECT_EQ(store->secrets.at(SqlPasswords::Key(QStringLiteral("sql01"), QStringLiteral("watcher"))),
              QStringLiteral(" secret "));

    // All known now, or nothing to ask: true at once, nothing shown.
    EXPECT_TRUE(Ensure({Server(MonitorSignIn::SqlLogin, QStringLiteral("sql01"), QStringLiteral("watcher"))}).Known);
    EXPECT_TRUE(Ensure({Server(MonitorSignIn::Entra), Server(MonitorSignIn::ManagedIdentity)}).Known);
    EXPECT_TRUE(Ensure({}).Known);
    EXPECT_EQ(windows->prompts.size(), 1u);
}

TEST_F(MonitorServicesTest, CancelStopsAtThatPromptAndKeepsEarlierAnswers) {
    windows->passwords = {SqlPasswordAnswer{QStringLiteral("one"), false}, std::nullopt};
    const PasswordsKnown known = Ensure({Server(MonitorSignIn::SqlLogin, QStringLiteral("a"), QStringLiteral("u")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral("b"), QStringLiteral("u")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral("c"), QStringLiteral("u"))});
    EXPECT_FALSE(known.Known);
    EXPECT_EQ(windows->prompts.size(), 2u);
    EXPECT_EQ(passwords->Get(QStringLiteral("a"), QStringLiteral("u")), QStringLiteral("one"));
    // Without Remember nothing reaches the secure store.
    EXPECT_TRUE(store->secrets.empty());
}

TEST_F(MonitorServicesTest, SecureStoreRefusalIsReportedAndThePasswordKept) {
    store->unavailable = true;
    windows->passwords = {SqlPasswordAnswer{QStringLiteral("pw"), true}, SqlPasswordAnswer{QStringLiteral("pw2"), true}};
    const PasswordsKnown known = Ensure({Server(MonitorSignIn::SqlLogin, QStringLiteral("a"), QStringLiteral("u")),
                                         Server(MonitorSignIn::SqlLogin, QStringLiteral("b"), QStringLiteral("u"))});
    EXPECT_EQ(known, (PasswordsKnown{true, SqlPasswords::CannotRememberText()}));
    EXPECT_EQ(passwords->Get(QStringLiteral("b"), QStringLiteral("u")), QStringLiteral("pw2"));

    EXPECT_EQ(services.RememberPassword(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("x"), true),
              SqlPasswords::CannotRememberText());
    EXPECT_EQ(services.RememberPassword(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("x"), false), std::nullopt);
    EXPECT_THROW(services.RememberPassword(QStringLiteral("c"), QStringLiteral("u"), QString(), false), ArgumentError);
}

TEST_F(MonitorServicesTest, SqlLookupPerSignIn) {
    // Without an Entra server the account is never asked, even signed out.
    signIn->signedOut = true;
    const SqlLookup plainOnly = RunTask(services.SqlForAsync({Server(MonitorSignIn::Windows)}, {}));
    EXPECT_EQ(signIn->credentialRequests, 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], nullptr);
    EXPECT_EQ(plainOnly(Server(MonitorSignIn::Entra)), plainOnly(Server(MonitorSignIn::Windows)));
    EXPECT_THROW(RunTask(services.SqlForAsync({Server(MonitorSignIn::Entra)}, {})), SignInRequiredException);

    signIn->signedOut = false;
    made.clear();
    const SqlLookup lookup = RunTask(services.SqlForAsync({Server(MonitorSignIn::Entra), Server(MonitorSignIn::SqlLogin)}, {}));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], nullptr);
    auto entra = std::static_pointer_cast<NoSql>(lookup(Server(MonitorSignIn::Entra)));
    EXPECT_EQ(entra->credential, made[0]);
    const auto plain = lookup(Server(MonitorSignIn::Windows));
    EXPECT_EQ(lookup(Server(MonitorSignIn::SqlLogin)), plain);
    EXPECT_NE(plain, entra);

    // Managed identities: one service per client id, made by the lookup.
    const auto first = lookup(Server(MonitorSignIn::ManagedIdentity, QStringLiteral("a"), {}, QStringLiteral("id-1")));
    EXPECT_EQ(lookup(Server(MonitorSignIn::ManagedIdentity, QStringLiteral("b"), {}, QStringLiteral("id-1"))), first);
    EXPECT_NE(lookup(Server(MonitorSignIn::ManagedIdentity, QStringLiteral("c"), {}, QStringLiteral("id-2"))), first);
    EXPECT_NE(first, plain);
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(MonitorServicesTest, StoreOnlyForAProjectWithOne) {
    project::MonitorProject project;
    EXPECT_EQ(RunTask(services.StoreAsync(project, {})), nullptr);
    EXPECT_TRUE(made.empty());
    project.Store = Server(MonitorSignIn::Windows, QStringLiteral("history01"));
    project.Store->Target.Database = QStringLiteral("QuillmarMonitor");
    const auto store = RunTask(services.StoreAsync(project, {}));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Target(), project.Store->Target);
    EXPECT_EQ(signIn->credentialRequests, 0);
}

TEST_F(MonitorServicesTest, RequiredMembers) {
    EXPECT_THROW(MonitorServices(&account, &settings, nullptr, [](auto) { return nullptr; },
                                 std::make_shared<desktop::NoDialogs>(), windows, passwords,
                                 std::make_shared<alerts::AlertSecrets>(store)),
                 ArgumentMissingError);
}

} // namespace
} // namespace quillmar::views
