#pragma once

#include "tds/command.h"
#include "tds/errors.h"
#include "tds/login_flow.h"
#include "tds/response_flow.h"
#include "tds/session_state.h"
#include "tds/settings.h"
#include "tds/sspi.h"
#include "tds/token_stream.h"
#include "tds/transaction_manager.h"
#include "tds/transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace quillmar::tds {

class Reader;

// An open session with one SQL Server, encrypted from the login on. One
// request runs at a time. A SQL Server error in a request leaves the
// connection usable, and so does a time-out or cancellation that the server
// acknowledged; a failure of the connection itself (network, TLS, protocol,
// an error of class 20 or more, an unacknowledged ATTENTION) closes it.
// Not thread-safe; used from the thread that opened it.
class Connection {
public:
    // Connects, negotiates TLS, logs in with the SQL login (or, with
    // `integratedSecurity` and no credential, as the running user through
    // Kerberos) and opens the settings' database. A named instance without a
    // port is looked up with the SQL Server Browser; a server that routes the
    // login elsewhere is followed once. Failures: ArgumentError for a data
    // source that does not parse, login fields over 128 characters or a
    // credential given with integrated security, a command memory budget
    // under 1 MiB; SqlServerError for
    // everything the server or the network answers (18456 for a refused
    // login, the client's negative numbers for an unreachable server, an
    // unknown instance, connect time-out, TLS, a Kerberos sign-in that cannot
    // be made); OperationCanceledError. Nothing stays open after a failure.
    static QCoro::Task<std::unique_ptr<Connection>> OpenAsync(ConnectionSettings settings,
                                                              std::optional<LoginCredential> credential,
                                                              std::stop_token stop = {});
    // The same with Entra sign-in when `accessToken` is set (and no
    // credential is given): the callback is asked for a token for the
    // resource and authority the server names, with a stop token that fires
    // on `stop` or at the connect time-out. Only Azure SQL resources are
    // asked for: a server naming any other is refused (SqlServerError
    // ResourceRefused) before the callback runs. A failure of the callback
    // reaches the caller unchanged. ArgumentError when both or neither of
    // credential and callback are given.
    static QCoro::Task<std::unique_ptr<Connection>> OpenAsync(ConnectionSettings settings,
                                                              std::optional<LoginCredential> credential,
                                                              AccessTokenCallback accessToken, std::stop_token stop = {});

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "16.00.4135"
    QString ServerVersion() const { return serverVersion_; }
    QString Database() const { return session_.database; }
    const SessionState& Session() const { return session_; }
    const ConnectionSettings& Settings() const { return settings_; }
    bool IsOpen() const;
    void Close();
    // Open, no response in progress or left unread, no transaction, and
    // nothing arrived since the last response: a connection that can go back
    // to a pool.
    bool IsReusable() const;
    // The next request asks the server to reset the session first (settings,
    // temporary tables, open transactions and the database go back to what
    // the login made), as a pooled connection needs before its next user.
    void ResetOnNextRequest() { resetPending_ = true; }
    // Gives back the memory of empty buffers and forgets what the last
    // response left behind (its rows, errors and messages), for a
    // connection about to sit idle; the next request starts as it would
    // anyway. Nothing is forgotten while a response is being read.
    void ReleaseMemory();

    // INFO messages of the last request (or of the login), in order.
    const QList<SqlError>& Infos() const { return response_.Infos(); }

    // Sends the batch and reads up to its first result set. Only that result
    // set is read as rows; the rest of the response is drained when the rows
    // end (or on CloseAsync) and any error in it is raised then. An error
    // before the first result set drains the response and is raised here.
    QCoro::Task<Reader> ExecuteReaderAsync(Command command, std::stop_token stop = {});
    // The first column of the first row; none for NULL or no row.
    QCoro::Task<std::optional<SqlValue>> ExecuteScalarAsync(Command command, std::stop_token stop = {});
    // Rows affected by INSERT, UPDATE, DELETE and the like; -1 when none.
    QCoro::Task<int64_t> ExecuteNonQueryAsync(Command command, std::stop_token stop = {});

    // A local transaction: every request between begin and commit or roll
    // back carries its descriptor. Begin while one is open, or commit when
    // none is (the server may have rolled it back after an error), raise
    // InvalidOperationError; roll back when none is open does nothing, so it
    // can always follow a failure. Failures of the server as for commands.
    QCoro::Task<void> BeginTransactionAsync(std::stop_token stop = {});
    QCoro::Task<void> CommitAsync(std::stop_token stop = {});
    QCoro::Task<void> RollbackAsync(std::stop_token stop = {});
    bool InTransaction() const { return session_.transactionDescriptor != 0; }

private:
    friend class Reader;
    enum class Phase { Idle, Busy, Closed };

    Connection(ConnectionSettings settings, DataSource source);
    QCoro::Task<void> LoginAsync(const std::optional<LoginCredential>& credential, const std::stop_token& stop);
    // One login at one address (the first, or where routing sent it).
    QCoro::Task<void> LoginAtAsync(QString host, uint16_t port, const std::optional<LoginCredential>& credential,
                                   Deadline deadline, std::stop_token stop);
    // Drives a flow of the current response until it has a token, ends or
    // fails (raised). A broken connection raises the server's own errors
    // when it sent some; a time-out or stop is answered with ATTENTION
    // (unless `opening`, when it is the connect time-out) and raised.
    QCoro::Task<FlowStep> DriveResponseAsync(Flow& flow, Deadline deadline, std::stop_token stop, bool opening);
    QCoro::Task<AccessToken> RequestTokenAsync(const FedAuthInfoToken& info, Deadline deadline, std::stop_token stop);
    // Integrated security (connection_sspi.cpp): the first SPNEGO token for
    // LOGIN7, then the steps the login flow asks for with the server's SSPI
    // tokens.
    QCoro::Task<IntegratedSignInStart> BeginIntegratedSignInAsync(QString host, uint16_t port, Deadline deadline,
                                                                  std::stop_token stop);
    // One step of integrated sign-in with the server's token, off the loop.
    QCoro::Task<SspiStep> SignInStepAsync(std::shared_ptr<IntegratedSignIn> signIn, QByteArray challenge, Deadline deadline,
                                          std::stop_token stop);
    QCoro::Task<void> TransactionAsync(TransactionRequest request, std::stop_token stop);
    // Drives a flow of the opening (PRELOGIN, TLS) to its end or failure; a
    // time-out is the connect time-out.
    QCoro::Task<FlowStep> DriveOpeningAsync(Flow& flow, Deadline deadline, std::stop_token stop);
    // The next token of the current response; false once it has ended.
    QCoro::Task<bool> NextTokenAsync(Deadline deadline, std::stop_token stop);
    QCoro::Task<bool> AttentionAsync();
    // Reads the response to its end; errors stay collected.
    QCoro::Task<void> DrainAsync(Deadline deadline, std::stop_token stop);
    void RequireOpen() const;
    // A connection whose server sent something unasked (or closed its side)
    // while no request was out is closed: what it sent would be read as the
    // answer to the next request.
    void RequireQuiet();
    // A new response, with the request that asks for it (none during login,
    // whose flow sends its own).
    void BeginRequest(std::optional<FlowMessage> request = std::nullopt);
    // Gives back the memory of the empty byte buffers (packets, tokens, TLS).
    void ReleaseBuffers();
    // ResetConnection once after ResetOnNextRequest, else nothing.
    uint8_t TakeResetStatus();
    void ThrowIfErrors();
    [[noreturn]] void Fail(SqlServerError error);
    [[noreturn]] void FailTimeout(WaitOutcome outcome, bool opening);
    // The failure of a flow that found bytes it cannot take.
    [[noreturn]] void FailFlow(const DecodeResult& failure);
    [[noreturn]] void FailProtocol(const QString& problem);

    ConnectionSettings settings_;
    DataSource source_;
    Transport transport_;
    TokenStreamParser parser_;
    SessionState session_;
    ResponseFlow response_{parser_, session_};
    Phase phase_ = Phase::Idle;
    uint64_t request_ = 0;
    QString serverVersion_;
    AccessTokenCallback accessToken_;
    bool resetPending_ = false;
};

// The rows of a request's first result set, read one at a time. The values
// of the current row stay valid until the next read. A reader belongs to the
// request that made it and must not outlive its connection; one left unread
// is drained (its errors dropped) before the connection's next request.
class Reader {
public:
    Reader() = default;
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    ~Reader() = default;

    // Moves to the next row; false when the result set has ended, after the
    // rest of the response was drained and any error in it raised.
    QCoro::Task<bool> ReadAsync(std::stop_token stop = {});
    // Drains the rest of the response, raises its errors and gives the rows
    // affected (-1 when none).
    QCoro::Task<int64_t> CloseAsync(std::stop_token stop = {});

    int FieldCount() const;
    const Column& ColumnAt(int ordinal) const;
    QString Name(int ordinal) const { return ColumnAt(ordinal).name; }
    QString SqlTypeName(int ordinal) const { return ColumnAt(ordinal).type.SqlTypeName(); }
    // The ordinal of the first column so named (ignoring case), or -1.
    int Ordinal(const QString& name) const;

    bool IsNull(int ordinal) const { return tds::IsNull(Value(ordinal)); }
    const SqlValue& Value(int ordinal) const;

    // Typed access. Each raises InvalidOperationError on NULL and on a value
    // of another type; integers widen, and Double takes real, float, decimal
    // and money.
    bool Bool(int ordinal) const;
    int32_t Int32(int ordinal) const;
    int64_t Int64(int ordinal) const;
    double Double(int ordinal) const;
    QString String(int ordinal) const;
    QByteArray Bytes(int ordinal) const;
    QUuid Guid(int ordinal) const;
    SqlDecimal Decimal(int ordinal) const;
    // datetime, smalldatetime, datetime2 and date as ticks since 0001-01-01.
    int64_t DateTimeTicks(int ordinal) const;

private:
    friend class Connection;
    Reader(Connection* connection, uint64_t request, bool hasResult, std::chrono::seconds timeout);
    bool Current() const;
    void CheckRow(int ordinal) const;

    Connection* connection_ = nullptr;
    uint64_t request_ = 0;
    bool hasResult_ = false;
    bool onRow_ = false;
    bool finished_ = false;
    std::chrono::seconds timeout_{0};
};

} // namespace quillmar::tds
