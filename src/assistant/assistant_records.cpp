#include "assistant/assistant_records.h"

namespace quillmar::assistant {

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }
bool IsBlank(const std::optional<QString>& text) { return !text || IsBlank(*text); }

bool AssistantReply::WasCut() const {
    return StopReason && (*StopReason == QLatin1String("max_tokens") || *StopReason == QLatin1String("length"));
}

} // namespace quillmar::assistant
