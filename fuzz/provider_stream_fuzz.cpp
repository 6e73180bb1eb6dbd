// Streamed answers and model lists of the AI providers, as they arrive from
// the network: the events are read by both providers' readers, the error
// text is made from the body, and the body is read as a model list. Failures
// must be the program's own errors, never a crash.
#include "assistant/providers/anthropic_provider.h"
#include "assistant/providers/openai_provider.h"
#include "assistant/providers/provider_http.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar;
    using namespace quillmar::assistant;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString key = QStringLiteral("sk-fuzz");
    for (const bool openai : {false, true}) {
        StreamedReply reply(QStringLiteral("model"));
        SseReader events(bytes);
        try {
            while (const auto event = events.Next()) {
                const StreamStep step = openai ? OpenAIProvider::ReadEvent(reply, *event, key)
                                               : AnthropicProvider::ReadEvent(reply, *event, key);
                if (step.done) break;
            }
            reply.Finish(u"refusal");
        } catch (const Error&) {
        }
    }
    ProviderHttp::ErrorMessage(QString::fromUtf8(bytes), key);
    try {
        AnthropicProvider::ReadModels(bytes);
    } catch (const Error&) {
    }
    try {
        OpenAIProvider::ReadModels(bytes);
    } catch (const Error&) {
    }
    return 0;
}
