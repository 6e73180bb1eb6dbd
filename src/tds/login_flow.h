#pragma once

#include "tds/response_flow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmar::tds {

// What one login response said, beside its errors and ENVCHANGEs.
struct LoginAnswer {
    std::optional<LoginAckToken> loginAck;
    std::optional<FedAuthInfoToken> fedAuthInfo;
    std::optional<QByteArray> sspi; // the server's SPNEGO token
    bool fedAuthAcknowledged = false;
};

// Reads one login response (to LOGIN7, to the Entra token, or to an SSPI
// token) into a LoginAnswer. Pure, as ResponseFlow.
class LoginResponseFlow final : public Flow {
public:
    explicit LoginResponseFlow(ResponseFlow& response) : response_(response) {}

    // A login at a new server: forgets every answer.
    void Restart() { answer_ = {}; }
    // The next response of the same login: LOGINACK and acknowledgements stay.
    void Begin();
    void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) override {
        response_.OnPacket(header, payload, size);
    }
    // NeedPacket, End (the answer is whole) or Failed.
    FlowStep Next() override;
    const LoginAnswer& Answer() const { return answer_; }

private:
    ResponseFlow& response_;
    LoginAnswer answer_;
};

// How the client signs in, for judging a login response.
enum class LoginMode : uint8_t { SqlLogin, Entra, Integrated };

// What a login response means, once any integrated sign-in exchange is over.
struct LoginVerdict {
    enum class Kind : uint8_t {
        Accepted,          // logged in here
        Routed,            // logged in, but sent elsewhere: log in again at the session's routing target
        RequestToken,      // FEDAUTHINFO: ask for an Entra token for the resource and send it
        Refused,           // the server's errors say why
        ResourceRefused,   // a token for a resource outside Azure SQL was asked for
        ProtocolViolation, // `problem` says what
    };
    Kind kind = Kind::Accepted;
    QString problem;
    bool operator==(const LoginVerdict&) const = default;
};

// The one place where a login response is judged. `tokenSent`: the Entra
// token went out already (this is the answer to it).
LoginVerdict JudgeLogin(const LoginAnswer& answer, const QList<SqlError>& errors, const SessionState& session,
                        LoginMode mode, bool tokenSent);

} // namespace quillmar::tds
