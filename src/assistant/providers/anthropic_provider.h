#pragma once

#include "assistant/providers/assistant_provider.h"
#include "assistant/providers/sse_reader.h"
#include "assistant/providers/streamed_reply.h"
#include "core/http_client.h"
#include "base/json.h"

#include <QStringList>

namespace quillmar::assistant {

// The Anthropic Messages API: one streamed request per question, and the
// model list for the settings window.
class AnthropicProvider : public IAssistantProvider {
public:
    static constexpr QStringView kName = u"Anthropic";
    static constexpr QStringView kMessagesPath = u"/v1/messages";
    static constexpr QStringView kModelsPath = u"/v1/models?limit=1000";
    static constexpr QByteArrayView kApiVersion = "2026-10-21";
    static constexpr QByteArrayView kFallbackBeta = "server-side-fallback-2026-07-01";
    static constexpr int kMaxTokens = 16000;
    static constexpr QStringView kFallbacks = u"default";
    static constexpr QStringView kEffort = u"medium";
    static constexpr QStringView kRefusal = u"refusal";

    // The model families that take the fallback beta, in this order.
    static const QStringList& CurrentFamilies();
    // The trimmed model name starts with a current family (any case).
    static bool IsCurrent(const QString& model);

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, QString key, QString system, MessageList messages,
                                         ActionList actions, TextCallback onText, std::stop_token token) override;
    QCoro::Task<ModelList> ListModelsAsync(AssistantSettings settings, QString key, std::stop_token token) override;

    // The question's request, headers and body as sent.
    static HttpRequest Request(const AssistantSettings& settings, const QString& key, const QString& system,
                               const MessageList& messages, const ActionList& actions);
    static json::Value Body(const AssistantSettings& settings, const QString& system, const MessageList& messages,
                            const ActionList& actions);
    // Reads one event of a streamed answer into `reply`; an error event
    // raises AssistantException, a malformed one the JSON reader's error.
    static StreamStep ReadEvent(StreamedReply& reply, const SseEvent& event, const QString& key);

    static HttpRequest ModelsRequest(const AssistantSettings& settings, const QString& key);
    // The models in a model-list body, ordered newest first.
    static ModelList ReadModels(const QByteArray& body);
};

} // namespace quillmar::assistant
