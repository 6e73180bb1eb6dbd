#include "assistant/providers/provider_http.h"
#include "assistant/providers/sse_reader.h"

#include "assistant_fixture.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace quillmar::assistant;
using namespace std::chrono_literals;
using quillmar::test::HttpAnswer;
using quillmar::test::LocalHttpServer;

namespace {

std::vector<SseEvent> EventsOf(const QByteArray& body) {
    std::vector<SseEvent> events;
    SseReader reader(body);
    while (auto event = reader.Next()) events.push_back(*event);
    return events;
}

// The events of `body` given to the reader in pieces of `size` bytes, read
// after each piece as a stream is read.
std::vector<SseEvent> EventsInPiecesOf(const QByteArray& body, qsizetype size) {
    std::vector<SseEvent> events;
    SseReader reader;
    for (qsizetype at = 0; at < body.size(); at += size) {
        reader.Append(QByteArrayView(body).sliced(at, std::min(size, body.size() - at)));
        while (auto event = reader.Next()) events.push_back(*event);
    }
    reader.End();
    while (auto event = reader.Next()) events.push_back(*event);
    return events;
}

SseEvent Event(const char* data, std::optional<QString> name = std::nullopt) {
    return {std::move(name), QString::fromUtf8(data)};
}

} // namespace

TEST(SseReaderTest, ReadsEventsAsTheLinesSay) {
    const auto a = QStringLiteral("a");
    struct Case {
        QByteArray body;
        std::vector<SseEvent> events;
    } cases[] = {
        {"event: a\ndata: x\ndata:  y\n\n", {Event("x\ny", a)}},
        {"data: x", {Event("x")}},
        {"event: a\n\ndata: x\n\n", {Event("x")}},
        {"data\ndata:\n\n", {Event("")}},
        {"data:\tx \r\rdata: y\r\n\r\ndata: z\n", {Event("x "), Event("y"), Event("z")}},
        {"\xEF\xBB\xBF" "data: x\n\n", {Event("x")}},
        {": comment\nid: 7\nretry: 10\nEvent: b\ndata: x\n\n", {Event("x")}},
        {"event:  a  \nevent: b\ndata: x\n\n\n\ndata: y\n\n", {Event("x", QStringLiteral("b")), Event("y")}},
        {"data: caf\xC3\xA9\n\n", {Event("caf\xC3\xA9")}},
        {"\n\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventsOf(c.body), c.events) << c.body.toStdString();
        // Arriving in pieces, split anywhere (between CR and LF, inside the
        // byte-order mark or a character), changes nothing.
        for (qsizetype size = 1; size <= 4; ++size)
            EXPECT_EQ(EventsInPiecesOf(c.body, size), c.events) << c.body.toStdString() << " in pieces of " << size;
    }
}

TEST(SseReaderTest, HandsOnEachEventOnceItsBlankLineHasArrived) {
    SseReader reader;
    reader.Append("data: x\n");
    EXPECT_EQ(reader.Next(), std::nullopt);
    reader.Append("\r");
    EXPECT_EQ(reader.Next(), Event("x"));
    reader.Append("\ndata: y\r");
    EXPECT_EQ(reader.Next(), std::nullopt);
    reader.Append("\ndata: z");
    EXPECT_EQ(reader.Next(), std::nullopt) << "a CR LF split apart is one line end, not an empty line";
    EXPECT_EQ(reader.Next(), std::nullopt);
    reader.End();
    EXPECT_EQ(reader.Next(), Event("y\nz"));
    EXPECT_EQ(reader.Next(), std::nullopt);
}

TEST(ProviderHttpTest, GroupsTheConversationIntoTurns) {
    const auto message = [](AssistantRole role) { return AssistantMessage{role, QStringLiteral("t"), {}, {}, {}, {}}; };
    const MessageList messages{message(AssistantRole::User),   message(AssistantRole::Assistant),
                               message(AssistantRole::Call),   message(AssistantRole::Call),
                               message(AssistantRole::Result), message(AssistantRole::Result),
                               message(AssistantRole::Assistant), message(AssistantRole::User),
                               message(AssistantRole::User)};
    std::vector<std::pair<AssistantRole, std::size_t>> shape;
    for (const auto& turn : ProviderHttp::Turns(messages)) shape.emplace_back(turn.front().Role, turn.size());
    const std::vector<std::pair<AssistantRole, std::size_t>> expected{
        {AssistantRole::User, 1},   {AssistantRole::Assistant, 1}, {AssistantRole::Call, 2},
        {AssistantRole::Result, 2}, {AssistantRole::Assistant, 1}, {AssistantRole::User, 1},
        {AssistantRole::User, 1}};
    EXPECT_EQ(shape, expected);
    EXPECT_TRUE(ProviderHttp::Turns({}).empty());
}

TEST(ProviderHttpTest, PassesRawJsonThroughOrAnEmptyObject) {
    struct Case {
        std::optional<QString> text;
        const char* written;
    } cases[] = {
        {QStringLiteral(R"( {"type": "object", "n": 1.50, "e": "\u00e9"} )"), R"({"type":"object","n":1.50,"e":"é"})"},
        {QStringLiteral("[1,2]"), "[1,2]"},
        {std::nullopt, "{}"},
        {QStringLiteral("  "), "{}"},
        {QStringLiteral("{not json"), "{}"},
        {QStringLiteral("{} {}"), "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::Write(ProviderHttp::RawJson(c.text)), QByteArray(c.written)) << c.written;
}

TEST(ProviderHttpTest, ErrorTextsHideTheKeyAndStayShort) {
    const QString key = QStringLiteral("sk-secret-123");
    struct Case {
        QString body;
        QString text;
    } cases[] = {
        {QStringLiteral(R"({"error":{"type":"auth","message":" bad key sk-secret-123 "}})"), QStringLiteral("bad key ***")},
        {QStringLiteral(R"({"error":"plain"})"), QStringLiteral(R"({"error":"plain"})")},
        {QStringLiteral(R"({"error":{"message":5}})"), QStringLiteral(R"({"error":{"message":5}})")},
        {QStringLiteral("gateway said Authorization: Bearer abc.def"), QStringLiteral("gateway said Authorization: ***")},
        {QString(1000, u'x'), QString(400, u'x') + QStringLiteral("...")},
        {QString(400, u'x'), QString(400, u'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(ProviderHttp::ErrorMessage(c.body, key), c.text) << c.body.toStdString();
    EXPECT_EQ(ProviderHttp::ErrorMessage(QStringLiteral("a  "), QString()), QStringLiteral("a"));
}

class Transport : public ::testing::Test {
protected:
    LocalHttpServer server;
    const QString key = QStringLiteral("sk-ant-key-777");

    void TearDown() override { ProviderHttp::UseClient(nullptr); }

    // The message of the failure of one POST to "/v1/x".
    QString FailureOf(HttpAnswer answer, std::stop_token token = {}) {
        server.Route(QStringLiteral("/v1/x"), std::move(answer));
        HttpRequest request;
        request.method = "POST";
        request.url = server.Url(QStringLiteral("/v1/x"));
        request.WithHeader("x-api-key", key.toUtf8());
        try {
            test::RunTask(ProviderHttp::SendAsync(request, QStringLiteral("Anthropic"), key, token), 20s);
        } catch (const AssistantException& e) {
            return e.Message();
        }
        return QStringLiteral("no failure");
    }
};

TEST_F(Transport, TurnsRefusalsIntoSentencesThatNeverShowTheKey) {
    struct Case {
        HttpAnswer answer;
        QString message;
    } cases[] = {
        {HttpAnswer::Json(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key sk-ant-key-777"}})", 401),
         QStringLiteral("Anthropic refused the key: invalid x-api-key *** Check it, and save it again.")},
        {HttpAnswer::Json(R"({"error":{"message":"not allowed"}})", 403),
         QStringLiteral("Anthropic would not allow this with the key: not allowed Check the key's permissions, and save it "
                        "again if you change them.")},
        {HttpAnswer::Json(R"({"error":{"message":"slow down sk-ant-key-777"}})", 429),
         QStringLiteral("Anthropic is rate limiting this key. Wait a moment and ask again.")},
        {HttpAnswer::Status(500, QByteArray(1000, 'e')),
         QStringLiteral("Anthropic said 500: ") + QString(400, u'e') + QStringLiteral("...")},
        {HttpAnswer::Status(529, "overloaded sk-ant-key-777"), QStringLiteral("Anthropic said 529: overloaded ***")},
        // A redirect never carries the key elsewhere: it comes back as it is.
        {HttpAnswer::Redirect(QUrl(QStringLiteral("http://127.0.0.1:1/elsewhere"))), QStringLiteral("Anthropic said 302: ")},
    };
    for (auto& c : cases) EXPECT_EQ(FailureOf(c.answer), c.message);
}

TEST_F(Transport, ReturnsASuccessWithItsWholeBody) {
    server.Route(QStringLiteral("/v1/x"), HttpAnswer::Chunked("data: 1\n\ndata: 2\n\n", 3));
    HttpRequest request = HttpRequest::Get(server.Url(QStringLiteral("/v1/x")));
    const HttpResponse response = test::RunTask(ProviderHttp::SendAsync(request, QStringLiteral("OpenAI"), key, {}), 20s);
    EXPECT_EQ(response.body, QByteArray("data: 1\n\ndata: 2\n\n"));
}

TEST_F(Transport, PassesTimeOutsNetworkFailuresAndCancellationThrough) {
    ProviderHttp::UseClient(std::make_shared<HttpClient>(300ms));
    server.Route(QStringLiteral("/v1/slow"), HttpAnswer::Json("{}").After(3s));
    HttpRequest slow = HttpRequest::Get(server.Url(QStringLiteral("/v1/slow")));
    EXPECT_THROW(test::RunTask(ProviderHttp::SendAsync(slow, QStringLiteral("OpenAI"), key, {}), 10s), TimeoutError);

    std::stop_source stop;
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    ProviderHttp::UseClient(std::make_shared<HttpClient>(5s));
    EXPECT_THROW(test::RunTask(ProviderHttp::SendAsync(slow, QStringLiteral("OpenAI"), key, stop.get_token()), 10s),
                 OperationCanceledError);

    QUrl refused = server.Url(QStringLiteral("/v1/x"));
    server.Close();
    EXPECT_THROW(test::RunTask(ProviderHttp::SendAsync(HttpRequest::Get(refused), QStringLiteral("OpenAI"), key, {}), 10s),
                 HttpRequestError);
}

TEST(ProviderHttpClient, IsOneClientWithATenMinuteTimeOut) {
    ProviderHttp::UseClient(nullptr);
    const auto client = ProviderHttp::Client();
    EXPECT_EQ(client, ProviderHttp::Client());
    EXPECT_EQ(client->Timeout(), std::chrono::milliseconds(600'000));
}
