#pragma once

// A SQL Server simulator for tests: a TDS 7.4 server over TLS on 127.0.0.1
// that answers statements from a script (see tools/sqlsim/README.md).
//
// It runs on a thread of its own with its own event loop, so a test may block
// on a client (a child process, a synchronous wait) without stalling it. Every
// method here is called from the thread that owns the Simulator and is safe
// while the server runs.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quillmar::sqlsim {

struct StartOptions {
    quint16 port = 0;  // 0 picks a free port
    // A certificate and key in PEM files; when empty, a self-signed
    // certificate is made at start for `certificateHost`.
    QString certificateFile;
    QString keyFile;
    // The host name the made certificate is for. "localhost" also covers
    // 127.0.0.1; any other name lets tests check a client's host-name check.
    QString certificateHost = QStringLiteral("localhost");
};

// What a client sent in LOGIN7 (never the password).
struct RecordedLogin {
    QString user;
    QString database;
    QString applicationName;
    QString hostName;
    QString serverName;
    QString language;
    quint32 tdsVersion = 0;
    quint32 packetSize = 0;
    bool succeeded = false;
};

struct SharedState;
class Server;

class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Replace the script (before or after Start); response counters start
    // over. Throw JsonError (with the JSON path) or FileNotFoundError.
    void LoadScriptFile(const QString& path);
    void LoadScriptJson(const QByteArray& json);

    // Listens on 127.0.0.1 and returns the port. Throws IoError when the port
    // cannot be bound, InvalidOperationError for an unusable certificate.
    quint16 Start(const StartOptions& options = {});
    // Closes every connection and the listener; safe to call twice.
    void Stop();

    quint16 Port() const;
    // "127.0.0.1,<port>", the server name a client connects to.
    QString ServerName() const;
    // The certificate the server presents, in PEM.
    QByteArray CertificatePem() const;

    // Every SQL batch text received, in order of arrival, from all connections.
    QStringList Statements() const;
    std::vector<RecordedLogin> Logins() const;
    int AttentionCount() const;
    int OpenConnections() const;
    // Forgets statements, logins and attentions.
    void ClearRecords();

private:
    std::shared_ptr<SharedState> state_;
    class Thread;
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
    QByteArray certificatePem_;
};

} // namespace quillmar::sqlsim
