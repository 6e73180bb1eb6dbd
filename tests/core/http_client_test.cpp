#include "core/http_client.h"

#include "local_http_server.h"
#include "raised.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;
using test::Raised;
using test::RunTask;

namespace {

HttpRequest Get(const QUrl& url) { return HttpRequest::Get(url); }

} // namespace

TEST(HttpClient, ReturnsEveryStatusWithItsHeadersAndBody) {
    LocalHttpServer server;
    server.Route("/ok", HttpAnswer::Json(R"({"a":1})").WithHeader("X-Test", "yes"));
    server.Route("/missing", HttpAnswer::Status(404, "nothing here"));
    server.Route("/broken", HttpAnswer::Status(503, "later"));
    server.Route("/empty", HttpAnswer::Status(204, {}, {}));
    HttpClient client(5s);

    const auto ok = RunTask(client.SendAsync(Get(server.Url("/ok?x=1")), {}), 10s);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"a":1})");
    EXPECT_EQ(ok.Header("x-test"), "yes");
    for (const auto& [path, status, body] : {std::tuple{"/missing", 404, QByteArray("nothing here")},
                                             std::tuple{"/broken", 503, QByteArray("later")},
                                             std::tuple{"/empty", 204, QByteArray()}}) {
        const auto response = RunTask(client.SendAsync(Get(server.Url(path)), {}), 10s);
        EXPECT_EQ(response.status, status) << path;
        EXPECT_EQ(response.body, body) << path;
        EXPECT_FALSE(response.IsSuccess() && status >= 300);
    }
    EXPECT_EQ(server.Requests().front().query.queryItemValue("x"), "1");
}

TEST(HttpClient, SendsMethodHeadersAndBody) {
    LocalHttpServer server;
    server.Route("/token", HttpAnswer::Json("{}"), "POST");
    HttpClient client(5s);
    HttpRequest request = Get(server.Url("/token"));
    request.method = "POST";
    request.body = "a=1&b=2";
    request.WithHeader("Content-Type", "application/x-www-form-urlencoded");
    EXPECT_EQ(RunTask(client.SendAsync(request, {}), 10s).status, 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(server.Requests()[0].body, "a=1&b=2");
    EXPECT_EQ(server.Requests()[0].Form().queryItemValue("b"), "2");
}

TEST(HttpClient, ReadsChunkedAndCloseDelimitedBodies) {
    LocalHttpServer server;
    const QByteArray big(300 * 1024, 'x');
    server.Route("/chunked", HttpAnswer::Chunked(big, 7000));
    HttpAnswer closing = HttpAnswer::Status(200, "until the end");
    closing.closeDelimited = true;
    server.Route("/closing", closing);
    HttpClient client(5s);
    EXPECT_EQ(RunTask(client.SendAsync(Get(server.Url("/chunked")), {}), 10s).body, big);
    EXPECT_EQ(RunTask(client.SendAsync(Get(server.Url("/closing")), {}), 10s).body, "until the end");
}

TEST(HttpClient, CapsTheBodyWhetherDeclaredOrCounted) {
    LocalHttpServer server;
    server.Route("/declared", HttpAnswer::Status(200, QByteArray(101, 'a')));
    server.Route("/chunked", HttpAnswer::Chunked(QByteArray(101, 'a'), 10));
    server.Route("/exact", HttpAnswer::Chunked(QByteArray(100, 'a'), 10));
    HttpClient client(5s);
    for (const char* path : {"/declared", "/chunked"}) {
        const auto error = Raised<HttpBodyTooLargeError>([&] { RunTask(client.SendAsync(Get(server.Url(path)), {}, 100), 10s); });
        EXPECT_EQ(error.Status(), 200) << path;
        EXPECT_EQ(error.Limit(), 100);
    }
    EXPECT_EQ(RunTask(client.SendAsync(Get(server.Url("/exact")), {}, 100), 10s).body.size(), 100);
}

TEST(HttpClient, TimesOutCancelsAndReportsExchangeFailures) {
    LocalHttpServer server;
    server.Route("/slow", HttpAnswer::Status(200, "late").After(5s));
    HttpAnswer hangUp;
    hangUp.hangUp = true;
    server.Route("/hangup", hangUp);
    HttpClient quick(200ms);
    Raised<TimeoutError>([&] { RunTask(quick.SendAsync(Get(server.Url("/slow")), {}), 10s); });

    HttpClient client(10s);
    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    Raised<OperationCanceledError>([&] { RunTask(client.SendAsync(Get(server.Url("/slow")), stop.get_token()), 10s); });

    const auto reset = Raised<HttpRequestError>([&] { RunTask(client.SendAsync(Get(server.Url("/hangup?secret=1")), {}), 10s); });
    EXPECT_FALSE(reset.Message().contains("secret")) << reset.Message().toStdString();

    // Nothing listens on the port once the server is closed.
    const QUrl gone = server.Url("/x?code=abc");
    server.Close();
    const auto refused = Raised<HttpRequestError>([&] { RunTask(client.SendAsync(Get(gone), {}), 10s); });
    EXPECT_FALSE(refused.Message().contains("code=abc"));
}

TEST(HttpClient, StreamGivesHeadersBeforeTheBody) {
    LocalHttpServer server;
    HttpAnswer answer = HttpAnswer::Chunked("first|second", 6);
    answer.chunkDelay = 50ms;
    server.Route("/stream", answer);
    HttpClient client(5s);
    auto stream = RunTask(client.SendForHeadersAsync(Get(server.Url("/stream")), {}), 10s);
    EXPECT_EQ(stream->Status(), 200);
    EXPECT_EQ(stream->DeclaredLength(), std::nullopt);
    QByteArray all;
    while (auto part = RunTask(stream->ReadSomeAsync({}), 10s)) all += *part;
    EXPECT_EQ(all, "first|second");
}

TEST(HttpClient, AuthorizedRequestsDoNotFollowRedirects) {
    LocalHttpServer server;
    server.Route("/moved", HttpAnswer::Redirect(server.Url("/target")));
    server.Route("/target", HttpAnswer::Status(200, "here"));
    HttpClient client(5s);
    EXPECT_EQ(RunTask(client.SendAsync(Get(server.Url("/moved")), {}), 10s).body, "here");
    HttpRequest authorized = Get(server.Url("/moved"));
    authorized.WithHeader("Authorization", "Bearer secret");
    EXPECT_EQ(RunTask(client.SendAsync(authorized, {}), 10s).status, 302);
    EXPECT_EQ(server.CountFor("/target"), 1);
}

TEST(HttpClient, HttpsOrLoopbackAddresses) {
    for (const char* yes : {"https://example.com/a", "http://localhost:8080/x", "http://127.0.0.1/v", "http://127.9.9.9/",
                            "http://[::1]:5/", "HTTPS://Example.com"})
        EXPECT_TRUE(IsHttpsOrLoopback(QUrl(yes))) << yes;
    for (const char* no : {"http://example.com/", "ftp://localhost/", "file:///etc/passwd", "/relative", "",
                           "http://10.0.0.1/", "http://localhost.example.com/", "https:///nohost"})
        EXPECT_FALSE(IsHttpsOrLoopback(QUrl(no))) << no;
}
