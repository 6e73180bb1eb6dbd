#pragma once

#include "assistant/assistant_records.h"
#include "base/json.h"

#include <map>
#include <optional>

namespace quillmar::assistant {

// What one streamed answer gathers while its events are read; private to the
// call that reads them.
struct StreamedReply {
    struct PendingCall {
        QString id;
        QString name;
        QString arguments;
    };

    QString text;
    QString model;
    int inputTokens = 0;
    int outputTokens = 0;
    std::optional<QString> stopReason;
    std::map<int, PendingCall> calls; // by index, ascending

    explicit StreamedReply(QString settingsModel) : model(std::move(settingsModel)) {}

    // The reply: calls in index order, "{}" for a call without arguments;
    // `refusal` is the provider's stop reason for a refused answer.
    AssistantReply Finish(QStringView refusal) const;
};

// What reading one event gave: a piece of answer text to hand on, or the
// end of the stream.
struct StreamStep {
    std::optional<QString> piece;
    bool done = false;
};

// Reading event and list members: a text member may hold a string or null
// (none); any other kind of value raises the JSON reader's error.
std::optional<QString> TextMember(const json::Node& node, QStringView name);
// The models newest first (no release time counts as the earliest), equal
// times by id, ordinal.
ModelList SortedModels(std::vector<AssistantModel> models);

} // namespace quillmar::assistant

namespace quillmar::assistant {
// The text is present and equals `word`.
inline bool Is(const std::optional<QString>& text, QStringView word) { return text && *text == word; }
} // namespace quillmar::assistant
