#pragma once

namespace quillmar::views {

// Registers the conversation's types for QML ("Quillmar.Assistant" 1.0): the
// InlineCode singleton and the view models the views are handed. Call it once,
// after the desktop library's types.
void RegisterAssistantTypes();

} // namespace quillmar::views
