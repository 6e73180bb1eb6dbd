#include "tds/connection.h"

#include "tds/browser.h"
#include "tds/fedauth.h"
#include "tds/handshake_flow.h"
#include "tds/login7.h"
#include "tds/prelogin.h"
#include "tds/sql_batch.h"
#include "tds/sspi.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>

#include <utility>

namespace quillmar::tds {

namespace {

// How long the server has to acknowledge an ATTENTION before the connection
// is given up.
constexpr std::chrono::seconds kAttentionWait{5};
// A login is followed to one other server at most.
constexpr int kMaxRoutings = 1;
constexpr std::chrono::seconds kTransactionTimeout = Command::kDefaultTimeout;
constexpr size_t kMinCommandMemoryBudget = size_t(1) << 20;


void RequireLength(const QString& value, const QString& parameter) {
    if (value.size() > kMaxLoginFieldChars)
        throw ArgumentError(QStringLiteral("%1 is longer than %2 characters.").arg(parameter).arg(kMaxLoginFieldChars),
                            parameter);
}

} // namespace

Connection::Connection(ConnectionSettings settings, DataSource source)
    : settings_(std::move(settings)), source_(std::move(source)), transport_(settings_.dataSource.trimmed()) {
    parser_.SetMemoryBudget(settings_.commandMemoryBudget);
}

Connection::~Connection() { Close(); }

bool Connection::IsOpen() const { return phase_ != Phase::Closed && transport_.IsOpen(); }

void Connection::Close() {
    transport_.Close();
    phase_ = Phase::Closed;
}

bool Connection::IsReusable() const {
    return phase_ == Phase::Idle && !InTransaction() && transport_.IsQuiet();
}

void Connection::ReleaseBuffers() {
    transport_.ReleaseMemory();
    parser_.ReleaseBuffer();
}

void Connection::ReleaseMemory() {
    ReleaseBuffers();
    if (phase_ == Phase::Busy) return;
    parser_.ReleaseMemory();
    response_.ReleaseMemory();
}

uint8_t Connection::TakeResetStatus() {
    const bool reset = std::exchange(resetPending_, false);
    return reset ? PacketStatus::ResetConnection : uint8_t(0);
}

void Connection::RequireOpen() const {
    if (!IsOpen()) throw InvalidOperationError(QStringLiteral("The connection is closed."));
}

void Connection::RequireQuiet() {
    switch (transport_.Idle()) {
    case IdleState::Quiet:
        return;
    case IdleState::Unasked:
        FailProtocol(QStringLiteral("a message the server sent unasked"));
    case IdleState::Closed:
        break;
    }
    Fail(SqlServerError::Client(ClientError::ConnectionBroken,
                                ClientText::ConnectionBroken(transport_.Server(), QStringLiteral("the server closed the connection"))));
}

void Connection::Fail(SqlServerError error) {
    Close();
    throw error;
}

void Connection::FailProtocol(const QString& problem) {
    Fail(SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(transport_.Server(), problem)));
}

void Connection::FailFlow(const DecodeResult& failure) {
    if (failure.IsOverBudget())
        Fail(SqlServerError::Client(ClientError::MemoryBudgetExceeded,
                                    ClientText::MemoryBudgetExceeded(transport_.Server(), settings_.commandMemoryBudget)));
    FailProtocol(failure.Describe());
}

void Connection::FailTimeout(WaitOutcome outcome, bool opening) {
    if (opening) {
        Close();
        if (outcome == WaitOutcome::Canceled) throw OperationCanceledError();
        throw SqlServerError::Client(ClientError::ConnectTimeout, ClientText::ConnectTimeout(transport_.Server()));
    }
    if (outcome == WaitOutcome::Canceled) throw OperationCanceledError();
    throw SqlServerError::Client(ClientError::Timeout, ClientText::Timeout(), 11);
}

QCoro::Task<std::unique_ptr<Connection>> Connection::OpenAsync(ConnectionSettings settings,
                                                               std::optional<LoginCredential> credential,
                                                               std::stop_token stop) {
    return OpenAsync(std::move(settings), std::move(credential), AccessTokenCallback(), std::move(stop));
}

QCoro::Task<std::unique_ptr<Connection>> Connection::OpenAsync(ConnectionSettings settings,
                                                               std::optional<LoginCredential> credential,
                                                               AccessTokenCallback accessToken, std::stop_token stop) {
    DataSource source = DataSource::Parse(settings.dataSource);
    if (settings.integratedSecurity) {
        if (credential || accessToken)
            throw ArgumentError(QStringLiteral("Integrated security signs in as the running user: give no SQL login "
                                               "and no access-token callback."),
                                QStringLiteral("credential"));
    } else {
        if (credential && accessToken)
            throw ArgumentError(QStringLiteral("Give either a SQL login or an access-token callback, not both."),
                                QStringLiteral("credential"));
        if (!credential && !accessToken) throw ArgumentMissingError(QStringLiteral("credential"));
    }
    if (credential) {
        RequireLength(credential->userName, QStringLiteral("UserName"));
        if (credential->password.Length() > kMaxLoginFieldChars)
            throw ArgumentError(QStringLiteral("Password is longer than %1 characters.").arg(kMaxLoginFieldChars),
                                QStringLiteral("Password"));
    }
    if (!source.instance.isEmpty() && !source.portGiven) EncodeInstanceRequest(source.instance);
    RequireLength(settings.initialCatalog.trimmed(), QStringLiteral("InitialCatalog"));
    RequireLength(settings.applicationName, QStringLiteral("ApplicationName"));
    // Less would not hold one packet of the largest size and a row beside it.
    if (settings.commandMemoryBudget < kMinCommandMemoryBudget)
        throw ArgumentError(QStringLiteral("CommandMemoryBudget must be at least 1 MiB."), QStringLiteral("CommandMemoryBudget"));
    if (stop.stop_requested()) throw OperationCanceledError();

    std::unique_ptr<Connection> connection(new Connection(std::move(settings), std::move(source)));
    connection->accessToken_ = std::move(accessToken);
    co_await connection->LoginAsync(credential, stop);
    co_return connection;
}

QCoro::Task<FlowStep> Connection::DriveOpeningAsync(Flow& flow, Deadline deadline, std::stop_token stop) {
    FlowStep step = FlowStep::Failed;
    const WaitOutcome outcome = co_await transport_.DriveAsync(flow, step, deadline, std::move(stop));
    if (outcome != WaitOutcome::Ready) FailTimeout(outcome, true);
    co_return step;
}

QCoro::Task<void> Connection::LoginAsync(const std::optional<LoginCredential>& credential, const std::stop_token& stop) {
    const Deadline deadline = DeadlineAfter(settings_.connectTimeout);
    try {
        QString host = source_.host;
        uint16_t port = source_.port;
        if (!source_.instance.isEmpty() && !source_.portGiven)
            port = co_await ResolveInstancePortAsync(host, source_.instance, settings_.browserPort, deadline, stop,
                                                     transport_.Server());
        for (int routings = 0;; ++routings) {
            co_await LoginAtAsync(host, port, credential, deadline, stop);
            if (!session_.routing) break;
            // Sent elsewhere (Azure's redirection): log in again there.
            const RoutingTarget route = *session_.routing;
            if (routings >= kMaxRoutings) FailProtocol(QStringLiteral("a routing that cannot be followed"));
            transport_.Close();
            transport_.SetPacketSize(kDefaultPacketSize);
            parser_.Reset();
            session_ = SessionState{};
            host = route.server;
            port = route.port;
        }
    } catch (...) {
        Close();
        throw;
    }
}

QCoro::Task<void> Connection::LoginAtAsync(QString host, uint16_t port, const std::optional<LoginCredential>& credential,
                                           Deadline deadline, std::stop_token stop) {
    const QString& server = transport_.Server();
    auto protocol = [&](const QString& problem) {
        return SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(server, problem));
    };
    WaitOutcome outcome = co_await transport_.ConnectAsync(host, port, deadline, stop);
    if (outcome != WaitOutcome::Ready) FailTimeout(outcome, true);

    PreloginRequest hello;
    if (accessToken_) hello.fedAuthRequired = true;
    PreloginFlow prelogin(hello);
    const FlowStep greeted = co_await DriveOpeningAsync(prelogin, deadline, stop);
    if (greeted == FlowStep::Failed) {
        if (prelogin.Refused()) Fail(SqlServerError::Client(ClientError::EncryptionRefused, ClientText::EncryptionRefused(server)));
        Fail(protocol(prelogin.Problem()));
    }
    const PreloginResponse answer = prelogin.Answer();

    TlsSession::Options tls;
    tls.hostName = host;
    tls.port = port;
    tls.trustServerCertificate = settings_.trustServerCertificate;
    TlsHandshakeFlow handshake(std::make_shared<TlsSession>(tls));
    FlowStep shaken = co_await DriveOpeningAsync(handshake, deadline, stop);
    if (shaken == FlowStep::End) {
        handshake.CheckNothingFollows(transport_.BufferedBytes());
        shaken = handshake.Next();
    }
    if (shaken == FlowStep::Failed) {
        if (handshake.TlsFailed()) Fail(SqlServerError::Client(ClientError::TlsFailed, ClientText::TlsFailed(server, handshake.Problem())));
        Fail(protocol(handshake.Problem()));
    }
    transport_.UseTls(handshake.Session());

    Login7Request login;
    login.packetSize = std::clamp<uint32_t>(settings_.packetSize, kMinPacketSize, kMaxPacketSize);
    login.clientPid = uint32_t(QCoreApplication::applicationPid());
    login.hostName = QSysInfo::machineHostName().left(kMaxLoginFieldChars);
    if (credential) {
        login.userName = credential->userName;
        login.password = credential->password;
    }
    login.appName = settings_.applicationName;
    login.serverName = host.left(kMaxLoginFieldChars);
    login.libraryName = QStringLiteral("Quillmar TDS");
    login.database = settings_.initialCatalog.trimmed();
    // The echo repeats whether the server said it requires a token.
    if (accessToken_) login.features.append(FeatureRequest{FeatureId::FedAuth, EncodeFedAuthFeature(answer.fedAuthRequired == 1)});
    login.features.append(FeatureRequest{FeatureId::Utf8Support, {}});
    std::shared_ptr<IntegratedSignIn> integrated;
    bool signInComplete = false;
    if (settings_.integratedSecurity) {
        QCoro::Task<IntegratedSignInStart> starting = BeginIntegratedSignInAsync(host, port, deadline, stop);
        IntegratedSignInStart start = co_await std::move(starting);
        integrated = std::move(start.signIn);
        signInComplete = integrated->IsComplete();
        login.integratedSecurity = true;
        login.sspi = std::move(start.first.token);
    }

    const LoginMode mode = accessToken_ ? LoginMode::Entra : integrated ? LoginMode::Integrated : LoginMode::SqlLogin;
    LoginFlow flow(response_, EncodeLogin7(login), mode, signInComplete);
    BeginRequest();
    for (;;) {
        const FlowStep step = co_await DriveResponseAsync(flow, deadline, stop, true);
        if (step == FlowStep::End) break;
        if (flow.Needs() == LoginFlow::Need::AccessToken) {
            const AccessToken token = co_await RequestTokenAsync(flow.TokenRequest(), deadline, stop);
            flow.GiveAccessToken(EncodeFedAuthToken(token.token));
            continue;
        }
        if (!integrated) FailProtocol(QStringLiteral("an SSPI token for a login without integrated security"));
        QCoro::Task<SspiStep> stepping = SignInStepAsync(integrated, flow.SignInChallenge(), deadline, stop);
        SspiStep next = co_await std::move(stepping);
        flow.GiveSignInStep(std::move(next.token), integrated->IsComplete());
    }
    phase_ = Phase::Idle;
    ReleaseBuffers();
    switch (flow.Verdict().kind) {
    case LoginVerdict::Kind::Accepted:
    case LoginVerdict::Kind::Routed:
        serverVersion_ = flow.Answer().loginAck->VersionText();
        transport_.SetPacketSize(session_.packetSize);
        co_return;
    case LoginVerdict::Kind::Refused:
        Fail(SqlServerError(response_.Errors(), response_.Infos()));
    case LoginVerdict::Kind::ResourceRefused:
        Fail(SqlServerError::Client(ClientError::ResourceRefused, ClientText::ResourceRefused(server, flow.Answer().fedAuthInfo->spn)));
    case LoginVerdict::Kind::ServerNotProven:
        Fail(SqlServerError::Client(ClientError::IntegratedSignInFailed, IntegratedSignInText::ServerNotProven(server)));
    case LoginVerdict::Kind::ProtocolViolation:
    case LoginVerdict::Kind::RequestToken:
        break;
    }
    Fail(protocol(flow.Verdict().problem));
}

QCoro::Task<FlowStep> Connection::DriveResponseAsync(Flow& flow, Deadline deadline, std::stop_token stop, bool opening) {
    FlowStep step = FlowStep::Failed;
    WaitOutcome outcome = WaitOutcome::Ready;
    try {
        outcome = co_await transport_.DriveAsync(flow, step, deadline, stop);
    } catch (const SqlServerError&) {
        Close();
        // The server ends the connection after an error of class 20 or
        // more: its own words say more than the broken connection.
        if (!response_.Errors().isEmpty()) throw SqlServerError(response_.Errors(), response_.Infos());
        throw;
    }
    if (outcome != WaitOutcome::Ready) {
        if (!opening) co_await AttentionAsync();
        FailTimeout(outcome, opening);
    }
    if (step == FlowStep::Failed) FailFlow(response_.Failure());
    co_return step;
}

QCoro::Task<AccessToken> Connection::RequestTokenAsync(const FedAuthInfoToken& info, Deadline deadline, std::stop_token stop) {
    // The callback's stop fires on the caller's stop or at the connect
    // time-out, whichever comes first.
    std::stop_source limit;
    std::stop_callback forward(stop, [&limit] { limit.request_stop(); });
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&limit, &timedOut] {
        timedOut = true;
        limit.request_stop();
    });
    if (deadline != NoDeadline())
        timer.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(0)));
    std::optional<AccessToken> token;
    try {
        token = co_await accessToken_(info.spn, info.stsUrl, limit.get_token());
    } catch (const OperationCanceledError&) {
        if (!stop.stop_requested() && timedOut) FailTimeout(WaitOutcome::TimedOut, true);
        throw;
    }
    if (stop.stop_requested()) FailTimeout(WaitOutcome::Canceled, true);
    if (timedOut || Clock::now() >= deadline) FailTimeout(WaitOutcome::TimedOut, true);
    if (token->token.IsEmpty()) throw InvalidOperationError(QStringLiteral("The access-token callback gave an empty token."));
    co_return std::move(*token);
}

void Connection::BeginRequest(std::optional<FlowMessage> request) {
    response_.Begin(std::move(request));
    phase_ = Phase::Busy;
    ++request_;
}

void Connection::ThrowIfErrors() {
    if (response_.Errors().isEmpty()) return;
    const QList<SqlError> errors = response_.TakeErrors();
    SqlServerError error(errors, response_.Infos());
    if (error.IsFatal()) Close();
    throw error;
}

QCoro::Task<bool> Connection::NextTokenAsync(Deadline deadline, std::stop_token stop) {
    // Most tokens are in the packet at hand: nothing to send or read, no wait.
    FlowStep step = response_.Next();
    if (step == FlowStep::NeedPacket || step == FlowStep::Send)
        step = co_await DriveResponseAsync(response_, deadline, std::move(stop), false);
    if (step == FlowStep::Failed) FailFlow(response_.Failure());
    if (step != FlowStep::End) co_return true;
    phase_ = Phase::Idle;
    // The buffers a response grew are given back: a connection waits far
    // longer between requests than it reads, and a check of many servers
    // keeps hundreds waiting at once.
    ReleaseBuffers();
    co_return false;
}

QCoro::Task<bool> Connection::AttentionAsync() {
    try {
        const Deadline deadline = DeadlineAfter(kAttentionWait);
        AttentionFlow attention(response_);
        FlowStep step = FlowStep::Failed;
        const WaitOutcome outcome = co_await transport_.DriveAsync(attention, step, deadline, {});
        if (outcome == WaitOutcome::Ready && step == FlowStep::End) {
            phase_ = Phase::Idle;
            co_return true;
        }
    } catch (const std::exception&) {
        // Whatever failed, the connection cannot be trusted any more.
    }
    Close();
    co_return false;
}

QCoro::Task<void> Connection::DrainAsync(Deadline deadline, std::stop_token stop) {
    for (;;) {
        const bool more = co_await NextTokenAsync(deadline, stop);
        if (!more) break;
    }
}

QCoro::Task<Reader> Connection::ExecuteReaderAsync(Command command, std::stop_token stop) {
    RequireOpen();
    const Deadline deadline = DeadlineAfter(command.timeout);
    if (phase_ == Phase::Busy) {
        // A reader was left unread: finish its response first, dropping its
        // errors, which nobody is left to hear.
        co_await DrainAsync(deadline, stop);
    }
    RequireQuiet();
    // Parameters the request cannot carry are refused before anything is sent.
    const bool rpc = !command.parameters.isEmpty();
    const QByteArray message = rpc ? EncodeExecuteSql(command.text, command.parameters, session_.transactionDescriptor,
                                                      session_.collation.value_or(Collation{}))
                                   : EncodeSqlBatch(command.text, session_.transactionDescriptor);
    // The request goes out as its first token is asked for.
    BeginRequest(FlowMessage{rpc ? PacketType::Rpc : PacketType::SqlBatch, message, TakeResetStatus()});
    const uint64_t request = request_;
    for (;;) {
        const bool more = co_await NextTokenAsync(deadline, stop);
        if (!more) break;
        if (parser_.Kind() == TokenKind::ColMetadata && !parser_.Columns().empty()) {
            if (!response_.Errors().isEmpty()) {
                co_await DrainAsync(deadline, stop);
                ThrowIfErrors();
            }
            co_return Reader(this, request, true, command.timeout);
        }
    }
    ThrowIfErrors();
    co_return Reader(this, request, false, command.timeout);
}

QCoro::Task<std::optional<SqlValue>> Connection::ExecuteScalarAsync(Command command, std::stop_token stop) {
    Reader reader = co_await ExecuteReaderAsync(std::move(command), stop);
    std::optional<SqlValue> value;
    const bool row = co_await reader.ReadAsync(stop);
    if (row && reader.FieldCount() > 0 && !reader.IsNull(0)) value = reader.Value(0);
    co_await reader.CloseAsync(stop);
    co_return value;
}

QCoro::Task<int64_t> Connection::ExecuteNonQueryAsync(Command command, std::stop_token stop) {
    Reader reader = co_await ExecuteReaderAsync(std::move(command), stop);
    co_return co_await reader.CloseAsync(stop);
}

QCoro::Task<void> Connection::TransactionAsync(TransactionRequest request, std::stop_token stop) {
    RequireOpen();
    const Deadline deadline = DeadlineAfter(kTransactionTimeout);
    if (phase_ == Phase::Busy) co_await DrainAsync(deadline, stop);
    const bool open = InTransaction();
    if (request == TransactionRequest::Rollback && !open) co_return;
    if (request == TransactionRequest::Begin && open)
        throw InvalidOperationError(QStringLiteral("A transaction is already open on this connection."));
    if (request == TransactionRequest::Commit && !open)
        throw InvalidOperationError(QStringLiteral("No transaction is open on this connection: it was committed or the server rolled it back."));
    RequireQuiet();
    BeginRequest(FlowMessage{PacketType::TransactionManager,
                             EncodeTransactionRequest(request, session_.transactionDescriptor), TakeResetStatus()});
    co_await DrainAsync(deadline, stop);
    ThrowIfErrors();
    if (request == TransactionRequest::Begin && !InTransaction())
        Fail(SqlServerError::Client(ClientError::ProtocolViolation,
                                    ClientText::ProtocolViolation(transport_.Server(), QStringLiteral("a transaction began without a descriptor"))));
}

QCoro::Task<void> Connection::BeginTransactionAsync(std::stop_token stop) {
    return TransactionAsync(TransactionRequest::Begin, std::move(stop));
}

QCoro::Task<void> Connection::CommitAsync(std::stop_token stop) {
    return TransactionAsync(TransactionRequest::Commit, std::move(stop));
}

QCoro::Task<void> Connection::RollbackAsync(std::stop_token stop) {
    return TransactionAsync(TransactionRequest::Rollback, std::move(stop));
}

} // namespace quillmar::tds
