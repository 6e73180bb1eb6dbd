#pragma once

#include <QString>

namespace quillmar {

// Puts a text on the system clipboard, marked as secret so that clipboard
// managers and clipboard history leave it out (the "x-kde-passwordManagerHint"
// type with the value "secret", which history-keeping managers honour). Call
// it on the UI thread.
class ClipboardWriter {
public:
    static constexpr const char* kExcludeFromHistoryType = "x-kde-passwordManagerHint";

    // True once the text is on the clipboard. A null text is refused
    // (ArgumentMissingError); without a GUI application there is no clipboard
    // (InvalidOperationError).
    static bool SetText(const QString& text);
};

} // namespace quillmar
