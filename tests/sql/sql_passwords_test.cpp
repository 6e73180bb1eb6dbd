#include "sql/sql_passwords.h"

#include "memory_secret_store.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillmar;

namespace {

using test::MemorySecretStore;

const QString kServer = QStringLiteral("sql1");
const QString kPasswordsUser = QStringLiteral("sa");

TEST(SqlPasswords, KeyTrimsAndLowerCasesSoSpellingsShareAPassword) {
    EXPECT_EQ(SqlPasswords::Key(QStringLiteral("  SQL1.Contoso.COM "), QStringLiteral(" Admin ")),
              QStringLiteral("sql-login|sql1.contoso.com|admin"));
    auto store = std::make_shared<MemorySecretStore>();
    SqlPasswords passwords(store);
    passwords.Set(QStringLiteral(" SQL1 "), QStringLiteral("Sa"), QStringLiteral(" pw "), true);
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), QStringLiteral(" pw ")) << "the password itself is kept as given";
    EXPECT_EQ(store->secrets.at(QStringLiteral("sql-login|sql1|sa")), QStringLiteral(" pw "));
}

TEST(SqlPasswords, RefusesBadArgumentsBeforeTouchingAnything) {
    auto store = std::make_shared<MemorySecretStore>();
    SqlPasswords passwords(store);
    struct Bad {
        QString server, user, password, parameter;
        bool missing;
    };
    const std::vector<Bad> cases = {
        {QString(), kPasswordsUser, QStringLiteral("p"), QStringLiteral("Server"), true},
        {QStringLiteral(" \t"), kPasswordsUser, QStringLiteral("p"), QStringLiteral("Server"), false},
        {kServer, QString(), QStringLiteral("p"), QStringLiteral("UserName"), true},
        {kServer, QStringLiteral(""), QStringLiteral("p"), QStringLiteral("UserName"), false},
        {kServer, kPasswordsUser, QString(), QStringLiteral("Password"), true},
        {kServer, kPasswordsUser, QStringLiteral(""), QStringLiteral("Password"), false},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.parameter.toStdString());
        for (bool remember : {false, true}) {
            try {
                passwords.Set(c.server, c.user, c.password, remember);
                ADD_FAILURE() << "accepted";
            } catch (const ArgumentError& e) {
                EXPECT_EQ(e.Parameter(), c.parameter);
                EXPECT_EQ(dynamic_cast<const ArgumentMissingError*>(&e) != nullptr, c.missing);
            }
        }
        if (c.parameter != QStringLiteral("Password")) {
            EXPECT_THROW(passwords.Get(c.server, c.user), ArgumentError);
            EXPECT_THROW(passwords.Forget(c.server, c.user), ArgumentError);
        }
    }
    EXPECT_EQ(store->Calls(), 0);
    EXPECT_NO_THROW(passwords.Set(kServer, kPasswordsUser, QStringLiteral("   "), false)) << "white space is a password";
}

TEST(SqlPasswords, RememberDecidesWhetherTheStoreKeepsIt) {
    auto store = std::make_shared<MemorySecretStore>();
    SqlPasswords passwords(store);
    passwords.Set(kServer, kPasswordsUser, QStringLiteral("first"), false);
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), QStringLiteral("first"));
    EXPECT_EQ(SqlPasswords(store).Get(kServer, kPasswordsUser), std::nullopt) << "not kept for the next run";

    passwords.Set(kServer, kPasswordsUser, QStringLiteral("second"), true);
    EXPECT_EQ(SqlPasswords(store).Get(kServer, kPasswordsUser), QStringLiteral("second"));

    passwords.Set(kServer, kPasswordsUser, QStringLiteral("third"), false);
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), QStringLiteral("third"));
    EXPECT_TRUE(store->secrets.empty()) << "the remembered copy is removed";
}

TEST(SqlPasswords, AStoredPasswordIsReadOnceAndAMissIsAskedAgain) {
    auto store = std::make_shared<MemorySecretStore>();
    store->secrets[SqlPasswords::Key(kServer, kPasswordsUser)] = QStringLiteral("saved");
    SqlPasswords passwords(store);
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), QStringLiteral("saved"));
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), QStringLiteral("saved"));
    EXPECT_EQ(store->gets, 1);

    passwords.Forget(kServer, kPasswordsUser);
    EXPECT_TRUE(store->secrets.empty());
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), std::nullopt);
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), std::nullopt);
    EXPECT_EQ(store->gets, 3);
}

TEST(SqlPasswords, AnUnreachableStoreKeepsThePasswordInMemory) {
    auto store = std::make_shared<MemorySecretStore>();
    store->unavailable = true;
    SqlPasswords passwords(store);
    try {
        passwords.Set(kServer, kPasswordsUser, QStringLiteral("pw"), true);
        FAIL() << "no error";
    } catch (const InvalidOperationError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Quillmar keeps the password until it closes, but cannot remember it: the "
                                              "system's secure store cannot be reached. On Linux, install and unlock a "
                                              "keyring such as gnome-keyring."));
        EXPECT_THROW(std::rethrow_exception(e.Inner()), SecureStoreUnavailableException);
    }
    EXPECT_EQ(passwords.Get(kServer, kPasswordsUser), QStringLiteral("pw"));
    EXPECT_NO_THROW(passwords.Forget(kServer, kPasswordsUser));
    EXPECT_NO_THROW(passwords.Set(kServer, kPasswordsUser, QStringLiteral("pw"), false));
}

TEST(SqlPasswordRequiredException, NamesTheTrimmedLoginInBothForms) {
    const SqlPasswordRequiredException missing(QStringLiteral(" sql1 "), QStringLiteral(" sa "), false);
    EXPECT_EQ(missing.Message(), QStringLiteral("Enter the password for sa on sql1."));
    EXPECT_EQ(missing.Server(), QStringLiteral("sql1"));
    EXPECT_EQ(missing.UserName(), QStringLiteral("sa"));
    EXPECT_FALSE(missing.WasRefused());
    EXPECT_FALSE(missing.Inner());

    const auto cause = std::make_exception_ptr(IoError(QStringLiteral("Login failed for user 'sa'.")));
    const SqlPasswordRequiredException refused(QStringLiteral("sql1"), QStringLiteral("sa"), true, cause);
    EXPECT_EQ(refused.Message(), QStringLiteral("SQL Server refused the password for sa on sql1. Enter it again."));
    EXPECT_TRUE(refused.WasRefused());
    EXPECT_EQ(refused.Inner(), cause);
    EXPECT_EQ(refused.TypeName(), QStringLiteral("SqlPasswordRequiredException"));
    EXPECT_EQ(dynamic_cast<const InvalidOperationError*>(static_cast<const Error*>(&refused)), nullptr)
        << "a general error, not an invalid operation";
}

TEST(SqlPasswords, ManyThreadsSetGetAndForgetAtOnce) {
    auto store = std::make_shared<MemorySecretStore>();
    SqlPasswords passwords(store);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const QString server = QStringLiteral("server%1").arg(t);
            for (int i = 0; i < 200; ++i) {
                const QString pw = QStringLiteral("pw%1").arg(i);
                passwords.Set(server, kPasswordsUser, pw, i % 2 == 0);
                if (passwords.Get(server, kPasswordsUser) != pw) ++wrong;
                // A login that every thread shares.
                passwords.Set(kServer, kPasswordsUser, pw, false);
                if (!passwords.Get(kServer, kPasswordsUser)) ++wrong;
            }
            passwords.Forget(server, kPasswordsUser);
            if (passwords.Get(server, kPasswordsUser)) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(SqlPasswords, SharedIsOneObject) {
    EXPECT_EQ(SqlPasswords::Shared().get(), SqlPasswords::Shared().get());
    EXPECT_NE(SqlPasswords::Shared(), nullptr);
}

TEST(SqlPasswords, RemembersAcrossObjectsThroughTheKeyring) {
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/test";
    const QString kind = QStringLiteral("Saved secrets test sql %1").arg(QCoreApplication::applicationPid());
    auto makeStore = [kind] {
        return std::make_shared<OsSecretStore>(OsSecretStore::StorageMaker([kind] { return std::make_unique<KeyringStorage>(kind); }));
    };
    SqlPasswords first(makeStore());
    first.Set(kServer, kPasswordsUser, QStringLiteral("kept"), true);
    SqlPasswords nextRun(makeStore());
    EXPECT_EQ(nextRun.Get(QStringLiteral("SQL1"), kPasswordsUser), QStringLiteral("kept"));
    nextRun.Forget(kServer, kPasswordsUser);
    EXPECT_EQ(SqlPasswords(makeStore()).Get(kServer, kPasswordsUser), std::nullopt);
}

} // namespace
