#include "sql/session_pool.h"

#include <QHashFunctions>
#include <QThread>

#include <algorithm>
#include <unordered_set>

namespace quillmar::sql {
namespace {

// Every pool of the process, for ClearAll.
struct Pools {
    std::mutex lock;
    std::unordered_set<SessionPool*> all;
};

Pools& Registry() {
    // Never destroyed: pools may outlive the end of main.
    static Pools* pools = new Pools;
    return *pools;
}

} // namespace

size_t qHash(const SessionPoolKey& key, size_t seed) noexcept {
    // The password stays out of the hash: equal keys still compare it.
    return qHashMulti(seed, key.Server, key.Database, static_cast<int>(key.SignIn), key.TrustServerCertificate,
                      key.UserName, reinterpret_cast<quintptr>(key.Credential));
}

SessionPool::SessionPool(SessionPoolOptions options) : options_(options) {
    sweep_.setInterval(std::max<std::chrono::milliseconds>(options_.IdleTimeout / 2, std::chrono::milliseconds(10)));
    QObject::connect(&sweep_, &QTimer::timeout, [this] { Sweep(); });
    std::lock_guard guard(Registry().lock);
    Registry().all.insert(this);
}

SessionPool::~SessionPool() {
    {
        std::lock_guard guard(Registry().lock);
        Registry().all.erase(this);
    }
    Clear();
}

void SessionPool::ClearAll() {
    Pools& pools = Registry();
    std::lock_guard guard(pools.lock);
    for (SessionPool* pool : pools.all) pool->Clear();
}

void SessionPool::TakeExpired(Clock::time_point now, std::vector<std::unique_ptr<tds::Connection>>& out, bool always) {
    if (!always && now - lastSweep_ < sweep_.intervalAsDuration()) return;
    lastSweep_ = now;
    for (auto entry = idle_.begin(); entry != idle_.end();) {
        std::vector<Idle>& list = entry->second;
        // Oldest first: each list is in the order given back.
        const auto fresh = std::find_if(list.begin(), list.end(),
                                        [&](const Idle& idle) { return now - idle.since < options_.IdleTimeout; });
        for (auto it = list.begin(); it != fresh; ++it) out.push_back(std::move(it->connection));
        count_ -= int(fresh - list.begin());
        list.erase(list.begin(), fresh);
        entry = list.empty() ? idle_.erase(entry) : std::next(entry);
    }
}

std::unique_ptr<tds::Connection> SessionPool::Take(const SessionPoolKey& key) {
    std::vector<std::unique_ptr<tds::Connection>> closing;
    std::unique_ptr<tds::Connection> found;
    {
        std::lock_guard guard(lock_);
        const Clock::time_point now = Clock::now();
        TakeExpired(now, closing);
        const auto entry = idle_.find(key);
        if (entry != idle_.end()) {
            std::vector<Idle>& list = entry->second;
            // The most recent first: it is the likeliest to be still alive.
            while (!list.empty() && !found) {
                std::unique_ptr<tds::Connection> connection = std::move(list.back().connection);
                const bool fresh = now - list.back().since < options_.IdleTimeout;
                list.pop_back();
                --count_;
                if (fresh && connection->IsReusable())
                    found = std::move(connection);
                else
                    closing.push_back(std::move(connection));
            }
            if (list.empty()) idle_.erase(entry);
        }
        if (count_ == 0) sweep_.stop();
    }
    if (found) found->ResetOnNextRequest();
    return found;
}

void SessionPool::Give(SessionPoolKey key, std::unique_ptr<tds::Connection> connection) {
    if (!connection) return;
    std::vector<std::unique_ptr<tds::Connection>> closing;
    if (!connection->IsReusable()) {
        connection->Close();
        return;
    }
    // An idle connection holds no buffers (about 90 KB after a large read).
    connection->ReleaseMemory();
    {
        std::lock_guard guard(lock_);
        const Clock::time_point now = Clock::now();
        TakeExpired(now, closing);
        idle_[std::move(key)].push_back({std::move(connection), now});
        ++count_;
        if (!sweep_.isActive()) sweep_.start();
    }
}

void SessionPool::Sweep() {
    std::vector<std::unique_ptr<tds::Connection>> closing;
    std::lock_guard guard(lock_);
    TakeExpired(Clock::now(), closing, true);
    if (count_ == 0) sweep_.stop();
}

void SessionPool::Clear() {
    auto closing = std::make_shared<std::unordered_map<SessionPoolKey, std::vector<Idle>, SessionPoolKeyHash>>();
    {
        std::lock_guard guard(lock_);
        closing->swap(idle_);
        count_ = 0;
    }
    // The connections are closed on the thread that runs them.
    QThread* owner = sweep_.thread();
    if (owner == QThread::currentThread() || !owner->isRunning()) {
        if (owner == QThread::currentThread()) sweep_.stop();
        closing.reset();
        return;
    }
    if (closing->empty()) return;
    QMetaObject::invokeMethod(&sweep_, [closing] { closing->clear(); }, Qt::QueuedConnection);
}

int SessionPool::IdleCount() const {
    std::lock_guard guard(lock_);
    return count_;
}

} // namespace quillmar::sql
