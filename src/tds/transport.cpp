#include "tds/transport.h"

#include "tds/errors.h"

#include <QAbstractEventDispatcher>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>


#include <sys/socket.h>

namespace quillmar::tds {

Deadline DeadlineAfter(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return NoDeadline();
    return Clock::now() + timeout;
}

namespace {

// How long one turn of the event loop may spend resuming transports. With
// hundreds of connections at once a turn can find most of them ready, and
// resuming them all in a row would hold off timers, input and painting for
// tens of milliseconds; past the budget, a transport woken in the same turn
// waits for the next one. The first in every turn goes ahead, and those held
// back go first in the next turn, so every connection keeps moving.
constexpr std::chrono::milliseconds kTurnBudget{8};

struct Turns {
    QPointer<QAbstractEventDispatcher> watched;
    bool fresh = true;
    Clock::time_point began{};

    // Notes a resumption; false when the current turn has spent its budget.
    bool Admit() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher != watched) {
            // The dispatcher says when a turn begins: before it waits for
            // events, or when it is asked for a turn without waiting.
            watched = dispatcher;
            if (dispatcher) {
                QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &Turns::Begin);
                QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &Turns::Begin);
            }
            fresh = true;
        }
        const Clock::time_point now = Clock::now();
        // A turn that seems to last far beyond its budget was not announced:
        // count a new one rather than hold everything back.
        if (fresh || now - began > 4 * kTurnBudget) {
            fresh = false;
            began = now;
            return true;
        }
        return now - began < kTurnBudget;
    }
    static void Begin();
};

// Per thread: each thread has its own event loop and its own transports.
thread_local Turns turns;

void Turns::Begin() { turns.fresh = true; }

} // namespace

void Transport::DeleteLater::operator()(QObject* object) const {
    object->disconnect();
    object->deleteLater();
}

Transport::Transport(QString server)
    : server_(std::move(server)), socket_(new QTcpSocket), wake_(new QTimer), limit_(new QTimer) {
    wake_->setSingleShot(true);
    limit_->setSingleShot(true);
    QTimer* wake = wake_.get();
    auto poke = [this] {
        if (waiting_) wake_->start(0);
    };
    QObject::connect(socket_.get(), &QIODevice::readyRead, wake, poke);
    QObject::connect(socket_.get(), &QAbstractSocket::stateChanged, wake, poke);
    QObject::connect(socket_.get(), &QAbstractSocket::errorOccurred, wake, poke);
    QObject::connect(limit_.get(), &QTimer::timeout, wake, poke);
    QObject::connect(wake, &QTimer::timeout, wake, [this] {
        if (!waiting_) return;
        if (!turns.Admit()) {
            wake_->start(0);
            return;
        }
        std::exchange(waiting_, {}).resume();
    });
}

Transport::~Transport() {
    wake_->stop();
    limit_->stop();
    Close();
}

bool Transport::IsOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void Transport::Close() {
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
    tls_.reset();
    packets_.Clear();
}

void Transport::Broken(const QString& reason) {
    Close();
    throw SqlServerError::Client(ClientError::ConnectionBroken, ClientText::ConnectionBroken(server_, reason));
}

QCoro::Task<WaitOutcome> Transport::WaitAsync(Deadline deadline, const std::stop_token& stop) {
    if (stop.stop_requested()) co_return WaitOutcome::Canceled;
    if (Clock::now() >= deadline) co_return WaitOutcome::TimedOut;

    // The wake timer resumes the coroutine: started at once by socket events,
    // by the deadline, or (queued, from any thread) by a stop request.
    if (deadline != NoDeadline()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        limit_->start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
    }
    {
        QTimer* wake = wake_.get();
        std::stop_callback onStop(stop, [wake] {
            QMetaObject::invokeMethod(wake, [wake] { wake->start(0); }, Qt::QueuedConnection);
        });
        co_await Suspend{this};
    }
    limit_->stop();

    if (stop.stop_requested()) co_return WaitOutcome::Canceled;
    if (Clock::now() >= deadline) co_return WaitOutcome::TimedOut;
    co_return WaitOutcome::Ready;
}

QCoro::Task<WaitOutcome> Transport::ConnectAsync(QString host, uint16_t port, Deadline deadline, std::stop_token stop) {
    // Starting a connection (socket, notifiers, the connection's objects
    // above) is a fair share of a turn, and a check of many servers starts
    // hundreds in one go: past the turn's budget, this one starts later.
    if (!turns.Admit()) {
        wake_->start(0);
        co_await Suspend{this};
    }
    socket_->connectToHost(host, port);
    for (;;) {
        switch (socket_->state()) {
        case QAbstractSocket::ConnectedState:
            socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            co_return WaitOutcome::Ready;
        case QAbstractSocket::UnconnectedState: {
            QAbstractSocket::SocketError error = socket_->error();
            QString reason = socket_->errorString();
            Close();
            if (error == QAbstractSocket::HostNotFoundError)
                throw SqlServerError::Client(ClientError::HostNotFound, ClientText::HostNotFound(server_));
            if (error == QAbstractSocket::ConnectionRefusedError)
                throw SqlServerError::Client(ClientError::ConnectionRefused, ClientText::ConnectionRefused(server_));
            throw SqlServerError::Client(ClientError::ConnectionBroken, ClientText::ConnectionBroken(server_, reason));
        }
        default:
            break;
        }
        WaitOutcome outcome = co_await WaitAsync(deadline, stop);
        if (outcome != WaitOutcome::Ready) {
            Close();
            co_return outcome;
        }
    }
}

void Transport::WriteRaw(const QByteArray& bytes) {
    if (!IsOpen()) Broken(QStringLiteral("the connection is closed"));
    // Straight to the kernel while nothing waits in the socket's own buffer.
    // A buffered write arms the socket's write notifier, which wakes the
    // event loop and sends on a later turn, then disarms it: two wake-ups and
    // an extra turn for every request, on every connection at once. What the
    // kernel does not take now (or an error) goes the buffered way, in order,
    // and the socket reports any failure as before.
    qsizetype sent = 0;
    if (socket_->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(socket_->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent = qsizetype(n);
    }
    if (sent == bytes.size()) return;
    const qsizetype rest = bytes.size() - sent;
    if (socket_->write(bytes.constData() + sent, rest) != rest) Broken(QStringLiteral("the connection is closed"));
}

void Transport::SendMessage(PacketType type, const QByteArray& payload) {
    QByteArray packets = EncodeMessage(type, payload, packetSize_);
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
    // One socket chunk at a time through a buffer that is kept: the packets
    // it holds are decoded before the next chunk is read, so buffers stay
    // small and warm however far the server runs ahead.
    if (!socket_ || socket_->bytesAvailable() <= 0) return false;
    if (chunk_.isEmpty()) chunk_.resize(64 * 1024);
    const qint64 n = socket_->read(chunk_.data(), chunk_.size());
    if (n <= 0) return false;
    if (!tls_) {
        packets_.Feed(chunk_.constData(), size_t(n));
        return true;
    }
    tls_->PutInput(chunk_.constData(), size_t(n));
    plain_.resize(0);
    bool ok = tls_->Decrypt(plain_);
    if (tls_->HasOutput()) WriteRaw(tls_->TakeOutput());
    if (!plain_.isEmpty()) packets_.Feed(plain_.constData(), size_t(plain_.size()));
    if (!ok) Broken(tls_->Problem());
    return true;
}

QCoro::Task<WaitOutcome> Transport::ReadPacketAsync(Packet& out, Deadline deadline, std::stop_token stop) {
    for (;;) {
        DecodeResult d = packets_.Next(out.header, out.payload, out.size);
        if (d.IsOk()) co_return WaitOutcome::Ready;
        if (d.IsMalformed()) {
            Close();
            throw SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(server_, d.Describe()));
        }
        if (Pump()) continue;
        if (!IsOpen()) Broken(QStringLiteral("the server closed the connection"));
        WaitOutcome outcome = co_await WaitAsync(deadline, stop);
        if (outcome != WaitOutcome::Ready) co_return outcome;
    }
}

QCoro::Task<WaitOutcome> Transport::HandshakeStepAsync(std::shared_ptr<TlsSession> tls, TlsSession::Step& step,
                                                       Deadline deadline, std::stop_token stop) {
    auto promise = std::make_shared<QPromise<TlsSession::Step>>();
    const QFuture<TlsSession::Step> future = promise->future();
    promise->start();
    // Lives with this frame, so a step given up wakes nobody.
    QFutureWatcher<TlsSession::Step> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, wake_.get(), [this] {
        if (waiting_) wake_->start(0);
    });
    watcher.setFuture(future);
    QThreadPool::globalInstance()->start([tls, promise] {
        promise->addResult(tls->Handshake());
        promise->finish();
    });
    while (!future.isFinished()) {
        const WaitOutcome outcome = co_await WaitAsync(deadline, stop);
        if (outcome != WaitOutcome::Ready) co_return outcome;
    }
    step = future.result();
    co_return WaitOutcome::Ready;
}

QCoro::Task<WaitOutcome> Transport::StartTlsAsync(std::unique_ptr<TlsSession> owned, Deadline deadline,
                                                  std::stop_token stop) {
    const std::shared_ptr<TlsSession> tls(std::move(owned));
    for (;;) {
        TlsSession::Step step = TlsSession::Step::Failed;
        const WaitOutcome stepped = co_await HandshakeStepAsync(tls, step, deadline, stop);
        if (stepped != WaitOutcome::Ready) co_return stepped;
        QByteArray output = tls->TakeOutput();
        if (!output.isEmpty()) WriteRaw(EncodeMessage(PacketType::PreLogin, output, packetSize_));
        if (step == TlsSession::Step::Done) break;
        if (step == TlsSession::Step::Failed) {
            Close();
            throw SqlServerError::Client(ClientError::TlsFailed, ClientText::TlsFailed(server_, tls->Problem()));
        }
        Packet packet;
        WaitOutcome outcome = co_await ReadPacketAsync(packet, deadline, stop);
        if (outcome != WaitOutcome::Ready) co_return outcome;
        if (packet.header.type != uint8_t(PacketType::PreLogin) && packet.header.type != uint8_t(PacketType::TabularResult)) {
            Close();
            throw SqlServerError::Client(ClientError::ProtocolViolation,
                                         ClientText::ProtocolViolation(server_, QStringLiteral("unexpected packet during the TLS handshake")));
        }
        tls->PutInput(reinterpret_cast<const char*>(packet.payload), packet.size);
    }
    if (packets_.BufferedBytes() != 0) {
        Close();
        throw SqlServerError::Client(ClientError::ProtocolViolation,
                                     ClientText::ProtocolViolation(server_, QStringLiteral("data after the TLS handshake")));
    }
    tls_ = tls;
    co_return WaitOutcome::Ready;
}

} // namespace quillmar::tds
