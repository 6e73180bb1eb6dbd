#pragma once

#include "sql/sql_target.h"
#include "tds/connection.h"
#include "tds/secret_text.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillmar::sql {

struct SessionPoolOptions {
    // A connection idle longer than this is closed instead of reused.
    std::chrono::milliseconds IdleTimeout = std::chrono::minutes(5);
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

struct SessionPoolKeyHash {
    size_t operator()(const SessionPoolKey& key) const noexcept { return qHash(key); }
};

// Idle TDS connections kept for their next user. A connection goes back only
// when it can take a request (open, no response in progress, no transaction,
// nothing unexpected from the server); it comes out marked to reset the
// session on its next request, so nothing a user set survives to the next.
// Connections idle longer than the idle time-out are closed, on a timer and
// whenever the pool is used. Used on the thread whose event loop runs the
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
    const SessionPoolOptions& Options() const { return options_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<tds::Connection> connection;
        Clock::time_point since;
    };
    // Moves out the connections idle too long (closed by the caller,
    // outside the lock). Looks at every key, so at most once per sweep
    // interval unless `always`.
    void TakeExpired(Clock::time_point now, std::vector<std::unique_ptr<tds::Connection>>& out, bool always = false);
    void Sweep();

    SessionPoolOptions options_;
    mutable std::mutex lock_;
    std::unordered_map<SessionPoolKey, std::vector<Idle>, SessionPoolKeyHash> idle_;
    int count_ = 0;
    Clock::time_point lastSweep_;
    QTimer sweep_;
};

} // namespace quillmar::sql
