// Entra sign-in against the simulator: the callback is asked for the
// resource and authority that FEDAUTHINFO names, only for Azure SQL, and the
// token it gives reaches the server.

#include "base/async.h"
#include "sim_support.h"
#include "tds/fedauth.h"
#include "tds/tokens/fedauthinfo.h"

#include <QDateTime>

using namespace quillmar;
using namespace quillmar::tds;
using namespace quillmar::tds::test;
using quillmar::test::RunTask;
using quillmar::test::WaitUntil;

namespace {

const QString kAuthority = QStringLiteral("https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47/");

QByteArray Script(const QString& spn) {
    return QStringLiteral(R"json({
      "entra": { "stsUrl": "%1", "spn": "%2", "tokens": [ { "token": "token-for-ada", "user": "ada@contoso.com" } ] },
      "statements": [ { "match": { "equals": "SELECT 1" }, "responses": [ { "columns": [ { "name": "n", "type": "int" } ], "rows": [ [ 1 ] ] } ] } ]
    })json")
        .arg(kAuthority, spn)
        .toUtf8();
}

// What the callback was asked and how it answers.
struct TokenSource {
    std::vector<std::pair<QString, QString>> asked;
    QString token = QStringLiteral("token-for-ada");
    bool fail = false;
    std::chrono::milliseconds delay{0};
};

QCoro::Task<AccessToken> GiveToken(std::shared_ptr<TokenSource> source, QString resource, QString authority,
                                   std::stop_token stop) {
    source->asked.emplace_back(resource, authority);
    if (source->delay.count() > 0) co_await async::Delay(source->delay, stop);
    if (source->fail) throw AccessDeniedError(QStringLiteral("The user declined to consent."));
    co_return AccessToken(SecretText(source->token), QDateTime::currentDateTimeUtc().addSecs(3600));
}

AccessTokenCallback Callback(std::shared_ptr<TokenSource> source) {
    return [source](QString resource, QString authority, std::stop_token stop) {
        return GiveToken(source, std::move(resource), std::move(authority), std::move(stop));
    };
}

class Entra : public ::testing::Test {
protected:
    void SetUp() override {
        sim_.LoadScriptJson(Script(QStringLiteral("https://database.windows.net/")));
        sim_.Start();
        settings_ = SimSettings(sim_.ServerName());
    }
    std::unique_ptr<Connection> Open(std::stop_token stop = {}) {
        return RunTask(Connection::OpenAsync(settings_, std::nullopt, Callback(source_), stop), 20s);
    }
    bool NoConnectionsLeft() { return WaitUntil([&] { return sim_.OpenConnections() == 0; }, 5s); }

    sqlsim::Simulator sim_;
    ConnectionSettings settings_;
    std::shared_ptr<TokenSource> source_ = std::make_shared<TokenSource>();
};

TEST_F(Entra, TheCallbackIsAskedForTheNamedResourceAndTheServerGetsTheToken) {
    auto c = Open();
    ASSERT_EQ(source_->asked.size(), 1u);
    EXPECT_EQ(source_->asked[0].first, QStringLiteral("https://database.windows.net/"));
    EXPECT_EQ(source_->asked[0].second, kAuthority);
    const auto logins = sim_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].succeeded);
    EXPECT_EQ(logins[0].entraUser, QStringLiteral("ada@contoso.com"));
    EXPECT_TRUE(logins[0].user.isEmpty());
    EXPECT_TRUE(logins[0].preloginFedAuthRequired);
    EXPECT_EQ(logins[0].fedAuthLibrary, 2);
    EXPECT_TRUE(logins[0].fedAuthEcho);
    EXPECT_EQ(logins[0].fedAuthWorkflow, 3);
    EXPECT_EQ(RunTask(c->ExecuteScalarAsync(Command(QStringLiteral("SELECT 1"))), 20s), SqlValue(int32_t(1)));
}

TEST_F(Entra, AServerNamingAnotherResourceIsRefusedBeforeAnyTokenIsAsked) {
    sim_.LoadScriptJson(Script(QStringLiteral("https://management.azure.com/")));
    const auto e = Raised<SqlServerError>([&] { Open(); });
    EXPECT_EQ(e.Number(), ClientError::ResourceRefused);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("'https://management.azure.com/'"))) << e.Message().toStdString();
    EXPECT_TRUE(source_->asked.empty());
    EXPECT_TRUE(sim_.Logins().empty());
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(Entra, TokensGoOnlyToAzureSql) {
    for (const char* allowed : {"https://database.windows.net/", "https://database.windows.net", "https://DATABASE.windows.net/",
                                "https://database.usgovcloudapi.net/", "https://database.chinacloudapi.cn/"})
        EXPECT_TRUE(IsAllowedTokenResource(QString::fromLatin1(allowed))) << allowed;
    for (const char* refused :
         {"https://management.azure.com/", "https://graph.microsoft.com/", "https://database.windows.net.example.com/",
          "https://evil.example/database.windows.net/", "http://database.windows.net/", "https://database.windows.net:8443/",
          "https://user@database.windows.net/", "https://database.windows.net/other", "https://database.windows.net/?x=1",
          "database.windows.net", ""})
        EXPECT_FALSE(IsAllowedTokenResource(QString::fromLatin1(refused))) << refused;
}

TEST_F(Entra, ATokenTheServerDoesNotAcceptIsLoginFailed) {
    source_->token = QStringLiteral("token-for-mallory");
    const auto e = Raised<SqlServerError>([&] { Open(); });
    EXPECT_EQ(e.Number(), 18456);
    EXPECT_EQ(e.Message(), QStringLiteral("Login failed for user '<token-identified principal>'."));
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(Entra, TheCallbacksFailureReachesTheCallerUnchanged) {
    source_->fail = true;
    const auto e = Raised<AccessDeniedError>([&] { Open(); });
    EXPECT_EQ(e.Message(), QStringLiteral("The user declined to consent."));
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(Entra, AWaitingCallbackIsStoppedByCancellationAndByTheConnectTimeOut) {
    source_->delay = std::chrono::minutes(5);
    std::stop_source stop;
    QTimer::singleShot(200, [&stop] { stop.request_stop(); });
    Raised<OperationCanceledError>([&] { Open(stop.get_token()); });
    EXPECT_TRUE(NoConnectionsLeft());

    settings_.connectTimeout = std::chrono::seconds(1);
    const auto e = Raised<SqlServerError>([&] { Open(); });
    EXPECT_EQ(e.Number(), ClientError::ConnectTimeout);
    EXPECT_TRUE(NoConnectionsLeft());
}

TEST_F(Entra, OneWayToSignIn) {
    Raised<ArgumentError>([&] { RunTask(Connection::OpenAsync(settings_, Monitor(), Callback(source_)), 20s); });
    Raised<ArgumentMissingError>([&] { RunTask(Connection::OpenAsync(settings_, std::nullopt, AccessTokenCallback()), 20s); });
    // A SQL login where the server wants a token is the server's refusal.
    const auto e = Raised<SqlServerError>([&] { RunTask(Connection::OpenAsync(settings_, Monitor()), 20s); });
    EXPECT_EQ(e.Number(), 18456);
    EXPECT_TRUE(source_->asked.empty());
}

TEST(FedAuthInfo, ReadsTheOptionsInsideItsLengthOnly) {
    auto token = [](std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> options, QByteArray data, int64_t lengthDelta = 0) {
        QByteArray body;
        ByteWriter w(body);
        w.U32(uint32_t(options.size()));
        for (const auto& [id, size, offset] : options) {
            w.U8(id);
            w.U32(size);
            w.U32(offset);
        }
        body += data;
        QByteArray out;
        ByteWriter(out).U32(uint32_t(body.size() + lengthDelta));
        return out + body;
    };
    const QString sts = QStringLiteral("https://sts/");
    const QString spn = QStringLiteral("https://database.windows.net/");
    const QByteArray data = QByteArray(reinterpret_cast<const char*>(sts.utf16()), sts.size() * 2) +
                            QByteArray(reinterpret_cast<const char*>(spn.utf16()), spn.size() * 2);
    const uint32_t start = 4 + 2 * 9;
    const uint32_t stsBytes = uint32_t(sts.size() * 2), spnBytes = uint32_t(spn.size() * 2);
    auto read = [](const QByteArray& bytes, FedAuthInfoToken& out) {
        ByteReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        return ReadFedAuthInfo(r, out);
    };
    FedAuthInfoToken info;
    ASSERT_TRUE(read(token({{1, stsBytes, start}, {2, spnBytes, start + stsBytes}}, data), info).IsOk());
    EXPECT_EQ(info.stsUrl, sts);
    EXPECT_EQ(info.spn, spn);
    // An unknown option is skipped.
    ASSERT_TRUE(read(token({{9, 2, start}, {2, spnBytes, start + stsBytes}}, data), info).IsOk());
    EXPECT_EQ(info.spn, spn);
    EXPECT_TRUE(info.stsUrl.isEmpty());
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case malformed[] = {
        {"data beyond the token", token({{1, stsBytes, start}, {2, spnBytes + 2, start + stsBytes}}, data)},
        {"data inside the option table", token({{1, stsBytes, 4}, {2, spnBytes, start + stsBytes}}, data)},
        {"an offset that wraps", token({{1, 0xFFFFFFF0, 0x20}, {2, spnBytes, start + stsBytes}}, data)},
        {"more options than room", token({{1, stsBytes, start}, {2, spnBytes, start + stsBytes}}, QByteArray()).replace(4, 1, "\x30")},
        {"an odd byte count", token({{1, 3, start}, {2, spnBytes, start + stsBytes}}, data)},
    };
    for (const Case& c : malformed) EXPECT_TRUE(read(c.bytes, info).IsMalformed()) << c.what;
    const QByteArray whole = token({{1, stsBytes, start}, {2, spnBytes, start + stsBytes}}, data);
    for (qsizetype cut = 0; cut < whole.size(); ++cut) EXPECT_TRUE(read(whole.left(cut), info).IsNeedMore()) << cut;
}

} // namespace
