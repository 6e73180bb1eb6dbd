// Windows integrated security on this platform: the SSPI field of LOGIN7, the
// service principal, and SPNEGO/Kerberos through GSSAPI against a real KDC
// made for the test on loopback.
#include "tds/connection.h"
#include "tds/errors.h"
#include "tds/login7.h"
#include "tds/sspi.h"

#include "run_task.h"
#include "sqlsim/gss_acceptor.h"
#include "sqlsim/kerberos_realm.h"
#include "sqlsim/protocol.h"
#include "sqlsim/simulator.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::tds;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

uint16_t U16At(const QByteArray& bytes, qsizetype at) {
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}
uint32_t U32At(const QByteArray& bytes, qsizetype at) { return U16At(bytes, at) | (uint32_t(U16At(bytes, at + 2)) << 16); }

TEST(Login7Sspi, TheTokenStandsWhereTheHeaderSaysAndTheFlagIsSet) {
    struct Case {
        qsizetype size;
        uint16_t shortLength;
        uint32_t longLength;
    };
    // Up to 65534 bytes cbSSPI holds the length; from 65535 on it holds
    // 65535 and cbSSPILong the length.
    for (const Case c : {Case{1, 1, 0}, Case{1500, 1500, 0}, Case{65534, 65534, 0}, Case{65535, 65535, 65535},
                         Case{70000, 65535, 70000}}) {
        SCOPED_TRACE(c.size);
        Login7Request q;
        q.integratedSecurity = true;
        q.hostName = QStringLiteral("desk");
        q.appName = QStringLiteral("Quillmar");
        q.serverName = QStringLiteral("db1");
        q.database = QStringLiteral("master");
        q.features.append(FeatureRequest{FeatureId::Utf8Support, {}});
        for (qsizetype i = 0; i < c.size; ++i) q.sspi.append(char(i * 7));
        const QByteArray login = EncodeLogin7(q);

        EXPECT_EQ(U32At(login, 0), uint32_t(login.size()));
        EXPECT_EQ(uint8_t(login[25]) & 0x80, 0x80); // fIntSecurity
        const uint16_t offset = U16At(login, 78);
        EXPECT_EQ(U16At(login, 80), c.shortLength);
        EXPECT_EQ(U32At(login, 90), c.longLength);
        EXPECT_EQ(login.mid(offset, c.size), q.sspi);
        EXPECT_EQ(U16At(login, 42), 0); // no user name

        // The simulator's own reading agrees, features included.
        const auto decoded = sqlsim::DecodeLogin7(login);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->sspi, q.sspi);
        EXPECT_EQ(decoded->database, QStringLiteral("master"));
        ASSERT_EQ(decoded->features.size(), 1u);
        EXPECT_EQ(decoded->features[0].first, FeatureId::Utf8Support);
    }
}

TEST(Login7Sspi, ASqlLoginCarriesNoSspiField) {
    Login7Request q;
    q.userName = QStringLiteral("monitor");
    const QByteArray login = EncodeLogin7(q);
    EXPECT_EQ(uint8_t(login[25]) & 0x80, 0);
    EXPECT_EQ(U16At(login, 80), 0);
    EXPECT_EQ(U32At(login, 90), 0u);
}

TEST(ServicePrincipal, PortOrInstanceFollowsTheHost) {
    EXPECT_EQ(ServicePrincipalName(QStringLiteral("sql1.corp.example"), QStringLiteral("1433")),
              QStringLiteral("MSSQLSvc/sql1.corp.example:1433"));
    EXPECT_EQ(ServicePrincipalName(QStringLiteral("sql1.corp.example"), QStringLiteral("REPORTING")),
              QStringLiteral("MSSQLSvc/sql1.corp.example:REPORTING"));
    // Loopback names resolve from the hosts file: no DNS server is asked.
    EXPECT_EQ(FullyQualifiedHostName(QStringLiteral("localhost")), QStringLiteral("localhost"));
    EXPECT_EQ(FullyQualifiedHostName(QStringLiteral("127.0.0.1")), QStringLiteral("localhost"));
}

// One realm for the suite: a user with a password and one SQL Server's
// service principal in a keytab.
class Kerberos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!sqlsim::KerberosRealm::Missing().isEmpty()) return;
        realm_ = new sqlsim::KerberosRealm;
        realm_->Start();
        realm_->AddUser(QStringLiteral("alice"), kPassword);
        keytab_ = realm_->Folder() + QStringLiteral("/sqlserver.keytab");
        realm_->AddService(kService, keytab_);
    }
    static void TearDownTestSuite() {
        delete realm_;
        realm_ = nullptr;
    }
    void SetUp() override {
        const QString missing = sqlsim::KerberosRealm::Missing();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(realm_ && realm_->IsRunning());
        qputenv("KRB5CCNAME", ("FILE:" + realm_->Folder() + QStringLiteral("/no-ticket")).toUtf8());
    }
    // A ticket for alice in a cache of its own, which becomes the default.
    void SignInAlice(std::optional<std::chrono::seconds> lifetime = std::nullopt) {
        const QString cache = QStringLiteral("FILE:%1/alice-%2").arg(realm_->Folder()).arg(++caches_);
        realm_->Kinit(QStringLiteral("alice"), kPassword, cache, lifetime);
        qputenv("KRB5CCNAME", cache.toUtf8());
    }
    static SqlServerError Refusal(IntegratedSignIn& signIn) {
        try {
            signIn.Step({});
        } catch (const SqlServerError& e) {
            return e;
        }
        ADD_FAILURE() << "the step did not fail";
        return SqlServerError({});
    }

    static inline const QString kPassword = QStringLiteral("alice-pw-1");
    static inline const QString kService = QStringLiteral("MSSQLSvc/localhost:1433");
    static inline const QString kServer = QStringLiteral("localhost,1433");
    static inline sqlsim::KerberosRealm* realm_ = nullptr;
    static inline QString keytab_;
    static inline int caches_ = 0;
};

TEST_F(Kerberos, ClientAndAcceptorCompleteAndTheServerLearnsWhoSignedIn) {
    SignInAlice();
    IntegratedSignIn client(kService, kServer);
    const SspiStep first = client.Step({});
    EXPECT_FALSE(first.complete);
    ASSERT_FALSE(first.token.isEmpty());
    // SPNEGO's initial context token.
    EXPECT_EQ(first.token.left(1), QByteArray("\x60", 1));

    sqlsim::GssAcceptor server(keytab_);
    const auto accepted = server.Accept(first.token);
    EXPECT_EQ(accepted.failure, QString());
    ASSERT_TRUE(accepted.complete);
    EXPECT_EQ(accepted.principal, QStringLiteral("alice@QUILLMAR.TEST"));

    // The server's answer proves its identity, and the client is done.
    const SspiStep last = client.Step(accepted.token);
    EXPECT_TRUE(last.complete);
    EXPECT_TRUE(last.token.isEmpty());
    EXPECT_TRUE(client.IsComplete());
}

TEST_F(Kerberos, WhatIsMissingIsSaidInASentence) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString service;
        QString message;
    };
    const std::vector<Case> cases{
        {"no ticket", [] {}, kService, IntegratedSignInText::NoTicket(kServer)},
        {"expired ticket",
         [this] {
             SignInAlice(1s);
             QThread::msleep(1500);
         },
         kService, IntegratedSignInText::TicketExpired(kServer, QStringLiteral("alice@QUILLMAR.TEST"))},
        {"unknown service", [this] { SignInAlice(); }, QStringLiteral("MSSQLSvc/localhost:1"),
         IntegratedSignInText::UnknownService(kServer, QStringLiteral("MSSQLSvc/localhost:1"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("KRB5CCNAME", ("FILE:" + realm_->Folder() + QStringLiteral("/no-ticket")).toUtf8());
        c.arrange();
        IntegratedSignIn client(c.service, kServer);
        const SqlServerError e = Refusal(client);
        EXPECT_EQ(e.Number(), ClientError::IntegratedSignInFailed);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_TRUE(e.IsFatal());
        // Sentences, never a bare status of the library.
        EXPECT_FALSE(e.Message().contains(QStringLiteral("GSS"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(IntegratedSignInText::NoTicket(kServer).contains(QStringLiteral("kinit")));
}

TEST_F(Kerberos, AServerThatCannotProveItsIdentityIsNotTrusted) {
    SignInAlice();
    IntegratedSignIn client(kService, kServer);
    const SspiStep first = client.Step({});
    // An answer from a server without the service's keys.
    try {
        client.Step(QByteArray::fromHex("a1143012a0030a0100a10b06092a864886f712010202"));
        FAIL() << "a bogus answer was taken";
    } catch (const SqlServerError& e) {
        EXPECT_EQ(e.Message(), IntegratedSignInText::ServerNotProven(kServer));
    }
    EXPECT_FALSE(client.IsComplete());
}

TEST_F(Kerberos, AnAcceptorWithoutTheServiceKeyRefusesTheToken) {
    SignInAlice();
    IntegratedSignIn client(kService, kServer);
    const SspiStep first = client.Step({});
    const QString otherKeytab = realm_->Folder() + QStringLiteral("/other.keytab");
    realm_->AddService(QStringLiteral("MSSQLSvc/localhost:2433"), otherKeytab);
    sqlsim::GssAcceptor server(otherKeytab);
    const auto refused = server.Accept(first.token);
    EXPECT_FALSE(refused.complete);
    EXPECT_FALSE(refused.failure.isEmpty());
    EXPECT_TRUE(refused.principal.isEmpty());
    EXPECT_FALSE(server.Accept(first.token).failure.isEmpty());
}

// The client against the simulator as a Kerberos service: LOGIN7 with the
// first token, the server's tokens answered, its last one checked.
class IntegratedLogin : public Kerberos {
protected:
    void SetUp() override {
        Kerberos::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        simKeytab_ = realm_->Folder() + QStringLiteral("/sim-%1.keytab").arg(++simulators_);
        sqlsim::StartOptions options;
        options.keytabFile = simKeytab_;
        sim_.Start(options);
    }
    // The simulator's service principal, as the client names it for the
    // address it connects to.
    void RegisterSimulator() {
        realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(sim_.Port()), simKeytab_);
    }
    ConnectionSettings Settings() const {
        ConnectionSettings s;
        s.dataSource = sim_.ServerName();
        s.initialCatalog = QStringLiteral("master");
        s.applicationName = QStringLiteral("Quillmar");
        s.trustServerCertificate = true;
        s.integratedSecurity = true;
        s.connectTimeout = 20s;
        return s;
    }
    SqlServerError OpenFails() {
        try {
            RunTask(Connection::OpenAsync(Settings(), std::nullopt), 30s);
        } catch (const SqlServerError& e) {
            return e;
        }
        ADD_FAILURE() << "the connection opened";
        return SqlServerError({});
    }

    sqlsim::Simulator sim_;
    QString simKeytab_;
    static inline int simulators_ = 0;
};

TEST_F(IntegratedLogin, OpensAsTheTicketsUserAndTheServerRecordsThePrincipal) {
    SignInAlice();
    RegisterSimulator();
    // The data source is an address: the principal names the host behind it.
    auto connection = RunTask(Connection::OpenAsync(Settings(), std::nullopt), 30s);
    ASSERT_TRUE(connection->IsOpen());
    EXPECT_EQ(connection->ServerVersion(), QStringLiteral("16.00.4135"));
    EXPECT_EQ(connection->Database(), QStringLiteral("master"));

    const auto logins = sim_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].succeeded);
    EXPECT_TRUE(logins[0].integratedSecurity);
    EXPECT_EQ(logins[0].integratedPrincipal, QStringLiteral("alice@QUILLMAR.TEST"));
    EXPECT_EQ(logins[0].user, QString());

    // The session works like any other.
    EXPECT_EQ(RunTask(connection->ExecuteNonQueryAsync(Command(QStringLiteral("SET NOCOUNT ON"))), 20s), -1);
    connection->Close();
    EXPECT_TRUE(WaitUntil([&] { return sim_.OpenConnections() == 0; }, 5s));
}

TEST_F(IntegratedLogin, WithoutATicketTheOpenFailsWithTheSentenceAndNothingIsSent) {
    RegisterSimulator();
    const SqlServerError e = OpenFails();
    EXPECT_EQ(e.Number(), ClientError::IntegratedSignInFailed);
    EXPECT_EQ(e.Message(), IntegratedSignInText::NoTicket(sim_.ServerName()));
    EXPECT_TRUE(sim_.Logins().empty());
    EXPECT_TRUE(WaitUntil([&] { return sim_.OpenConnections() == 0; }, 5s));
}

TEST_F(IntegratedLogin, AServerWithoutTheServiceKeyRefusesTheLogin) {
    SignInAlice();
    // The realm knows the principal, but the simulator's keytab holds another.
    realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(sim_.Port()),
                       realm_->Folder() + QStringLiteral("/elsewhere-%1.keytab").arg(simulators_));
    realm_->AddService(QStringLiteral("MSSQLSvc/elsewhere:%1").arg(sim_.Port()), simKeytab_);
    const SqlServerError e = OpenFails();
    EXPECT_EQ(e.Number(), 18452);
    EXPECT_EQ(e.Message(), QStringLiteral("Login failed. The login is from an untrusted domain and cannot be used with "
                                          "Windows authentication."));
    const auto logins = sim_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_FALSE(logins[0].succeeded);
    EXPECT_TRUE(logins[0].integratedSecurity);
    EXPECT_EQ(logins[0].integratedPrincipal, QString());
}

TEST_F(IntegratedLogin, ARealmWithoutTheServersPrincipalIsNamed) {
    SignInAlice();
    const SqlServerError e = OpenFails();
    EXPECT_EQ(e.Message(), IntegratedSignInText::UnknownService(
                               sim_.ServerName(), QStringLiteral("MSSQLSvc/localhost:%1").arg(sim_.Port())));
}

TEST_F(IntegratedLogin, ANamedInstanceWithoutAPortIsNamedByItsInstance) {
    SignInAlice();
    sim_.Stop();
    sqlsim::StartOptions options;
    options.keytabFile = simKeytab_;
    options.browserPort = 0;
    options.instanceName = QStringLiteral("REPORTING");
    sim_.Start(options);
    realm_->AddService(QStringLiteral("MSSQLSvc/localhost:REPORTING"), simKeytab_);
    ConnectionSettings settings = Settings();
    settings.dataSource = QStringLiteral("localhost\\REPORTING");
    settings.browserPort = sim_.BrowserPort();
    auto connection = RunTask(Connection::OpenAsync(settings, std::nullopt), 30s);
    ASSERT_TRUE(connection->IsOpen());
    ASSERT_EQ(sim_.Logins().size(), 1u);
    EXPECT_EQ(sim_.Logins()[0].integratedPrincipal, QStringLiteral("alice@QUILLMAR.TEST"));
}

TEST(IntegratedSecurity, TakesNoSqlLogin) {
    ConnectionSettings s;
    s.dataSource = QStringLiteral("127.0.0.1,1");
    s.integratedSecurity = true;
    EXPECT_THROW(RunTask(Connection::OpenAsync(s, LoginCredential{QStringLiteral("sa"), SecretText(QStringLiteral("x"))}), 5s),
                 ArgumentError);
}

} // namespace
