#include "desktop/qml_modules.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace quillmar::desktop {

namespace {
const QString kModulesRoot = QStringLiteral("qrc:/qt/qml");

// Every ToolTip.text of an engine is shown by one tool tip the engine
// shares, and the style's reads its text as markup (pictures from addresses
// and all). Tool tips show names, paths and errors from servers: the shared
// one is made to show its text as it came, before any view uses it.
void MakeSharedToolTipPlain(QQmlEngine& engine) {
    // A file of the module, compiled with it: a component made from text
    // would be compiled at run time and kept in the user's cache folder.
    QQmlComponent component(&engine, ModuleFileUrl(QStringLiteral("Quillmar.Desktop"), QStringLiteral("SharedToolTipProbe")));
    const std::unique_ptr<QObject> probe(component.isReady() ? component.create() : nullptr);
    QObject* tip = probe ? probe->property("tip").value<QObject*>() : nullptr;
    QObject* text = tip != nullptr ? tip->property("contentItem").value<QObject*>() : nullptr;
    if (text != nullptr) text->setProperty("textFormat", static_cast<int>(Qt::PlainText));
}
} // namespace

void PrepareEngine(QQmlEngine& engine) {
    if (engine.importPathList().contains(kModulesRoot)) return;
    engine.addImportPath(kModulesRoot);
    MakeSharedToolTipPlain(engine);
}

QUrl ModuleFileUrl(const QString& uri, const QString& type) {
    return QUrl(kModulesRoot + u'/' + QString(uri).replace(u'.', u'/') + u'/' + type + QStringLiteral(".qml"));
}

} // namespace quillmar::desktop
