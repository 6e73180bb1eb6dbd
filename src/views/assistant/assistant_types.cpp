#include "views/assistant/assistant_types.h"

#include "desktop/qml_modules.h"

namespace quillmar::views {

QUrl AssistantQml(const QString& name) {
    return desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Assistant"), name);
}

} // namespace quillmar::views
