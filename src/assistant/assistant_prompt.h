#pragma once

#include "assistant/assistant_records.h"

#include <QString>

namespace quillmar::assistant {

// The CONTEXT block that tells the model what the user is looking at, and
// the fixed system prompt.
class AssistantPrompt {
public:
    // The most characters (UTF-16 code units) the block aims for; the head
    // lines and the task are never cut, so they alone may exceed it.
    static constexpr qsizetype kBudget = 32768;

    // Appended where a list section was cut (135 characters).
    static QString TrimmedNote();

    // Sent unchanged with every question; CR LF between lines, none after the last.
    static QString SystemPrompt();

    // The block: LF line ends, every text scrubbed of secrets, the list
    // sections cut at line ends to stay within the budget.
    static QString ContextBlock(const AssistantContext& context, const QString& task);

    // Every text scrubbed; blank ones (but Tool) become none.
    static AssistantContext Scrub(const AssistantContext& context);
    // label ": " value CR LF, when the value is not blank.
    static void Line(QString& builder, QStringView label, const std::optional<QString>& value);
    // The text, or its first whole lines and the note, within `room`.
    static QString Fit(const QString& text, qsizetype room);
};

} // namespace quillmar::assistant
