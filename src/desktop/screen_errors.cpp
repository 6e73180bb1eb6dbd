#include "desktop/screen_errors.h"

#include "base/errors.h"

#include <QDebug>

#include <mutex>

namespace quillmar::desktop {

namespace {
std::mutex handlerMutex;
std::function<void(std::exception_ptr)>& Handler() {
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}
} // namespace

void ReportScreenError(std::exception_ptr error) {
    if (!error) return;
    std::function<void(std::exception_ptr)> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = Handler();
    }
    if (handler) {
        handler(error);
        return;
    }
    qCritical().noquote() << "Unhandled failure on the screen's thread:" << MessageOf(error);
}

void SetScreenErrorHandler(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(handlerMutex);
    Handler() = std::move(handler);
}

} // namespace quillmar::desktop
