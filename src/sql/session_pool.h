#pragma once

#include "sql/sql_target.h"
#include "tds/connection.h"
#include "tds/secret_text.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillmar::sql {

struct SessionPoolOptions {
    // A connection idle longer than this is closed instead of reused.
    std::chrono::milliseconds IdleTimeout = std::chrono::minutes(5);
    // Idle connections kept for one key; one more given back closes the
    // key's oldest. 0 keeps none.
    int MaxIdlePerKey = 100;
    // Idle connections kept by every pool of the process together (about
    // 15 KB each, nearly all of it the TLS library's); one more given back
    // closes the oldest of its own pool, or is itself closed when its pool
    // keeps none. 0 keeps none.
    int MaxIdle = 10000;
};

// What makes two connections interchangeable: the same server, database,
// way of signing in, trust in the certificate, and the same login with the
// same password (or the same token credential). Connections are never
// shared across sign-ins or credentials.
struct SessionPoolKey {
    QString Server;
    QString Database;
    SqlSignIn SignIn = SqlSignIn::Entra;
    bool TrustServerCertificate = false;
    QString UserName;
    tds::SecretText Password;
    // The token credential's identity for Entra sign-in.
    const void* Credential = nullptr;

    bool operator==(const SessionPoolKey&) const = default;
};

size_t qHash(const SessionPoolKey& key, size_t seed = 0) noexcept;

// Closes a connection that leaves the program's hands, and writes why to the
// diagnostics log ("Closed <database> on <server>: <reason>"), so that every
// connection opened can be told either idle in a pool or closed for a
// reason.
void CloseConnection(tds::Connection& connection, QStringView reason);
// Why a connection cannot go back to a pool; empty when it can.
QString NotReusableReason(const tds::Connection& connection);

struct SessionPoolKeyHash {
    size_t operator()(const SessionPoolKey& key) const noexcept { return qHash(key); }
};

// Idle TDS connections kept for their next user. A connection goes back only
// when it can take a request (open, no response in progress, no transaction,
// nothing unexpected from the server); it comes out marked to reset the
// session on its next request, so nothing a user set survives to the next.
// Connections idle longer than the idle time-out are closed, on a timer and
// whenever the pool is used; past the caps on idle connections the oldest
// idle ones are closed. A connection in use is never closed by the pool. Used on the thread whose event loop runs the
// connections (the thread that made the pool), except Clear, IdleCount and
// ClearAll, which any thread may call: the connections are then closed
// from their own thread's event loop.
class SessionPool {
public:
    explicit SessionPool(SessionPoolOptions options = {});
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    // The connection given back last for the key, marked for a reset; null
    // when there is none that can still be used.
    std::unique_ptr<tds::Connection> Take(const SessionPoolKey& key);
    // Keeps the connection for the key when it can be reused; closes it
    // otherwise.
    void Give(SessionPoolKey key, std::unique_ptr<tds::Connection> connection);
    // Closes every idle connection.
    void Clear();
    // Closes every idle connection of every pool of the process.
    static void ClearAll();
    int IdleCount() const;
    // Idle connections in every pool of the process.
    static int IdleCountOfAll();
    const SessionPoolOptions& Options() const { return options_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        // The key in byKey_ (its nodes stay where they are).
        const SessionPoolKey* key;
        std::unique_ptr<tds::Connection> connection;
        Clock::time_point since;
    };
    using Order = std::list<Idle>;
    // A connection to close once the lock is let go, and why.
    struct Closing {
        std::unique_ptr<tds::Connection> connection;
        QString reason;
    };
    static void CloseAll(std::vector<Closing>& closing);
    // Moves out the connections idle too long (closed by the caller,
    // outside the lock).
    void TakeExpired(Clock::time_point now, std::vector<Closing>& out);
    // Moves out one idle connection and forgets it.
    std::unique_ptr<tds::Connection> Remove(Order::iterator idle);
    void Sweep();

    SessionPoolOptions options_;
    mutable std::mutex lock_;
    // Every idle connection, oldest first.
    Order idle_;
    // Each key's idle connections, oldest first. A vector, not a deque: a
    // deque takes over 500 bytes for its first element, and most keys of an
    // estate hold one connection.
    std::unordered_map<SessionPoolKey, std::vector<Order::iterator>, SessionPoolKeyHash> byKey_;
    QTimer sweep_;
};

} // namespace quillmar::sql
