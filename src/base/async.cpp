#include "base/async.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QNetworkReply>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <unordered_map>

namespace quillmar::async {

namespace detail {

bool Gate::Open(Outcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (outcome_) return false;
        outcome_ = outcome;
    }
    // Resumed from the waiter's own event loop, never from inside the caller
    // (a stop request, a release, a signal): the resumed coroutine may run
    // anything.
    if (const std::shared_ptr<ResumeQueue> queue = queue_.lock())
        queue->Post([self = shared_from_this()] { self->ResumeNow(); });
    return true;
}

bool Gate::IsOpen() const {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
}

void Gate::Suspend(std::coroutine_handle<> handle) {
    std::lock_guard lock(mutex_);
    waiter_ = handle;
}

Outcome Gate::Result() const {
    std::lock_guard lock(mutex_);
    return *outcome_;
}

void Gate::Detach() {
    std::lock_guard lock(mutex_);
    waiter_ = {};
    if (!outcome_) outcome_ = Outcome::Canceled;
}

void Gate::ResumeNow() {
    std::coroutine_handle<> handle;
    {
        std::lock_guard lock(mutex_);
        handle = std::exchange(waiter_, {});
    }
    if (handle) handle.resume();
}

Waiter::Waiter(const std::stop_token& token, std::optional<std::chrono::milliseconds> timeout)
    : gate_(std::make_shared<Gate>()) {
    if (timeout) {
        auto* timer = new QTimer(&context_);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &context_, [gate = gate_] { gate->Open(Outcome::TimedOut); });
        timer->start(std::max(*timeout, std::chrono::milliseconds(0)));
    }
    stop_.emplace(token, CancelGate{gate_});
}

Waiter::~Waiter() {
    // From here on nothing may resume the frame that holds this waiter.
    gate_->Detach();
}

void Throw(Outcome outcome) {
    if (outcome == Outcome::TimedOut) throw TimeoutError();
    throw OperationCanceledError();
}

QThreadPool* PoolOrGlobal(QThreadPool* pool) { return pool ? pool : QThreadPool::globalInstance(); }

void StartOn(QThreadPool* pool, std::function<void()> work) {
    if (QThreadPool* target = PoolOrGlobal(pool)) {
        target->start(std::move(work));
        return;
    }
    work();
}

} // namespace detail

QCoro::Task<void> Delay(std::chrono::milliseconds delay, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    detail::Waiter waiter(token, delay);
    const auto outcome = co_await waiter;
    if (outcome == detail::Outcome::Canceled) throw OperationCanceledError();
}

QCoro::Task<void> Yield() { co_await Delay(std::chrono::milliseconds(0), {}); }

namespace {

struct Turns {
    QPointer<QAbstractEventDispatcher> watched;
    bool fresh = true;
    std::chrono::steady_clock::time_point began{};

    bool Admit() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher != watched) {
            // The dispatcher says when a turn begins: before it waits for
            // events, or when it is asked for a turn without waiting.
            watched = dispatcher;
            if (dispatcher) {
                QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &Turns::Begin);
                QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &Turns::Begin);
            }
            fresh = true;
        }
        const auto now = std::chrono::steady_clock::now();
        // A turn that seems to last far beyond its budget was not announced:
        // count a new one rather than hold everything back.
        if (fresh || now - began > 4 * kTurnBudget) {
            fresh = false;
            began = now;
            return true;
        }
        return now - began < kTurnBudget;
    }
    static void Begin();
};

// Per thread: each thread has its own event loop.
thread_local Turns turns;

void Turns::Begin() { turns.fresh = true; }

} // namespace

bool AdmitInTurn() { return turns.Admit(); }

// ---------------------------------------------------------------- resume queue

namespace {
thread_local std::shared_ptr<ResumeQueue> threadQueue;

// Every thread's queue by its thread, for the threads that hand coroutines
// to one another. Weak: a queue goes with its thread. Never destroyed, so
// that threads ending at exit still find it.
std::mutex queuesMutex;
std::unordered_map<QThread*, std::weak_ptr<ResumeQueue>>& Queues() {
    static auto* queues = new std::unordered_map<QThread*, std::weak_ptr<ResumeQueue>>;
    return *queues;
}
} // namespace

std::shared_ptr<ResumeQueue> ResumeQueue::ForThisThread() {
    if (!threadQueue) {
        threadQueue.reset(new ResumeQueue);
        std::lock_guard lock(queuesMutex);
        Queues()[threadQueue->key_] = threadQueue;
    }
    return threadQueue;
}

std::shared_ptr<ResumeQueue> ResumeQueue::ForThread(QThread* thread) {
    if (thread == nullptr) return nullptr;
    if (thread == QThread::currentThread()) return ForThisThread();
    std::lock_guard lock(queuesMutex);
    const auto found = Queues().find(thread);
    return found == Queues().end() ? nullptr : found->second.lock();
}

ResumeQueue::ResumeQueue() : thread_(QThread::currentThread()), key_(QThread::currentThread()) {}

ResumeQueue::~ResumeQueue() {
    // A later thread at the same address registers a queue of its own.
    std::lock_guard lock(queuesMutex);
    const auto found = Queues().find(key_);
    if (found != Queues().end() && found->second.expired()) Queues().erase(found);
}

void ResumeQueue::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    ScheduleLocked();
}

void ResumeQueue::FindLoopLocked() {
    QAbstractEventDispatcher* found = thread_ ? QAbstractEventDispatcher::instance(thread_) : nullptr;
    if (!found) return;
    dispatcher_ = found;
    // The loop goes before its thread ends, while others may still post to
    // it (a stop, blocking work done): from then on nothing is posted. The
    // mutex orders this against a post under way on another thread.
    QObject::connect(
        found, &QObject::destroyed, found,
        [weak = weak_from_this()] {
            if (const std::shared_ptr<ResumeQueue> queue = weak.lock()) {
                std::lock_guard lock(queue->mutex_);
                queue->dispatcher_ = nullptr;
                queue->ended_ = true;
            }
        },
        Qt::DirectConnection);
}

void ResumeQueue::ScheduleLocked() {
    if (scheduled_ || ended_) return;
    // The main thread's event loop may come after the first wait is made.
    if (!dispatcher_) FindLoopLocked();
    if (!dispatcher_) {
        qCritical("Work was queued for a thread without an event loop to run it.");
        return;
    }
    scheduled_ = true;
    // Qt hands events posted while it delivers posted events to the next
    // turn, so a queue that runs past its budget cannot spin within one.
    QMetaObject::invokeMethod(
        dispatcher_,
        [weak = weak_from_this()] {
            if (const std::shared_ptr<ResumeQueue> queue = weak.lock()) queue->RunScheduled();
        },
        Qt::QueuedConnection);
}

void ResumeQueue::RunScheduled() {
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
    }
    Drain();
}

void ResumeQueue::Drain() {
    const std::shared_ptr<ResumeQueue> keep = shared_from_this();
    const auto began = std::chrono::steady_clock::now();
    bool first = true;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return;
            // Hundreds of waits can end together (the sample waits of a
            // check of many servers); past the turn's budget the rest go to
            // the next turn. One drain never runs past the budget after its
            // first piece either: pieces that each take longer than a turn
            // (a reader fed without pause) look to the turn count like
            // turns nobody announced, and would otherwise keep the loop
            // from its timers for good.
            const bool spent = !first && std::chrono::steady_clock::now() - began >= kTurnBudget;
            if (spent || !AdmitInTurn()) {
                ScheduleLocked();
                return;
            }
            first = false;
            work = std::move(work_.front());
            work_.pop_front();
        }
        // May queue more, which runs in this drain while the budget lasts.
        work();
    }
}

QCoro::Task<void> YieldIfTurnSpent() {
    if (!AdmitInTurn()) co_await Yield();
}

QCoro::Task<void> Wait(QNetworkReply* reply, std::stop_token token, std::optional<std::chrono::milliseconds> timeout) {
    if (reply == nullptr) throw ArgumentMissingError(QStringLiteral("reply"));
    if (reply->isFinished()) co_return;
    if (token.stop_requested()) {
        reply->abort();
        throw OperationCanceledError();
    }
    QPointer<QNetworkReply> alive(reply);
    detail::Waiter waiter(token, timeout);
    QObject::connect(reply, &QNetworkReply::finished, waiter.Context(), [&waiter] { waiter.Complete(); });
    QObject::connect(reply, &QObject::destroyed, waiter.Context(), [&waiter] { waiter.Complete(); });
    const auto outcome = co_await waiter;
    if (outcome == detail::Outcome::Completed) co_return;
    if (alive && !alive->isFinished()) alive->abort();
    detail::Throw(outcome);
}

namespace {

// Kills a process and waits (a few seconds at most) until it is reaped.
QCoro::Task<void> KillAndReap(QPointer<QProcess> process) {
    if (!process || process->state() == QProcess::NotRunning) co_return;
    detail::Waiter waiter({}, std::chrono::seconds(5));
    QObject::connect(process, &QProcess::finished, waiter.Context(), [&waiter] { waiter.Complete(); });
    QObject::connect(process, &QObject::destroyed, waiter.Context(), [&waiter] { waiter.Complete(); });
    process->kill();
    if (process && process->state() == QProcess::NotRunning) co_return;
    co_await waiter;
}

} // namespace

QCoro::Task<void> Wait(QProcess* process, std::stop_token token, std::optional<std::chrono::milliseconds> timeout) {
    if (process == nullptr) throw ArgumentMissingError(QStringLiteral("process"));
    if (process->state() == QProcess::NotRunning) co_return;
    QPointer<QProcess> alive(process);
    if (token.stop_requested()) {
        co_await KillAndReap(alive);
        throw OperationCanceledError();
    }
    std::optional<detail::Outcome> outcome;
    {
        detail::Waiter waiter(token, timeout);
        QObject::connect(process, &QProcess::finished, waiter.Context(), [&waiter] { waiter.Complete(); });
        QObject::connect(process, &QProcess::errorOccurred, waiter.Context(), [&waiter](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) waiter.Complete();
        });
        QObject::connect(process, &QObject::destroyed, waiter.Context(), [&waiter] { waiter.Complete(); });
        outcome = co_await waiter;
    }
    if (*outcome == detail::Outcome::Completed) co_return;
    co_await KillAndReap(alive);
    detail::Throw(*outcome);
}

// ---------------------------------------------------------------- semaphore

AsyncSemaphore::AsyncSemaphore(int count) : state_(std::make_shared<State>()) {
    if (count < 1) {
        throw ArgumentOutOfRangeError(QStringLiteral("The count must be at least 1. (Parameter 'count')"),
                                      QStringLiteral("count"));
    }
    state_->available = count;
}

void AsyncSemaphore::State::Release() {
    while (!waiters.empty()) {
        auto gate = std::move(waiters.front());
        waiters.pop_front();
        // A waiter whose stop came first takes nothing; the place goes on.
        if (gate->Open(detail::Outcome::Completed)) return;
    }
    ++available;
}

QCoro::Task<void> AsyncSemaphore::AcquireOn(std::shared_ptr<State> state, std::stop_token token) {
    if (token.stop_requested()) throw OperationCanceledError();
    if (state->available > 0 && state->waiters.empty()) {
        --state->available;
        co_return;
    }
    detail::Waiter waiter(token, std::nullopt);
    state->waiters.push_back(waiter.GatePtr());
    const auto outcome = co_await waiter;
    if (outcome == detail::Outcome::Completed) co_return; // the releaser handed its place over
    auto& queue = state->waiters;
    queue.erase(std::remove(queue.begin(), queue.end(), waiter.GatePtr()), queue.end());
    throw OperationCanceledError();
}

QCoro::Task<void> AsyncSemaphore::Acquire(std::stop_token token) { return AcquireOn(state_, std::move(token)); }

void AsyncSemaphore::Release() { state_->Release(); }

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::Enter(std::stop_token token) {
    auto state = state_;
    co_await AcquireOn(state, std::move(token));
    co_return Permit(std::move(state));
}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        Release();
        owner_ = std::move(other.owner_);
    }
    return *this;
}

void AsyncSemaphore::Permit::Release() {
    if (auto owner = std::move(owner_)) owner->Release();
}

// ---------------------------------------------------------------- launcher

namespace {

std::mutex handlerMutex;
std::function<void(std::exception_ptr)> failureHandler;

void Report(std::exception_ptr failure) {
    std::function<void(std::exception_ptr)> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = failureHandler;
    }
    try {
        if (handler) {
            handler(failure);
            return;
        }
    } catch (...) {
        qCritical().noquote() << "The failure handler failed:" << MessageOf(std::current_exception());
    }
    qCritical().noquote() << "Background work failed:" << MessageOf(failure);
}

QCoro::Task<void> Run(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        ReportUnobserved(std::current_exception());
    }
}

} // namespace

void Launch(QCoro::Task<void> task) {
    // Dropping the runner's task leaves the coroutine running; it frees
    // itself when it ends.
    auto runner = Run(std::move(task));
}

void ReportUnobserved(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        return;
    } catch (...) {
    }
    Report(std::move(failure));
}

void SetFailureHandler(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(handlerMutex);
    failureHandler = std::move(handler);
}

void RunDetached(std::function<void()> work) { detail::StartOn(nullptr, std::move(work)); }

} // namespace quillmar::async
