#pragma once

#include "assistant/assistant_records.h"
#include "assistant/assistant_settings.h"

#include <QCoro/QCoroTask>

#include <stop_token>

namespace quillmar::assistant {

// One AI provider's wire format: a streamed question and the model list.
class IAssistantProvider {
public:
    virtual ~IAssistantProvider() = default;

    // `settings` are checked; `messages` end with the user message that
    // carries the CONTEXT block; `actions` may be empty; `onText`, when set,
    // gets each piece of answer text as soon as it is read.
    virtual QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, QString key, QString system,
                                                 MessageList messages, ActionList actions, TextCallback onText,
                                                 std::stop_token token) = 0;
    virtual QCoro::Task<ModelList> ListModelsAsync(AssistantSettings settings, QString key, std::stop_token token) = 0;
};

} // namespace quillmar::assistant
