#include "assistant/providers/anthropic_provider.h"

#include "assistant/providers/provider_http.h"
#include "assistant/providers/sse_reader.h"
#include "assistant/providers/streamed_reply.h"
#include "base/format.h"

namespace quillmar::assistant {

namespace {

json::Value TextBlock(const QString& text) {
    json::Value block = json::Value::MakeObject();
    block.Add(QStringLiteral("type"), u"text");
    block.Add(QStringLiteral("text"), text);
    return block;
}

// A user message or an answer: its text, or its pictures and then its text.
json::Value MessageContent(const AssistantMessage& message) {
    if (!message.Images || message.Images->empty()) return message.Text;
    json::Value content = json::Value::MakeArray();
    for (const AssistantImage& image : *message.Images) {
        json::Value source = json::Value::MakeObject();
        source.Add(QStringLiteral("type"), u"base64");
        source.Add(QStringLiteral("media_type"), image.MediaType);
        source.Add(QStringLiteral("data"), image.Data);
        json::Value block = json::Value::MakeObject();
        block.Add(QStringLiteral("type"), u"image");
        block.Add(QStringLiteral("source"), std::move(source));
        content.Append(std::move(block));
    }
    content.Append(TextBlock(message.Text));
    return content;
}

json::Value TurnMessage(const std::vector<AssistantMessage>& turn) {
    const AssistantRole role = turn.front().Role;
    json::Value message = json::Value::MakeObject();
    const bool user = role == AssistantRole::User || role == AssistantRole::Result;
    message.Add(QStringLiteral("role"), user ? u"user" : u"assistant");
    if (role == AssistantRole::User || role == AssistantRole::Assistant) {
        message.Add(QStringLiteral("content"), MessageContent(turn.front()));
        return message;
    }
    json::Value content = json::Value::MakeArray();
    for (const AssistantMessage& item : turn) {
        if (role == AssistantRole::Call) {
            if (!IsBlank(item.Text)) content.Append(TextBlock(item.Text));
            json::Value use = json::Value::MakeObject();
            use.Add(QStringLiteral("type"), u"tool_use");
            use.Add(QStringLiteral("id"), item.CallId.value_or(QString()));
            use.Add(QStringLiteral("name"), item.Action.value_or(QString()));
            use.Add(QStringLiteral("input"), ProviderHttp::RawJson(item.Arguments));
            content.Append(std::move(use));
        } else {
            json::Value result = json::Value::MakeObject();
            result.Add(QStringLiteral("type"), u"tool_result");
            result.Add(QStringLiteral("tool_use_id"), item.CallId.value_or(QString()));
            result.Add(QStringLiteral("content"), item.Text);
            content.Append(std::move(result));
        }
    }
    message.Add(QStringLiteral("content"), std::move(content));
    return message;
}

// "created_at": an ISO date and time with its offset; none gives UTC.
std::optional<DateTimeOffset> ReleaseTime(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype clockEnd = trimmed.size();
    int offsetMinutes = 0;
    if (trimmed.endsWith(u'Z') || trimmed.endsWith(u'z')) {
        clockEnd -= 1;
    } else if (trimmed.size() > 16) {
        const qsizetype sign = std::max(trimmed.lastIndexOf(u'+'), trimmed.lastIndexOf(u'-'));
        if (sign > 10) {
            const QString zone = trimmed.mid(sign + 1);
            bool hoursOk = false, minutesOk = true;
            int hours = 0, minutes = 0;
            if (zone.size() == 5 && zone[2] == u':') {
                hours = zone.left(2).toInt(&hoursOk);
                minutes = zone.mid(3).toInt(&minutesOk);
            } else if (zone.size() == 2) {
                hours = zone.toInt(&hoursOk);
            }
            if (!hoursOk || !minutesOk || minutes > 59 || hours * 60 + minutes > 14 * 60) return std::nullopt;
            offsetMinutes = (trimmed[sign] == u'-' ? -1 : 1) * (hours * 60 + minutes);
            clockEnd = sign;
        }
    }
    const auto clock = DateTime::ParseIso(QStringView(trimmed).left(clockEnd));
    if (!clock || clock->Kind() != DateTimeKind::Unspecified) return std::nullopt;
    try {
        return DateTimeOffset(*clock, offsetMinutes);
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
}

} // namespace

const QStringList& AnthropicProvider::CurrentFamilies() {
    static const QStringList families{QStringLiteral("claude-opus-5"), QStringLiteral("claude-sonnet-5"),
                                      QStringLiteral("claude-haiku-5"), QStringLiteral("claude-fable-5"),
                                      QStringLiteral("claude-mythos-5")};
    return families;
}

bool AnthropicProvider::IsCurrent(const QString& model) {
    const QString trimmed = model.trimmed();
    for (const QString& family : CurrentFamilies()) {
        if (format::StartsWithIgnoreCase(trimmed, family)) return true;
    }
    return false;
}

json::Value AnthropicProvider::Body(const AssistantSettings& settings, const QString& system,
                                    const MessageList& messages, const ActionList& actions) {
    const bool current = IsCurrent(settings.Model);
    json::Value body = json::Value::MakeObject();
    body.Add(QStringLiteral("model"), settings.Model);
    body.Add(QStringLiteral("max_tokens"), kMaxTokens);
    body.Add(QStringLiteral("stream"), true);
    body.Add(QStringLiteral("system"), system);
    if (current) {
        body.Add(QStringLiteral("fallbacks"), kFallbacks);
        json::Value output = json::Value::MakeObject();
        output.Add(QStringLiteral("effort"), kEffort);
        body.Add(QStringLiteral("output_config"), std::move(output));
    }
    if (!actions.empty()) {
        json::Value tools = json::Value::MakeArray();
        for (const AssistantAction& action : actions) {
            json::Value tool = json::Value::MakeObject();
            tool.Add(QStringLiteral("name"), action.Name);
            tool.Add(QStringLiteral("description"), action.Description);
            tool.Add(QStringLiteral("input_schema"), ProviderHttp::RawJson(action.Parameters));
            tools.Append(std::move(tool));
        }
        body.Add(QStringLiteral("tools"), std::move(tools));
    }
    json::Value list = json::Value::MakeArray();
    for (const auto& turn : ProviderHttp::Turns(messages)) list.Append(TurnMessage(turn));
    body.Add(QStringLiteral("messages"), std::move(list));
    return body;
}

HttpRequest AnthropicProvider::Request(const AssistantSettings& settings, const QString& key, const QString& system,
                                       const MessageList& messages, const ActionList& actions) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(settings.EndpointOrDefault() + kMessagesPath.toString());
    request.WithHeader("x-api-key", key.toUtf8())
        .WithHeader("anthropic-version", kApiVersion.toByteArray())
        .WithHeader("accept", "text/event-stream");
    if (IsCurrent(settings.Model)) request.WithHeader("anthropic-beta", kFallbackBeta.toByteArray());
    ProviderHttp::SetJson(request, Body(settings, system, messages, actions));
    return request;
}

StreamStep AnthropicProvider::ReadEvent(StreamedReply& reply, const SseEvent& event, const QString& key) {
    StreamStep step;
    const json::Value root = json::Parse(event.Data.toUtf8(), json::ParseOptions::Strict(HttpClient::kDefaultMaxBody));
    const json::Node node(root);
    QString type;
    if (node.Find(u"type")) {
        type = TextMember(node, u"type").value_or(QString());
    } else {
        type = event.Name.value_or(QString());
    }
    const auto delta = node.Find(u"delta");
    const auto deltaType = delta ? TextMember(*delta, u"type") : std::nullopt;
    if (type == QLatin1String("content_block_start") && node.Find(u"content_block") &&
        Is(TextMember(*node.Find(u"content_block"), u"type"), u"tool_use")) {
        const json::Node block = *node.Find(u"content_block");
        const auto index = node.Find(u"index");
        if (!index) node.Fail(QStringLiteral("The member 'index' is required."));
        const auto id = block.Find(u"id");
        const auto name = block.Find(u"name");
        if (!id) block.Fail(QStringLiteral("The member 'id' is required."));
        if (!name) block.Fail(QStringLiteral("The member 'name' is required."));
        reply.calls[index->AsInt32()] = {TextMember(block, u"id").value_or(QString()),
                                         TextMember(block, u"name").value_or(QString()), QString()};
    } else if (type == QLatin1String("content_block_delta") && Is(deltaType, u"input_json_delta") &&
               [&] {
                   const auto index = node.Find(u"index");
                   if (!index) node.Fail(QStringLiteral("The member 'index' is required."));
                   return reply.calls.contains(index->AsInt32());
               }()) {
        reply.calls[node.Find(u"index")->AsInt32()].arguments += TextMember(*delta, u"partial_json").value_or(QString());
    } else if (type == QLatin1String("message_start") && node.Find(u"message")) {
        const json::Node message = *node.Find(u"message");
        if (const auto model = TextMember(message, u"model")) reply.model = *model;
        if (const auto usage = message.Find(u"usage")) {
            if (const auto input = usage->Find(u"input_tokens")) reply.inputTokens = input->AsInt32();
        }
    } else if (type == QLatin1String("content_block_delta") && Is(deltaType, u"text_delta")) {
        if (!delta->Find(u"text")) delta->Fail(QStringLiteral("The member 'text' is required."));
        step.piece = TextMember(*delta, u"text").value_or(QString());
        reply.text += *step.piece;
    } else if (type == QLatin1String("message_delta")) {
        if (delta) {
            if (const auto stop = delta->Find(u"stop_reason"); stop && stop->value().IsString())
                reply.stopReason = stop->value().String();
        }
        if (const auto usage = node.Find(u"usage")) {
            if (const auto output = usage->Find(u"output_tokens")) reply.outputTokens = output->AsInt32();
        }
    } else if (type == QLatin1String("error")) {
        throw AssistantException(QStringLiteral("Anthropic stopped the answer: ") +
                                 ProviderHttp::ErrorMessage(event.Data, key));
    }
    return step;
}

QCoro::Task<AssistantReply> AnthropicProvider::AskAsync(AssistantSettings settings, QString key, QString system,
                                                        MessageList messages, ActionList actions, TextCallback onText,
                                                        std::stop_token token) {
    HttpRequest request = Request(settings, key, system, messages, actions);
    co_return co_await ProviderHttp::AskAsync(std::move(request), kName.toString(), key, settings.Model, kRefusal.toString(),
                                              &AnthropicProvider::ReadEvent, std::move(onText), token);
}

HttpRequest AnthropicProvider::ModelsRequest(const AssistantSettings& settings, const QString& key) {
    HttpRequest request = HttpRequest::Get(QUrl(settings.EndpointOrDefault() + kModelsPath.toString()));
    request.WithHeader("x-api-key", key.toUtf8()).WithHeader("anthropic-version", kApiVersion.toByteArray());
    return request;
}

ModelList AnthropicProvider::ReadModels(const QByteArray& body) {
    const json::Value root = json::Parse(body, json::ParseOptions::Strict(HttpClient::kDefaultMaxBody));
    std::vector<AssistantModel> models;
    const json::Value* data = root.IsObject() ? root.Find(u"data") : nullptr;
    if (data && data->IsArray()) {
        for (const json::Node& item : json::Node(*data, QStringLiteral("$.data")).Items()) {
            const auto id = TextMember(item, u"id");
            if (!id || id->isEmpty()) continue;
            AssistantModel model{*id, *id, std::nullopt};
            if (const auto name = item.Find(u"display_name"); name && name->value().IsString()) model.Name = name->value().String();
            if (const auto created = item.Find(u"created_at"); created && created->value().IsString())
                model.Released = ReleaseTime(created->value().String());
            models.push_back(std::move(model));
        }
    }
    return SortedModels(std::move(models));
}

QCoro::Task<ModelList> AnthropicProvider::ListModelsAsync(AssistantSettings settings, QString key,
                                                          std::stop_token token) {
    const HttpResponse response =
        co_await ProviderHttp::SendAsync(ModelsRequest(settings, key), kName.toString(), key, token);
    co_return ReadModels(response.body);
}

} // namespace quillmar::assistant
