#include "tds/transport.h"

#include "base/async.h"
#include "tds/errors.h"

#include <QHostAddress>
#include <QHostInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmar::tds {

Deadline DeadlineAfter(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return NoDeadline();
    return Clock::now() + timeout;
}

namespace {

// A server that keeps the socket readable never makes a read wait: after this
// much the reading coroutine gives the event loop a turn anyway, so the
// program's other work (and a stop asked on this thread) goes on.
constexpr size_t kReadPerTurn = size_t(1) << 20;

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool IsTransient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The socket address of `address` and `port`; its length, 0 when the
// address is neither IPv4 nor IPv6.
socklen_t SocketAddress(const QHostAddress& address, uint16_t port, sockaddr_storage& out) {
    out = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof(bytes));
        bool numeric = false;
        const uint scope = address.scopeId().toUInt(&numeric);
        if (numeric) in6->sin6_scope_id = scope;
        return sizeof(sockaddr_in6);
    }
    return 0;
}

} // namespace

Transport::Transport(QString server) : server_(std::move(server)), reactor_(Reactor::ForThisThread()) {
    reactor_->Attach(this);
}

Transport::~Transport() {
    Close();
    reactor_->Detach(this);
}

bool Transport::IsOpen() const { return fd_ >= 0; }

IdleState Transport::Idle() const {
    if (fd_ < 0) return IdleState::Closed;
    if (packets_.BufferedBytes() > 0) return IdleState::Unasked;
    char byte = 0;
    // Anything readable while no request is out (end of stream, an alert, a
    // stray byte) means the connection is not in a state to take one.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return IdleState::Unasked;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? IdleState::Quiet : IdleState::Closed;
}

void Transport::CloseSocket() {
    if (fd_ < 0) return;
    reactor_->Unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    pendingSent_ = 0;
}

void Transport::Close() {
    if (tls_ && fd_ >= 0 && pending_.isEmpty()) {
        // Ends TLS cleanly, so the server and this process may resume the
        // session on the next connection. Best effort: what the kernel does
        // not take now is not waited for.
        const QByteArray bye = tls_->Shutdown();
        if (!bye.isEmpty()) ::send(fd_, bye.constData(), size_t(bye.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    CloseSocket();
    // Freeing a session (its keys, the server's certificates) takes tens of
    // microseconds, a share of the turn that hundreds of connections ending
    // together would feel; the thread pool does it.
    if (tls_) async::RunDetached([tls = std::move(tls_)]() mutable { tls.reset(); });
    tls_.reset();
    packets_.Clear();
}

void Transport::ReleaseMemory() {
    packets_.ReleaseMemory();
    if (tls_) tls_->ReleaseMemory();
}

void Transport::Lose(const QString& reason) {
    if (lost_.isEmpty()) lost_ = reason;
    CloseSocket();
}

void Transport::Broken(const QString& reason) {
    Close();
    throw SqlServerError::Client(ClientError::ConnectionBroken, ClientText::ConnectionBroken(server_, reason));
}

void Transport::OnSocketEvents(uint32_t events) {
    events_ |= events;
    if ((events & EPOLLOUT) && !pending_.isEmpty()) Flush();
    if (waiting_) reactor_->Wake(this);
}

void Transport::Resume() {
    if (waiting_) std::exchange(waiting_, {}).resume();
}

QCoro::Task<WaitOutcome> Transport::WaitAsync(Deadline deadline, const std::stop_token& stop) {
    if (stop.stop_requested()) co_return WaitOutcome::Canceled;
    if (Clock::now() >= deadline) co_return WaitOutcome::TimedOut;

    // Resumed by the reactor: for a socket event, the deadline, or (from any
    // thread) a stop request.
    readSinceTurn_ = 0;
    if (deadline != NoDeadline()) reactor_->SetDeadline(this, deadline);
    {
        std::stop_callback onStop(stop, [this] { reactor_->WakeFromAnyThread(this); });
        co_await Suspend{this};
    }
    reactor_->ClearDeadline(this);

    if (stop.stop_requested()) co_return WaitOutcome::Canceled;
    if (Clock::now() >= deadline) co_return WaitOutcome::TimedOut;
    co_return WaitOutcome::Ready;
}

QCoro::Task<WaitOutcome> Transport::ConnectOneAsync(int fd, int& error, Deadline deadline, const std::stop_token& stop) {
    while (!(events_ & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        const WaitOutcome outcome = co_await WaitAsync(deadline, stop);
        if (outcome != WaitOutcome::Ready) co_return outcome;
    }
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    co_return WaitOutcome::Ready;
}

QCoro::Task<WaitOutcome> Transport::ConnectAsync(QString host, uint16_t port, Deadline deadline, std::stop_token stop) {
    Close();
    lost_.clear();
    // Starting a connection (socket, the connection's objects above) is a
    // fair share of a turn, and a check of many servers starts hundreds in
    // one go: past the turn's budget, this one starts later.
    if (!reactor_->Admit()) {
        reactor_->Wake(this);
        co_await Suspend{this};
    }

    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        // Name lookups block, so Qt runs them on its own threads; the
        // context object lives with this frame, so a lookup given up wakes
        // nobody.
        QObject context;
        std::optional<QHostInfo> found;
        const int lookup = QHostInfo::lookupHost(host, &context, [this, &found](const QHostInfo& info) {
            found = info;
            if (waiting_) reactor_->Wake(this);
        });
        while (!found) {
            const WaitOutcome outcome = co_await WaitAsync(deadline, stop);
            if (outcome != WaitOutcome::Ready) {
                QHostInfo::abortHostLookup(lookup);
                co_return outcome;
            }
        }
        if (found->error() == QHostInfo::NoError) addresses = found->addresses();
    }
    if (addresses.isEmpty())
        throw SqlServerError::Client(ClientError::HostNotFound, ClientText::HostNotFound(server_));

    // Every address in turn, as the name gave them; the last failure is the
    // one reported.
    int error = 0;
    for (const QHostAddress& address : addresses) {
        sockaddr_storage target{};
        const socklen_t length = SocketAddress(address, port, target);
        if (length == 0) {
            error = EAFNOSUPPORT;
            continue;
        }
        const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            error = errno;
            continue;
        }
        events_ = 0;
        if (!reactor_->Watch(fd, this)) {
            error = errno;
            ::close(fd);
            continue;
        }
        fd_ = fd;
        error = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            const WaitOutcome outcome = co_await ConnectOneAsync(fd, error, deadline, stop);
            if (outcome != WaitOutcome::Ready) {
                Close();
                co_return outcome;
            }
        }
        if (error == 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
            co_return WaitOutcome::Ready;
        }
        CloseSocket();
    }
    if (error == ECONNREFUSED)
        throw SqlServerError::Client(ClientError::ConnectionRefused, ClientText::ConnectionRefused(server_));
    throw SqlServerError::Client(ClientError::ConnectionBroken, ClientText::ConnectionBroken(server_, SystemText(error)));
}

void Transport::Flush() {
    while (fd_ >= 0 && pendingSent_ < pending_.size()) {
        const ssize_t n = ::send(fd_, pending_.constData() + pendingSent_, size_t(pending_.size() - pendingSent_),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            pendingSent_ += qsizetype(n);
        } else if (n < 0 && IsTransient(errno)) {
            return;
        } else {
            Lose(SystemText(n < 0 ? errno : EPIPE));
            return;
        }
    }
    pending_.clear();
    pendingSent_ = 0;
}

void Transport::WriteRaw(const QByteArray& bytes) {
    if (!IsOpen()) Broken(lost_.isEmpty() ? QStringLiteral("the connection is closed") : lost_);
    // Straight to the kernel while nothing waits before it. What the kernel
    // does not take now waits, in order, until the socket says it will take
    // more (an edge the reactor hands over, since the buffer was full).
    qsizetype sent = 0;
    if (pending_.isEmpty()) {
        const ssize_t n = ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && !IsTransient(errno)) {
            const QString reason = SystemText(errno);
            Lose(reason);
            Broken(reason);
        }
        if (n > 0) sent = qsizetype(n);
        if (sent == bytes.size()) return;
    }
    pending_.append(bytes.constData() + sent, bytes.size() - sent);
}

void Transport::SendMessage(PacketType type, const QByteArray& payload, uint8_t extraStatus) {
    QByteArray packets = EncodeMessage(type, payload, packetSize_, extraStatus);
    if (!tls_) {
        WriteRaw(packets);
        return;
    }
    bool ok = tls_->Encrypt(packets.constData(), size_t(packets.size()));
    // The plaintext may hold a login's scrambled password.
    packets.fill('\0');
    if (!ok) Broken(tls_->Problem());
    WriteRaw(tls_->TakeOutput());
}

bool Transport::Pump() {
    // One socket chunk at a time through buffers that are kept: the packets
    // it holds are decoded before the next chunk is read, so buffers stay
    // small and warm however far the server runs ahead. A coroutine only
    // waits after a read found nothing, which is what an edge-triggered
    // watch needs. The chunk and its plaintext are copied out before this
    // returns, so one pair serves every connection of the thread: a
    // connection waiting for its server holds none (64 KB each, times the
    // checks in flight and the connections pooled).
    thread_local QByteArray chunk(64 * 1024, Qt::Uninitialized);
    thread_local QByteArray plain;
    if (fd_ < 0) return false;
    const ssize_t n = ::recv(fd_, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
    if (n == 0) {
        Lose(QStringLiteral("the server closed the connection"));
        return false;
    }
    if (n < 0) {
        if (!IsTransient(errno)) Lose(SystemText(errno));
        return false;
    }
    readSinceTurn_ += size_t(n);
    if (!tls_) {
        packets_.Feed(chunk.constData(), size_t(n));
        return true;
    }
    tls_->PutInput(chunk.constData(), size_t(n));
    plain.resize(0);
    bool ok = tls_->Decrypt(plain);
    if (tls_->HasOutput()) WriteRaw(tls_->TakeOutput());
    if (!plain.isEmpty()) packets_.Feed(plain.constData(), size_t(plain.size()));
    if (ok) return true;
    if (!tls_->ClosedByServer()) Broken(tls_->Problem());
    // A server often sends its last message (a refused login, a final
    // error) and its close_notify in one go: as after the end of the TCP
    // stream, what came whole before the close is still read and answered,
    // and only a read that finds no whole message left reports the close.
    Lose(tls_->Problem());
    return true;
}

QCoro::Task<WaitOutcome> Transport::ReadPacketAsync(Packet& out, Deadline deadline, std::stop_token stop) {
    for (;;) {
        // Looked at for every packet, not only when a read finds nothing: a
        // server that keeps sending (messages without end, empty packets)
        // would otherwise hold the request past its time-out and its stop.
        if (stop.stop_requested()) co_return WaitOutcome::Canceled;
        if (Clock::now() >= deadline) co_return WaitOutcome::TimedOut;
        if (readSinceTurn_ >= kReadPerTurn) {
            readSinceTurn_ = 0;
            reactor_->Wake(this);
            co_await Suspend{this};
            continue;
        }
        DecodeResult d = packets_.Next(out.header, out.payload, out.size);
        if (d.IsOk()) co_return WaitOutcome::Ready;
        if (d.IsMalformed()) {
            Close();
            throw SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(server_, d.Describe()));
        }
        if (Pump()) continue;
        if (!IsOpen()) Broken(lost_.isEmpty() ? QStringLiteral("the connection is closed") : lost_);
        WaitOutcome outcome = co_await WaitAsync(deadline, stop);
        if (outcome != WaitOutcome::Ready) co_return outcome;
    }
}

QCoro::Task<WaitOutcome> Transport::HandshakeStepAsync(std::shared_ptr<TlsSession> tls, TlsSession::Step& step,
                                                       Deadline deadline, const std::stop_token& stop) {
    std::function<TlsSession::Step()> work = [tls] { return tls->Handshake(); };
    QCoro::Task<TlsSession::Step> running = async::RunBlocking<TlsSession::Step>(std::move(work), TimeLeft(deadline), stop);
    try {
        step = co_await std::move(running);
    } catch (const TimeoutError&) {
        co_return WaitOutcome::TimedOut;
    } catch (const OperationCanceledError&) {
        co_return WaitOutcome::Canceled;
    }
    co_return WaitOutcome::Ready;
}

QCoro::Task<WaitOutcome> Transport::DriveAsync(Flow& flow, FlowStep& step, Deadline deadline, std::stop_token stop) {
    for (;;) {
        step = flow.Next();
        switch (step) {
        case FlowStep::Token:
        case FlowStep::Ask:
        case FlowStep::End:
        case FlowStep::Failed:
            co_return WaitOutcome::Ready;
        case FlowStep::Send: {
            FlowMessage message = flow.TakeMessage();
            SendMessage(message.type, message.payload, message.status);
            if (message.secret) message.payload.fill('\0');
            break;
        }
        case FlowStep::NeedPacket: {
            Packet packet;
            const WaitOutcome outcome = co_await ReadPacketAsync(packet, deadline, stop);
            if (outcome != WaitOutcome::Ready) co_return outcome;
            flow.OnPacket(packet.header, packet.payload, packet.size);
            break;
        }
        case FlowStep::TlsStep: {
            TlsSession::Step result = TlsSession::Step::Failed;
            const WaitOutcome outcome = co_await HandshakeStepAsync(flow.TlsToStep(), result, deadline, stop);
            if (outcome != WaitOutcome::Ready) co_return outcome;
            flow.OnTlsStep(result);
            break;
        }
        }
    }
}

} // namespace quillmar::tds
