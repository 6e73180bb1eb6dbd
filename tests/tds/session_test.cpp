// Settings, credentials, the session's ENVCHANGE effects and the error type.
#include "tds/errors.h"
#include "tds/session_state.h"
#include "tds/settings.h"

#include <QDebug>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::tds;

namespace {

TEST(DataSourceParse, TakesTheFormsUsersWrite) {
    struct Case {
        const char* text;
        DataSource expected;
    };
    for (const Case& c : {
             Case{"db1", {"db1", 1433, {}}},
             Case{"  db1.example.com , 14330 ", {"db1.example.com", 14330, {}, true}},
             Case{"tcp:db1,1500", {"db1", 1500, {}, true}},
             Case{"TCP:db1", {"db1", 1433, {}}},
             Case{"db1\\SQLEXPRESS", {"db1", 1433, "SQLEXPRESS"}},
             Case{"::1", {"::1", 1433, {}}},
             Case{"tcp:[::1],1444", {"::1", 1444, {}, true}},
             Case{"127.0.0.1,0001", {"127.0.0.1", 1, {}, true}},
             Case{"db1\\SQL2022,1500", {"db1", 1500, "SQL2022", true}},
         })
        EXPECT_EQ(DataSource::Parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(DataSourceParse, RefusesWhatCannotBeReached) {
    for (const char* text : {"", "   ", ",1433", "db1,0", "db1,65536", "db1,port", "np:db1", "lpc:db1", "db1\\"}) {
        try {
            DataSource::Parse(QString::fromUtf8(text));
            ADD_FAILURE() << text;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Parameter(), QStringLiteral("DataSource"));
        }
    }
}

TEST(DataSourceParse, NamesTheProblemWithoutRepeatingTheText) {
    try {
        DataSource::Parse(QStringLiteral("Data Source=db1,1433;User ID=sa;Password=correct horse battery staple"));
        ADD_FAILURE() << "a connection string was taken for a data source";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The data source is not valid: the port is not a number from 1 to 65535."));
    }
}

TEST(Secrets, NeverPrintThemselves) {
    LoginCredential credential{QStringLiteral("monitor"), SecretText(u"s3cret!")};
    EXPECT_EQ(credential.ToString(), QStringLiteral("LoginCredential { UserName = monitor, Password = *** }"));
    QString debug;
    QDebug(&debug) << credential.password;
    EXPECT_FALSE(debug.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(credential.password.Length(), 7);
    EXPECT_TRUE(credential.password == SecretText(u"s3cret!"));
    EXPECT_FALSE(credential.password == SecretText(u"s3cret?"));
    EXPECT_TRUE(SecretText().IsEmpty());
}

TEST(SessionStateApply, KeepsWhatTheServerChanged) {
    SessionState s;
    auto text = [](uint8_t type, QString v) {
        EnvChangeToken t;
        t.type = type;
        t.newText = v;
        return t;
    };
    auto bytes = [](uint8_t type, QByteArray v) {
        EnvChangeToken t;
        t.type = type;
        t.newBytes = v;
        return t;
    };
    ASSERT_TRUE(s.Apply(text(EnvChangeToken::Database, QStringLiteral("monitor"))).IsOk());
    ASSERT_TRUE(s.Apply(text(EnvChangeToken::Language, QStringLiteral("us_english"))).IsOk());
    ASSERT_TRUE(s.Apply(text(EnvChangeToken::PacketSize, QStringLiteral("8000"))).IsOk());
    ASSERT_TRUE(s.Apply(bytes(EnvChangeToken::Collation, QByteArray::fromHex("0904d00034"))).IsOk());
    ASSERT_TRUE(s.Apply(bytes(EnvChangeToken::BeginTransaction, QByteArray::fromHex("0100000000000000"))).IsOk());
    EXPECT_EQ(s.database, QStringLiteral("monitor"));
    EXPECT_EQ(s.language, QStringLiteral("us_english"));
    EXPECT_EQ(s.packetSize, 8000u);
    ASSERT_TRUE(s.collation);
    EXPECT_EQ(s.collation->CodePage(), 1252);
    EXPECT_EQ(s.transactionDescriptor, 1u);
    ASSERT_TRUE(s.Apply(bytes(EnvChangeToken::CommitTransaction, {})).IsOk());
    EXPECT_EQ(s.transactionDescriptor, 0u);
    EnvChangeToken route;
    route.type = EnvChangeToken::Routing;
    route.routingServer = QStringLiteral("replica");
    route.routingPort = 1444;
    ASSERT_TRUE(s.Apply(route).IsOk());
    EXPECT_EQ(s.routing, (RoutingTarget{QStringLiteral("replica"), 1444}));

    for (const char* size : {"511", "32768", "eight", ""})
        EXPECT_TRUE(s.Apply(text(EnvChangeToken::PacketSize, QString::fromLatin1(size))).IsMalformed()) << size;
    EXPECT_TRUE(s.Apply(bytes(EnvChangeToken::Collation, QByteArray::fromHex("0904d000"))).IsMalformed());
    EXPECT_TRUE(s.Apply(bytes(EnvChangeToken::BeginTransaction, QByteArray::fromHex("01"))).IsMalformed());
    EXPECT_EQ(s.packetSize, 8000u);
}

TEST(SqlServerErrors, KeepEveryErrorAndJoinTheirMessages) {
    SqlError first{208, 1, 16, QStringLiteral("Invalid object name 'x'."), QStringLiteral("db1"), {}, 1};
    SqlError second{8180, 1, 16, QStringLiteral("Statement(s) could not be prepared."), QStringLiteral("db1"), {}, 1};
    SqlError info{5701, 2, 0, QStringLiteral("Changed database context."), {}, {}, 1};
    SqlServerError e({first, second}, {info});
    EXPECT_EQ(e.Number(), 208);
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid object name 'x'.\nStatement(s) could not be prepared."));
    EXPECT_EQ(e.Errors().size(), 2);
    EXPECT_EQ(e.Infos().size(), 1);
    EXPECT_FALSE(e.IsFatal());
    EXPECT_EQ(e.TypeName(), QStringLiteral("SqlServerError"));

    SqlServerError timeout = SqlServerError::Client(ClientError::Timeout, ClientText::Timeout(), 11);
    EXPECT_EQ(timeout.Number(), -2);
    EXPECT_EQ(timeout.Message(), QStringLiteral("Execution Timeout Expired. The timeout period elapsed prior to completion of the operation or the server is not responding."));
    EXPECT_TRUE(SqlServerError::Client(ClientError::HostNotFound, QStringLiteral("x")).IsFatal());
}

} // namespace
