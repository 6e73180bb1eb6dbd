#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <unordered_map>

class QObject;
class QSocketNotifier;
class QTimer;

namespace quillmar::async {
class ResumeQueue;
}

namespace quillmar::tds {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
inline Deadline NoDeadline() { return Deadline::max(); }
// What is left until the deadline (none for no deadline), never negative.
inline std::optional<std::chrono::milliseconds> TimeLeft(Deadline deadline) {
    if (deadline == NoDeadline()) return std::nullopt;
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(0));
}

// Watches every connection of one thread through one epoll set, so that a
// turn of the event loop costs the same with five connections as with five
// hundred: the event loop polls one descriptor, and only the sockets that
// moved are looked at. Deadlines of all connections share one timer, and
// the connections woken are resumed from the thread's one ResumeQueue, with
// every other coroutine of the thread, within a budget per turn.
//
// One reactor per thread, shared by that thread's connections and gone with
// the last of them. Everything but WakeFromAnyThread is called on that
// thread.
class Reactor : public std::enable_shared_from_this<Reactor> {
public:
    class Client {
    public:
        // The socket moved (EPOLL* bits). Must not resume a coroutine:
        // other events of the same batch are still to be handed out.
        virtual void OnSocketEvents(uint32_t events) = 0;
        // Resumes the coroutine that waits, if one does.
        virtual void Resume() = 0;

    protected:
        ~Client() = default;
    };

    static std::shared_ptr<Reactor> ForThisThread();
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    void Attach(Client* client);
    // Drops every trace of the client: its deadline, and any wake-up still
    // queued (it finds the client gone, or attached anew, and does nothing).
    void Detach(Client* client);

    // Edge-triggered: the client hears of a socket that became readable or
    // writable, or failed, once per change. False when the kernel refuses.
    bool Watch(int fd, Client* client);
    void Unwatch(int fd);

    // Queues the client to be resumed in this or a later turn, once however
    // often it is woken before then.
    void Wake(Client* client);
    // The same from any thread; a client gone by then is not woken, though
    // one attached since at its address may be: a wake-up only tells a
    // client to look again.
    void WakeFromAnyThread(Client* client);

    // Wakes the client once the deadline has passed, until cleared.
    void SetDeadline(Client* client, Deadline deadline);
    void ClearDeadline(Client* client);

    // Notes that the current turn is about to do a fair piece of work (a
    // resumption, a connection started); false once the turn has spent its
    // budget, and the work should wait for the next turn.
    bool Admit();

private:
    struct State {
        uint64_t attached = 0; // which attachment of the client a queued wake-up is for
        bool queued = false;
        bool hasDeadline = false;
        std::multimap<Deadline, Client*>::iterator deadline;
    };

    Reactor();
    void OnReadable();
    void OnDeadline();
    void ResumeQueued(Client* client, uint64_t attached);
    void ArmDeadlineTimer();

    int epoll_ = -1;
    std::shared_ptr<async::ResumeQueue> queue_;
    QObject* anchor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* deadlineTimer_ = nullptr;
    Deadline armedFor_ = NoDeadline();
    uint64_t attachments_ = 0;
    std::unordered_map<Client*, State> clients_;
    std::multimap<Deadline, Client*> deadlines_;
};

} // namespace quillmar::tds
