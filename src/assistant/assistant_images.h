#pragma once

#include "assistant/assistant_records.h"

#include <optional>

namespace quillmar::assistant {

// The limits on pictures attached to a question: at most four, PNG, JPEG,
// GIF or WebP by their media type, valid base64, at most 4,000,000 bytes
// each once decoded. The bytes themselves are not inspected.
class AssistantImages {
public:
    static constexpr int kMaxCount = 4;
    static constexpr qint64 kMaxBytes = 4'000'000;

    // Refuses the first picture that breaks a limit (AssistantException);
    // none or an empty list passes.
    static void Check(const std::optional<ImageList>& images);
    static void Check(const ImageList& images) { Check(std::optional<ImageList>(images)); }

    // Refuses a picture of more than kMaxBytes bytes with the same sentence
    // as Check, so a file can be refused by its size before it is read.
    static void CheckSize(qint64 bytes);

    // The decoded size worked out from the text's length and its padding.
    static qint64 BytesOf(const QString& base64);
};

} // namespace quillmar::assistant
