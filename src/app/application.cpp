#include "app/application.h"

#include <QCoreApplication>
#include <QQuickStyle>
#include <QUrl>

namespace quillmar::app {

void PrepareApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmar"));
    QQuickStyle::setStyle(QStringLiteral("Universal"));
}

bool LoadMainWindow(QQmlApplicationEngine& engine) {
    engine.rootContext();
    engine.setInitialProperties({{QStringLiteral("programTitle"), kProgramTitle}});
    engine.load(QUrl(QStringLiteral("qrc:/quillmar/qml/MainWindow.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quillmar::app
