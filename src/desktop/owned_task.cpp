#include "desktop/owned_task.h"

#include "base/errors.h"
#include "desktop/screen_errors.h"

namespace quillmar::desktop::detail {

void ResumeOrAbandon(std::coroutine_handle<> handle, OwnedPromiseBase* promise) {
    if (promise->Alive()) {
        handle.resume();
        return;
    }
    const std::coroutine_handle<> continuation = promise->continuation_;
    if (OwnedTaskBase* holder = promise->holder_) {
        holder->frame_ = nullptr;
        holder->promise_ = nullptr;
        holder->abandoned_ = true;
    }
    handle.destroy();
    if (continuation) continuation.resume();
}

Bounce MakeBounce(std::coroutine_handle<> target, OwnedPromiseBase* promise) {
    ResumeOrAbandon(target, promise);
    co_return;
}

void ReportUnobserved(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        // Abandoned work ends this way; nothing failed.
    } catch (...) {
        ReportScreenError(std::current_exception());
    }
}

void ThrowAbandoned() {
    throw OperationCanceledError();
}

} // namespace quillmar::desktop::detail
