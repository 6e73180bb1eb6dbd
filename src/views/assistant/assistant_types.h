#pragma once

#include <QString>
#include <QUrl>

namespace quillmar::views {

// The address of one of the assistant's QML files.
QUrl AssistantQml(const QString& name);

// Registers the conversation's types for QML ("Quillmar.Assistant" 1.0): the
// InlineCode singleton and the view models the views are handed. Call it once,
// after the desktop library's types.
void RegisterAssistantTypes();

} // namespace quillmar::views
