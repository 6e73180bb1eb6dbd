#include "core/update_client.h"

#include "local_http_server.h"
#include "log_capture.h"
#include "run_task.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;
using test::LogCapture;

namespace {

class UpdateCheck : public ::testing::Test {
protected:
    LocalHttpServer feed;
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>(5s);

    UpdateCheckResult Check(const QByteArray& body, const QString& running, int status = 200) {
        feed.Route("/version.json", HttpAnswer::Json(body, status));
        UpdateClient client(http, feed.Url("/version.json").toString(), running);
        return test::RunTask(client.CheckAsync({}), 10s);
    }
};

// A scoped value of QUILLMAR_UPDATE_URL.
struct UpdateUrl {
    explicit UpdateUrl(const QByteArray& value) { qputenv(UpdateClient::kEnvironmentVariable, value); }
    ~UpdateUrl() { qunsetenv(UpdateClient::kEnvironmentVariable); }
};

} // namespace

TEST_F(UpdateCheck, ComparesVersionsByNumber) {
    struct Case {
        const char* feed;
        const char* running;
        bool newer;
    } cases[] = {
        {"1.4.10", "1.4.9", true}, {"1.5", "1.5.0", false},   {"1.5.0", "1.5", true},   {"2.0", "10.0", false},
        {"1.4.2", "1.4.2", false}, {"1.4.2.1", "1.4.2", true}, {"1.4.2", "unknown", false},
    };
    for (const auto& c : cases) {
        const auto result = Check(QStringLiteral(R"({"version":"%1"})").arg(c.feed).toUtf8(), c.running);
        EXPECT_TRUE(result.Ok) << c.feed;
        EXPECT_EQ(result.Latest, QString(c.feed));
        EXPECT_EQ(result.IsNewer, c.newer) << c.feed << " vs " << c.running;
    }
    EXPECT_EQ(feed.Requests().back().Header("Accept"), "application/json");
}

TEST_F(UpdateCheck, ReadsTheWholeAnswer) {
    const auto result = Check(R"({"version":"1.4.2","date":"2026-03-01","downloads":"https://quillmar.example/get","notes":"n","x":1})",
                              "1.4.1");
    UpdateCheckResult expected;
    expected.Ok = true;
    expected.Running = "1.4.1";
    expected.Latest = "1.4.2";
    expected.Date = DateTime::FromParts(2026, 3, 1);
    expected.Downloads = "https://quillmar.example/get";
    expected.IsNewer = true;
    EXPECT_EQ(result, expected);
    EXPECT_TRUE(result.ToString().startsWith("UpdateCheckResult { Ok = True, Running = 1.4.1, Latest = 1.4.2, Date = "));
    EXPECT_TRUE(result.ToString().endsWith(", Downloads = https://quillmar.example/get, IsNewer = True, Problem =  }"));

    // A date it cannot read is no date; a download page that is not https is no link.
    const auto odd = Check(R"({"version":"1.4.2","date":"2026-13-01","downloads":"http://mirror.example/get"})", "1.4.1");
    EXPECT_TRUE(odd.Ok);
    EXPECT_EQ(odd.Date, std::nullopt);
    EXPECT_EQ(odd.Downloads, std::nullopt);
    for (const char* page : {"javascript:alert(1)", "file:///etc/passwd", "not an address"})
        EXPECT_EQ(Check(QStringLiteral(R"({"version":"1.4.2","downloads":"%1"})").arg(page).toUtf8(), "1").Downloads,
                  std::nullopt)
            << page;
}

TEST_F(UpdateCheck, AnswersItCannotReadAreTheAnswerProblem) {
    for (const char* body : {R"({"version":"1.5.0-beta"})", R"({"Version":"1.5.0"})", R"({"version":"1"})",
                             R"({"version":"1.2.3.4.5"})", R"({"version":" 1.2"})", R"({"version":1.2})", "null", "[]",
                             "not json", R"({"version":"1.2","date":5})", ""}) {
        const auto result = Check(body, "1.0.0");
        EXPECT_FALSE(result.Ok) << body;
        EXPECT_EQ(result.Problem, UpdateClient::AnswerProblem()) << body;
        EXPECT_EQ(result.Running, "1.0.0");
        EXPECT_EQ(result.Latest, std::nullopt);
        EXPECT_FALSE(result.IsNewer);
    }
    // A feed longer than the cap is not read.
    const QByteArray padded = R"({"version":"1.2","notes":")" + QByteArray(UpdateClient::kMaxFeedBytes, 'n') + R"("})";
    EXPECT_EQ(Check(padded, "1.0").Problem, UpdateClient::AnswerProblem());
}

TEST_F(UpdateCheck, LogsTheStatusAndNetworkFailures) {
    LogCapture log;
    const auto unavailable = Check(R"({"version":"9.9"})", "1.0", 503);
    EXPECT_EQ(unavailable.Problem, UpdateClient::AnswerProblem());

    feed.Route("/slow.json", HttpAnswer::Json("{}").After(3s));
    UpdateClient quick(std::make_shared<HttpClient>(100ms), feed.Url("/slow.json").toString(), "1.0");
    const auto timedOut = test::RunTask(quick.CheckAsync({}), 10s);
    EXPECT_EQ(timedOut.Problem, UpdateClient::NetworkProblem());

    const QString gone = feed.Url("/version.json").toString();
    feed.Close();
    UpdateClient refused(http, gone, "1.0");
    EXPECT_EQ(test::RunTask(refused.CheckAsync({}), 10s).Problem, UpdateClient::NetworkProblem());

    EXPECT_EQ(log.Messages("Update"), (QStringList{"GET version.json 503", "GET version.json failed: TimeoutError",
                                                   "GET version.json failed: HttpRequestError"}));
}

TEST_F(UpdateCheck, TheCallersCancelIsRaisedWithoutALine) {
    feed.Route("/version.json", HttpAnswer::Json("{}").After(3s));
    UpdateClient client(http, feed.Url("/version.json").toString(), "1.0");
    LogCapture log;
    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    EXPECT_THROW(test::RunTask(client.CheckAsync(stop.get_token()), 10s), OperationCanceledError);
    EXPECT_TRUE(log.Messages("Update").isEmpty());
}

TEST(UpdateClientAddress, HttpsOrLoopbackHttpOnly) {
    EXPECT_EQ(UpdateClient::AddressOf("  http://127.0.0.1:8123/feeds/version.json "), QUrl("http://127.0.0.1:8123/feeds/version.json"));
    EXPECT_EQ(UpdateClient::AddressOf("http://localhost:9/v.json"), QUrl("http://localhost:9/v.json"));
    EXPECT_EQ(UpdateClient::AddressOf("https://mirror.example/v.json"), QUrl("https://mirror.example/v.json"));
    for (const char* bad : {"", "   ", "/relative/version.json", "http://mirror.example/v.json", "ftp://localhost/v.json",
                            "file:///tmp/version.json"}) {
        try {
            UpdateClient::AddressOf(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Message(), "QUILLMAR_UPDATE_URL must be an https:// address, such as " +
                                       UpdateClient::BuiltInFeedAddress().toString() + ".");
        }
    }
    {
        UpdateUrl env("http://example.com/version.json");
        EXPECT_THROW(UpdateClient(std::make_shared<HttpClient>(1s)), ArgumentError);
    }
    {
        UpdateUrl env("http://127.0.0.1:1/v.json");
        EXPECT_EQ(UpdateClient(std::make_shared<HttpClient>(1s)).FeedAddress(), QUrl("http://127.0.0.1:1/v.json"));
    }
    EXPECT_EQ(UpdateClient(std::make_shared<HttpClient>(1s)).FeedAddress(), UpdateClient::BuiltInFeedAddress());
    EXPECT_EQ(UpdateClient::BuiltInFeedAddress().scheme(), "https");
    EXPECT_TRUE(UpdateClient::BuiltInFeedAddress().path().endsWith("/version.json"));
}

TEST(UpdateClientTexts, ProblemsNameTheBuiltInHostAndPage) {
    const QString host = UpdateClient::BuiltInFeedAddress().host();
    EXPECT_EQ(UpdateClient::NetworkProblem(), host + " could not be reached. Check the connection, or see " +
                                                  UpdateClient::DownloadPage() + " in a browser.");
    EXPECT_EQ(UpdateClient::AnswerProblem(),
              host + " gave an answer Quillmar could not read. See " + UpdateClient::DownloadPage() + " in a browser.");
    EXPECT_EQ(UpdateClient::RunningVersionOf("1.4.2+abc123"), "1.4.2");
    EXPECT_EQ(UpdateClient::RunningVersionOf("  "), "unknown");
    EXPECT_EQ(UpdateClient::RunningVersionOf(""), "unknown");
    EXPECT_FALSE(UpdateClient::RunningVersion().contains('+'));
    EXPECT_LT(*ProgramVersion::Parse("1.4"), *ProgramVersion::Parse("1.4.0"));
}
