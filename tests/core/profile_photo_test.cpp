#include "core/profile_photo.h"

#include "local_http_server.h"
#include "run_task.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace quillmar;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;

namespace {

const QString kSmall = "/v1.0/me/photos/48x48/$value";
const QString kFull = "/v1.0/me/photo/$value";

class FixedCredential : public TokenCredential {
public:
    bool fail = false;
    std::vector<TokenRequest> asked;
    QCoro::Task<AccessToken> GetTokenAsync(TokenRequest request, std::stop_token) override {
        asked.push_back(request);
        if (fail) throw SignInRequiredLike();
        co_return AccessToken{"graph-token", DateTimeOffset(DateTime::FromParts(2030, 1, 1), 0)};
    }
    struct SignInRequiredLike : AuthenticationFailedError {
        SignInRequiredLike() : AuthenticationFailedError("no sign-in") {}
    };
};

class ProfilePhoto : public ::testing::Test {
protected:
    LocalHttpServer graph;
    std::shared_ptr<FixedCredential> credential = std::make_shared<FixedCredential>();
    ProfilePhotoService service{std::make_shared<HttpClient>(5s), graph.Url("")};

    std::optional<QByteArray> Photo(std::stop_token token = {}) {
        return test::RunTask(service.GetMyPhotoAsync(credential, QString("tenant-1"), token), 20s);
    }
};

} // namespace

TEST_F(ProfilePhoto, TheSmallPhotoFirstWithTheTokenForGraph) {
    graph.Route(kSmall, HttpAnswer::Status(200, "small-jpeg", "image/jpeg"));
    EXPECT_EQ(Photo(), QByteArray("small-jpeg"));
    ASSERT_EQ(credential->asked.size(), 1u);
    EXPECT_EQ(credential->asked[0].scopes, QStringList{graph.Url("").toString(QUrl::StripTrailingSlash) + "/.default"});
    EXPECT_EQ(credential->asked[0].tenantId, "tenant-1");
    EXPECT_EQ(graph.Requests().at(0).Header("Authorization"), "Bearer graph-token");
    EXPECT_EQ(graph.CountFor(kFull), 0);
}

TEST_F(ProfilePhoto, AnswersOfTheTwoAddresses) {
    struct Case {
        const char* name;
        std::vector<HttpAnswer> small, full;
        std::optional<QByteArray> expected;
        int fullAsked;
    } cases[] = {
        {"404 then the full photo", {HttpAnswer::Status(404)}, {HttpAnswer::Status(200, "full")}, QByteArray("full"), 1},
        {"403 ends it", {HttpAnswer::Status(403)}, {HttpAnswer::Status(200, "full")}, std::nullopt, 0},
        {"both 404", {HttpAnswer::Status(404)}, {HttpAnswer::Status(404)}, std::nullopt, 1},
        {"empty body", {HttpAnswer::Status(200, "")}, {}, std::nullopt, 0},
        {"declared one byte too long",
         {HttpAnswer::Status(200, "x").WithHeader("Content-Length", QByteArray::number(ProfilePhotoService::kMaxBytes + 1))},
         {},
         std::nullopt,
         0},
        {"chunked, exactly the limit",
         {HttpAnswer::Chunked(QByteArray(ProfilePhotoService::kMaxBytes, 'p'), 256 * 1024)},
         {},
         QByteArray(ProfilePhotoService::kMaxBytes, 'p'),
         0},
        {"chunked, one byte more",
         {HttpAnswer::Chunked(QByteArray(ProfilePhotoService::kMaxBytes + 1, 'p'), 256 * 1024)},
         {},
         std::nullopt,
         0},
    };
    for (auto& c : cases) {
        LocalHttpServer server;
        server.Queue(kSmall, c.small);
        server.Queue(kFull, c.full);
        ProfilePhotoService local(std::make_shared<HttpClient>(10s), server.Url(""));
        EXPECT_EQ(test::RunTask(local.GetMyPhotoAsync(credential, std::nullopt, {}), 30s), c.expected) << c.name;
        EXPECT_EQ(server.CountFor(kFull), c.fullAsked) << c.name;
    }
}

TEST_F(ProfilePhoto, ADeclaredLengthOverTheLimitIsNotRead) {
    // The server declares 4 MiB + 1 and then sends nothing: reading would wait.
    HttpAnswer answer;
    answer.raw = "HTTP/1.1 200 OK\r\nContent-Length: 4194305\r\n\r\n";
    graph.Route(kSmall, answer);
    ProfilePhotoService local(std::make_shared<HttpClient>(30s), graph.Url(""));
    EXPECT_EQ(test::RunTask(local.GetMyPhotoAsync(credential, std::nullopt, {}), 5s), std::nullopt);
}

TEST_F(ProfilePhoto, FailuresGiveNoneButTheCallersCancelIsRaised) {
    credential->fail = true;
    EXPECT_EQ(Photo(), std::nullopt);
    EXPECT_TRUE(graph.Requests().empty());

    credential->fail = false;
    graph.Route(kSmall, HttpAnswer::Status(200, "late").After(3s));
    ProfilePhotoService quick(std::make_shared<HttpClient>(100ms), graph.Url(""));
    EXPECT_EQ(test::RunTask(quick.GetMyPhotoAsync(credential, std::nullopt, {}), 10s), std::nullopt);

    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    EXPECT_THROW(Photo(stop.get_token()), OperationCanceledError);
}

TEST(ProfilePhotoAddress, OnlyHttpsOrLoopbackWithoutAPath) {
    auto http = std::make_shared<HttpClient>(5s);
    EXPECT_EQ(ProfilePhotoService::DefaultGraphAddress(), QUrl("https://graph.microsoft.com"));
    EXPECT_EQ(ProfilePhotoService(http).Scope(), "https://graph.microsoft.com/.default");
    for (const char* bad : {"http://graph.example.com", "https://graph.microsoft.com/v1.0", "ftp://localhost"})
        EXPECT_THROW(ProfilePhotoService(http, QUrl(bad)), ArgumentError) << bad;
}
