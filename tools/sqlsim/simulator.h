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

#include <functional>
#include <memory>
#include <optional>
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
    // With a port (0 picks a free one), a SQL Server Browser on UDP
    // 127.0.0.1 answers for `instanceName` with the server's TCP port.
    std::optional<quint16> browserPort;
    QString instanceName = QStringLiteral("SQLSIM");
    // Integrated sign-in: a keytab with the service keys of the server's
    // principals (MSSQLSvc/<host>:<port>). Without one, integrated sign-in is
    // refused.
    QString keytabFile;
    // More listeners, each on a free port of its own, on the loopback
    // addresses 127.0.0.2, 127.0.0.3, ... in turn (after 127.0.0.254 back to
    // 127.0.0.2): to a client each is a distinct server, with its own host
    // and port. They serve the same script and records.
    int extraListeners = 0;
    // Each extra listener presents a certificate of its own for its address,
    // issued by the given (or made) certificate, which must be a CA's; the
    // first listener presents that certificate. A client then trusts the
    // servers through one CA and meets a certificate per server, as on a
    // real estate.
    bool certificatePerListener = false;
};

// What a client sent in LOGIN7 (never the password or the token).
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
    // Whether the TLS handshake resumed an earlier session.
    bool tlsResumed = false;
    // Entra sign-in: whether PRELOGIN carried FEDAUTHREQUIRED, the FEDAUTH
    // feature's library (0 without one), echo bit and workflow, and the user
    // the script maps the accepted token to.
    bool preloginFedAuthRequired = false;
    quint8 fedAuthLibrary = 0;
    bool fedAuthEcho = false;
    quint8 fedAuthWorkflow = 0;
    QString entraUser;
    // Integrated sign-in: whether LOGIN7 asked for it, and the Kerberos
    // principal the acceptor accepted ("alice@REALM"; empty when refused).
    bool integratedSecurity = false;
    QString integratedPrincipal;
    // The login was answered with routing to another server.
    bool routed = false;
};

// One parameter of an RPC request, its value in the canonical text of its
// type (see tools/sqlsim/README.md).
struct RecordedParameter {
    QString name;                  // "@hash"
    QString type;                  // as the statement declares it ("varchar(18)"), else the wire type
    QString wireType;              // the type it travelled as
    std::optional<QString> value;  // none for NULL
    bool operator==(const RecordedParameter&) const = default;
};

enum class RequestKind { Batch, Rpc, BeginTransaction, CommitTransaction, RollbackTransaction };

// A request as it arrived.
struct RecordedRequest {
    RequestKind kind = RequestKind::Batch;
    // The batch text, the statement of sp_executesql, or the procedure.
    QString text;
    QString procedure;  // RPC: "sp_executesql" or the procedure's name
    std::vector<RecordedParameter> parameters;
    quint64 transactionDescriptor = 0;  // from the request's ALL_HEADERS
    quint16 spid = 0;                   // the connection it came on
    // Whether the client asked for the session to be reset before it.
    bool resetConnection = false;
    // The SET batches in force on its connection when it came: those run
    // since the login or the last reset, in order.
    QStringList sessionOptions;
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
    // The moment answers are made at, for a script with a clock, in 100 ns
    // since 0001-01-01 UTC; by default the system's clock.
    void SetClock(std::function<qint64()> now);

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

    // The UDP port of the browser (0 when it was not started).
    quint16 BrowserPort() const;
    // "127.0.0.x,<port>" of each extra listener, in the order made.
    QStringList ExtraServerNames() const;

    // Every SQL batch text and RPC statement received, in order of arrival,
    // from all connections.
    QStringList Statements() const;
    // Every request (batches, RPCs, transaction requests) in order of arrival.
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedLogin> Logins() const;
    int AttentionCount() const;
    int OpenConnections() const;
    // Forgets statements, requests, logins and attentions.
    void ClearRecords();

private:
    std::shared_ptr<SharedState> state_;
    class Thread;
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
    quint16 browserPort_ = 0;
    QStringList extraServerNames_;
    QByteArray certificatePem_;
};

} // namespace quillmar::sqlsim
