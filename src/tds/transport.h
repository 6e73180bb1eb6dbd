#pragma once

#include "tds/flow.h"
#include "tds/packet.h"
#include "tds/reactor.h"
#include "tds/tls_session.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <coroutine>
#include <memory>
#include <stop_token>

namespace quillmar::tds {

// Now plus the time-out; a time-out of zero means none.
Deadline DeadlineAfter(std::chrono::milliseconds timeout);

enum class WaitOutcome { Ready, TimedOut, Canceled };

// What a connection that sat idle finds on its socket.
enum class IdleState { Quiet, Unasked, Closed };

struct Packet {
    PacketHeader header;
    const uint8_t* payload = nullptr; // valid until the next read
    size_t size = 0;
};

// The one piece that touches the network, and the driver of the protocol
// flows: a TCP socket, TLS once it is up, packet framing and deadlines. The
// socket is watched by the thread's reactor. Bytes reach the server and come
// back only through a flow (DriveAsync). Failures of the network, TLS or
// framing are raised as SqlServerError with the client's numbers; time-outs
// and cancellation are answered, not raised, so the caller can decide
// (ATTENTION or give up).
class Transport : private Reactor::Client {
public:
    // `server` is the data source as the user wrote it, for error texts.
    explicit Transport(QString server);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    QCoro::Task<WaitOutcome> ConnectAsync(QString host, uint16_t port, Deadline deadline, std::stop_token stop);
    // Drives `flow` until it has a token, asks for something, ends or fails
    // (the step it stopped on goes to `step`): sends its messages, reads the
    // packets it asks for and takes its TLS steps off the event loop. A
    // time-out or stop is answered, with the flow left where it was.
    QCoro::Task<WaitOutcome> DriveAsync(Flow& flow, FlowStep& step, Deadline deadline, std::stop_token stop);
    // From here on every byte on the connection is TLS, through the session
    // a TLS handshake flow has made.
    void UseTls(std::shared_ptr<TlsSession> tls) { tls_ = std::move(tls); }
    // Bytes received and not yet handed over in a packet.
    size_t BufferedBytes() const { return packets_.BufferedBytes(); }
    void SetPacketSize(uint32_t size) { packetSize_ = size; }
    uint32_t PacketSize() const { return packetSize_; }
    bool IsEncrypted() const { return tls_ != nullptr; }
    bool IsOpen() const;
    // Gives back buffer memory held while nothing is buffered (an idle
    // connection needs none).
    void ReleaseMemory();
    // Open, nothing received and unread, and the server has not closed its
    // side: a connection that sat idle can take a request. Never waits.
    bool IsQuiet() const { return Idle() == IdleState::Quiet; }
    // Quiet; Unasked when bytes wait that no request asked for; Closed when
    // the connection is closed or the server closed its side.
    IdleState Idle() const;
    void Close();
    const QString& Server() const { return server_; }

private:
    struct Suspend {
        Transport* transport;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { transport->waiting_ = handle; }
        void await_resume() const noexcept {}
    };

    // `extraStatus` goes on the first packet's header beside end-of-message
    // (ResetConnection).
    void SendMessage(PacketType type, const QByteArray& payload, uint8_t extraStatus = 0);
    QCoro::Task<WaitOutcome> ReadPacketAsync(Packet& out, Deadline deadline, std::stop_token stop);
    void OnSocketEvents(uint32_t events) override;
    void Resume() override;
    QCoro::Task<WaitOutcome> WaitAsync(Deadline deadline, const std::stop_token& stop);
    // One step of the TLS handshake, on the thread pool. The step that takes
    // the server's certificate, checks it and agrees on keys costs a
    // millisecond or more of processor time, and a check of many servers
    // opens hundreds of connections at once: on the event loop those steps
    // would stall the program. The worker shares the session, so a step
    // given up (stop, deadline, the connection dropped) is left to finish
    // with it; the session is touched by one thread at a time.
    QCoro::Task<WaitOutcome> HandshakeStepAsync(std::shared_ptr<TlsSession> tls, TlsSession::Step& step,
                                                Deadline deadline, const std::stop_token& stop);
    // Waits until the connection started on `fd` is made or has failed;
    // the error number, 0 when made.
    QCoro::Task<WaitOutcome> ConnectOneAsync(int fd, int& error, Deadline deadline, const std::stop_token& stop);
    bool Pump();
    void WriteRaw(const QByteArray& bytes);
    void Flush();
    void Lose(const QString& reason);
    void CloseSocket();
    [[noreturn]] void Broken(const QString& reason);

    QString server_;
    std::shared_ptr<Reactor> reactor_;
    int fd_ = -1;
    // Socket events seen since the last connection attempt began.
    uint32_t events_ = 0;
    // Why the connection was lost, when it was lost rather than closed.
    QString lost_;
    // What the kernel would not take yet, sent in order once it will.
    QByteArray pending_;
    qsizetype pendingSent_ = 0;
    std::coroutine_handle<> waiting_;
    std::shared_ptr<TlsSession> tls_;
    PacketReader packets_;
    uint32_t packetSize_ = kDefaultPacketSize;
    // Bytes read since the coroutine last gave the event loop a turn.
    size_t readSinceTurn_ = 0;
};

} // namespace quillmar::tds
