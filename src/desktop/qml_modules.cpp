#include "desktop/qml_modules.h"

#include <QQmlEngine>

namespace quillmar::desktop {

namespace {
const QString kModulesRoot = QStringLiteral("qrc:/qt/qml");
} // namespace

void PrepareEngine(QQmlEngine& engine) {
    if (!engine.importPathList().contains(kModulesRoot)) engine.addImportPath(kModulesRoot);
}

QUrl ModuleFileUrl(const QString& uri, const QString& type) {
    return QUrl(kModulesRoot + u'/' + QString(uri).replace(u'.', u'/') + u'/' + type + QStringLiteral(".qml"));
}

} // namespace quillmar::desktop
