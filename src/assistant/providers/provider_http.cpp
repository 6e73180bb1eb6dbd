#include "assistant/providers/provider_http.h"

#include "core/diagnostic_http.h"
#include "core/scrub.h"

#include <QCoreApplication>

namespace quillmar::assistant {

namespace {

std::shared_ptr<HttpClient>& SharedClient() {
    static std::shared_ptr<HttpClient> client;
    return client;
}

// An error body is read only to show its message; a larger one is cut.
constexpr qsizetype kMaxErrorBodyParsed = 1024 * 1024;

} // namespace

std::shared_ptr<HttpClient> ProviderHttp::Client() {
    auto& client = SharedClient();
    if (!client) {
        client = std::make_shared<HttpClient>(std::chrono::milliseconds(kTimeout));
        // The network manager must go before the application object does.
        static const bool cleanup = [] {
            qAddPostRoutine([] { SharedClient().reset(); });
            return true;
        }();
        Q_UNUSED(cleanup);
    }
    return client;
}

void ProviderHttp::UseClient(std::shared_ptr<HttpClient> client) { SharedClient() = std::move(client); }

namespace {

AssistantException Refusal(const QString& who, int status, const QByteArray& bytes, const QString& key) {
    const QString body = QString::fromUtf8(bytes);
    switch (status) {
    case 401:
        return AssistantException(who + QStringLiteral(" refused the key: ") + ProviderHttp::ErrorMessage(body, key) +
                                  QStringLiteral(" Check it, and save it again."));
    case 403:
        return AssistantException(who + QStringLiteral(" would not allow this with the key: ") +
                                  ProviderHttp::ErrorMessage(body, key) +
                                  QStringLiteral(" Check the key's permissions, and save it again if you change them."));
    case 429:
        return AssistantException(who + QStringLiteral(" is rate limiting this key. Wait a moment and ask again."));
    default:
        return AssistantException(who + QStringLiteral(" said ") + QString::number(status) + QStringLiteral(": ") +
                                  ProviderHttp::ErrorMessage(body, key));
    }
}

} // namespace

QCoro::Task<HttpResponse> ProviderHttp::SendAsync(HttpRequest request, QString who, QString key, std::stop_token token) {
    const std::shared_ptr<HttpClient> client = Client();
    HttpResponse response = co_await DiagnosticHttp::SendAsync(*client, std::move(request), token);
    if (response.IsSuccess()) co_return response;
    throw Refusal(who, response.status, response.body, key);
}

QCoro::Task<AssistantReply> ProviderHttp::AskAsync(HttpRequest request, QString who, QString key, QString model,
                                                   QString refusal, EventReader read, TextCallback onText,
                                                   std::stop_token token) {
    constexpr qint64 kLimit = HttpClient::kDefaultMaxBody;
    const std::shared_ptr<HttpClient> client = Client();
    const std::unique_ptr<DiagnosticStream> stream = co_await DiagnosticStream::SendAsync(*client, std::move(request), token);
    if (!stream->IsSuccess()) {
        const QByteArray body = co_await stream->ReadAllAsync(kLimit, token);
        throw Refusal(who, stream->Status(), body, key);
    }

    SseReader events;
    StreamedReply reply(std::move(model));
    for (;;) {
        const std::optional<SseEvent> event = events.Next();
        if (!event) {
            if (events.Ended()) break;
            const std::optional<QByteArray> bytes = co_await stream->ReadSomeAsync(kLimit, token);
            if (bytes) {
                events.Append(*bytes);
            } else {
                events.End();
            }
            continue;
        }
        if (token.stop_requested()) throw OperationCanceledError();
        const StreamStep step = read(reply, *event, key);
        if (step.done) break;
        if (onText && step.piece && !step.piece->isEmpty()) co_await onText(*step.piece);
    }
    co_return reply.Finish(refusal);
}

QString ProviderHttp::ErrorMessage(const QString& body, const QString& key) {
    QString text = body;
    try {
        const json::Value root = json::Parse(body.toUtf8(), json::ParseOptions::Strict(kMaxErrorBodyParsed));
        if (const json::Value* error = root.Find(u"error"); error && error->IsObject()) {
            if (const json::Value* message = error->Find(u"message"); message && message->IsString())
                text = message->String();
        }
    } catch (const JsonError&) {
        // Not JSON: the body is shown as it is.
    }
    if (!key.isEmpty()) text.replace(key, QStringLiteral("***"));
    text = SecretScrubber::Scrub(text).trimmed();
    if (text.size() > kMaxErrorText) text = text.left(kMaxErrorText) + QStringLiteral("...");
    return text;
}

json::Value ProviderHttp::RawJson(const std::optional<QString>& json) {
    if (IsBlank(json)) return json::Value::MakeObject();
    try {
        return json::Parse(json->toUtf8(), json::ParseOptions::Strict(HttpClient::kDefaultMaxBody));
    } catch (const JsonError&) {
        return json::Value::MakeObject();
    }
}

std::vector<std::vector<AssistantMessage>> ProviderHttp::Turns(const MessageList& messages) {
    std::vector<std::vector<AssistantMessage>> turns;
    std::vector<AssistantMessage> current;
    for (const AssistantMessage& message : messages) {
        const bool textRole = message.Role == AssistantRole::User || message.Role == AssistantRole::Assistant;
        if (!current.empty() && (textRole || message.Role != current.front().Role)) {
            turns.push_back(std::move(current));
            current.clear();
        }
        current.push_back(message);
    }
    if (!current.empty()) turns.push_back(std::move(current));
    return turns;
}

void ProviderHttp::SetJson(HttpRequest& request, const json::Value& body) {
    request.body = json::Write(body);
    request.WithHeader("Content-Type", "application/json; charset=utf-8");
}

} // namespace quillmar::assistant
