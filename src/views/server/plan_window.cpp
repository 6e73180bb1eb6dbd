#include "views/server/plan_window.h"

#include "desktop/dialog_host.h"

#include <QVariantMap>

namespace quillmar::views {

QUrl ServerQml(const QString& name) {
    return QUrl(QStringLiteral("qrc:/quillmar/views/server/qml/") + name + QStringLiteral(".qml"));
}

QQuickWindow* OpenPlanWindow(desktop::DialogHost& host, QObject* plan, QQuickWindow* owner) {
    QQuickWindow* window =
        host.Create(ServerQml(QStringLiteral("PlanWindow")), {{QStringLiteral("viewModel"), QVariant::fromValue(plan)}}, owner);
    plan->setParent(window);
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible) window->deleteLater();
    });
    desktop::DialogHost::CentreOn(window, owner);
    host.Track(window);
    window->show();
    return window;
}

} // namespace quillmar::views
