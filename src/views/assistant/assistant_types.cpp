#include "views/assistant/assistant_types.h"

#include "views/assistant/assistant_blocks.h"
#include "views/assistant/assistant_items.h"
#include "views/assistant/assistant_view_model.h"

#include <QQmlEngine>

namespace quillmar::views {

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
        return true;
    }();
    (void)registered;
}

} // namespace quillmar::views
