#pragma once

#include "assistant/assistant_records.h"
#include "assistant/providers/sse_reader.h"
#include "assistant/providers/streamed_reply.h"
#include "core/http_client.h"
#include "base/json.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <stop_token>
#include <vector>

namespace quillmar::assistant {

// What both providers share: the one HTTP client, refusals turned into
// sentences that never show the key, raw JSON texts placed into request
// bodies, and the conversation grouped into turns.
class ProviderHttp {
public:
    // The whole answer, body included, must arrive within this time.
    static constexpr std::chrono::seconds kTimeout{600};
    static constexpr qsizetype kMaxErrorText = 400;

    // The process's one client for the providers, made on first use.
    static std::shared_ptr<HttpClient> Client();
    // Replaces that client (tests give one with a short time-out); none
    // makes a new one with kTimeout at the next use.
    static void UseClient(std::shared_ptr<HttpClient> client);

    // Sends through the diagnostics log and returns a success response;
    // another status raises AssistantException naming `who`. Network
    // failures, the time-out and cancellation pass through unchanged.
    static QCoro::Task<HttpResponse> SendAsync(HttpRequest request, QString who, QString key, std::stop_token token);

    // How one provider reads one event into the reply it gathers.
    using EventReader = StreamStep (*)(StreamedReply& reply, const SseEvent& event, const QString& key);

    // Sends a streamed question and reads its events as they arrive, each
    // through `read`; each piece of text it gives is handed to `onText` (and
    // awaited) before more of the stream is read. A refusal is raised as
    // SendAsync raises it; a body over HttpClient::kDefaultMaxBody raises
    // HttpBodyTooLargeError. `model` is the settings' model, `refusal` the
    // provider's stop reason for a refused answer.
    static QCoro::Task<AssistantReply> AskAsync(HttpRequest request, QString who, QString key, QString model,
                                                QString refusal, EventReader read, TextCallback onText,
                                                std::stop_token token);

    // The short, safe text of a provider's error body: "error"."message"
    // when there is one, the key masked, secrets scrubbed, cut at 400.
    static QString ErrorMessage(const QString& body, const QString& key);

    // The JSON value in `json`; blank or broken text gives an empty object.
    static json::Value RawJson(const std::optional<QString>& json);

    // Each user message and each answer alone, each run of calls together,
    // each run of results together.
    static std::vector<std::vector<AssistantMessage>> Turns(const MessageList& messages);

    // A request with `body` as compact UTF-8 JSON.
    static void SetJson(HttpRequest& request, const json::Value& body);
};

} // namespace quillmar::assistant
