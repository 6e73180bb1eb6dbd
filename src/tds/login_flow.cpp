#include "tds/login_flow.h"

#include "tds/fedauth.h"
#include "tds/login7.h"

namespace quillmar::tds {

namespace {
// The oldest protocol whose token formats this client reads (SQL Server 2005).
constexpr uint32_t kOldestTdsVersion = 0x72090002;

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

} // namespace quillmar::tds
