#include "sql/io_threads.h"

#include "sql/session_pool.h"
#include "sql/sql_service_settings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QSemaphore>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace quillmar::sql {

namespace {

// Deleted with its thread (at the thread's end, or never for the main thread
// of a process that exits).
thread_local QObject* anchor = nullptr;

std::mutex sharedLock;
std::shared_ptr<IoThreads> shared;

void EndShared() {
    std::shared_ptr<IoThreads> ending;
    {
        std::lock_guard guard(sharedLock);
        ending.swap(shared);
    }
    // Checks still running hold the threads too: they stop all the same.
    if (ending) ending->Stop();
}

} // namespace

QObject* ThisThreadAnchor() {
    if (!anchor) {
        // Made here, so that other threads find it to hand work back.
        async::ResumeQueue::ForThisThread();
        anchor = new QObject;
        QThread* thread = QThread::currentThread();
        const QCoreApplication* app = QCoreApplication::instance();
        // Another thread's anchor goes with it; the main thread's lives on.
        if (thread && (!app || thread != app->thread()))
            QObject::connect(
                thread, &QThread::finished, anchor,
                [] {
                    delete std::exchange(anchor, nullptr);
                },
                Qt::DirectConnection);
    }
    return anchor;
}

bool ResumeOn::Awaiter::await_ready() const noexcept { return on->context_->thread() == QThread::currentThread(); }

void ResumeOn::Awaiter::await_suspend(std::coroutine_handle<> handle) const {
    const std::shared_ptr<async::ResumeQueue> queue = async::ResumeQueue::ForThread(on->context_->thread());
    if (!queue)
        throw InvalidOperationError(QStringLiteral("The thread to resume on has no queue to resume through."));
    on->gate_ = std::make_shared<async::detail::Gate>(queue);
    on->gate_->Suspend(handle);
    on->gate_->Open(async::detail::Outcome::Completed);
}

ResumeOn::~ResumeOn() {
    // From here on nothing may resume the frame that held this awaiter.
    if (gate_) gate_->Detach();
}

void StopRelay::Pass::operator()() const noexcept {
    if (to->thread() == QThread::currentThread()) {
        source->request_stop();
        return;
    }
    QMetaObject::invokeMethod(to, [source = source] { source->request_stop(); }, Qt::QueuedConnection);
}

StopRelay::StopRelay(const std::stop_token& from, QObject* to) {
    if (from.stop_possible()) relay_.emplace(from, Pass{source_, to});
}

IoThreads::IoThreads(int count) {
    if (count <= 0) count = std::max(1, QThread::idealThreadCount());
    threads_.resize(size_t(count));
    auto made = std::make_shared<QSemaphore>(0);
    for (int i = 0; i < count; ++i) {
        Worker& worker = threads_[size_t(i)];
        worker.thread = new QThread;
        worker.thread->setObjectName(QStringLiteral("SQL I/O %1").arg(i + 1));
        // The thread's resume queue, made on it before anything is handed
        // to it, so that work handed there never misses it.
        QObject::connect(
            worker.thread, &QThread::started, worker.thread, [made] {
                async::ResumeQueue::ForThisThread();
                made->release();
            },
            Qt::DirectConnection);
        worker.anchor = new QObject;
        worker.anchor->moveToThread(worker.thread);
        QObject::connect(worker.thread, &QThread::finished, worker.anchor, &QObject::deleteLater);
        worker.thread->start();
    }
    made->acquire(count);
}

IoThreads::~IoThreads() {
    Stop();
    for (Worker& worker : threads_) delete worker.thread;
}

void IoThreads::Stop() {
    std::call_once(stopped_, [this] {
        // The pools' connections belong to these threads: they are closed
        // there, before each thread is told to end.
        SessionPool::ClearAll();
        for (Worker& worker : threads_)
            QMetaObject::invokeMethod(worker.anchor, [thread = worker.thread] { thread->quit(); });
        for (Worker& worker : threads_) worker.thread->wait();
        // Closing connections hands their TLS sessions to the thread pool to
        // be freed, and a handshake step may still run there; that must end
        // while the TLS library is whole, not race its clean-up at exit, and
        // while the threads it would hand its result to still exist as
        // objects.
        if (QThreadPool* pool = QThreadPool::globalInstance()) pool->waitForDone();
    });
}

void IoThreads::Post(int index, std::function<void()> work) const {
    QMetaObject::invokeMethod(Anchor(index), std::move(work), Qt::QueuedConnection);
}

std::shared_ptr<IoThreads> IoThreads::Shared() {
    std::lock_guard guard(sharedLock);
    if (!shared) {
        shared = std::make_shared<IoThreads>(SqlClientSettings::FromEnvironment().IoThreads);
        // Ended with the application object, while Qt is still whole.
        qAddPostRoutine(EndShared);
    }
    return shared;
}

} // namespace quillmar::sql
