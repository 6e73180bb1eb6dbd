#include "desktop/dialog_host.h"

#include "base/async.h"
#include "base/errors.h"
#include "desktop/qml_modules.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>

namespace quillmar::desktop {

QUrl DesktopQml(const QString& name) {
    return ModuleFileUrl(QStringLiteral("Quillmar.Desktop"), name);
}

DialogHost::DialogHost(QQmlEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

QQuickWindow* DialogHost::DefaultOwner() const {
    for (auto it = windows_.crbegin(); it != windows_.crend(); ++it)
        if (*it && (*it)->isVisible()) return *it;
    return main_;
}

void DialogHost::Raise(QQuickWindow* window) {
    windows_.removeAll(nullptr);
    windows_.removeAll(window);
    windows_.append(window);
}

void DialogHost::Track(QQuickWindow* window) {
    if (window == nullptr || windows_.contains(window)) return;
    Raise(window);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (visible) Raise(window);
    });
    connect(window, &QWindow::activeChanged, this, [this, window] {
        if (window->isActive()) Raise(window);
    });
}

QQuickWindow* DialogHost::Create(const QUrl& url, const QVariantMap& properties, QQuickWindow* owner) {
    QQmlComponent component(&engine_, url);
    // Qt 6.4 crashes when a component that failed to load is asked to create.
    QObject* made = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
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
    FitOnScreen(window);
    const QRect frame = owner->geometry();
    window->setPosition(frame.x() + (frame.width() - window->width()) / 2,
                        frame.y() + (frame.height() - window->height()) / 2);
    KeepOnScreen(window);
}

namespace {

// The frame a window manager puts around a window: known once the window is
// mapped; before that, room for a title bar is kept.
QMargins DialogFrameGuess(const QWindow* window) {
    const QMargins frame = window->frameMargins();
    if (!frame.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen")) return frame;
    return {8, 40, 8, 8};
}

} // namespace

void DialogHost::KeepOnScreen(QQuickWindow* window) {
    if (window == nullptr || window->screen() == nullptr) return;
    const QMargins frame = DialogFrameGuess(window);
    const QRect area = window->screen()->availableGeometry().marginsRemoved(frame);
    const int x = std::max(area.left(), std::min(window->x(), area.right() + 1 - window->width()));
    const int y = std::max(area.top(), std::min(window->y(), area.bottom() + 1 - window->height()));
    if (x != window->x() || y != window->y()) window->setPosition(x, y);
}

int DialogHost::FitHeight(QQuickWindow* window, int wanted) {
    if (window == nullptr) return 0;
    int height = std::max(1, wanted);
    if (window->screen() != nullptr) {
        const QMargins frame = DialogFrameGuess(window);
        height = std::max(1, std::min(height, window->screen()->availableGeometry().height() - frame.top() - frame.bottom()));
    }
    // The range opens only towards the new height and then closes on it:
    // closed, it has the window manager take the window to that height
    // itself, and frame it anew as a window of a fixed size. A window
    // resized while its range stood open keeps the frame of a resizable
    // one (a maximise button, resize handles) once the range closes.
    if (height > window->maximumHeight()) {
        window->setMaximumHeight(height);
        window->setMinimumHeight(height);
    } else {
        window->setMinimumHeight(height);
        window->setMaximumHeight(height);
    }
    // Where no window manager takes it there, the window goes itself.
    window->resize(window->width(), height);
    if (window->isVisible()) KeepOnScreen(window);
    return height;
}

bool DialogHost::Settled(QQuickWindow* window) {
    if (window == nullptr || window->screen() == nullptr) return true;
    if (window->contentItem()->size().toSize() != window->size()) return false;
    const bool framed = !window->frameMargins().isNull();
    if (!framed) return QGuiApplication::platformName() == QLatin1String("offscreen");
    return window->screen()->availableGeometry().contains(window->frameGeometry());
}

// A laptop's 1366 by 768 holds neither the main window's 1320 by 840 nor the
// plan window's 760 in height with a frame: opened at those sizes, their
// lower edges (the status bar, the plan's last rows and scroll bar) lay off
// the screen.
void DialogHost::FitOnScreen(QQuickWindow* window) {
    if (window == nullptr || window->screen() == nullptr) return;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    const QRect area = window->screen()->availableGeometry().marginsRemoved(DialogFrameGuess(window));
    const int width = std::max(window->minimumWidth(), std::min(window->width(), area.width()));
    const int height = std::max(window->minimumHeight(), std::min(window->height(), area.height()));
    if (width != window->width() || height != window->height()) window->resize(width, height);
}

void DialogHost::CentreOnScreen(QQuickWindow* window) {
    if (window == nullptr || window->screen() == nullptr) return;
    FitOnScreen(window);
    const QRect area = window->screen()->availableGeometry();
    window->setPosition(area.x() + std::max(0, (area.width() - window->width()) / 2),
                        area.y() + std::max(0, (area.height() - window->height()) / 2));
}

QCoro::Task<QVariant> DialogHost::ShowAsync(QQuickWindow* dialog, QQuickWindow* owner, std::stop_token token) {
    QPointer<QQuickWindow> window(dialog);
    if (owner != nullptr) {
        window->setTransientParent(owner);
        window->setModality(Qt::WindowModal);
    } else {
        window->setModality(Qt::ApplicationModal);
    }
    CentreOn(window, owner);
    Track(window);
    bool canceled = token.stop_requested();
    if (!canceled) {
        window->show();
        emit dialogShown(window);
    }
    while (!canceled && window && window->isVisible()) {
        try {
            co_await async::WaitSignal(window.data(), &QWindow::visibleChanged, token);
        } catch (const InvalidOperationError&) {
            break;
        } catch (const OperationCanceledError&) {
            canceled = true;
        }
    }
    QVariant result;
    if (window) {
        if (canceled) window->close();
        result = window->property("result");
        window->deleteLater();
    }
    if (canceled) throw OperationCanceledError();
    co_return result;
}

QCoro::Task<QVariant> DialogHost::AskAsync(const QUrl& url, QVariantMap properties, QQuickWindow* owner, std::stop_token token) {
    QQuickWindow* dialog = Create(url, properties, owner);
    co_return co_await ShowAsync(dialog, owner, std::move(token));
}

} // namespace quillmar::desktop

#include "moc_dialog_host.cpp"
