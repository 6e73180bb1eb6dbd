// RPCs with typed parameters, transactions, Entra sign-in, routing and the
// SQL Server Browser, checked through tedious (a client that is not ours)
// and, for the browser, through its wire format.

#include "client_harness.h"
#include "sqlsim/rpc.h"
#include "sqlsim/simulator.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace quillmar::sqlsim::test {
namespace {

const QString kRequestsPassword = QStringLiteral("S3cret!pw");

const char* const kScript = R"json({
  "logins": [ { "user": "monitor", "password": "S3cret!pw" } ],
  "statements": [
    { "match": { "equals": "SELECT typed_values",
                 "parameters": { "@hash": { "type": "varchar(18)", "value": "0x1F2E3D4C5B6A7988" },
                                 "@since": { "type": "datetime2(7)", "value": "2026-12-01T06:00:00.1230000" },
                                 "@from": { "type": "date", "value": "2026-12-01" },
                                 "id": 42, "flag": true, "@amount": 1234.5678 } },
      "responses": [ { "columns": [ { "name": "r", "type": "varchar(10)" } ], "rows": [ [ "matched" ] ] } ] },
    { "match": { "equals": "SELECT typed_nulls", "parameters": { "@id": null, "@hash": { "type": "varchar(18)", "value": null } } },
      "responses": [ { "columns": [ { "name": "r", "type": "varchar(10)" } ], "rows": [ [ "nulls" ] ] } ] },
    { "match": { "equals": "SELECT many_parameters", "parameters": { "@p0": 0, "@p200": 200 } },
      "responses": [ { "columns": [ { "name": "r", "type": "int" } ], "rows": [ [ 201 ] ] } ] },
    { "match": { "equals": "UPDATE t SET x = 1" }, "responses": [ { "rowsAffected": 1 } ] },
    { "match": { "equals": "SELECT after" }, "responses": [ { "columns": [ { "name": "r", "type": "int" } ], "rows": [ [ 1 ] ] } ] },
    { "match": { "equals": "SELECT where_am_i" },
      "responses": [ { "columns": [ { "name": "server", "type": "varchar(20)" } ], "rows": [ [ "first" ] ] } ] }
  ] })json";

class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = TediousCommand();
        if (!client_.missing.isEmpty()) GTEST_SKIP() << client_.missing.toStdString();
        simulator_.LoadScriptJson(kScript);
        simulator_.Start();
        QFile cert(dir_.filePath(QStringLiteral("cert.pem")));
        ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
        cert.write(simulator_.CertificatePem());
    }

    ProcessResult Run(const QString& scenario, quint16 port, const QString& password = kRequestsPassword,
                      const QString& caFile = {}) {
        return RunProcess(client_.program,
                          QStringList{SourcePath(QStringLiteral("tests/sqlsim/node/tedious_scenarios.js")),
                                      QStringLiteral("localhost"), QString::number(port),
                                      QStringLiteral("monitor"), password,
                                      caFile.isEmpty() ? dir_.filePath(QStringLiteral("cert.pem")) : caFile, scenario});
    }

    static const RecordedParameter* Find(const RecordedRequest& request, const QString& name) {
        for (const auto& p : request.parameters)
            if (p.name == name) return &p;
        return nullptr;
    }

    ClientCommand client_;
    Simulator simulator_;
    QTemporaryDir dir_;
};

TEST_F(Requests, TediousParametersArriveWithTheirDeclaredTypesAndValues) {
    const auto result = Run(QStringLiteral("params"), simulator_.Port());
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    // Each call matched its statement by its parameters.
    EXPECT_EQ(result.out, QStringLiteral("logged in\n[\"matched\"]\ndone 1\n[\"nulls\"]\ndone 1\n[\"201\"]\ndone 1\n"))
        << result.out.toStdString();

    const auto requests = simulator_.Requests();
    ASSERT_EQ(requests.size(), 4u);  // tedious's session options, then the three calls
    const RecordedRequest& typed = requests[1];
    EXPECT_EQ(typed.kind, RequestKind::Rpc);
    EXPECT_EQ(typed.procedure, QStringLiteral("sp_executesql"));
    EXPECT_EQ(typed.text, QStringLiteral("SELECT typed_values"));
    struct Expect {
        const char* name;
        const char* type;
        const char* value;
    };
    // tedious declares decimal(10,4), sends the date and times at UTC and
    // the datetimeoffset at offset zero.
    const Expect expected[] = {
        {"@id", "int", "42"},
        {"@total", "bigint", "9007199254740993"},
        {"@flag", "bit", "1"},
        {"@ratio", "float", "0.25"},
        {"@amount", "decimal(10,4)", "1234.5678"},
        {"@name", "nvarchar(40)", "Zoë ✓"},
        {"@hash", "varchar(18)", "0x1F2E3D4C5B6A7988"},
        {"@started", "datetime", "2026-12-01T06:00:00.003"},
        {"@since", "datetime2(7)", "2026-12-01T06:00:00.1230000"},
        {"@from", "date", "2026-12-01"},
        {"@at", "datetimeoffset(3)", "2026-12-01T04:00:00.000+00:00"},
        {"@uid", "uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"@blob", "varbinary(16)", "base64:AAEC/w=="},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto* p = Find(typed, QString::fromUtf8(e.name));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, QString::fromUtf8(e.type));
        EXPECT_EQ(p->value, QString::fromUtf8(e.value));
    }
    const auto* notes = Find(typed, QStringLiteral("@notes"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->type, QStringLiteral("nvarchar(max)"));
    EXPECT_EQ(notes->value, QString(5000, QLatin1Char('x')));
    const auto* image = Find(typed, QStringLiteral("@image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type, QStringLiteral("varbinary(max)"));
    EXPECT_EQ(image->value, QStringLiteral("base64:") + QString::fromLatin1(QByteArray(9000, 7).toBase64()));

    const RecordedRequest& nulls = requests[2];
    ASSERT_EQ(nulls.parameters.size(), typed.parameters.size());
    for (size_t i = 0; i < nulls.parameters.size(); ++i) {
        SCOPED_TRACE(nulls.parameters[i].name.toStdString());
        EXPECT_EQ(nulls.parameters[i].type, typed.parameters[i].type);
        EXPECT_FALSE(nulls.parameters[i].value.has_value());
    }
    EXPECT_EQ(requests[3].parameters.size(), 201u);
}

TEST_F(Requests, TransactionDescriptorsTravelWithEveryRequestInside) {
    const auto result = Run(QStringLiteral("transaction"), simulator_.Port());
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("logged in\nbegin done\ndone 1\ncommit done\nbegin done\ndone 1\nrollback done\n"
                                         "[\"1\"]\ndone 1\n"))
        << result.out.toStdString();
    const auto requests = simulator_.Requests();
    ASSERT_EQ(requests.size(), 8u);
    const RequestKind kinds[] = {RequestKind::Batch, RequestKind::BeginTransaction, RequestKind::Rpc,
                                 RequestKind::CommitTransaction, RequestKind::BeginTransaction, RequestKind::Batch,
                                 RequestKind::RollbackTransaction, RequestKind::Batch};
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].kind, kinds[i]) << i;
    // Outside a transaction the descriptor is zero; inside, the one the
    // server gave, different for each transaction.
    const quint64 first = requests[2].transactionDescriptor;
    const quint64 second = requests[5].transactionDescriptor;
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(requests[1].transactionDescriptor, 0u);
    EXPECT_EQ(requests[3].transactionDescriptor, first);
    EXPECT_EQ(requests[6].transactionDescriptor, second);
    EXPECT_EQ(requests[7].transactionDescriptor, 0u);
}

TEST_F(Requests, TediousSignsInWithAnEntraTokenTheScriptAccepts) {
    QByteArray script = kScript;
    script.replace(R"("logins": [ { "user": "monitor", "password": "S3cret!pw" } ],)",
                   R"("entra": { "stsUrl": "https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47/",
                                 "spn": "https://database.windows.net/",
                                 "tokens": [ { "token": "eyJ0eXAiOiJKV1Qi.good", "user": "ada@contoso.com" } ] },)");
    simulator_.LoadScriptJson(script);
    auto result = Run(QStringLiteral("entra"), simulator_.Port(), QStringLiteral("eyJ0eXAiOiJKV1Qi.good"));
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("token asked for https://database.windows.net/.default\nlogged in\n[\"first\"]\ndone 1\n"));
    auto logins = simulator_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].succeeded);
    EXPECT_EQ(logins[0].entraUser, QStringLiteral("ada@contoso.com"));
    EXPECT_EQ(logins[0].fedAuthLibrary, 2);
    EXPECT_TRUE(logins[0].preloginFedAuthRequired);
    EXPECT_TRUE(logins[0].fedAuthEcho);

    simulator_.ClearRecords();
    result = Run(QStringLiteral("entra"), simulator_.Port(), QStringLiteral("eyJ0eXAiOiJKV1Qi.forged"));
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.out.contains(QStringLiteral("Login failed for user '<token-identified principal>'."))) << result.out.toStdString();
    logins = simulator_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_FALSE(logins[0].succeeded);
    EXPECT_TRUE(simulator_.Requests().empty());

    // A SQL login is refused where Entra sign-in is required.
    result = Run(QStringLiteral("plain"), simulator_.Port());
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.out.contains(QStringLiteral("Login failed for user 'monitor'."))) << result.out.toStdString();
}

TEST_F(Requests, RoutingSendsTediousToTheSecondSimulator) {
    Simulator second;
    QByteArray secondScript = kScript;
    secondScript.replace(R"("rows": [ [ "first" ] ])", R"("rows": [ [ "second" ] ])");
    second.LoadScriptJson(secondScript);
    StartOptions options;
    second.Start(options);
    QFile cert(dir_.filePath(QStringLiteral("second.pem")));
    ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
    cert.write(simulator_.CertificatePem() + second.CertificatePem());
    cert.close();

    QByteArray script = kScript;
    script.replace(R"("statements")", QStringLiteral(R"("routing": { "server": "localhost", "port": %1 }, "statements")")
                                          .arg(second.Port())
                                          .toUtf8());
    simulator_.LoadScriptJson(script);
    const auto result = Run(QStringLiteral("plain"), simulator_.Port(), kRequestsPassword, cert.fileName());
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("logged in\n[\"second\"]\ndone 1\n"));
    ASSERT_EQ(simulator_.Logins().size(), 1u);
    EXPECT_TRUE(simulator_.Logins()[0].routed);
    EXPECT_TRUE(simulator_.Statements().isEmpty());
    ASSERT_EQ(second.Logins().size(), 1u);
    EXPECT_EQ(second.Logins()[0].serverName, QStringLiteral("localhost"));
    EXPECT_EQ(second.Statements().size(), 2);
}

TEST(SqlsimBrowser, AnswersForItsInstanceOnly) {
    Simulator simulator;
    StartOptions options;
    options.browserPort = 0;
    options.instanceName = QStringLiteral("SQL2022");
    const quint16 port = simulator.Start(options);
    ASSERT_NE(simulator.BrowserPort(), 0);
    QUdpSocket socket;
    auto ask = [&](const QByteArray& request, int waitMs = 5000) -> QByteArray {
        socket.writeDatagram(request, QHostAddress::LocalHost, simulator.BrowserPort());
        if (!socket.waitForReadyRead(waitMs)) return {};
        return socket.receiveDatagram().data();
    };
    const QByteArray answer = ask(QByteArray("\x04sql2022\0", 9));
    ASSERT_GE(answer.size(), 3);
    EXPECT_EQ(quint8(answer[0]), 0x05);
    EXPECT_EQ(quint8(answer[1]) | (quint8(answer[2]) << 8), answer.size() - 3);
    EXPECT_EQ(answer.mid(3), QStringLiteral("ServerName;sqlsim;InstanceName;SQL2022;IsClustered;No;Version;16.0.4135.0;tcp;%1;;")
                                 .arg(port)
                                 .toLatin1());
    EXPECT_EQ(ask(QByteArray("\x03", 1)), answer);
    EXPECT_TRUE(ask(QByteArray("\x04OTHER\0", 7), 300).isEmpty());
}

TEST(SqlsimRpc, DeclarationsAndCanonicalTypes) {
    const auto parsed = ParseDeclarations(QStringLiteral("@a int, @b Decimal(10, 2) OUTPUT,@c nvarchar( max ),@d datetime2(7)"));
    ASSERT_TRUE(parsed.has_value());
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("@a"), QStringLiteral("int")},
        {QStringLiteral("@b"), QStringLiteral("decimal(10,2)")},
        {QStringLiteral("@c"), QStringLiteral("nvarchar(max)")},
        {QStringLiteral("@d"), QStringLiteral("datetime2(7)")},
    };
    EXPECT_EQ(*parsed, expected);
    EXPECT_FALSE(ParseDeclarations(QStringLiteral("a int")).has_value());
    EXPECT_TRUE(ParseDeclarations(QString())->empty());
}

} // namespace
} // namespace quillmar::sqlsim::test
