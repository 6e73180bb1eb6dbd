// Integrated security on a connection's login: SPNEGO tokens through GSSAPI,
// the first for LOGIN7, the others as the login flow asks.
#include "tds/connection.h"

namespace quillmar::tds {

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

QCoro::Task<SspiStep> Connection::SignInStepAsync(std::shared_ptr<IntegratedSignIn> signIn, QByteArray challenge,
                                                  Deadline deadline, std::stop_token stop) {
    QCoro::Task<SspiStep> task = StepAsync(std::move(signIn), std::move(challenge), deadline, std::move(stop));
    try {
        SspiStep step = co_await std::move(task);
        co_return step;
    } catch (const TimeoutError&) {
        FailTimeout(WaitOutcome::TimedOut, true);
    }
}

} // namespace quillmar::tds
