#pragma once

#include <QString>
#include <QUrl>

namespace quillmar::views {

// The address of one of the assistant's QML files ("AssistantSettingsWindow").
QUrl AssistantQml(const QString& name);

} // namespace quillmar::views
