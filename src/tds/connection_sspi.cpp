// Integrated security on a connection's login: SPNEGO tokens through GSSAPI
// in LOGIN7 and in SSPI messages, until the server accepts or refuses.
#include "tds/connection.h"

namespace quillmar::tds {

namespace {
// More rounds than Kerberos ever needs: a server that keeps asking is broken.
constexpr int kMaxSspiRounds = 8;
} // namespace

QCoro::Task<IntegratedSignInStart> Connection::BeginIntegratedSignInAsync(QString host, uint16_t port, Deadline deadline,
                                                                          std::stop_token stop) {
    // A named instance reached without a port is registered under its name;
    // everything else under its port.
    const bool byInstance = !source_.instance.isEmpty() && !source_.portGiven && host == source_.host;
    const QString portOrInstance = byInstance ? source_.instance : QString::number(port);
    QCoro::Task<IntegratedSignInStart> task =
        StartIntegratedSignInAsync(host, portOrInstance, transport_.Server(), deadline, stop);
    try {
        IntegratedSignInStart start = co_await std::move(task);
        co_return start;
    } catch (const TimeoutError&) {
        FailTimeout(WaitOutcome::TimedOut, true);
    }
}

QCoro::Task<void> Connection::ContinueIntegratedSignInAsync(std::shared_ptr<IntegratedSignIn> signIn, Deadline deadline,
                                                            std::stop_token stop) {
    const QString& server = transport_.Server();
    auto protocol = [&](const QString& problem) {
        return SqlServerError::Client(ClientError::ProtocolViolation, ClientText::ProtocolViolation(server, problem));
    };
    // Without integrated sign-in the caller judges the answer (and refuses
    // an SSPI token in it).
    if (!signIn) co_return;
    const LoginAnswer& answer = login_.Answer();
    try {
        for (int round = 0; answer.sspi && !answer.loginAck && !answer.fedAuthInfo && response_.Errors().isEmpty(); ++round) {
            if (round == kMaxSspiRounds) Fail(protocol(QStringLiteral("integrated sign-in that does not end")));
            QCoro::Task<SspiStep> task = StepAsync(signIn, *answer.sspi, deadline, stop);
            const SspiStep step = co_await std::move(task);
            if (step.token.isEmpty()) Fail(protocol(QStringLiteral("an SSPI token after the sign-in was complete")));
            transport_.SendMessage(PacketType::Sspi, step.token);
            co_await ReadLoginResponseAsync(deadline, stop);
        }
        // The caller reports errors and what breaks the protocol.
        if (!response_.Errors().isEmpty() || !answer.loginAck || answer.fedAuthInfo) co_return;
        // The server's last token proves its identity.
        if (answer.sspi && !signIn->IsComplete()) {
            QCoro::Task<SspiStep> task = StepAsync(signIn, *answer.sspi, deadline, stop);
            co_await std::move(task);
        }
    } catch (const TimeoutError&) {
        FailTimeout(WaitOutcome::TimedOut, true);
    }
    if (!signIn->IsComplete())
        Fail(SqlServerError::Client(ClientError::IntegratedSignInFailed, IntegratedSignInText::ServerNotProven(server)));
}

} // namespace quillmar::tds
