#pragma once

#include "assistant/providers/assistant_provider.h"
#include "assistant/providers/sse_reader.h"
#include "assistant/providers/streamed_reply.h"
#include "core/http_client.h"
#include "base/json.h"

#include <QStringList>

namespace quillmar::assistant {

// The OpenAI Chat Completions API: one streamed request per question, and
// the list of chat models for the settings window.
class OpenAIProvider : public IAssistantProvider {
public:
    static constexpr QStringView kName = u"OpenAI";
    static constexpr QStringView kCompletionsPath = u"/v1/chat/completions";
    static constexpr QStringView kModelsPath = u"/v1/models";
    static constexpr int kMaxCompletionTokens = 16000;
    static constexpr QStringView kDone = u"[DONE]";
    static constexpr QStringView kRefusal = u"content_filter";

    // Words that keep a model out of the list, in this order.
    static const QStringList& ExcludedWords();
    // "gpt-…" or "o" and a digit (any case), without an excluded word.
    static bool IsChatModel(const QString& id);

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, QString key, QString system, MessageList messages,
                                         ActionList actions, TextCallback onText, std::stop_token token) override;
    QCoro::Task<ModelList> ListModelsAsync(AssistantSettings settings, QString key, std::stop_token token) override;

    static HttpRequest Request(const AssistantSettings& settings, const QString& key, const QString& system,
                               const MessageList& messages, const ActionList& actions);
    static json::Value Body(const AssistantSettings& settings, const QString& system, const MessageList& messages,
                            const ActionList& actions);
    // Reads one event of a streamed answer into `reply`; an error event
    // raises AssistantException, a malformed one the JSON reader's error.
    static StreamStep ReadEvent(StreamedReply& reply, const SseEvent& event, const QString& key);

    static HttpRequest ModelsRequest(const AssistantSettings& settings, const QString& key);
    static ModelList ReadModels(const QByteArray& body);
};

} // namespace quillmar::assistant
