#include "connection.h"

#include "rpc.h"
#include "wire.h"

#include <algorithm>

namespace quillmar::sqlsim {
namespace {

// The socket's backlog above which response rows wait for it to drain.
constexpr qint64 kHighWater = 1 << 20;
// Rows are appended in batches of about this size.
constexpr qsizetype kRowBatch = 32 * 1024;
constexpr qsizetype kMaxMessage = 64 * 1024 * 1024;
// Marks a request the client cancelled with the ignore bit.
constexpr quint8 kIgnoredRequest = 0xFF;
constexpr quint8 kDoneProc = 0xFE;
constexpr quint8 kDoneInProc = 0xFF;

// An RPC's statements end with DONEINPROC, and the procedure with its return
// status and DONEPROC.
void StatementDone(bool rpc, QByteArray& out, quint16 status, quint16 command, quint64 count) {
    if (rpc)
        WriteDone(out, status | done::kMore, command, count, kDoneInProc);
    else
        WriteDone(out, status, command, count);
}

void ProcedureDone(bool rpc, QByteArray& out, quint16 errorBit) {
    if (!rpc) return;
    WriteReturnStatus(out, 0);
    WriteDone(out, errorBit, 0, 0, kDoneProc);
}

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
        if (message_.isEmpty()) messageReset_ = status & packet::kResetConnection;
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
            HandleMessage(type, data, status & packet::kIgnore, messageReset_);
        }
    }
    if (inPos_ > 0) {
        in_.remove(0, inPos_);
        inPos_ = 0;
    }
}

void Connection::HandleMessage(quint8 type, const QByteArray& data, bool ignored, bool reset) {
    switch (phase_) {
    case Phase::Prelogin:
        if (type != packet::kPrelogin) return Abort();
        return HandlePrelogin(data);
    case Phase::Login:
        if (type != packet::kLogin7) return Abort();
        return HandleLogin(data);
    case Phase::FedAuth:
        if (type != packet::kFedAuthToken) return Abort();
        return HandleFedAuthToken(data);
    case Phase::Sspi:
        if (type != packet::kSspi) return Abort();
        return HandleSspi(data);
    case Phase::LoggedIn: {
        Request request{ignored ? kIgnoredRequest : type, data, reset && !ignored};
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
    // FEDAUTHREQUIRED is answered only to a client that sent it.
    preloginFedAuth_ = request->hasFedAuthRequired;
    std::optional<bool> fedAuthRequired;
    if (preloginFedAuth_) fedAuthRequired = script_->entra.has_value();
    SendMessage(packet::kTabularResult,
                EncodePreloginResponse(script_->version, wants ? encryption::kOn : encryption::kRequired, fedAuthRequired));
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

void Connection::RecordLogin(const Login7Request& login, bool succeeded, const QString& entraUser) {
    RecordedLogin record;
    record.user = login.userName;
    record.database = login.database;
    record.applicationName = login.appName;
    record.hostName = login.hostName;
    record.serverName = login.serverName;
    record.language = login.language;
    record.tdsVersion = login.tdsVersion;
    record.packetSize = login.packetSize;
    record.succeeded = succeeded;
    record.tlsResumed = tls_ && tls_->Resumed();
    record.preloginFedAuthRequired = preloginFedAuth_;
    if (fedAuth_) {
        record.fedAuthLibrary = fedAuth_->library;
        record.fedAuthEcho = fedAuth_->echo;
        record.fedAuthWorkflow = fedAuth_->workflow;
    }
    record.entraUser = entraUser;
    record.integratedSecurity = (login.optionFlags2 & kIntegratedSecurity) != 0;
    record.integratedPrincipal = integratedPrincipal_;
    record.routed = succeeded && script_->routing.has_value();
    QMutexLocker lock(&state_->mutex);
    state_->logins.push_back(std::move(record));
}

void Connection::RefuseLogin(const Login7Request& login, const QString& text, qint32 number,
                             const std::optional<ServerMessage>& first) {
    RecordLogin(login, false);
    QByteArray tokens;
    if (first) WriteMessage(tokens, true, *first);
    ServerMessage error;
    error.number = number;
    error.severity = 14;
    error.state = 1;
    error.text = text;
    error.server = script_->serverName;
    error.line = 1;
    WriteMessage(tokens, true, error);
    WriteDone(tokens, done::kError, 0, 0);
    AppendTokens(tokens);
    EndMessage();
    CloseGracefully();
}

void Connection::HandleLogin(const QByteArray& data) {
    const auto login = DecodeLogin7(data);
    if (!login) return Abort();
    if (login->optionFlags2 & kIntegratedSecurity) return HandleIntegratedLogin(*login);
    for (const auto& [id, block] : login->features) {
        if (id != feature::kFedAuth) continue;
        fedAuth_ = DecodeFedAuthFeature(block);
        if (!fedAuth_) return Abort();
    }
    // Azure SQL names no user for a token sign-in that fails.
    const QString tokenFailed = QStringLiteral("Login failed for user '<token-identified principal>'.");
    if (script_->entra) {
        if (!fedAuth_) return RefuseLogin(*login, QStringLiteral("Login failed for user '%1'.").arg(login->userName));
        // The echo must repeat what PRELOGIN answered.
        if (fedAuth_->echo != preloginFedAuth_)
            return RefuseLogin(*login, QStringLiteral("Login failed: the FEDAUTH echo bit does not match the PRELOGIN answer."));
        if (fedAuth_->library == fedauth::kSecurityToken) {
            const auto user = script_->entra->UserOf(fedAuth_->token);
            if (!user) return RefuseLogin(*login, tokenFailed);
            return AcceptLogin(*login, true, *user);
        }
        // The workflow in which the server names the authority and the
        // resource, and the token follows in a message of its own.
        pendingLogin_ = *login;
        QByteArray tokens;
        WriteFedAuthInfo(tokens, script_->entra->stsUrl, script_->entra->spn);
        AppendTokens(tokens);
        EndMessage();
        Flush();
        phase_ = Phase::FedAuth;
        return;
    }
    if (fedAuth_) return RefuseLogin(*login, tokenFailed);
    bool accepted = !script_->logins.has_value();
    if (script_->logins) {
        for (const auto& l : *script_->logins)
            accepted = accepted || (l.user == login->userName && l.password == login->password);
    }
    if (!accepted) return RefuseLogin(*login, QStringLiteral("Login failed for user '%1'.").arg(login->userName));
    if (script_->databases && !login->database.isEmpty() &&
        std::none_of(script_->databases->cbegin(), script_->databases->cend(), [&](const QString& name) {
            return name.compare(login->database, Qt::CaseInsensitive) == 0;
        })) {
        ServerMessage missing;
        missing.number = 4060;
        missing.severity = 11;
        missing.text = QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(login->database);
        missing.server = script_->serverName;
        return RefuseLogin(*login, QStringLiteral("Login failed for user '%1'.").arg(login->userName), 18456, missing);
    }
    AcceptLogin(*login, false, QString());
}

void Connection::HandleFedAuthToken(const QByteArray& data) {
    const auto token = DecodeFedAuthToken(data);
    if (!token || !pendingLogin_) return Abort();
    const Login7Request login = std::move(*pendingLogin_);
    pendingLogin_.reset();
    const auto user = script_->entra->UserOf(*token);
    if (!user) return RefuseLogin(login, QStringLiteral("Login failed for user '<token-identified principal>'."));
    AcceptLogin(login, true, *user);
}

void Connection::AcceptLogin(const Login7Request& login, bool fedAuth, const QString& entraUser) {
    RecordLogin(login, true, entraUser);
    QByteArray tokens;
    const QString database = login.database.isEmpty() ? script_->database : login.database;
    const QString language = login.language.isEmpty() ? QStringLiteral("us_english") : login.language;
    const int packetSize = login.packetSize == 0 ? 4096 : int(std::clamp<quint32>(login.packetSize, 512, 32767));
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
    // The acceptor's last token proves the server's identity to the client.
    if (!finalSspi_.isEmpty()) WriteSspi(tokens, finalSspi_);
    WriteLoginAck(tokens, std::min(login.tdsVersion, kTds74), script_->version);
    WriteEnvChange(tokens, 4, QString::number(packetSize), QString::number(packetSize_));
    if (fedAuth) WriteFeatureExtAck(tokens, {{feature::kFedAuth, QByteArray()}});
    // Sent elsewhere: the client logs in again there, and this connection
    // serves nothing more.
    if (script_->routing) WriteRoutingChange(tokens, script_->routing->server, script_->routing->port);
    WriteDone(tokens, done::kFinal, 0, 0);
    if (script_->loginFlood) {
        // A misbehaving server: the login's answer never gets to its end.
        auto job = std::make_unique<Job>();
        job->script = script_;
        AppendFlood(*job, *script_->loginFlood, script_->serverName);
        job->segments.push_back({tokens, 1});
        phase_ = Phase::LoggedIn;
        return StartJob(std::move(job), 0);
    }
    AppendTokens(tokens);
    EndMessage();
    Flush();
    packetSize_ = packetSize;
    phase_ = script_->routing ? Phase::Routed : Phase::LoggedIn;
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
    resetThisRequest_ = request.reset;
    if (request.reset) {
        // As SQL Server does: the session goes back to what the login made
        // (its SET options and any open transaction), and the response opens
        // with the acknowledgement.
        sessionOptions_.clear();
        transaction_ = 0;
        QByteArray tokens;
        WriteEnvChange(tokens, 18, QString(), QString());
        AppendTokens(tokens);
    }
    switch (request.type) {
    case packet::kSqlBatch: {
        const auto batch = DecodeSqlBatch(request.data);
        if (!batch) return Abort();
        if (!CheckDescriptor(batch->transactionDescriptor)) return;
        RecordedRequest record;
        record.kind = RequestKind::Batch;
        record.text = batch->text;
        record.transactionDescriptor = batch->transactionDescriptor;
        return StartResponse(std::move(record), false);
    }
    case packet::kRpc: return HandleRpc(request.data);
    case packet::kTransactionManager: return HandleTransaction(request.data);
    default:
        // Requests the simulator does not serve get an error, not silence.
        return SendError(50000, QStringLiteral("The simulator does not handle TDS requests of type %1.").arg(request.type));
    }
}

void Connection::SendError(qint32 number, const QString& text, bool rpc) {
    QByteArray tokens;
    ServerMessage error;
    error.number = number;
    error.severity = 16;
    error.text = text;
    error.server = script_->serverName;
    WriteMessage(tokens, true, error);
    if (rpc) {
        WriteDone(tokens, done::kError | done::kMore, 0, 0, kDoneInProc);
        WriteReturnStatus(tokens, 0);
        WriteDone(tokens, done::kError, 0, 0, kDoneProc);
    } else {
        WriteDone(tokens, done::kError, 0, 0);
    }
    AppendTokens(tokens);
    EndMessage();
    Flush();
}

bool Connection::CheckDescriptor(quint64 descriptor) {
    if (descriptor == transaction_) return true;
    SendError(50000, transaction_ == 0
                         ? QStringLiteral("The request carried transaction descriptor %1, but no transaction is open.").arg(descriptor)
                         : QStringLiteral("The request carried transaction descriptor %1, but the open transaction's is %2.")
                               .arg(descriptor)
                               .arg(transaction_));
    return false;
}

void Connection::HandleRpc(const QByteArray& data) {
    QString problem;
    const auto rpc = DecodeRpc(data, problem);
    if (!rpc) return SendError(50000, QStringLiteral("The simulator could not read the RPC request: %1.").arg(problem), true);
    if (!CheckDescriptor(rpc->transactionDescriptor)) return;
    RecordedRequest record;
    record.kind = RequestKind::Rpc;
    record.procedure = rpc->procedure;
    record.transactionDescriptor = rpc->transactionDescriptor;
    std::vector<RpcParameter> given = rpc->parameters;
    std::vector<std::pair<QString, QString>> declared;
    QString declarations;
    if (rpc->procedure.compare(QStringLiteral("sp_executesql"), Qt::CaseInsensitive) == 0) {
        // The statement, then the declarations, then the declared parameters.
        if (given.empty() || !given[0].value)
            return SendError(50000, QStringLiteral("sp_executesql needs a statement."), true);
        record.text = *given[0].value;
        if (given.size() > 1) {
            declarations = given[1].value.value_or(QString());
            const auto parsed = ParseDeclarations(declarations);
            if (!parsed)
                return SendError(50000, QStringLiteral("The simulator could not read the declarations '%1'.").arg(declarations), true);
            declared = *parsed;
            given.erase(given.begin(), given.begin() + 2);
        } else {
            given.clear();
        }
        for (const auto& [name, type] : declared) {
            const bool supplied = std::any_of(given.begin(), given.end(), [&wanted = name](const RpcParameter& p) {
                return p.name.compare(wanted, Qt::CaseInsensitive) == 0;
            });
            if (!supplied)
                return SendError(8178, QStringLiteral("The parameterized query '(%1)%2' expects the parameter '%3', which was not supplied.")
                                           .arg(declarations, record.text, name),
                                 true);
        }
    } else {
        record.text = rpc->procedure;
    }
    for (qsizetype i = 0; i < qsizetype(given.size()); ++i) {
        RecordedParameter p;
        p.name = given[size_t(i)].name;
        p.wireType = given[size_t(i)].wireType;
        p.type = p.wireType;
        p.value = given[size_t(i)].value;
        for (const auto& [name, type] : declared)
            if (name.compare(p.name, Qt::CaseInsensitive) == 0) p.type = type;
        record.parameters.push_back(std::move(p));
    }
    StartResponse(std::move(record), true);
}

void Connection::HandleTransaction(const QByteArray& data) {
    const auto request = DecodeTransactionRequest(data);
    if (!request) return Abort();
    if (!CheckDescriptor(request->transactionDescriptor)) return;
    RecordedRequest record;
    record.transactionDescriptor = request->transactionDescriptor;
    record.text = request->name;
    record.resetConnection = resetThisRequest_;
    record.sessionOptions = sessionOptions_;
    QByteArray tokens;
    auto begin = [&] {
        // Descriptors differ between connections and between transactions.
        transaction_ = (quint64(spid_) << 32) | ++transactions_;
        WriteTransactionChange(tokens, 8, transaction_, 0);
    };
    switch (request->type) {
    case transaction::kBegin:
        record.kind = RequestKind::BeginTransaction;
        state_->Record(record);
        if (transaction_ != 0) return SendError(50000, QStringLiteral("The simulator does not nest transactions."));
        begin();
        break;
    case transaction::kCommit:
    case transaction::kRollback: {
        const bool commit = request->type == transaction::kCommit;
        record.kind = commit ? RequestKind::CommitTransaction : RequestKind::RollbackTransaction;
        state_->Record(record);
        if (transaction_ == 0)
            return SendError(commit ? 3902 : 3903,
                             QStringLiteral("The %1 TRANSACTION request has no corresponding BEGIN TRANSACTION.")
                                 .arg(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")));
        WriteTransactionChange(tokens, commit ? 9 : 10, 0, transaction_);
        transaction_ = 0;
        if (request->beginAnother) begin();
        break;
    }
    default:
        return SendError(50000, QStringLiteral("The simulator does not handle transaction requests of type %1.").arg(request->type));
    }
    WriteDone(tokens, done::kFinal, 0, 0);
    AppendTokens(tokens);
    EndMessage();
    Flush();
}

void Connection::StartResponse(RecordedRequest request, bool rpc) {
    request.spid = spid_;
    request.resetConnection = resetThisRequest_;
    request.sessionOptions = sessionOptions_;
    const QString text = request.text;
    const auto answer = state_->Record(request);
    if (!rpc && IsSessionOptions(text)) sessionOptions_.append(text);
    auto job = std::make_unique<Job>();
    job->script = answer.script;
    if (!answer.response) {
        QByteArray tokens;
        if (!rpc && IsSessionOptions(text)) {
            WriteDone(tokens, done::kFinal, 0, 0);
        } else {
            WriteMessage(tokens, true, InvalidObjectError(text, answer.script->serverName));
            StatementDone(rpc, tokens, done::kError, 0, 0);
            ProcedureDone(rpc, tokens, done::kError);
        }
        job->segments.push_back({tokens, 1});
        return StartJob(std::move(job), 0);
    }
    const Response& response = *answer.response;
    job->drop = response.drop;
    // A drop alone answers nothing; what else it gives (an error, say) goes
    // out first, and the connection closes after it.
    const bool answers =
        !response.drop || !response.errors.empty() || !response.results.empty() || !response.infos.empty();
    if (answers) AppendResponse(*job, response, rpc, answer.script->serverName, request.parameters, answer.nowTicks);
    if (response.stray) {
        job->segments.push_back({{}, 1, false, true});
        AppendResponse(*job, *response.stray, false, answer.script->serverName, {}, answer.nowTicks);
    }
    StartJob(std::move(job), response.delayMs);
}

void Connection::AppendResponse(Job& job, const Response& response, bool rpc, const QString& server,
                                const std::vector<RecordedParameter>& parameters, qint64 nowTicks) {
    QByteArray infos;
    for (const auto& m : response.infos) WriteMessage(infos, false, m);
    if (!infos.isEmpty()) job.segments.push_back({infos, 1});
    if (response.flood) AppendFlood(job, *response.flood, server);
    QByteArray errors;
    for (const auto& m : response.errors) WriteMessage(errors, true, m);
    const quint16 errorBit = response.errors.empty() ? 0 : done::kError;
    for (size_t i = 0; i < response.results.size(); ++i) {
        const ResultSet& set = response.results[i];
        const bool last = i + 1 == response.results.size();
        job.segments.push_back({set.metadata, 1});
        const auto [rows, rowCount] = set.RowsFor(parameters, nowTicks);
        if (!rows.isEmpty() && set.repeat > 0) {
            if (rows.size() >= kRowBatch) {
                job.segments.push_back({rows, set.repeat});
            } else {
                const qint64 perBatch = std::min<qint64>(set.repeat, std::max<qint64>(1, kRowBatch / rows.size()));
                job.segments.push_back({rows.repeated(perBatch), set.repeat / perBatch});
                if (set.repeat % perBatch) job.segments.push_back({rows.repeated(set.repeat % perBatch), 1});
            }
        }
        // Cut short: the message ends here, without what would follow.
        if (last && response.cut == Response::Cut::AfterRows) return;
        QByteArray tail;
        if (last) tail.append(errors);
        StatementDone(rpc, tail, done::kCount | (last ? errorBit : done::kMore), 0xC1, quint64(rowCount * set.repeat));
        if (last) ProcedureDone(rpc, tail, errorBit);
        job.segments.push_back({tail, 1});
        if (response.cut == Response::Cut::AfterFirstDone) return;
    }
    if (response.results.empty()) {
        QByteArray tail = errors;
        const quint16 count = response.rowsAffected ? done::kCount : 0;
        StatementDone(rpc, tail, errorBit | count, 0, quint64(response.rowsAffected.value_or(0)));
        ProcedureDone(rpc, tail, errorBit);
        job.segments.push_back({tail, 1});
    }
}

void Connection::AppendFlood(Job& job, const Flood& flood, const QString& server) {
    if (flood.kind == Flood::Kind::EmptyPackets) {
        Segment empty;
        empty.times = flood.count;
        empty.emptyPacket = true;
        job.segments.push_back(std::move(empty));
        return;
    }
    QByteArray token;
    switch (flood.kind) {
    case Flood::Kind::Info:
    case Flood::Kind::Error: {
        ServerMessage m;
        m.number = 50000;
        m.severity = flood.kind == Flood::Kind::Info ? 0 : 16;
        m.text = QStringLiteral("Still here.");
        m.server = server;
        WriteMessage(token, flood.kind == Flood::Kind::Error, m);
        break;
    }
    case Flood::Kind::DoneMore: WriteDone(token, done::kMore, 0, 0); break;
    case Flood::Kind::Columns: {
        ColumnDef column;
        column.name = QStringLiteral("n");
        column.type = ParseColumnType(QStringLiteral("int"), DefaultCollation());
        token = EncodeColMetadata({column});
        break;
    }
    case Flood::Kind::EmptyPackets: break;
    }
    // Many tokens a segment, so the stream runs at the socket's pace.
    const qint64 perBatch = std::min<qint64>(flood.count, std::max<qint64>(1, kRowBatch / token.size()));
    job.segments.push_back({token.repeated(perBatch), flood.count / perBatch});
    if (flood.count % perBatch) job.segments.push_back({token.repeated(flood.count % perBatch), 1});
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
    while (job_ && socket_->bytesToWrite() + out_.size() < kHighWater) {
        if (job_->segments.empty() && job_->drop) {
            // The response's last message goes out with the close.
            EndMessage();
            job_.reset();
            queued_.clear();
            return CloseGracefully();
        }
        if (job_->segments.empty()) {
            FinishJob();
            return;
        }
        Segment& segment = job_->segments.front();
        if (segment.endMessage) {
            EndMessage();
        } else if (segment.emptyPacket) {
            // Whatever tokens wait go first, in a packet of their own.
            if (!tokens_.isEmpty()) {
                WritePacket(packet::kTabularResult, 0, tokens_.constData(), tokens_.size());
                tokens_.clear();
            }
            WritePacket(packet::kTabularResult, 0, nullptr, 0);
            messageOpen_ = true;
        } else {
            AppendTokens(segment.bytes);
        }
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
    if (encrypted_ && socket_) {
        // As SQL Server does, TLS ends with close_notify, and in the same
        // write as the last message: the client reads both at once.
        QByteArray records;
        if (!out_.isEmpty()) tls_->Encrypt(out_, records);
        out_.clear();
        tls_->Shutdown(records);
        socket_->write(records);
    } else {
        Flush();
    }
    phase_ = Phase::Closing;
    job_.reset();
    delay_.stop();
    if (socket_) socket_->disconnectFromHost();
}

} // namespace quillmar::sqlsim

#include "moc_connection.cpp"
