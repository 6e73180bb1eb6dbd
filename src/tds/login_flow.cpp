#include "tds/login_flow.h"

#include "tds/fedauth.h"
#include "tds/login7.h"

namespace quillmar::tds {

namespace {
// The oldest protocol whose token formats this client reads (SQL Server 2005).
constexpr uint32_t kOldestTdsVersion = 0x72090002;
// More rounds than Kerberos ever needs: a server that keeps asking is broken.
constexpr int kMaxSspiRounds = 8;

LoginVerdict Violation(const char* problem) {
    return {LoginVerdict::Kind::ProtocolViolation, QString::fromLatin1(problem)};
}
} // namespace

void LoginResponseFlow::Begin() {
    response_.Begin();
    answer_.fedAuthInfo.reset();
    answer_.sspi.reset();
}

FlowStep LoginResponseFlow::Next() {
    TokenStreamParser& parser = response_.Parser();
    for (;;) {
        const FlowStep step = response_.Next();
        if (step != FlowStep::Token) return step;
        switch (parser.Kind()) {
        case TokenKind::LoginAck:
            answer_.loginAck = parser.LoginAck();
            break;
        case TokenKind::FedAuthInfo:
            answer_.fedAuthInfo = parser.FedAuthInfo();
            break;
        case TokenKind::Sspi:
            answer_.sspi = parser.Sspi();
            break;
        case TokenKind::FeatureExtAck:
            for (const FeatureAck& ack : parser.FeatureAcks())
                if (ack.featureId == FeatureId::FedAuth) answer_.fedAuthAcknowledged = true;
            break;
        default:
            break;
        }
    }
}

LoginVerdict JudgeLogin(const LoginAnswer& answer, const QList<SqlError>& errors, const SessionState& session,
                        LoginMode mode, bool tokenSent) {
    using Kind = LoginVerdict::Kind;
    if (answer.fedAuthInfo) {
        if (mode != LoginMode::Entra) {
            return Violation(mode == LoginMode::Integrated ? "FEDAUTHINFO during integrated sign-in"
                                                           : "FEDAUTHINFO for a login without Entra sign-in");
        }
        if (tokenSent) return Violation("a second FEDAUTHINFO");
        if (!errors.isEmpty()) return {Kind::Refused, {}};
        // The server names the resource: a token goes only to Azure SQL.
        if (!IsAllowedTokenResource(answer.fedAuthInfo->spn)) return {Kind::ResourceRefused, {}};
        return {Kind::RequestToken, {}};
    }
    if (answer.sspi && mode != LoginMode::Integrated)
        return Violation("an SSPI token for a login without integrated security");
    if (!errors.isEmpty()) return {Kind::Refused, {}};
    if (!answer.loginAck) return Violation("the login was answered without LOGINACK");
    if (answer.loginAck->tdsVersion < kOldestTdsVersion) return Violation("a TDS version older than 7.2");
    if (mode == LoginMode::Entra && !answer.fedAuthAcknowledged) return Violation("Entra sign-in was not acknowledged");
    if (session.routing) {
        if (session.routing->server.isEmpty() || session.routing->port == 0)
            return Violation("a routing that cannot be followed");
        return {Kind::Routed, {}};
    }
    return {Kind::Accepted, {}};
}

LoginFlow::LoginFlow(ResponseFlow& response, QByteArray login7, LoginMode mode, bool signInComplete)
    : response_(response), answer_(response), mode_(mode), pending_{PacketType::Login7, std::move(login7), 0, true},
      signInComplete_(signInComplete) {
    answer_.Restart();
}

FlowMessage LoginFlow::TakeMessage() {
    // The answer to what goes out now is a response of its own.
    state_ = State::Reading;
    answer_.Begin();
    return std::exchange(pending_, {});
}

FlowStep LoginFlow::Next() {
    switch (state_) {
    case State::Sending:
        return FlowStep::Send;
    case State::Reading: {
        const FlowStep step = answer_.Next();
        if (step != FlowStep::End) return step;
        state_ = State::Judging;
        return Judge();
    }
    case State::Judging:
        return Judge();
    case State::Asking:
        return FlowStep::Ask;
    case State::Done:
        break;
    }
    return FlowStep::End;
}

FlowStep LoginFlow::Finish(LoginVerdict verdict) {
    verdict_ = std::move(verdict);
    state_ = State::Done;
    return FlowStep::End;
}

FlowStep LoginFlow::Judge() {
    const LoginAnswer& answer = answer_.Answer();
    const bool errors = !response_.Errors().isEmpty();
    if (mode_ == LoginMode::Integrated && !errors && !answer.fedAuthInfo) {
        if (answer.sspi && !answer.loginAck) {
            // The server answers the sign-in's token with one of its own.
            if (rounds_ == kMaxSspiRounds) return Finish(Violation("integrated sign-in that does not end"));
            ++rounds_;
            need_ = Need::SignInStep;
            state_ = State::Asking;
            return FlowStep::Ask;
        }
        if (answer.loginAck && answer.sspi && !signInComplete_ && !lastStepTaken_) {
            // Accepted with the server's last token, which proves its identity.
            lastStepTaken_ = true;
            need_ = Need::SignInStep;
            state_ = State::Asking;
            return FlowStep::Ask;
        }
        if (answer.loginAck && !signInComplete_) return Finish({LoginVerdict::Kind::ServerNotProven, {}});
    }
    LoginVerdict verdict = JudgeLogin(answer, response_.Errors(), response_.Session(), mode_, tokenSent_);
    if (verdict.kind != LoginVerdict::Kind::RequestToken) return Finish(std::move(verdict));
    need_ = Need::AccessToken;
    state_ = State::Asking;
    return FlowStep::Ask;
}

void LoginFlow::GiveAccessToken(QByteArray message) {
    if (state_ != State::Asking || need_ != Need::AccessToken) return;
    tokenSent_ = true;
    pending_ = {PacketType::FedAuthToken, std::move(message), 0, true};
    state_ = State::Sending;
}

void LoginFlow::GiveSignInStep(QByteArray token, bool complete) {
    if (state_ != State::Asking || need_ != Need::SignInStep) return;
    signInComplete_ = complete;
    if (lastStepTaken_) {
        state_ = State::Judging;
        return;
    }
    if (token.isEmpty()) {
        Finish(Violation("an SSPI token after the sign-in was complete"));
        return;
    }
    pending_ = {PacketType::Sspi, std::move(token)};
    state_ = State::Sending;
}

} // namespace quillmar::tds
