#include "tds/reactor.h"

#include "base/async.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <sys/epoll.h>
#include <unistd.h>

namespace quillmar::tds {

namespace {

// Events taken from the kernel in one call; more are taken in further calls.
constexpr int kBatch = 256;

thread_local std::weak_ptr<Reactor> current;

// Qt objects are deleted from the event loop: the reactor may go while one
// of their signals is being delivered.
void Retire(QObject* object) {
    if (!object) return;
    object->disconnect();
    object->deleteLater();
}

} // namespace

std::shared_ptr<Reactor> Reactor::ForThisThread() {
    if (std::shared_ptr<Reactor> reactor = current.lock()) return reactor;
    std::shared_ptr<Reactor> reactor(new Reactor);
    current = reactor;
    return reactor;
}

Reactor::Reactor() : queue_(async::ResumeQueue::ForThisThread()), anchor_(new QObject), deadlineTimer_(new QTimer) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    deadlineTimer_->setSingleShot(true);
    deadlineTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadlineTimer_, &QTimer::timeout, anchor_, [this] { OnDeadline(); });
    if (epoll_ >= 0) {
        notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, anchor_, [this] { OnReadable(); });
    }
}

Reactor::~Reactor() {
    if (notifier_) notifier_->setEnabled(false);
    Retire(notifier_);
    Retire(deadlineTimer_);
    Retire(anchor_);
    if (epoll_ >= 0) ::close(epoll_);
}

void Reactor::Attach(Client* client) {
    if (const auto [state, made] = clients_.try_emplace(client); made) state->second.attached = ++attachments_;
}

void Reactor::Detach(Client* client) {
    // A wake-up still queued finds the client gone (or attached anew, at the
    // same address) and does nothing.
    const auto found = clients_.find(client);
    if (found == clients_.end()) return;
    if (found->second.hasDeadline) deadlines_.erase(found->second.deadline);
    clients_.erase(found);
}

bool Reactor::Watch(int fd, Client* client) {
    if (epoll_ < 0) {
        errno = EBADF;
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = client;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void Reactor::Unwatch(int fd) {
    if (epoll_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void Reactor::OnReadable() {
    const std::shared_ptr<Reactor> keep = shared_from_this();
    epoll_event events[kBatch];
    for (;;) {
        const int n = ::epoll_wait(epoll_, events, kBatch, 0);
        if (n <= 0) break;
        // Clients only take note here; none is resumed (and so none can go)
        // until every event of the batch has been handed out. The drain
        // below resumes those woken, with no turn of its own.
        for (int i = 0; i < n; ++i) {
            auto* client = static_cast<Client*>(events[i].data.ptr);
            if (clients_.contains(client)) client->OnSocketEvents(events[i].events);
        }
        if (n < kBatch) break;
    }
    queue_->Drain();
}

void Reactor::Wake(Client* client) {
    const auto found = clients_.find(client);
    if (found == clients_.end() || found->second.queued) return;
    found->second.queued = true;
    queue_->Post([weak = weak_from_this(), client, attached = found->second.attached] {
        if (const std::shared_ptr<Reactor> reactor = weak.lock()) reactor->ResumeQueued(client, attached);
    });
}

void Reactor::ResumeQueued(Client* client, uint64_t attached) {
    const auto found = clients_.find(client);
    if (found == clients_.end() || found->second.attached != attached || !found->second.queued) return;
    found->second.queued = false;
    // May end connections, this one included, and wake others.
    client->Resume();
}

void Reactor::WakeFromAnyThread(Client* client) {
    // The client is looked up on the reactor's own thread.
    queue_->Post([weak = weak_from_this(), client] {
        if (const std::shared_ptr<Reactor> reactor = weak.lock()) reactor->Wake(client);
    });
}

void Reactor::SetDeadline(Client* client, Deadline deadline) {
    const auto found = clients_.find(client);
    if (found == clients_.end()) return;
    State& state = found->second;
    if (state.hasDeadline) {
        if (state.deadline->first == deadline) return;
        deadlines_.erase(state.deadline);
    }
    state.deadline = deadlines_.emplace(deadline, client);
    state.hasDeadline = true;
    if (deadline < armedFor_) ArmDeadlineTimer();
}

void Reactor::ClearDeadline(Client* client) {
    // The timer is left armed: when it fires early for a deadline that is
    // gone, it re-arms for the next one.
    const auto found = clients_.find(client);
    if (found == clients_.end() || !found->second.hasDeadline) return;
    deadlines_.erase(found->second.deadline);
    found->second.hasDeadline = false;
}

void Reactor::ArmDeadlineTimer() {
    if (deadlines_.empty()) {
        deadlineTimer_->stop();
        armedFor_ = NoDeadline();
        return;
    }
    armedFor_ = deadlines_.begin()->first;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(armedFor_ - Clock::now());
    deadlineTimer_->start(std::max(left, std::chrono::milliseconds(0)));
}

void Reactor::OnDeadline() {
    const std::shared_ptr<Reactor> keep = shared_from_this();
    const Clock::time_point now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        Client* client = deadlines_.begin()->second;
        deadlines_.erase(deadlines_.begin());
        clients_[client].hasDeadline = false;
        Wake(client);
    }
    ArmDeadlineTimer();
}

bool Reactor::Admit() { return async::AdmitInTurn(); }

} // namespace quillmar::tds
