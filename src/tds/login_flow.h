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
        ServerNotProven,   // integrated sign-in: the server did not prove its identity
    };
    Kind kind = Kind::Accepted;
    QString problem;
    bool operator==(const LoginVerdict&) const = default;
};

// The one place where a login response is judged. `tokenSent`: the Entra
// token went out already (this is the answer to it).
LoginVerdict JudgeLogin(const LoginAnswer& answer, const QList<SqlError>& errors, const SessionState& session,
                        LoginMode mode, bool tokenSent);

// The whole login once TLS is up: LOGIN7 out, each answer read and judged.
// What only the outside can give is asked for with FlowStep::Ask: an Entra
// token (from the access-token callback) or a step of integrated sign-in
// (GSSAPI, off the event loop). Ends with the verdict (accepted, routed, or
// why not); Failed when the bytes broke the protocol or the memory budget
// (the response's Failure()).
class LoginFlow final : public Flow {
public:
    enum class Need : uint8_t { AccessToken, SignInStep };

    // `login7` is the encoded LOGIN7 (with integrated security, carrying the
    // sign-in's first token, and `signInComplete` whether that step finished
    // the client's side). The response begins anew for each answer.
    LoginFlow(ResponseFlow& response, QByteArray login7, LoginMode mode, bool signInComplete = false);

    FlowStep Next() override;
    void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) override {
        answer_.OnPacket(header, payload, size);
    }
    FlowMessage TakeMessage() override;

    // After Ask: what is needed, and what it is for.
    Need Needs() const { return need_; }
    // The server's FEDAUTHINFO: the resource and authority to ask a token of.
    const FedAuthInfoToken& TokenRequest() const { return *answer_.Answer().fedAuthInfo; }
    // The server's SSPI token to take the next step of the sign-in with.
    const QByteArray& SignInChallenge() const { return *answer_.Answer().sspi; }
    // The Entra token message (EncodeFedAuthToken) to send.
    void GiveAccessToken(QByteArray message);
    // The token the sign-in step made (empty when none) and whether the
    // client's side is done.
    void GiveSignInStep(QByteArray token, bool complete);

    // At End.
    const LoginVerdict& Verdict() const { return verdict_; }
    const LoginAnswer& Answer() const { return answer_.Answer(); }

private:
    enum class State : uint8_t { Sending, Reading, Judging, Asking, Done };
    FlowStep Judge();
    FlowStep Finish(LoginVerdict verdict);

    ResponseFlow& response_;
    LoginResponseFlow answer_;
    LoginMode mode_;
    State state_ = State::Sending;
    FlowMessage pending_;
    Need need_ = Need::AccessToken;
    LoginVerdict verdict_;
    bool tokenSent_ = false;
    bool signInComplete_ = false;
    // The server's last SSPI token, which proves its identity, was taken.
    bool lastStepTaken_ = false;
    int rounds_ = 0;
};

} // namespace quillmar::tds
