#pragma once

// One client connection: PRELOGIN, the TLS handshake inside PRELOGIN packets,
// LOGIN7 (with a federated authentication token when the script asks for
// Entra sign-in), then SQL batches and RPCs answered from the script,
// transaction requests and ATTENTION. Responses are written as the socket
// drains, so a million rows stream without being held in memory, and an
// ATTENTION can stop them between rows.

#include "gss_acceptor.h"
#include "protocol.h"
#include "state.h"
#include "tls.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <memory>

namespace quillmar::sqlsim {

class Connection : public QObject {
    Q_OBJECT
public:
    Connection(QTcpSocket* socket, std::shared_ptr<SharedState> state, std::shared_ptr<const TlsContext> tls,
               quint16 spid, QObject* parent);
    ~Connection() override;

    // Ends the connection at once.
    void Abort();

signals:
    void Closed();

private:
    enum class Phase { Prelogin, Handshake, Login, FedAuth, Sspi, LoggedIn, Routed, Closing };

    struct Segment {
        QByteArray bytes;
        qint64 times = 1;
        // Instead of bytes: a packet with nothing in it, each time.
        bool emptyPacket = false;
        // Instead of bytes: the end of the message so far (what follows is
        // a message of its own).
        bool endMessage = false;
    };
    struct Job {
        std::shared_ptr<const Script> script;  // keeps the response alive
        std::deque<Segment> segments;
        bool waiting = false;  // in its delay
        bool drop = false;
    };
    struct Request {
        quint8 type;
        QByteArray data;
        bool reset = false;  // the client asked for the session to be reset first
    };

    void OnReadyRead();
    void OnDisconnected();
    void Feed(const QByteArray& bytes);
    void ParsePackets();
    void HandleMessage(quint8 type, const QByteArray& data, bool ignored, bool reset);
    void HandlePrelogin(const QByteArray& data);
    void HandleHandshake(const QByteArray& data);
    void HandleLogin(const QByteArray& data);
    void HandleFedAuthToken(const QByteArray& data);
    void RecordLogin(const Login7Request& login, bool succeeded, const QString& entraUser = {});
    // Error `number` with `text`, after `first` when given (why a login that
    // names a missing database fails), and the connection closes.
    void RefuseLogin(const Login7Request& login, const QString& text, qint32 number = 18456,
                     const std::optional<ServerMessage>& first = std::nullopt);
    // Integrated sign-in (connection_sspi.cpp): the LOGIN7 token and the
    // SSPI messages that follow, taken by a GSSAPI acceptor.
    void HandleIntegratedLogin(const Login7Request& login);
    void HandleSspi(const QByteArray& data);
    void AcceptToken(const QByteArray& token);
    void AcceptLogin(const Login7Request& login, bool fedAuth, const QString& entraUser);
    void HandleRequest(const Request& request);
    void HandleRpc(const QByteArray& data);
    void HandleTransaction(const QByteArray& data);
    // False (after answering with an error) when a request's transaction
    // descriptor is not the connection's.
    bool CheckDescriptor(quint64 descriptor);
    void SendError(qint32 number, const QString& text, bool rpc = false);
    void HandleAttention();
    void StartResponse(RecordedRequest request, bool rpc);
    // The segments of a scripted response (not its delay or drop).
    void AppendResponse(Job& job, const Response& response, bool rpc, const QString& server,
                        const std::vector<RecordedParameter>& parameters, qint64 nowTicks);
    static void AppendFlood(Job& job, const Flood& flood, const QString& server);
    void StartJob(std::unique_ptr<Job> job, int delayMs);
    void Pump();
    void FinishJob();

    void AppendTokens(const QByteArray& tokens);
    void EndMessage();
    void SendMessage(quint8 type, const QByteArray& payload);
    void WritePacket(quint8 type, quint8 status, const char* data, qsizetype size);
    void Flush();
    void CloseGracefully();

    QPointer<QTcpSocket> socket_;
    std::shared_ptr<SharedState> state_;
    std::shared_ptr<const TlsContext> tlsContext_;
    std::unique_ptr<TlsSession> tls_;
    bool encrypted_ = false;
    quint16 spid_;
    Phase phase_ = Phase::Prelogin;
    bool counted_ = true;

    QByteArray in_;  // packets not yet parsed (plaintext once encrypted)
    qsizetype inPos_ = 0;
    quint8 messageType_ = 0;
    bool messageReset_ = false;  // the message's first packet asked for a reset
    QByteArray message_;

    int packetSize_ = 4096;
    quint8 packetId_ = 1;
    bool messageOpen_ = false;
    QByteArray tokens_;  // tokens of the open message not yet in a packet
    QByteArray out_;     // packets not yet handed to TLS and the socket

    std::shared_ptr<const Script> script_;  // the script at login
    bool preloginFedAuth_ = false;          // the client sent FEDAUTHREQUIRED
    std::optional<Login7Request> pendingLogin_;  // waiting for its token
    std::optional<FedAuthFeature> fedAuth_;
    std::unique_ptr<GssAcceptor> acceptor_;
    QString integratedPrincipal_;  // the client the acceptor accepted
    QByteArray finalSspi_;         // the acceptor's last token, sent before LOGINACK
    quint64 transaction_ = 0;  // the open transaction's descriptor, 0 for none
    quint32 transactions_ = 0;
    QStringList sessionOptions_;  // SET batches since the login or the last reset
    bool resetThisRequest_ = false;
    std::unique_ptr<Job> job_;
    std::deque<Request> queued_;
    QTimer delay_;
};

} // namespace quillmar::sqlsim
