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

QCoro::Task<HttpResponse> ProviderHttp::SendAsync(HttpRequest request, QString who, QString key, std::stop_token token) {
    const std::shared_ptr<HttpClient> client = Client();
    HttpResponse response = co_await DiagnosticHttp::SendAsync(*client, std::move(request), token);
    if (response.IsSuccess()) co_return response;
    const QString body = QString::fromUtf8(response.body);
    switch (response.status) {
    case 401:
        throw AssistantException(who + QStringLiteral(" refused the key: ") + ErrorMessage(body, key) +
                                 QStringLiteral(" Check it, and save it again."));
    case 403:
        throw AssistantException(who + QStringLiteral(" would not allow this with the key: ") + ErrorMessage(body, key) +
                                 QStringLiteral(" Check the key's permissions, and save it again if you change them."));
    case 429:
        throw AssistantException(who + QStringLiteral(" is rate limiting this key. Wait a moment and ask again."));
    default:
        throw AssistantException(who + QStringLiteral(" said ") + QString::number(response.status) +
                                 QStringLiteral(": ") + ErrorMessage(body, key));
    }
}

QCoro::Task<SseReader> ProviderHttp::EventsAsync(HttpRequest request, QString who, QString key, std::stop_token token) {
    HttpResponse response = co_await SendAsync(std::move(request), std::move(who), std::move(key), token);
    co_return SseReader(std::move(response.body));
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
