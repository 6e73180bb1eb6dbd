#include "views/server/plan_window.h"

#include "desktop/dialog_host.h"
#include "desktop/qml_modules.h"

#include <QVariantMap>

#include <memory>

namespace quillmar::views {

QUrl ServerQml(const QString& name) {
    return desktop::ModuleFileUrl(QStringLiteral("Quillmar.Views.Server"), name);
}

QQuickWindow* OpenPlanWindow(desktop::DialogHost& host, QObject* plan, QQuickWindow* owner) {
    // Held until the window takes it: a window that cannot be made (its
    // file does not load) lets the failure through and the view model goes.
    std::unique_ptr<QObject> owned(plan);
    QQuickWindow* window =
        host.Create(ServerQml(QStringLiteral("PlanWindow")), {{QStringLiteral("viewModel"), QVariant::fromValue(plan)}}, owner);
    plan->setParent(window);
    owned.release();
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible) window->deleteLater();
    });
    desktop::DialogHost::CentreOn(window, owner);
    host.Track(window);
    window->show();
    return window;
}

} // namespace quillmar::views
