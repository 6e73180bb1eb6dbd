#include "tds/connection.h"

#include "tds/login7.h"
#include "tds/prelogin.h"
#include "tds/sql_batch.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace quillmar::tds {

namespace {

// How long the server has to acknowledge an ATTENTION before the connection
// is given up.
constexpr std::chrono::seconds kAttentionWait{5};
constexpr qsizetype kMaxPreloginResponse = 64 * 1024;
// The oldest protocol whose token formats this client reads (SQL Server 2005).
constexpr uint32_t kOldestTdsVersion = 0x72090002;

const QString kSevereError = QStringLiteral(
    "A severe error occurred on the current command.  The results, if any, should be discarded.");

void RequireLength(const QString& value, const QString& parameter) {
    if (value.size() > kMaxLoginFieldChars)
        throw ArgumentError(QStringLiteral("%1 is longer than %2 characters.").arg(parameter).arg(kMaxLoginFieldChars),
                            parameter);
}

} // namespace

Connection::Connection(ConnectionSettings settings, DataSource source)
    : settings_(std::move(settings)), source_(std::move(source)), transport_(settings_.dataSource.trimmed()) {}

Connection::~Connection() { Close(); }

bool Connection::IsOpen() const { return phase_ != Phase::Closed && transport_.IsOpen(); }

void Connection::Close() {
    transport_.Close();
    phase_ = Phase::Closed;
}

void Connection::RequireOpen() const {
    if (!IsOpen()) throw InvalidOperationError(QStringLiteral("The connection is closed."));
}

void Connection::Fail(SqlServerError error) {
    Close();
    throw error;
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
    DataSource source = DataSource::Parse(settings.dataSource);
    if (!source.instance.isEmpty())
        throw InvalidOperationError(QStringLiteral(
            "Named instances are not supported yet: give the instance's port instead (host,port)."));
    if (settings.integratedSecurity)
        throw InvalidOperationError(QStringLiteral("Windows integrated security is not supported yet."));
    if (!credential) throw ArgumentMissingError(QStringLiteral("credential"));
    RequireLength(credential->userName, QStringLiteral("UserName"));
    if (credential->password.Length() > kMaxLoginFieldChars)
        throw ArgumentError(QStringLiteral("Password is longer than %1 characters.").arg(kMaxLoginFieldChars),
                            QStringLiteral("Password"));
    RequireLength(settings.initialCatalog.trimmed(), QStringLiteral("InitialCatalog"));
    RequireLength(settings.applicationName, QStringLiteral("ApplicationName"));
    if (stop.stop_requested()) throw OperationCanceledError();

    std::unique_ptr<Connection> connection(new Connection(std::move(settings), std::move(source)));
    co_await connection->LoginAsync(*credential, stop);
    co_return connection;
}

QCoro::Task<void> Connection::ReadPreloginAsync(QByteArray& response, Deadline deadline, const std::stop_token& stop) {
    for (;;) {
        Packet packet;
        WaitOutcome outcome = co_await transport_.ReadPacketAsync(packet, deadline, stop);
        if (outcome != WaitOutcome::Ready) FailTimeout(outcome, true);
        if (packet.header.type != uint8_t(PacketType::TabularResult))
            Fail(SqlServerError::Client(ClientError::ProtocolViolation,
                                        ClientText::ProtocolViolation(transport_.Server(), QStringLiteral("the PRELOGIN answer is not a response"))));
        if (response.size() + qsizetype(packet.size) > kMaxPreloginResponse)
            Fail(SqlServerError::Client(ClientError::ProtocolViolation,
                                        ClientText::ProtocolViolation(transport_.Server(), QStringLiteral("the PRELOGIN answer is too long"))));
        response.append(reinterpret_cast<const char*>(packet.payload), qsizetype(packet.size));
        if (packet.header.EndOfMessage()) co_return;
    }
}

QCoro::Task<void> Connection::LoginAsync(const LoginCredential& credential, const std::stop_token& stop) {
    const Deadline deadline = DeadlineAfter(settings_.connectTimeout);
    const QString& server = transport_.Server();
    auto protocol = [&](const QString& problem) {
        return SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(server, problem));
    };
    try {
        WaitOutcome outcome = co_await transport_.ConnectAsync(source_.host, source_.port, deadline, stop);
        if (outcome != WaitOutcome::Ready) FailTimeout(outcome, true);

        transport_.SendMessage(PacketType::PreLogin, EncodePrelogin(PreloginRequest{}));
        QByteArray response;
        co_await ReadPreloginAsync(response, deadline, stop);
        PreloginResponse answer;
        DecodeResult decoded = DecodePreloginResponse(reinterpret_cast<const uint8_t*>(response.constData()),
                                                      size_t(response.size()), answer);
        if (!decoded.IsOk()) Fail(protocol(decoded.Describe()));
        switch (NegotiateEncryption(answer.encryption)) {
        case EncryptionOutcome::EncryptAll:
            break;
        case EncryptionOutcome::ServerCannotEncrypt:
            Fail(SqlServerError::Client(ClientError::EncryptionRefused, ClientText::EncryptionRefused(server)));
        case EncryptionOutcome::InvalidAnswer:
            Fail(protocol(QStringLiteral("an encryption answer the protocol does not define")));
        }

        TlsSession::Options tls;
        tls.hostName = source_.host;
        tls.trustServerCertificate = settings_.trustServerCertificate;
        outcome = co_await transport_.StartTlsAsync(std::make_unique<TlsSession>(tls), deadline, stop);
        if (outcome != WaitOutcome::Ready) FailTimeout(outcome, true);

        Login7Request login;
        login.packetSize = std::clamp<uint32_t>(settings_.packetSize, kMinPacketSize, kMaxPacketSize);
        login.clientPid = uint32_t(QCoreApplication::applicationPid());
        login.hostName = QSysInfo::machineHostName().left(kMaxLoginFieldChars);
        login.userName = credential.userName;
        login.password = credential.password;
        login.appName = settings_.applicationName;
        login.serverName = source_.host.left(kMaxLoginFieldChars);
        login.libraryName = QStringLiteral("Quillmar TDS");
        login.database = settings_.initialCatalog.trimmed();
        login.features.append(FeatureRequest{FeatureId::Utf8Support, {}});
        QByteArray message = EncodeLogin7(login);
        transport_.SendMessage(PacketType::Login7, message);
        message.fill('\0');

        BeginRequest();
        for (;;) {
            const bool more = co_await NextTokenAsync(deadline, stop, true);
            if (!more) break;
            if (parser_.Kind() == TokenKind::LoginAck) loginAck_ = parser_.LoginAck();
        }
        if (!errors_.isEmpty()) Fail(SqlServerError(errors_, infos_));
        if (!loginAck_) Fail(protocol(QStringLiteral("the login was answered without LOGINACK")));
        if (loginAck_->tdsVersion < kOldestTdsVersion) Fail(protocol(QStringLiteral("a TDS version older than 7.2")));
        serverVersion_ = loginAck_->VersionText();
        transport_.SetPacketSize(session_.packetSize);
    } catch (...) {
        Close();
        throw;
    }
}

void Connection::BeginRequest() {
    errors_.clear();
    infos_.clear();
    recordsAffected_ = -1;
    responseEnded_ = false;
    phase_ = Phase::Busy;
    ++request_;
}

void Connection::Record(const DoneToken& done) {
    if ((done.status & DoneToken::ServerError) && errors_.isEmpty()) {
        SqlError severe;
        severe.severity = 20;
        severe.message = kSevereError;
        errors_.append(severe);
    }
    if (done.HasCount() && done.currentCommand != DoneToken::SelectCommand)
        recordsAffected_ = std::max<int64_t>(recordsAffected_, 0) + int64_t(done.rowCount);
}

void Connection::ThrowIfErrors() {
    if (errors_.isEmpty()) return;
    SqlServerError error(errors_, infos_);
    errors_.clear();
    if (error.IsFatal()) Close();
    throw error;
}

QCoro::Task<bool> Connection::NextTokenAsync(Deadline deadline, std::stop_token stop, bool opening) {
    const QString& server = transport_.Server();
    for (;;) {
        DecodeResult d = parser_.Next();
        if (d.IsOk()) {
            switch (parser_.Kind()) {
            case TokenKind::Error:
                errors_.append(parser_.Message());
                break;
            case TokenKind::Info:
                infos_.append(parser_.Message());
                break;
            case TokenKind::EnvChange:
                if (DecodeResult applied = session_.Apply(parser_.EnvChange()); !applied.IsOk())
                    Fail(SqlServerError::Client(ClientError::ProtocolViolation,
                                                ClientText::ProtocolViolation(server, applied.Describe())));
                break;
            case TokenKind::Done:
                Record(parser_.Done());
                break;
            default:
                break;
            }
            co_return true;
        }
        if (d.IsMalformed())
            Fail(SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(server, d.Describe())));
        if (responseEnded_) {
            if (!parser_.Idle())
                Fail(SqlServerError::Client(ClientError::ProtocolViolation,
                                            ClientText::ProtocolViolation(server, QStringLiteral("the response ended inside a token"))));
            phase_ = Phase::Idle;
            co_return false;
        }

        Packet packet;
        WaitOutcome outcome;
        try {
            outcome = co_await transport_.ReadPacketAsync(packet, deadline, stop);
        } catch (const SqlServerError&) {
            Close();
            // The server ends the connection after an error of class 20 or
            // more: its own words say more than the broken connection.
            if (!errors_.isEmpty()) throw SqlServerError(errors_, infos_);
            throw;
        }
        if (outcome != WaitOutcome::Ready) {
            if (!opening) co_await AttentionAsync();
            FailTimeout(outcome, opening);
        }
        if (packet.header.type != uint8_t(PacketType::TabularResult))
            Fail(SqlServerError::Client(ClientError::ProtocolViolation,
                                        ClientText::ProtocolViolation(server, QStringLiteral("a packet that is not a response"))));
        parser_.Feed(packet.payload, packet.size);
        if (packet.header.EndOfMessage()) responseEnded_ = true;
    }
}

QCoro::Task<bool> Connection::AttentionAsync() {
    try {
        transport_.SendMessage(PacketType::Attention, {});
        const Deadline deadline = DeadlineAfter(kAttentionWait);
        for (;;) {
            DecodeResult d = parser_.Next();
            if (d.IsOk()) {
                if (parser_.Kind() == TokenKind::Done && parser_.Done().IsAttentionAck()) {
                    parser_.Reset();
                    responseEnded_ = false;
                    errors_.clear();
                    phase_ = Phase::Idle;
                    co_return true;
                }
                continue;
            }
            if (d.IsMalformed()) break;
            if (responseEnded_) {
                if (!parser_.Idle()) break;
                // The response ended before the server saw the ATTENTION: the
                // acknowledgement comes as a message of its own.
                responseEnded_ = false;
            }
            Packet packet;
            const WaitOutcome outcome = co_await transport_.ReadPacketAsync(packet, deadline, {});
            if (outcome != WaitOutcome::Ready) break;
            if (packet.header.type != uint8_t(PacketType::TabularResult)) break;
            parser_.Feed(packet.payload, packet.size);
            if (packet.header.EndOfMessage()) responseEnded_ = true;
        }
    } catch (const std::exception&) {
        // Whatever failed, the connection cannot be trusted any more.
    }
    Close();
    co_return false;
}

QCoro::Task<void> Connection::DrainAsync(Deadline deadline, std::stop_token stop) {
    // Loops here take the awaited value into a local first: GCC 12 resumes a
    // destroyed frame when co_await stands in a while condition.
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
    BeginRequest();
    try {
        transport_.SendMessage(PacketType::SqlBatch, EncodeSqlBatch(command.text, session_.transactionDescriptor));
    } catch (...) {
        Close();
        throw;
    }
    const uint64_t request = request_;
    for (;;) {
        const bool more = co_await NextTokenAsync(deadline, stop);
        if (!more) break;
        if (parser_.Kind() == TokenKind::ColMetadata && !parser_.Columns().empty()) {
            if (!errors_.isEmpty()) {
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

} // namespace quillmar::tds
