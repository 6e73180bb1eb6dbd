#include "views/assistant/assistant_types.h"

#include "views/assistant/assistant_blocks.h"
#include "views/assistant/assistant_dock.h"
#include "views/assistant/assistant_panel.h"
#include "views/assistant/assistant_settings_view_model.h"
#include "views/assistant/assistant_items.h"
#include "views/assistant/assistant_view_model.h"

#include <QQmlEngine>

namespace quillmar::views {

QUrl AssistantQml(const QString& name) {
    return QUrl(QStringLiteral("qrc:/quillmar/views/assistant/qml/") + name);
}

void RegisterAssistantTypes() {
    static const bool registered = [] {
        const char* uri = "Quillmar.Assistant";
        qmlRegisterSingletonType<InlineCode>(uri, 1, 0, "InlineCode", [](QQmlEngine*, QJSEngine*) -> QObject* {
            return new InlineCode();
        });
        const QString made = QStringLiteral("Made by the conversation");
        qmlRegisterUncreatableType<AssistantViewModel>(uri, 1, 0, "AssistantViewModel", made);
        qmlRegisterUncreatableType<AssistantMessageViewModel>(uri, 1, 0, "AssistantMessageViewModel", made);
        qmlRegisterUncreatableType<AssistantBlockViewModel>(uri, 1, 0, "AssistantBlockViewModel", made);
        qmlRegisterUncreatableType<AssistantImageViewModel>(uri, 1, 0, "AssistantImageViewModel", made);
        const QString madeByOwner = QStringLiteral("Made by its owner");
        qmlRegisterUncreatableType<AssistantSettingsViewModel>(uri, 1, 0, "AssistantSettingsViewModel", madeByOwner);
        qmlRegisterUncreatableType<AssistantPanelController>(uri, 1, 0, "AssistantPanelController", madeByOwner);
        qmlRegisterUncreatableType<AssistantDockViewModel>(uri, 1, 0, "AssistantDockViewModel", madeByOwner);
        return true;
    }();
    (void)registered;
}

} // namespace quillmar::views
