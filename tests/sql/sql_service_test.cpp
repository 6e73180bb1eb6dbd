#include "sql/sql_service_impl.h"
#include "sql/tds_session.h"

#include "core/diagnostics.h"
#include "base/errors.h"
#include "core/signin/token_credential.h"
#include "sqlsim/kerberos_realm.h"
#include "sqlsim/simulator.h"
#include "run_task.h"
#include "scoped_environment.h"
#include "tds/errors.h"
#include "tds/sspi.h"

#include "memory_secret_store.h"
#include "raised.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

using namespace quillmar;
using namespace quillmar::sql;
using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("monitor");
const QString kPassword = QStringLiteral("sim-password");

const QByteArray kScript = R"({
  "version": "16.0.4135",
  "logins": [ { "user": "monitor", "password": "sim-password" } ]
})";

using test::Raised;

// A credential that records what it is asked for and gives a fixed token,
// or fails when told to.
class FakeCredential : public TokenCredential {
public:
    struct Ask {
        TokenRequest request;
        bool stopRequested = false;
        // The thread that asked: the one that opens, whatever thread runs
        // the connection.
        QThread* thread = nullptr;
    };

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) override {
        asks.push_back({request, token.stop_requested(), QThread::currentThread()});
        if (failure) std::rethrow_exception(failure);
        co_return AccessToken{tokenText, expiresOn};
    }

    std::vector<Ask> asks;
    std::exception_ptr failure;
    QString tokenText = QStringLiteral("token-text");
    // 12:00 at +02:00, which is 10:00 UTC.
    DateTimeOffset expiresOn = DateTimeOffset(DateTime::FromParts(2026, 3, 10, 12, 0), 120);
};

TEST(SqlService, SettingsCarryTheTrimmedTargetAndTheFixedValues) {
    for (const SqlSignIn signIn : {SqlSignIn::Entra, SqlSignIn::Windows, SqlSignIn::SqlLogin}) {
        for (const bool trust : {false, true}) {
            SCOPED_TRACE(SignInName(signIn).toStdString() + (trust ? " trusting" : ""));
            const SqlTarget target{QStringLiteral("  sql1.example.test,1444 "), QStringLiteral("\tSales "), signIn,
                                   trust, QStringLiteral("someone")};
            tds::ConnectionSettings expected;
            expected.dataSource = QStringLiteral("sql1.example.test,1444");
            expected.initialCatalog = QStringLiteral("Sales");
            expected.trustServerCertificate = trust;
            expected.integratedSecurity = signIn == SqlSignIn::Windows;
            expected.applicationName = QStringLiteral("Quillmar");
            expected.connectTimeout = 60s;
            EXPECT_EQ(SqlService::BuildConnectionString(target), expected);
        }
    }
}

TEST(SqlService, SettingsRefuseAMissingOrBlankServerOrDatabase) {
    struct Case {
        QString server, database, parameter;
        bool missing;
    };
    const std::vector<Case> cases = {
        {QString(), QStringLiteral("db"), QStringLiteral("Target.Server"), true},
        {QStringLiteral(" \t "), QStringLiteral("db"), QStringLiteral("Target.Server"), false},
        {QStringLiteral("sql1"), QString(), QStringLiteral("Target.Database"), true},
        {QStringLiteral("sql1"), QStringLiteral(""), QStringLiteral("Target.Database"), false},
        {QString(), QString(), QStringLiteral("Target.Server"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter.toStdString());
        const SqlTarget target{c.server, c.database, SqlSignIn::Windows, false, std::nullopt};
        const auto error = Raised<ArgumentError>([&] { SqlService::BuildConnectionString(target); });
        EXPECT_EQ(error.Parameter(), c.parameter);
        EXPECT_EQ(error.Message(), c.missing ? ArgumentError::MissingText(c.parameter) : ArgumentError::BlankText(c.parameter));
    }
}

TEST(SqlService, DescribeNamesTheTargetUntrimmedWithoutItsUser) {
    struct Case {
        SqlSignIn signIn;
        bool trust;
        QString expected;
    };
    const std::vector<Case> cases = {
        {SqlSignIn::SqlLogin, false, QStringLiteral(" Sales on  sql1  with a SQL login")},
        {SqlSignIn::Windows, true, QStringLiteral(" Sales on  sql1  with Windows sign-in, trusting its certificate")},
        {SqlSignIn::Entra, false, QStringLiteral(" Sales on  sql1  with Entra")},
        {static_cast<SqlSignIn>(7), true, QStringLiteral(" Sales on  sql1  with Entra, trusting its certificate")},
    };
    for (const Case& c : cases) {
        const SqlTarget target{QStringLiteral(" sql1 "), QStringLiteral(" Sales"), c.signIn, c.trust, QStringLiteral("bob")};
        EXPECT_EQ(SqlService::Describe(target), c.expected);
    }
}

TEST(SqlService, TenantIsTheAuthoritysFirstPathSegment) {
    struct Case {
        QString authority;
        std::optional<QString> tenant;
    };
    const QString id = QStringLiteral("72f988bf-86f1-41af-91ab-2d7cd011db47");
    const std::vector<Case> cases = {
        {QStringLiteral("https://login.microsoftonline.com/") + id, id},
        {QStringLiteral("https://login.microsoftonline.com/") + id + QStringLiteral("/"), id},
        {QStringLiteral("https://login.microsoftonline.com//") + id + QStringLiteral("/oauth2/v2.0/token"), id},
        {QStringLiteral("https://login.microsoftonline.us/Contoso.onmicrosoft.com"), QStringLiteral("Contoso.onmicrosoft.com")},
        {QStringLiteral("https://login.microsoftonline.com/"), std::nullopt},
        {QStringLiteral("https://login.microsoftonline.com"), std::nullopt},
        {QStringLiteral("https://login.microsoftonline.com/common"), std::nullopt},
        {QStringLiteral("https://login.microsoftonline.com/CoMMon/"), std::nullopt},
        {QStringLiteral("https://login.microsoftonline.com/ORGANIZATIONS"), std::nullopt},
        {QStringLiteral("login.microsoftonline.com/") + id, std::nullopt},
        {QStringLiteral("/") + id, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authority.toStdString());
        EXPECT_EQ(SqlService::TenantFromAuthority(c.authority), c.tenant);
    }
}

TEST(SqlService, AccessTokenAsksForTheResourcesDefaultScopeInTheAuthoritysTenant) {
    struct Case {
        QString resource, authority, scope;
        std::optional<QString> tenant;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("https://database.windows.net/"), QStringLiteral("https://login.microsoftonline.com/tenant-1"),
         QStringLiteral("https://database.windows.net/.default"), QStringLiteral("tenant-1")},
        {QStringLiteral("https://database.windows.net//"), QStringLiteral("https://login.microsoftonline.com/common"),
         QStringLiteral("https://database.windows.net/.default"), std::nullopt},
        {QStringLiteral("https://database.usgovcloudapi.net"), QString(),
         QStringLiteral("https://database.usgovcloudapi.net/.default"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource.toStdString());
        auto credential = std::make_shared<FakeCredential>();
        std::stop_source stop;
        stop.request_stop();
        const tds::AccessToken token = test::RunTask(
            SqlService::GetAccessTokenAsync(credential, c.resource, c.authority, stop.get_token()), 10s);
        EXPECT_EQ(QString::fromUtf16(token.token.Data(), token.token.Length()), QStringLiteral("token-text"));
        EXPECT_EQ(token.expiresOn, QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC));
        ASSERT_EQ(credential->asks.size(), 1u);
        EXPECT_EQ(credential->asks[0].request, (TokenRequest{{c.scope}, c.tenant}));
        EXPECT_TRUE(credential->asks[0].stopRequested) << "the caller's cancellation reaches the credential";
    }
    auto failing = std::make_shared<FakeCredential>();
    failing->failure = std::make_exception_ptr(AuthenticationFailedError(QStringLiteral("the browser sign-in was closed")));
    const auto error = Raised<AuthenticationFailedError>([&] {
        test::RunTask(SqlService::GetAccessTokenAsync(failing, QStringLiteral("https://database.windows.net/"), QString(), {}),
                      10s);
    });
    EXPECT_EQ(error.Message(), QStringLiteral("the browser sign-in was closed"));
}

TEST(SqlService, CredentialIsRequiredOnlyWhenAsked) {
    const SqlService without;
    const auto error = Raised<InvalidOperationError>([&] { without.GetCredential(); });
    EXPECT_EQ(error.Message(),
              QStringLiteral("Sign in to Quillmar first. Entra sign-in to SQL and listing Azure databases need it."));
    auto credential = std::make_shared<FakeCredential>();
    const SqlService with(credential);
    EXPECT_EQ(with.GetCredential(), credential);
}

TEST(SqlService, LoginCredentialTakesTheRememberedPassword) {
    auto store = std::make_shared<test::MemorySecretStore>();
    auto passwords = std::make_shared<SqlPasswords>(store);
    const SqlService service(nullptr, passwords);
    const SqlTarget target{QStringLiteral(" SQL1 "), QStringLiteral("db"), SqlSignIn::SqlLogin, false, QStringLiteral(" Bob ")};

    const auto missing = Raised<SqlPasswordRequiredException>([&] { service.CreateLoginCredential(target); });
    EXPECT_FALSE(missing.WasRefused());
    EXPECT_EQ(missing.Server(), QStringLiteral("SQL1"));
    EXPECT_EQ(missing.UserName(), QStringLiteral("Bob"));
    EXPECT_EQ(missing.Message(), QStringLiteral("Enter the password for Bob on SQL1."));
    EXPECT_FALSE(missing.Inner());

    passwords->Set(QStringLiteral("sql1"), QStringLiteral("bob"), QStringLiteral(" pass word "), false);
    const tds::LoginCredential credential = service.CreateLoginCredential(target);
    EXPECT_EQ(credential.userName, QStringLiteral("Bob"));
    EXPECT_EQ(QString::fromUtf16(credential.password.Data(), credential.password.Length()), QStringLiteral(" pass word "));
    EXPECT_EQ(credential.ToString(), QStringLiteral("LoginCredential { UserName = Bob, Password = *** }"));

    for (const std::optional<QString>& user : {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        SqlTarget blank = target;
        blank.UserName = user;
        const auto error = Raised<ArgumentError>([&] { service.CreateLoginCredential(blank); });
        EXPECT_EQ(error.Message(), QStringLiteral("A SQL login needs a user name."));
        EXPECT_EQ(error.Parameter(), QStringLiteral("Target"));
    }
}

// A simulator, a service over a store in memory, and the diagnostics log in
// a folder of the test's own.
// The running user has no Kerberos ticket, whatever this machine's own
// Kerberos configuration and caches hold: an empty configuration and a cache
// that does not exist, both in a folder of the test's.
class NoKerberosTicket {
public:
    NoKerberosTicket() {
        QFile config(folder_.filePath(QStringLiteral("krb5.conf")));
        config.open(QIODevice::WriteOnly);
        environment_.Set("KRB5_CONFIG", config.fileName().toUtf8());
        environment_.Set("KRB5CCNAME", "FILE:" + folder_.filePath(QStringLiteral("no-ticket")).toUtf8());
    }

private:
    QTemporaryDir folder_;
    test::ScopedEnvironment environment_;
};

// Every open runs twice: with the connection on the caller's thread, and on
// the program's I/O threads with the session handing its work there.
class SqlServiceOpen : public ::testing::TestWithParam<bool> {
protected:
    static std::shared_ptr<sql::IoThreads> Threads() { return GetParam() ? sql::IoThreads::Shared() : nullptr; }

    void SetUp() override {
        ASSERT_TRUE(logs_.isValid());
        sim_.LoadScriptJson(kScript);
        sim_.Start();
        log_ = DiagnosticLog::TurnOn(logs_.path());
        ASSERT_TRUE(log_);
    }
    void TearDown() override { DiagnosticLog::TurnOff(); }

    SqlTarget LoginTarget() const {
        return {QStringLiteral(" ") + sim_.ServerName() + QStringLiteral(" "), QStringLiteral(" master "),
                SqlSignIn::SqlLogin, true, QStringLiteral(" monitor ")};
    }
    void Remember(const QString& password) { passwords_->Set(sim_.ServerName(), kUser, password, true); }
    std::optional<QString> Stored() {
        const auto found = store_->secrets.find(SqlPasswords::Key(sim_.ServerName(), kUser));
        return found == store_->secrets.end() ? std::nullopt : std::optional<QString>(found->second);
    }

    std::unique_ptr<sql::ISqlSession> Open(const SqlTarget& target, std::stop_token stop = {}) {
        return test::RunTask(service_.OpenAsync(target, stop), 30s);
    }

    // The messages of the log's "Sql" lines, each number of milliseconds made "N".
    QStringList SqlLines() const {
        QFile file(*log_);
        if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("(no log)")};
        static const QRegularExpression prefix(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z \[Sql\] )"));
        static const QRegularExpression millis(QStringLiteral(R"(\b\d+ ms\b)"));
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
            if (!prefix.match(line).hasMatch()) continue;
            lines << QString(line).remove(prefix).replace(millis, QStringLiteral("N ms"));
        }
        return lines;
    }

    QTemporaryDir logs_;
    std::optional<QString> log_;
    sqlsim::Simulator sim_;
    std::shared_ptr<test::MemorySecretStore> store_ = std::make_shared<test::MemorySecretStore>();
    std::shared_ptr<SqlPasswords> passwords_ = std::make_shared<SqlPasswords>(store_);
    SqlService service_{nullptr, passwords_, std::nullopt, Threads()};
};

TEST_P(SqlServiceOpen, OpensWithTheTrimmedTargetAndLogsTheServersVersion) {
    Remember(kPassword);
    const SqlTarget target = LoginTarget();
    auto connection = Open(target);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->IsOpen());
    if (!GetParam()) {
        const auto* tds = dynamic_cast<sql::TdsSession*>(connection.get());
        ASSERT_TRUE(tds);
        EXPECT_EQ(tds->Connection().Database(), QStringLiteral("master"));
    }

    const auto logins = sim_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, QStringLiteral("monitor"));
    EXPECT_EQ(logins[0].database, QStringLiteral("master"));
    EXPECT_EQ(logins[0].applicationName, QStringLiteral("Quillmar"));
    EXPECT_TRUE(logins[0].succeeded);
    EXPECT_EQ(SqlLines(), QStringList{QStringLiteral("Opened  master  on  ") + sim_.ServerName() +
                                      QStringLiteral("  with a SQL login, trusting its certificate in N ms, SQL Server 16.00.4135")});
    connection->Close();
}

// The rows of the failure table that fail before anything is sent: no log
// line, nothing reaches the server, the remembered password stays.
TEST_P(SqlServiceOpen, RefusalsBeforeOpeningWriteNothingAndKeepThePassword) {
    Remember(kPassword);
    auto expectArgument = [](const QString& parameter, const QString& message) {
        return [=](const std::function<void()>& run) {
            const auto error = Raised<ArgumentError>(run);
            EXPECT_EQ(error.Parameter(), parameter);
            if (!message.isEmpty()) {
                EXPECT_EQ(error.Message(), message);
            }
        };
    };
    const std::vector<std::pair<std::function<void(SqlTarget&)>, std::function<void(const std::function<void()>&)>>> cases = {
        {[](SqlTarget& t) { t.Server = QStringLiteral("  "); }, expectArgument(QStringLiteral("Target.Server"), {})},
        {[](SqlTarget& t) { t.Database = QString(); }, expectArgument(QStringLiteral("Target.Database"), {})},
        {[](SqlTarget& t) { t.UserName = QStringLiteral(" "); },
         expectArgument(QStringLiteral("Target"), QStringLiteral("A SQL login needs a user name."))},
        {[](SqlTarget& t) { t.SignIn = SqlSignIn::Entra; },
         [](const std::function<void()>& run) {
             EXPECT_EQ(Raised<InvalidOperationError>(run).Message(),
                       QStringLiteral("Sign in to Quillmar first. Entra sign-in to SQL and listing Azure databases need it."));
         }},
        {[](SqlTarget& t) { t.UserName = QStringLiteral("Nobody"); },
         [this](const std::function<void()>& run) {
             const auto error = Raised<SqlPasswordRequiredException>(run);
             EXPECT_FALSE(error.WasRefused());
             EXPECT_EQ(error.Message(), QStringLiteral("Enter the password for Nobody on ") + sim_.ServerName() + QStringLiteral("."));
         }},
        {[](SqlTarget& t) { t.SignIn = static_cast<SqlSignIn>(3); },
         expectArgument(QStringLiteral("Target.SignIn"), {})},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        SqlTarget target = LoginTarget();
        cases[i].first(target);
        cases[i].second([&] { Open(target); });
    }
    EXPECT_EQ(SqlLines(), QStringList());
    EXPECT_TRUE(sim_.Logins().empty());
    EXPECT_EQ(passwords_->Get(sim_.ServerName(), kUser), kPassword);
    EXPECT_EQ(Stored(), kPassword);
}

TEST_P(SqlServiceOpen, RefusedPasswordIsForgottenAndAskedForAgain) {
    for (const bool logOn : {true, false}) {
        SCOPED_TRACE(logOn ? "log on" : "log off");
        if (!logOn) DiagnosticLog::TurnOff();
        const QStringList before = SqlLines();
        Remember(QStringLiteral("wrong"));
        const SqlTarget target = LoginTarget();

        const auto refused = Raised<SqlPasswordRequiredException>([&] { Open(target); });
        EXPECT_TRUE(refused.WasRefused());
        EXPECT_EQ(refused.Server(), sim_.ServerName());
        EXPECT_EQ(refused.UserName(), QStringLiteral("monitor"));
        EXPECT_EQ(refused.Message(), QStringLiteral("SQL Server refused the password for monitor on ") + sim_.ServerName() +
                                         QStringLiteral(". Enter it again."));
        ASSERT_TRUE(refused.Inner());
        try {
            std::rethrow_exception(refused.Inner());
        } catch (const tds::SqlServerError& inner) {
            EXPECT_EQ(inner.Number(), 18456);
        } catch (...) {
            ADD_FAILURE() << "the inner failure is not the SQL Server error";
        }
        EXPECT_EQ(passwords_->Get(sim_.ServerName(), kUser), std::nullopt);
        EXPECT_EQ(Stored(), std::nullopt);

        const auto again = Raised<SqlPasswordRequiredException>([&] { Open(target); });
        EXPECT_FALSE(again.WasRefused());
        EXPECT_EQ(sim_.Logins().size(), 1u) << "the second open fails before connecting";
        sim_.ClearRecords();

        const QStringList expected = logOn ? QStringList{QStringLiteral("Opening  master  on  ") + sim_.ServerName() +
                                                         QStringLiteral("  with a SQL login, trusting its certificate: "
                                                                        "SQL Server refused the login's password (18456)")}
                                           : QStringList();
        EXPECT_EQ(SqlLines().mid(before.size()), expected);
    }
}

TEST_P(SqlServiceOpen, OtherFailuresAreLoggedAndPassedOnUnchanged) {
    Remember(kPassword);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nobody = QStringLiteral("127.0.0.1,%1").arg(closed.serverPort());
    closed.close();
    SqlTarget unreachable = LoginTarget();
    unreachable.Server = nobody;
    passwords_->Set(nobody, kUser, kPassword, false);
    const auto refused = Raised<tds::SqlServerError>([&] { Open(unreachable); });
    EXPECT_EQ(refused.Number(), tds::ClientError::ConnectionRefused);

    SqlTarget windows = LoginTarget();
    windows.SignIn = SqlSignIn::Windows;
    const NoKerberosTicket noTicket;
    const auto noKerberos = Raised<tds::SqlServerError>([&] { Open(windows); });
    EXPECT_EQ(noKerberos.Message(), tds::IntegratedSignInText::NoTicket(sim_.ServerName()));

    EXPECT_EQ(SqlLines(),
              (QStringList{QStringLiteral("Opening  master  on ") + nobody +
                               QStringLiteral(" with a SQL login, trusting its certificate after N ms failed: SqlServerError: ") +
                               refused.Message(),
                           QStringLiteral("Opening  master  on  ") + sim_.ServerName() +
                               QStringLiteral("  with Windows sign-in, trusting its certificate after N ms failed: "
                                              "SqlServerError: ") +
                               noKerberos.Message()}));
    EXPECT_EQ(passwords_->Get(nobody, kUser), kPassword);
    EXPECT_EQ(Stored(), kPassword);
}

TEST_P(SqlServiceOpen, CancellationDuringTheOpenIsLoggedAndPassedOn) {
    Remember(kPassword);
    // A server that accepts and never answers, so the open waits until cancelled.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SqlTarget target = LoginTarget();
    target.Server = QStringLiteral("127.0.0.1,%1").arg(silent.serverPort());
    passwords_->Set(target.Server, kUser, kPassword, false);
    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    Raised<OperationCanceledError>([&] { Open(target, stop.get_token()); });
    const QStringList lines = SqlLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Opening  master  on ") + target.Server +
                                    QStringLiteral(" with a SQL login, trusting its certificate after N ms failed: "
                                                   "OperationCanceledError: ")))
        << lines[0].toStdString();
    EXPECT_EQ(passwords_->Get(target.Server, kUser), kPassword);
}


const QString kTenant = QStringLiteral("72f988bf-86f1-41af-91ab-2d7cd011db47");

// A script that signs in with Entra: the server names `spn` and an authority
// in kTenant, and takes the fake credential's token as one user.
QByteArray EntraScript(const QString& spn) {
    return QStringLiteral(R"({
  "version": "16.0.4135",
  "entra": { "stsUrl": "https://login.microsoftonline.com/%1/", "spn": "%2",
             "tokens": [ { "token": "token-text", "user": "ana@contoso.example" } ] }
})")
        .arg(kTenant, spn)
        .toUtf8();
}

TEST_P(SqlServiceOpen, EntraAsksTheCredentialForTheServersResourceInItsTenant) {
    sim_.LoadScriptJson(EntraScript(QStringLiteral("https://database.windows.net/")));
    auto credential = std::make_shared<FakeCredential>();
    SqlService service(credential, passwords_, std::nullopt, Threads());
    const SqlTarget target{sim_.ServerName(), QStringLiteral("master"), SqlSignIn::Entra, true, std::nullopt};
    auto connection = test::RunTask(service.OpenAsync(target, {}), 30s);
    ASSERT_TRUE(connection && connection->IsOpen());

    ASSERT_EQ(credential->asks.size(), 1u);
    EXPECT_EQ(credential->asks[0].request,
              (TokenRequest{{QStringLiteral("https://database.windows.net/.default")}, kTenant}));
    EXPECT_EQ(credential->asks[0].thread, QThread::currentThread());
    const auto logins = sim_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].entraUser, QStringLiteral("ana@contoso.example"));
    EXPECT_TRUE(logins[0].succeeded);
    EXPECT_EQ(SqlLines(), QStringList{QStringLiteral("Opened master on ") + sim_.ServerName() +
                                      QStringLiteral(" with Entra, trusting its certificate in N ms, SQL Server 16.00.4135")});
    connection->Close();
}

// A refused token, a resource off the allow-list and a failing credential:
// each is logged as a failure and reaches the caller unchanged, and no
// password is forgotten even when the target names a user.
TEST_P(SqlServiceOpen, EntraFailuresAreLoggedAndPassedOnUnchanged) {
    Remember(kPassword);
    const SqlTarget target{sim_.ServerName(), QStringLiteral("master"), SqlSignIn::Entra, true, kUser};
    const QString failed = QStringLiteral("Opening master on ") + sim_.ServerName() +
                           QStringLiteral(" with Entra, trusting its certificate after N ms failed: ");

    {
        SCOPED_TRACE("the server refuses the token");
        sim_.LoadScriptJson(EntraScript(QStringLiteral("https://database.windows.net/")));
        auto credential = std::make_shared<FakeCredential>();
        credential->tokenText = QStringLiteral("someone-elses-token");
        SqlService service(credential, passwords_, std::nullopt, Threads());
        const auto error = Raised<tds::SqlServerError>([&] { test::RunTask(service.OpenAsync(target, {}), 30s); });
        EXPECT_EQ(error.Number(), 18456);
        EXPECT_EQ(SqlLines().value(0), failed + QStringLiteral("SqlServerError: ") + error.Message());
    }
    {
        SCOPED_TRACE("the server names a resource off the allow-list");
        sim_.LoadScriptJson(EntraScript(QStringLiteral("https://management.azure.com/")));
        auto credential = std::make_shared<FakeCredential>();
        SqlService service(credential, passwords_, std::nullopt, Threads());
        const auto error = Raised<tds::SqlServerError>([&] { test::RunTask(service.OpenAsync(target, {}), 30s); });
        EXPECT_EQ(error.Number(), tds::ClientError::ResourceRefused);
        EXPECT_TRUE(credential->asks.empty()) << "no token is asked for";
        EXPECT_EQ(SqlLines().value(1), failed + QStringLiteral("SqlServerError: ") + error.Message());
    }
    {
        SCOPED_TRACE("the credential fails");
        sim_.LoadScriptJson(EntraScript(QStringLiteral("https://database.windows.net/")));
        auto credential = std::make_shared<FakeCredential>();
        credential->failure = std::make_exception_ptr(AuthenticationRequiredError());
        SqlService service(credential, passwords_, std::nullopt, Threads());
        const auto error = Raised<AuthenticationRequiredError>([&] { test::RunTask(service.OpenAsync(target, {}), 30s); });
        EXPECT_EQ(SqlLines().value(2), failed + QStringLiteral("AuthenticationRequiredError: ") + error.Message());
    }
    EXPECT_EQ(SqlLines().size(), 3);
    EXPECT_EQ(passwords_->Get(sim_.ServerName(), kUser), kPassword);
    EXPECT_EQ(Stored(), kPassword);
}

// A Windows target signs in as the running user through Kerberos: a realm of
// the test's own on loopback, the simulator as the SQL Server whose service
// principal is in its keytab.
class SqlServiceWindows : public SqlServiceOpen {
protected:
    static void SetUpTestSuite() {
        if (!sqlsim::KerberosRealm::Missing().isEmpty()) return;
        realm_ = new sqlsim::KerberosRealm;
        realm_->Start();
        realm_->AddUser(QStringLiteral("alice"), QStringLiteral("alice-pw-1"));
        realm_->Kinit(QStringLiteral("alice"), QStringLiteral("alice-pw-1"), TicketCache());
    }
    static void TearDownTestSuite() {
        delete realm_;
        realm_ = nullptr;
    }
    static QString TicketCache() { return QStringLiteral("FILE:") + realm_->Folder() + QStringLiteral("/alice"); }

    void SetUp() override {
        const QString missing = sqlsim::KerberosRealm::Missing();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(realm_ && realm_->IsRunning());
        // No ticket until a test takes alice's.
        qputenv("KRB5CCNAME", QByteArray("FILE:") + realm_->Folder().toUtf8() + "/no-ticket");
        SqlServiceOpen::SetUp();
        // The simulator again, now with the keys of its service principal.
        sim_.Stop();
        sqlsim::StartOptions options;
        options.keytabFile = realm_->Folder() + QStringLiteral("/sqlsim-%1.keytab").arg(++simulators_);
        sim_.Start(options);
        realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(sim_.Port()), options.keytabFile);
    }
    SqlTarget WindowsTarget() const {
        return {sim_.ServerName(), QStringLiteral("master"), SqlSignIn::Windows, true, std::nullopt};
    }

    static inline sqlsim::KerberosRealm* realm_ = nullptr;
    static inline int simulators_ = 0;
};

TEST_P(SqlServiceWindows, OpensWithTheUsersTicketAndTheServerNamesWhoSignedIn) {
    qputenv("KRB5CCNAME", TicketCache().toUtf8());
    auto connection = Open(WindowsTarget());
    ASSERT_TRUE(connection && connection->IsOpen());

    const auto logins = sim_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].succeeded);
    EXPECT_TRUE(logins[0].integratedSecurity);
    EXPECT_EQ(logins[0].integratedPrincipal, QStringLiteral("alice@QUILLMAR.TEST"));
    EXPECT_EQ(logins[0].user, QString());
    EXPECT_EQ(logins[0].applicationName, QStringLiteral("Quillmar"));
    EXPECT_EQ(SqlLines(), QStringList{QStringLiteral("Opened master on ") + sim_.ServerName() +
                                      QStringLiteral(" with Windows sign-in, trusting its certificate in N ms, "
                                                     "SQL Server 16.00.4135")});
}

TEST_P(SqlServiceWindows, WithoutATicketTheOpenFailsSayingKinitWouldGetOne) {
    const auto refused = Raised<tds::SqlServerError>([&] { Open(WindowsTarget()); });
    EXPECT_EQ(refused.Number(), tds::ClientError::IntegratedSignInFailed);
    EXPECT_EQ(refused.Message(),
              QStringLiteral("Windows sign-in to %1 needs a Kerberos ticket, and the running user has none: run kinit "
                             "to get one, then try again.")
                  .arg(sim_.ServerName()));
    EXPECT_TRUE(sim_.Logins().empty());
    EXPECT_EQ(SqlLines(), QStringList{QStringLiteral("Opening master on ") + sim_.ServerName() +
                                      QStringLiteral(" with Windows sign-in, trusting its certificate after N ms "
                                                     "failed: SqlServerError: ") +
                                      refused.Message()});
}

std::string ThreadName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "OnIoThreads" : "OnTheCallersThread";
}

INSTANTIATE_TEST_SUITE_P(, SqlServiceOpen, ::testing::Bool(), ThreadName);
INSTANTIATE_TEST_SUITE_P(, SqlServiceWindows, ::testing::Bool(), ThreadName);

} // namespace
