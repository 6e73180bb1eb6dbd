#include "views/server/plan_window.h"

#include "desktop/dialog_host.h"
#include "desktop/qml_modules.h"

#include <QVariantMap>

namespace quillmar::views {

QUrl ServerQml(const QString& name) {
    return desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Server"), name);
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
