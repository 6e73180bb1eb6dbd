#include "assistant/providers/openai_provider.h"

#include "assistant/providers/provider_http.h"
#include "assistant/providers/sse_reader.h"
#include "assistant/providers/streamed_reply.h"
#include "base/format.h"

namespace quillmar::assistant {

namespace {

json::Value Object(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Value object = json::Value::MakeObject();
    for (const auto& [name, value] : members) object.Add(QString::fromLatin1(name), value);
    return object;
}

json::Value TextMessage(const AssistantMessage& message) {
    const QString role = message.Role == AssistantRole::User ? QStringLiteral("user") : QStringLiteral("assistant");
    if (!message.Images || message.Images->empty()) return Object({{"role", role}, {"content", message.Text}});
    json::Value content = json::Value::MakeArray();
    for (const AssistantImage& image : *message.Images) {
        const QString url = QStringLiteral("data:") + image.MediaType + QStringLiteral(";base64,") + image.Data;
        content.Append(Object({{"type", u"image_url"}, {"image_url", Object({{"url", url}})}}));
    }
    content.Append(Object({{"type", u"text"}, {"text", message.Text}}));
    return Object({{"role", role}, {"content", std::move(content)}});
}

json::Value CallsMessage(const std::vector<AssistantMessage>& calls) {
    QStringList texts;
    json::Value list = json::Value::MakeArray();
    for (const AssistantMessage& call : calls) {
        if (!IsBlank(call.Text)) texts.append(call.Text);
        const QString arguments = IsBlank(call.Arguments) ? QStringLiteral("{}") : *call.Arguments;
        list.Append(Object({{"id", call.CallId.value_or(QString())},
                            {"type", u"function"},
                            {"function", Object({{"name", call.Action.value_or(QString())}, {"arguments", arguments}})}}));
    }
    const QString text = texts.join(u'\n');
    return Object({{"role", u"assistant"},
                   {"content", text.isEmpty() ? json::Value(nullptr) : json::Value(text)},
                   {"tool_calls", std::move(list)}});
}

// "created": whole seconds since 1970 that fit a date.
DateTimeOffset FromUnixSeconds(const json::Node& created) {
    const qint64 seconds = created.AsInt64();
    constexpr qint64 kMin = -DateTime::UnixEpochTicks / TimeSpan::TicksPerSecond;
    constexpr qint64 kMax = (DateTime::MaxTicks - DateTime::UnixEpochTicks) / TimeSpan::TicksPerSecond;
    if (seconds < kMin || seconds > kMax) created.Fail(QStringLiteral("The time is outside the dates that can be shown."));
    return DateTimeOffset(DateTime::FromTicks(DateTime::UnixEpochTicks + seconds * TimeSpan::TicksPerSecond), 0);
}

} // namespace

const QStringList& OpenAIProvider::ExcludedWords() {
    static const QStringList words{
        QStringLiteral("audio"),     QStringLiteral("realtime"),  QStringLiteral("transcribe"),
        QStringLiteral("tts"),       QStringLiteral("embedding"), QStringLiteral("image"),
        QStringLiteral("moderation"), QStringLiteral("search"),   QStringLiteral("instruct"),
        QStringLiteral("whisper"),   QStringLiteral("dall-e"),    QStringLiteral("sora"),
        QStringLiteral("codex"),     QStringLiteral("computer-use")};
    return words;
}

bool OpenAIProvider::IsChatModel(const QString& id) {
    const QString lower = format::InvariantLower(id);
    const bool family = lower.startsWith(QLatin1String("gpt-")) ||
                        (lower.size() >= 2 && lower[0] == u'o' && lower[1] >= u'0' && lower[1] <= u'9');
    if (!family) return false;
    for (const QString& word : ExcludedWords()) {
        if (lower.contains(word)) return false;
    }
    return true;
}

json::Value OpenAIProvider::Body(const AssistantSettings& settings, const QString& system, const MessageList& messages,
                                 const ActionList& actions) {
    json::Value body = json::Value::MakeObject();
    body.Add(QStringLiteral("model"), settings.Model);
    body.Add(QStringLiteral("stream"), true);
    body.Add(QStringLiteral("stream_options"), Object({{"include_usage", true}}));
    body.Add(QStringLiteral("max_completion_tokens"), kMaxCompletionTokens);
    json::Value list = json::Value::MakeArray();
    list.Append(Object({{"role", u"system"}, {"content", system}}));
    for (const auto& turn : ProviderHttp::Turns(messages)) {
        switch (turn.front().Role) {
        case AssistantRole::User:
        case AssistantRole::Assistant: list.Append(TextMessage(turn.front())); break;
        case AssistantRole::Call: list.Append(CallsMessage(turn)); break;
        case AssistantRole::Result:
            for (const AssistantMessage& result : turn) {
                list.Append(Object(
                    {{"role", u"tool"}, {"tool_call_id", result.CallId.value_or(QString())}, {"content", result.Text}}));
            }
            break;
        }
    }
    body.Add(QStringLiteral("messages"), std::move(list));
    if (!actions.empty()) {
        json::Value tools = json::Value::MakeArray();
        for (const AssistantAction& action : actions) {
            tools.Append(Object({{"type", u"function"},
                                 {"function", Object({{"name", action.Name},
                                                      {"description", action.Description},
                                                      {"parameters", ProviderHttp::RawJson(action.Parameters)}})}}));
        }
        body.Add(QStringLiteral("tools"), std::move(tools));
    }
    return body;
}

HttpRequest OpenAIProvider::Request(const AssistantSettings& settings, const QString& key, const QString& system,
                                    const MessageList& messages, const ActionList& actions) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(settings.EndpointOrDefault() + kCompletionsPath.toString());
    request.WithHeader("Authorization", "Bearer " + key.toUtf8()).WithHeader("accept", "text/event-stream");
    ProviderHttp::SetJson(request, Body(settings, system, messages, actions));
    return request;
}

StreamStep OpenAIProvider::ReadEvent(StreamedReply& reply, const SseEvent& event, const QString& key) {
    StreamStep step;
    if (event.Data == kDone) {
        step.done = true;
        return step;
    }
    const json::Value root = json::Parse(event.Data.toUtf8(), json::ParseOptions::Strict(HttpClient::kDefaultMaxBody));
    const json::Node chunk(root);
    if (const auto error = chunk.Find(u"error"); error && error->value().IsObject()) {
        throw AssistantException(QStringLiteral("OpenAI stopped the answer: ") +
                                 ProviderHttp::ErrorMessage(event.Data, key));
    }
    if (const auto model = chunk.Find(u"model"); model && model->value().IsString()) reply.model = model->AsString();
    if (const auto usage = chunk.Find(u"usage"); usage && usage->value().IsObject()) {
        if (const auto input = usage->FindValue(u"prompt_tokens")) reply.inputTokens = input->AsInt32();
        if (const auto output = usage->FindValue(u"completion_tokens")) reply.outputTokens = output->AsInt32();
    }
    const auto choices = chunk.Find(u"choices");
    if (choices && choices->value().IsArray() && !choices->value().Items().empty()) {
        const json::Node choice = choices->Items().front();
        const auto delta = choice.Find(u"delta");
        if (delta && delta->value().IsObject()) {
            if (const auto content = delta->Find(u"content"); content && content->value().IsString()) {
                step.piece = content->AsString();
                reply.text += *step.piece;
            }
            if (const auto calls = delta->Find(u"tool_calls"); calls && calls->value().IsArray()) {
                for (const json::Node& element : calls->Items()) {
                    if (!element.value().IsObject()) element.FailType(u"Object");
                    const auto index = element.FindValue(u"index");
                    const int at = index ? index->AsInt32() : static_cast<int>(reply.calls.size());
                    StreamedReply::PendingCall& entry = reply.calls[at];
                    if (const auto id = element.Find(u"id"); id && id->value().IsString()) entry.id = id->AsString();
                    const auto function = element.Find(u"function");
                    if (function && function->value().IsObject()) {
                        if (const auto name = function->Find(u"name"); name && name->value().IsString())
                            entry.name = name->AsString();
                        if (const auto arguments = function->Find(u"arguments");
                            arguments && arguments->value().IsString())
                            entry.arguments += arguments->AsString();
                    }
                }
            }
        }
        if (const auto reason = choice.Find(u"finish_reason"); reason && reason->value().IsString())
            reply.stopReason = reason->AsString();
    }
    return step;
}

QCoro::Task<AssistantReply> OpenAIProvider::AskAsync(AssistantSettings settings, QString key, QString system,
                                                     MessageList messages, ActionList actions, TextCallback onText,
                                                     std::stop_token token) {
    HttpRequest request = Request(settings, key, system, messages, actions);
    co_return co_await ProviderHttp::AskAsync(std::move(request), kName.toString(), key, settings.Model, kRefusal.toString(),
                                              &OpenAIProvider::ReadEvent, std::move(onText), token);
}

HttpRequest OpenAIProvider::ModelsRequest(const AssistantSettings& settings, const QString& key) {
    HttpRequest request = HttpRequest::Get(QUrl(settings.EndpointOrDefault() + kModelsPath.toString()));
    request.WithHeader("Authorization", "Bearer " + key.toUtf8());
    return request;
}

ModelList OpenAIProvider::ReadModels(const QByteArray& body) {
    const json::Value root = json::Parse(body, json::ParseOptions::Strict(HttpClient::kDefaultMaxBody));
    std::vector<AssistantModel> models;
    const json::Value* data = root.IsObject() ? root.Find(u"data") : nullptr;
    if (data && data->IsArray()) {
        for (const json::Node& item : json::Node(*data, QStringLiteral("$.data")).Items()) {
            const auto id = TextMember(item, u"id");
            if (!id || id->isEmpty() || !IsChatModel(*id)) continue;
            AssistantModel model{*id, *id, std::nullopt};
            if (const auto created = item.Find(u"created"); created && created->value().IsNumber())
                model.Released = FromUnixSeconds(*created);
            models.push_back(std::move(model));
        }
    }
    return SortedModels(std::move(models));
}

QCoro::Task<ModelList> OpenAIProvider::ListModelsAsync(AssistantSettings settings, QString key, std::stop_token token) {
    const HttpResponse response =
        co_await ProviderHttp::SendAsync(ModelsRequest(settings, key), kName.toString(), key, token);
    co_return ReadModels(response.body);
}

} // namespace quillmar::assistant
