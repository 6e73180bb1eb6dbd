// The reactor resumes connections through the thread's one resume queue,
// in turn with every other coroutine of the thread.
#include "tds/reactor.h"

#include "base/async.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

using namespace quillmar;
using namespace quillmar::tds;
using namespace std::chrono_literals;
using quillmar::test::WaitUntil;

namespace {

struct NotingClient final : Reactor::Client {
    NotingClient(int id, std::vector<int>* log) : id(id), log(log) {}
    void OnSocketEvents(uint32_t) override {}
    void Resume() override { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

QCoro::Task<void> WaitThenNote(std::stop_token token, int id, std::vector<int>* log) {
    try {
        co_await async::Delay(60s, std::move(token));
    } catch (const OperationCanceledError&) {
    }
    log->push_back(id);
}

// Runs what is queued now (and anything it queues).
void RunQueue() {
    bool done = false;
    async::ResumeQueue::ForThisThread()->Post([&done] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }, 5s));
}

TEST(Reactor, ConnectionsAndOtherWaitsResumeInTheOrderTheyWereWoken) {
    const std::shared_ptr<Reactor> reactor = Reactor::ForThisThread();
    std::vector<int> log;
    NotingClient first(1, &log), second(2, &log);
    reactor->Attach(&first);
    reactor->Attach(&second);
    std::stop_source a, b;
    QCoro::Task<void> waitA = WaitThenNote(a.get_token(), 10, &log);
    QCoro::Task<void> waitB = WaitThenNote(b.get_token(), 20, &log);

    b.request_stop();
    reactor->Wake(&second);
    reactor->Wake(&first);
    reactor->Wake(&second); // already queued: resumed once
    a.request_stop();
    RunQueue();
    EXPECT_EQ(log, (std::vector<int>{20, 2, 1, 10}));
    reactor->Detach(&first);
    reactor->Detach(&second);
}

TEST(Reactor, AClientDetachedBeforeItsTurnIsNotResumed) {
    const std::shared_ptr<Reactor> reactor = Reactor::ForThisThread();
    std::vector<int> log;
    NotingClient client(1, &log), other(2, &log);
    reactor->Attach(&client);
    reactor->Attach(&other);
    reactor->Wake(&client);
    reactor->Wake(&other);
    reactor->Detach(&other);
    // Gone and back at the same address: the old wake-up is not for it.
    reactor->Detach(&client);
    reactor->Attach(&client);
    RunQueue();
    EXPECT_TRUE(log.empty());

    // A deadline that passed wakes it.
    reactor->SetDeadline(&client, Clock::now());
    reactor->SetDeadline(&other, Clock::now()); // not attached: ignored
    ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }, 5s));
    EXPECT_EQ(log, (std::vector<int>{1}));
    reactor->Detach(&client);
}

} // namespace
