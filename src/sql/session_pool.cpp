#include "sql/session_pool.h"

#include "core/diagnostics.h"

#include <QHashFunctions>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <unordered_set>

namespace quillmar::sql {
namespace {

// Every pool of the process, for ClearAll, and their idle connections in
// all, for the cap on them.
struct Pools {
    std::mutex lock;
    std::unordered_set<SessionPool*> all;
    std::atomic<int> idle{0};
};

Pools& Registry() {
    // Never destroyed: pools may outlive the end of main.
    static Pools* pools = new Pools;
    return *pools;
}

const QString& IdleTooLong() {
    static const QString text = QStringLiteral("idle longer than the pool keeps a connection");
    return text;
}

} // namespace

void CloseConnection(tds::Connection& connection, QStringView reason) {
    connection.Close();
    if (!DiagnosticLog::IsOn()) return;
    const tds::ConnectionSettings& settings = connection.Settings();
    // The SQL service's category: the lines of opening and closing read together.
    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("Closed ") + settings.initialCatalog +
                                                    QStringLiteral(" on ") + settings.dataSource +
                                                    QStringLiteral(": ") + reason.toString());
}

QString NotReusableReason(const tds::Connection& connection) {
    if (connection.IsReusable()) return {};
    if (!connection.IsOpen()) return QStringLiteral("it had ended (the network, the server or the protocol failed)");
    if (connection.InTransaction()) return QStringLiteral("a transaction was left open");
    return QStringLiteral("a response was left unread or the server sent something unasked");
}

void SessionPool::CloseAll(std::vector<Closing>& closing) {
    for (Closing& one : closing) CloseConnection(*one.connection, one.reason);
    closing.clear();
}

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

int SessionPool::IdleCountOfAll() { return Registry().idle.load(); }

std::unique_ptr<tds::Connection> SessionPool::Remove(Order::iterator idle) {
    const auto entry = byKey_.find(*idle->key);
    std::vector<Order::iterator>& list = entry->second;
    // Taken from either end: the oldest when it expires or makes room, the
    // newest when it is reused (at most the cap per key to move).
    list.erase(std::find(list.begin(), list.end(), idle));
    if (list.empty()) byKey_.erase(entry);
    std::unique_ptr<tds::Connection> connection = std::move(idle->connection);
    idle_.erase(idle);
    --Registry().idle;
    return connection;
}

void SessionPool::TakeExpired(Clock::time_point now, std::vector<Closing>& out) {
    // Oldest first: the list is in the order given back.
    while (!idle_.empty() && now - idle_.front().since >= options_.IdleTimeout)
        out.push_back({Remove(idle_.begin()), IdleTooLong()});
}

std::unique_ptr<tds::Connection> SessionPool::Take(const SessionPoolKey& key) {
    std::vector<Closing> closing;
    std::unique_ptr<tds::Connection> found;
    {
        std::lock_guard guard(lock_);
        TakeExpired(Clock::now(), closing);
        // The most recent first: it is the likeliest to be still alive.
        for (auto entry = byKey_.find(key); entry != byKey_.end() && !found; entry = byKey_.find(key)) {
            std::unique_ptr<tds::Connection> connection = Remove(entry->second.back());
            QString reason = NotReusableReason(*connection);
            if (reason.isEmpty())
                found = std::move(connection);
            else
                closing.push_back({std::move(connection), QStringLiteral("found unusable in the pool: ") + reason});
        }
        if (idle_.empty()) sweep_.stop();
    }
    CloseAll(closing);
    if (found) found->ResetOnNextRequest();
    return found;
}

void SessionPool::Give(SessionPoolKey key, std::unique_ptr<tds::Connection> connection) {
    if (!connection) return;
    std::vector<Closing> closing;
    if (const QString reason = NotReusableReason(*connection); !reason.isEmpty()) {
        CloseConnection(*connection, reason);
        return;
    }
    if (options_.MaxIdlePerKey <= 0 || options_.MaxIdle <= 0) {
        CloseConnection(*connection, u"the pool keeps no idle connection");
        return;
    }
    // An idle connection holds no buffers (about 90 KB after a large read).
    connection->ReleaseMemory();
    {
        std::lock_guard guard(lock_);
        const Clock::time_point now = Clock::now();
        TakeExpired(now, closing);
        if (const auto entry = byKey_.find(key); entry != byKey_.end() && int(entry->second.size()) >= options_.MaxIdlePerKey)
            closing.push_back({Remove(entry->second.front()),
                               QStringLiteral("the oldest idle connection of its server past the pool's cap")});
        // Room among every pool's idle connections is made from this pool's
        // own, the only ones this thread may close.
        while (Registry().idle.load() >= options_.MaxIdle && !idle_.empty())
            closing.push_back({Remove(idle_.begin()), QStringLiteral("the oldest idle connection past the pools' cap")});
        if (Registry().idle.load() >= options_.MaxIdle) {
            closing.push_back({std::move(connection), QStringLiteral("the pools hold as many idle connections as they keep")});
        } else {
            const auto entry = byKey_.try_emplace(std::move(key)).first;
            idle_.push_back({&entry->first, std::move(connection), now});
            entry->second.push_back(std::prev(idle_.end()));
            ++Registry().idle;
            if (!sweep_.isActive()) sweep_.start();
        }
    }
    CloseAll(closing);
}

void SessionPool::Sweep() {
    std::vector<Closing> closing;
    {
        std::lock_guard guard(lock_);
        TakeExpired(Clock::now(), closing);
        if (idle_.empty()) sweep_.stop();
    }
    CloseAll(closing);
}

void SessionPool::Clear() {
    auto closing = std::make_shared<Order>();
    {
        std::lock_guard guard(lock_);
        Registry().idle -= int(idle_.size());
        closing->swap(idle_);
        byKey_.clear();
    }
    // The connections are closed on the thread that runs them.
    const auto close = [](Order& idle) {
        for (Idle& one : idle) CloseConnection(*one.connection, u"its pool was cleared");
        idle.clear();
    };
    QThread* owner = sweep_.thread();
    if (owner == QThread::currentThread() || !owner->isRunning()) {
        if (owner == QThread::currentThread()) sweep_.stop();
        close(*closing);
        return;
    }
    if (closing->empty()) return;
    QMetaObject::invokeMethod(&sweep_, [closing, close] { close(*closing); }, Qt::QueuedConnection);
}

int SessionPool::IdleCount() const {
    std::lock_guard guard(lock_);
    return int(idle_.size());
}

} // namespace quillmar::sql
