// Streamed answers and model lists of the AI providers, as they arrive from
// the network: the events are read by both providers' readers, the error
// text is made from the body, and the body is read as a model list. Failures
// must be the program's own errors, never a crash. The events are the same
// whether the body arrives whole or in pieces, wherever it is cut.
#include "assistant/providers/anthropic_provider.h"
#include "assistant/providers/openai_provider.h"
#include "assistant/providers/provider_http.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar;
    using namespace quillmar::assistant;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString key = QStringLiteral("sk-fuzz");

    std::vector<SseEvent> whole;
    SseReader all(bytes);
    while (const auto event = all.Next()) whole.push_back(*event);
    // The body in pieces whose size the first byte gives, read after each.
    const qsizetype piece = bytes.isEmpty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 16;
    std::vector<SseEvent> pieces;
    SseReader stream;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        stream.Append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        while (const auto event = stream.Next()) pieces.push_back(*event);
    }
    stream.End();
    while (const auto event = stream.Next()) pieces.push_back(*event);
    if (pieces != whole) std::abort();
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
