#include "desktop/dialog_host.h"

#include "base/async.h"
#include "base/errors.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

namespace quillmar::desktop {

QUrl DesktopQml(const QString& name) {
    return QUrl(QStringLiteral("qrc:/quillmar/desktop/qml/") + name + QStringLiteral(".qml"));
}

DialogHost::DialogHost(QQmlEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

QQuickWindow* DialogHost::Owner() const {
    const auto windows = QGuiApplication::topLevelWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        auto* window = qobject_cast<QQuickWindow*>(*it);
        if (window != nullptr && window->isVisible()) return window;
    }
    return main_;
}

QQuickWindow* DialogHost::Create(const QUrl& url, const QVariantMap& properties, QQuickWindow* owner) {
    QQmlComponent component(&engine_, url);
    QObject* made = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (window == nullptr) {
        delete made;
        throw InvalidOperationError(QStringLiteral("The window %1 could not be made: %2").arg(url.toString(), component.errorString()));
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    if (owner != nullptr) window->setTransientParent(owner);
    return window;
}

void DialogHost::CentreOn(QQuickWindow* window, QQuickWindow* owner) {
    if (window == nullptr || owner == nullptr) return;
    const QRect frame = owner->geometry();
    window->setPosition(frame.x() + (frame.width() - window->width()) / 2,
                        frame.y() + (frame.height() - window->height()) / 2);
}

QCoro::Task<QVariant> DialogHost::ShowAsync(QQuickWindow* dialog, QQuickWindow* owner) {
    QPointer<QQuickWindow> window(dialog);
    if (owner != nullptr) {
        window->setTransientParent(owner);
        window->setModality(Qt::WindowModal);
    } else {
        window->setModality(Qt::ApplicationModal);
    }
    CentreOn(window, owner);
    window->show();
    emit dialogShown(window);
    while (window && window->isVisible()) {
        try {
            co_await async::WaitSignal(window.data(), &QWindow::visibleChanged, std::stop_token());
        } catch (const InvalidOperationError&) {
            break;
        }
    }
    QVariant result;
    if (window) {
        result = window->property("result");
        window->deleteLater();
    }
    co_return result;
}

QCoro::Task<QVariant> DialogHost::AskAsync(const QUrl& url, QVariantMap properties, QQuickWindow* owner) {
    QQuickWindow* dialog = Create(url, properties, owner);
    co_return co_await ShowAsync(dialog, owner);
}

} // namespace quillmar::desktop
