#include "core/diagnostic_http.h"

#include "local_http_server.h"
#include "log_capture.h"
#include "run_task.h"

#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;
using test::LogCapture;
using test::RunTask;

namespace {

HttpRequest GetRequest(const QUrl& url) { return HttpRequest::Get(url); }

// A credential that answers from a script.
class ScriptedCredential : public TokenCredential {
public:
    std::function<AccessToken(const TokenRequest&)> answer;
    std::vector<TokenRequest> asked;
    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token token) override {
        asked.push_back(request);
        if (token.stop_requested()) throw OperationCanceledError();
        co_return answer(request);
    }
};

QRegularExpression Line(const QString& pattern) { return QRegularExpression(u'^' + pattern + u'$'); }

} // namespace

TEST(DiagnosticHttp, WhereKeepsHostAndPathOnly) {
    struct Case {
        const char* address;
        const char* where;
    } cases[] = {
        {"https://user:pw@api.example.com:8443/v1/chat%20x?key=secret#frag", "api.example.com/v1/chat%20x"},
        {"http://127.0.0.1:5000/", "127.0.0.1/"},
        {"https://host", "host"},
        {"v1/models?api-key=secret", "v1/models"},
        {"/relative/path", "/relative/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(DiagnosticHttp::Where(QUrl(c.address)), c.where) << c.address;
}

TEST(DiagnosticHttp, LogsEveryStatusAndReturnsTheResponse) {
    LocalHttpServer server;
    server.Route("/v1/found", HttpAnswer::Status(200, "body"));
    server.Route("/v1/missing", HttpAnswer::Status(404, "none"));
    HttpClient client(5s);
    LogCapture log;
    auto ok = RunTask(DiagnosticHttp::SendAsync(client, GetRequest(server.Url("/v1/found?key=hunter2")), {}), 10s);
    HttpRequest post = GetRequest(server.Url("/v1/missing?token=abc"));
    post.method = "POST";
    post.body = "{}";
    auto missing = RunTask(DiagnosticHttp::SendAsync(client, post, {}), 10s);
    EXPECT_EQ(ok.body, "body");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "none");
    const auto lines = log.Messages("Azure");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(Line(R"(GET 127\.0\.0\.1/v1/found 200 in \d+ ms)").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(Line(R"(POST 127\.0\.0\.1/v1/missing 404 in \d+ ms)").match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_FALSE(log.All().contains("hunter2"));
    EXPECT_FALSE(log.All().contains("abc"));
}

TEST(DiagnosticHttp, ATimeOutIsLoggedAndRaisedButACallerCancelIsNot) {
    LocalHttpServer server;
    server.Route("/slow", HttpAnswer::Status(200).After(3s));
    LogCapture log;
    HttpClient quick(150ms);
    EXPECT_THROW(RunTask(DiagnosticHttp::SendAsync(quick, GetRequest(server.Url("/slow?q=1")), {}), 10s), TimeoutError);
    HttpClient patient(10s);
    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    EXPECT_THROW(RunTask(DiagnosticHttp::SendAsync(patient, GetRequest(server.Url("/slow")), stop.get_token()), 10s),
                 OperationCanceledError);
    const auto lines = log.Messages("Azure");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^GET 127\.0\.0\.1/slow after \d+ ms failed: TimeoutError: )").match(lines[0]).hasMatch())
        << lines[0].toStdString();
}

TEST(DiagnosticHttp, AnExchangeFailureIsLoggedAndRaised) {
    LocalHttpServer server;
    const QUrl gone = server.Url("/gone");
    server.Close();
    HttpClient client(5s);
    LogCapture log;
    EXPECT_THROW(RunTask(DiagnosticHttp::SendAsync(client, GetRequest(gone), {}), 10s), HttpRequestError);
    const auto lines = log.Messages("Azure");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("GET 127.0.0.1/gone after ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(" ms failed: HttpRequestError: "));
}

TEST(DiagnosticCredential, DescribesScopesAndTenant) {
    EXPECT_EQ(DiagnosticCredential::Describe({{"https://database.windows.net/.default"}, std::nullopt}),
              "https://database.windows.net/.default in the home tenant");
    EXPECT_EQ(DiagnosticCredential::Describe({{"a/.default", "b/.default"}, QStringLiteral("   ")}),
              "a/.default b/.default in the home tenant");
    EXPECT_EQ(DiagnosticCredential::Describe({{"a"}, QStringLiteral("contoso.onmicrosoft.com")}),
              "a in tenant contoso.onmicrosoft.com");
}

TEST(DiagnosticCredential, LogsTheTokenWithItsUtcExpiryAndPassesItOn) {
    auto inner = std::make_shared<ScriptedCredential>();
    const DateTimeOffset expiry(DateTime::FromParts(2030, 5, 6, 14, 7, 9), 120); // 12:07:09 UTC
    inner->answer = [&](const TokenRequest&) { return AccessToken{QStringLiteral("eyJ.secret.token"), expiry}; };
    DiagnosticCredential credential(inner, QStringLiteral("az login"));
    const TokenRequest request{{QStringLiteral("https://graph.microsoft.com/.default")}, QStringLiteral("t1")};
    for (bool on : {true, false}) {
        std::optional<LogCapture> log;
        if (on) log.emplace();
        const AccessToken got = RunTask(credential.GetTokenAsync(request, {}), 10s);
        EXPECT_EQ(got.token, "eyJ.secret.token");
        EXPECT_EQ(got.expiresOn, expiry);
        EXPECT_EQ(got.expiresOn.OffsetMinutes(), 120);
        if (!on) continue;
        const auto lines = log->Messages("Token");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(Line(R"(Got a token for https://graph\.microsoft\.com/\.default in tenant t1 with az login in \d+ ms, good until 12:07:09 UTC)")
                        .match(lines[0])
                        .hasMatch())
            << lines[0].toStdString();
        EXPECT_FALSE(log->All().contains("secret.token"));
    }
    ASSERT_EQ(inner->asked.size(), 2u);
    EXPECT_EQ(inner->asked[0], request);
}

TEST(DiagnosticCredential, LogsFailuresButNotCancellations) {
    auto inner = std::make_shared<ScriptedCredential>();
    inner->answer = [](const TokenRequest&) -> AccessToken { throw AuthenticationFailedError(QStringLiteral("no way")); };
    DiagnosticCredential credential(inner, QStringLiteral("the browser sign-in"));
    LogCapture log;
    EXPECT_THROW(RunTask(credential.GetTokenAsync({{"s"}, std::nullopt}, {}), 10s), AuthenticationFailedError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(RunTask(credential.GetTokenAsync({{"s"}, std::nullopt}, stop.get_token()), 10s), OperationCanceledError);
    const auto lines = log.Messages("Token");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "A token for s in the home tenant with the browser sign-in failed: AuthenticationFailedError: no way");
}
