#pragma once

#include "tds/flow.h"
#include "tds/prelogin.h"
#include "tds/tls_session.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillmar::tds {

// The PRELOGIN exchange: the client's hello out, the server's answer (one
// message of 64 KiB at most) read and its encryption judged. Send (the
// hello), NeedPacket until the answer is whole, then End when the server
// agrees to encrypt the session, else Failed.
class PreloginFlow final : public Flow {
public:
    explicit PreloginFlow(const PreloginRequest& request);

    FlowStep Next() override;
    void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) override;
    FlowMessage TakeMessage() override;

    // Valid at End.
    const PreloginResponse& Answer() const { return answer_; }
    // After Failed: the server cannot encrypt (it has no certificate, or
    // refuses) rather than breaking the protocol, which Problem() describes.
    bool Refused() const { return refused_; }
    const QString& Problem() const { return problem_; }

private:
    FlowStep Fail(QString problem);

    QByteArray hello_;
    QByteArray answerBytes_;
    PreloginResponse answer_;
    bool sent_ = false;
    bool whole_ = false;
    bool judged_ = false;
    bool refused_ = false;
    bool failed_ = false;
    QString problem_;
};

// The TLS handshake, carried in PRELOGIN packets: TlsStep (the driver takes
// a step of the session's handshake, which may run on another thread, and
// reports it), Send what the step made, NeedPacket for the server's next
// flight, until End or Failed. Afterwards every byte on the connection is
// TLS: bytes the server sent past its last flight came in the clear, and
// CheckNothingFollows fails the flow for them.
class TlsHandshakeFlow final : public Flow {
public:
    explicit TlsHandshakeFlow(std::shared_ptr<TlsSession> tls) : tls_(std::move(tls)) {}

    FlowStep Next() override;
    void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) override;
    FlowMessage TakeMessage() override;
    std::shared_ptr<TlsSession> TlsToStep() const override { return tls_; }
    void OnTlsStep(TlsSession::Step step) override;

    // At End: the bytes the driver holds beyond the last packet.
    void CheckNothingFollows(size_t bufferedBytes);

    const std::shared_ptr<TlsSession>& Session() const { return tls_; }
    // After Failed: TLS itself failed (the certificate, key agreement), as
    // against a broken protocol; Problem() says what.
    bool TlsFailed() const { return tlsFailed_; }
    const QString& Problem() const { return problem_; }

private:
    enum class State : uint8_t { Step, Stepping, Sending, Reading, Done, Failed };
    FlowStep Fail(QString problem, bool tls);

    std::shared_ptr<TlsSession> tls_;
    State state_ = State::Step;
    TlsSession::Step last_ = TlsSession::Step::NeedInput;
    QByteArray output_;
    bool tlsFailed_ = false;
    QString problem_;
};

} // namespace quillmar::tds
