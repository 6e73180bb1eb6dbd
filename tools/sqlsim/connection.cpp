#include "connection.h"

#include "wire.h"

namespace quillmar::sqlsim {
namespace {

// The socket's backlog above which response rows wait for it to drain.
constexpr qint64 kHighWater = 1 << 20;
// Rows are appended in batches of about this size.
constexpr qsizetype kRowBatch = 32 * 1024;
constexpr qsizetype kMaxMessage = 64 * 1024 * 1024;
// Marks a request the client cancelled with the ignore bit.
constexpr quint8 kIgnoredRequest = 0xFF;

} // namespace

Connection::Connection(QTcpSocket* socket, std::shared_ptr<SharedState> state, std::shared_ptr<const TlsContext> tls,
                       quint16 spid, QObject* parent)
    : QObject(parent), socket_(socket), state_(std::move(state)), tlsContext_(std::move(tls)), spid_(spid) {
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, [this] {
        if (job_) job_->waiting = false;
        Pump();
    });
    connect(socket, &QTcpSocket::readyRead, this, &Connection::OnReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &Connection::Pump);
    connect(socket, &QTcpSocket::disconnected, this, &Connection::OnDisconnected);
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &Connection::OnReadyRead, Qt::QueuedConnection);
}

Connection::~Connection() {
    if (counted_) {
        QMutexLocker lock(&state_->mutex);
        --state_->openConnections;
    }
}

void Connection::Abort() {
    phase_ = Phase::Closing;
    job_.reset();
    delay_.stop();
    if (socket_) socket_->abort();
    OnDisconnected();
}

void Connection::OnDisconnected() {
    phase_ = Phase::Closing;
    delay_.stop();
    if (counted_) {
        counted_ = false;
        QMutexLocker lock(&state_->mutex);
        --state_->openConnections;
    }
    emit Closed();
}

void Connection::OnReadyRead() {
    if (!socket_ || phase_ == Phase::Closing) return;
    Feed(socket_->readAll());
}

void Connection::Feed(const QByteArray& bytes) {
    if (encrypted_) {
        QByteArray plain;
        if (!tls_->Decrypt(bytes, plain)) {
            Abort();
            return;
        }
        in_.append(plain);
    } else {
        in_.append(bytes);
    }
    ParsePackets();
}

void Connection::ParsePackets() {
    while (phase_ != Phase::Closing) {
        const qsizetype available = in_.size() - inPos_;
        if (available < packet::kHeaderSize) break;
        ByteReader header(in_.constData() + inPos_, packet::kHeaderSize);
        const quint8 type = header.U8();
        const quint8 status = header.U8();
        const quint16 length = header.U16Be();
        if (length < packet::kHeaderSize) {
            Abort();
            return;
        }
        if (available < length) break;
        const QByteArray payload(in_.constData() + inPos_ + packet::kHeaderSize, length - packet::kHeaderSize);
        inPos_ += length;

        if (type == packet::kAttention && phase_ == Phase::LoggedIn) {
            HandleAttention();
            continue;
        }
        if (!message_.isEmpty() && type != messageType_) {
            Abort();
            return;
        }
        messageType_ = type;
        if (message_.size() + payload.size() > kMaxMessage) {
            Abort();
            return;
        }
        message_.append(payload);
        if (phase_ == Phase::Handshake) {
            // TLS records may span packets: each one goes to TLS as it comes.
            const QByteArray data = std::move(message_);
            message_.clear();
            if (type != packet::kPrelogin) {
                Abort();
                return;
            }
            HandleHandshake(data);
            if (encrypted_) {
                // Whatever follows the handshake is TLS records.
                const QByteArray rest = in_.mid(inPos_);
                in_.clear();
                inPos_ = 0;
                if (!rest.isEmpty()) {
                    Feed(rest);
                    return;
                }
            }
            continue;
        }
        if (status & packet::kEndOfMessage) {
            const QByteArray data = std::move(message_);
            message_.clear();
            HandleMessage(type, data, status & packet::kIgnore);
        }
    }
    if (inPos_ > 0) {
        in_.remove(0, inPos_);
        inPos_ = 0;
    }
}

void Connection::HandleMessage(quint8 type, const QByteArray& data, bool ignored) {
    switch (phase_) {
    case Phase::Prelogin:
        if (type != packet::kPrelogin) return Abort();
        return HandlePrelogin(data);
    case Phase::Login:
        if (type != packet::kLogin7) return Abort();
        return HandleLogin(data);
    case Phase::LoggedIn: {
        Request request{ignored ? kIgnoredRequest : type, data};
        if (job_)
            queued_.push_back(std::move(request));
        else
            HandleRequest(request);
        return;
    }
    default: return Abort();
    }
}

void Connection::HandlePrelogin(const QByteArray& data) {
    const auto request = DecodePrelogin(data);
    if (!request) return Abort();
    script_ = state_->CurrentScript();
    // Encryption is required: a client that offers it gets it for the whole
    // session, one that does not is told it is required.
    const bool wants = request->encryption == encryption::kOn || request->encryption == encryption::kRequired;
    SendMessage(packet::kTabularResult,
                EncodePreloginResponse(script_->version, wants ? encryption::kOn : encryption::kRequired));
    if (request->encryption == encryption::kNotSupported) return CloseGracefully();
    tls_ = std::make_unique<TlsSession>(*tlsContext_);
    phase_ = Phase::Handshake;
}

void Connection::HandleHandshake(const QByteArray& data) {
    QByteArray reply;
    const auto step = tls_->Handshake(data, reply);
    if (!reply.isEmpty()) SendMessage(packet::kPrelogin, reply);
    if (step == TlsSession::Step::Failed) return CloseGracefully();
    if (step == TlsSession::Step::Done) {
        encrypted_ = true;
        phase_ = Phase::Login;
    }
}

void Connection::HandleLogin(const QByteArray& data) {
    const auto login = DecodeLogin7(data);
    if (!login) return Abort();
    bool accepted = !script_->logins.has_value();
    if (script_->logins) {
        for (const auto& l : *script_->logins)
            accepted = accepted || (l.user == login->userName && l.password == login->password);
    }
    {
        QMutexLocker lock(&state_->mutex);
        state_->logins.push_back({login->userName, login->database, login->appName, login->hostName,
                                  login->serverName, login->language, login->tdsVersion, login->packetSize, accepted});
    }
    QByteArray tokens;
    if (!accepted) {
        ServerMessage error;
        error.number = 18456;
        error.severity = 14;
        error.state = 1;
        error.text = QStringLiteral("Login failed for user '%1'.").arg(login->userName);
        error.server = script_->serverName;
        error.line = 1;
        WriteMessage(tokens, true, error);
        WriteDone(tokens, done::kError, 0, 0);
        AppendTokens(tokens);
        EndMessage();
        return CloseGracefully();
    }
    const QString database = login->database.isEmpty() ? script_->database : login->database;
    const QString language = login->language.isEmpty() ? QStringLiteral("us_english") : login->language;
    const int packetSize = login->packetSize == 0 ? 4096 : int(std::clamp<quint32>(login->packetSize, 512, 32767));
    auto info = [&](qint32 number, quint8 state, const QString& text) {
        ServerMessage m;
        m.number = number;
        m.state = state;
        m.severity = 0;
        m.text = text;
        m.server = script_->serverName;
        m.line = 1;
        WriteMessage(tokens, false, m);
    };
    WriteEnvChange(tokens, 1, database, QStringLiteral("master"));
    info(5701, 2, QStringLiteral("Changed database context to '%1'.").arg(database));
    WriteCollationChange(tokens, *script_->collation);
    WriteEnvChange(tokens, 2, language, QString());
    info(5703, 1, QStringLiteral("Changed language setting to %1.").arg(language));
    WriteLoginAck(tokens, std::min(login->tdsVersion, kTds74), script_->version);
    WriteEnvChange(tokens, 4, QString::number(packetSize), QString::number(packetSize_));
    WriteDone(tokens, done::kFinal, 0, 0);
    AppendTokens(tokens);
    EndMessage();
    Flush();
    packetSize_ = packetSize;
    phase_ = Phase::LoggedIn;
}

void Connection::HandleRequest(const Request& request) {
    if (request.type == kIgnoredRequest) {
        QByteArray tokens;
        WriteDone(tokens, done::kFinal, 0, 0);
        AppendTokens(tokens);
        EndMessage();
        Flush();
        return;
    }
    if (request.type == packet::kSqlBatch) {
        const auto batch = DecodeSqlBatch(request.data);
        if (!batch) return Abort();
        return StartBatch(batch->text);
    }
    // Requests the simulator does not serve get an error, not silence.
    QByteArray tokens;
    ServerMessage error;
    error.number = 50000;
    error.severity = 16;
    error.text = QStringLiteral("The simulator does not handle TDS requests of type %1.").arg(request.type);
    error.server = script_->serverName;
    WriteMessage(tokens, true, error);
    WriteDone(tokens, done::kError, 0, 0);
    AppendTokens(tokens);
    EndMessage();
    Flush();
}

void Connection::StartBatch(const QString& text) {
    const auto answer = state_->Record(text);
    auto job = std::make_unique<Job>();
    job->script = answer.script;
    if (!answer.response) {
        QByteArray tokens;
        if (IsSessionOptions(text)) {
            WriteDone(tokens, done::kFinal, 0, 0);
        } else {
            WriteMessage(tokens, true, InvalidObjectError(text, answer.script->serverName));
            WriteDone(tokens, done::kError, 0, 0);
        }
        job->segments.push_back({tokens, 1});
        return StartJob(std::move(job), 0);
    }
    const Response& response = *answer.response;
    if (response.drop) {
        job->drop = true;
        return StartJob(std::move(job), response.delayMs);
    }
    QByteArray infos;
    for (const auto& m : response.infos) WriteMessage(infos, false, m);
    if (!infos.isEmpty()) job->segments.push_back({infos, 1});
    QByteArray errors;
    for (const auto& m : response.errors) WriteMessage(errors, true, m);
    const quint16 errorBit = response.errors.empty() ? 0 : done::kError;
    for (size_t i = 0; i < response.results.size(); ++i) {
        const ResultSet& set = response.results[i];
        const bool last = i + 1 == response.results.size();
        job->segments.push_back({set.metadata, 1});
        if (!set.rows.isEmpty() && set.repeat > 0) {
            if (set.rows.size() >= kRowBatch) {
                job->segments.push_back({set.rows, set.repeat});
            } else {
                const qint64 perBatch = std::min<qint64>(set.repeat, std::max<qint64>(1, kRowBatch / set.rows.size()));
                job->segments.push_back({set.rows.repeated(perBatch), set.repeat / perBatch});
                if (set.repeat % perBatch) job->segments.push_back({set.rows.repeated(set.repeat % perBatch), 1});
            }
        }
        QByteArray tail;
        if (last) tail.append(errors);
        WriteDone(tail, done::kCount | (last ? errorBit : done::kMore), 0xC1, quint64(set.rowCount * set.repeat));
        job->segments.push_back({tail, 1});
    }
    if (response.results.empty()) {
        QByteArray tail = errors;
        const quint16 count = response.rowsAffected ? done::kCount : 0;
        WriteDone(tail, errorBit | count, 0, quint64(response.rowsAffected.value_or(0)));
        job->segments.push_back({tail, 1});
    }
    StartJob(std::move(job), response.delayMs);
}

void Connection::StartJob(std::unique_ptr<Job> job, int delayMs) {
    job_ = std::move(job);
    if (delayMs > 0) {
        job_->waiting = true;
        delay_.start(delayMs);
        return;
    }
    Pump();
}

void Connection::Pump() {
    if (!job_ || job_->waiting || !socket_ || phase_ == Phase::Closing) return;
    if (job_->drop) {
        job_.reset();
        queued_.clear();
        return CloseGracefully();
    }
    while (job_ && socket_->bytesToWrite() + out_.size() < kHighWater) {
        if (job_->segments.empty()) {
            FinishJob();
            return;
        }
        Segment& segment = job_->segments.front();
        AppendTokens(segment.bytes);
        if (--segment.times <= 0) job_->segments.pop_front();
        if (out_.size() >= 256 * 1024) Flush();
    }
    Flush();
}

void Connection::FinishJob() {
    EndMessage();
    job_.reset();
    Flush();
    if (!queued_.empty()) {
        const Request next = std::move(queued_.front());
        queued_.pop_front();
        HandleRequest(next);
    }
}

void Connection::HandleAttention() {
    {
        QMutexLocker lock(&state_->mutex);
        ++state_->attentions;
    }
    // The running request stops between rows and its response ends; the
    // acknowledgement follows as a message of its own, as clients expect.
    queued_.clear();
    delay_.stop();
    QByteArray tokens;
    if (job_) {
        job_.reset();
        WriteDone(tokens, done::kFinal, 0, 0);
        AppendTokens(tokens);
        EndMessage();
        tokens.clear();
    }
    WriteDone(tokens, done::kAttention, 0, 0);
    AppendTokens(tokens);
    EndMessage();
    Flush();
}

void Connection::AppendTokens(const QByteArray& tokens) {
    messageOpen_ = true;
    tokens_.append(tokens);
    const qsizetype payload = packetSize_ - packet::kHeaderSize;
    qsizetype pos = 0;
    while (tokens_.size() - pos > payload) {
        WritePacket(packet::kTabularResult, 0, tokens_.constData() + pos, payload);
        pos += payload;
    }
    if (pos > 0) tokens_.remove(0, pos);
}

void Connection::EndMessage() {
    if (!messageOpen_) return;
    WritePacket(packet::kTabularResult, packet::kEndOfMessage, tokens_.constData(), tokens_.size());
    tokens_.clear();
    messageOpen_ = false;
    packetId_ = 1;
}

void Connection::SendMessage(quint8 type, const QByteArray& payload) {
    const qsizetype size = packetSize_ - packet::kHeaderSize;
    qsizetype pos = 0;
    do {
        const qsizetype n = std::min(size, payload.size() - pos);
        const bool last = pos + n >= payload.size();
        WritePacket(type, last ? packet::kEndOfMessage : 0, payload.constData() + pos, n);
        pos += n;
    } while (pos < payload.size());
    packetId_ = 1;
    Flush();
}

void Connection::WritePacket(quint8 type, quint8 status, const char* data, qsizetype size) {
    ByteWriter w(out_);
    w.U8(type);
    w.U8(status);
    w.U16Be(quint16(size + packet::kHeaderSize));
    w.U16Be(spid_);
    w.U8(packetId_++);
    w.U8(0);
    w.Bytes(data, size);
}

void Connection::Flush() {
    if (out_.isEmpty() || !socket_) return;
    if (encrypted_) {
        QByteArray records;
        tls_->Encrypt(out_, records);
        socket_->write(records);
    } else {
        socket_->write(out_);
    }
    out_.clear();
}

void Connection::CloseGracefully() {
    Flush();
    phase_ = Phase::Closing;
    job_.reset();
    delay_.stop();
    if (socket_) socket_->disconnectFromHost();
}

} // namespace quillmar::sqlsim
