#include "run_task.h"

namespace quillmar::test::detail {

void RunLoop(LoopState& state, std::chrono::milliseconds timeout) {
    if (state.done) return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &state.loop, &QEventLoop::quit);
    timer.start(timeout);
    state.loop.exec();
    // A task still running here keeps its shared state alive, so stopping
    // early cannot leave it writing into a freed frame.
    if (!state.done) throw TaskTimedOut();
}

QCoro::Task<void> DriveVoid(QCoro::Task<void> task, std::shared_ptr<LoopState> state) {
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

} // namespace quillmar::test::detail
