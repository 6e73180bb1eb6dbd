#include "desktop/owned_task.h"

#include "base/async.h"
#include "base/errors.h"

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
    // Nobody awaits this work: its failure is background work's, not the
    // screen's (a command's failure reaches the screen through its command).
    async::ReportUnobserved(std::move(failure));
}

void ThrowAbandoned() {
    throw OperationCanceledError();
}

} // namespace quillmar::desktop::detail
