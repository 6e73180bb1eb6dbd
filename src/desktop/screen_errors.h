#pragma once

#include <exception>
#include <functional>

namespace quillmar::desktop {

// Where failures go that nothing else caught on the screen's thread: every
// command, slot wrapper and launched coroutine of the views hands them here.
// The crash handler installs itself as the receiver; until then they are
// logged with qCritical and the program goes on.
void ReportScreenError(std::exception_ptr error);
void SetScreenErrorHandler(std::function<void(std::exception_ptr)> handler);

// Runs `action`, handing any failure to ReportScreenError.
template <typename F>
void Guarded(F&& action) noexcept {
    try {
        action();
    } catch (...) {
        ReportScreenError(std::current_exception());
    }
}

} // namespace quillmar::desktop
