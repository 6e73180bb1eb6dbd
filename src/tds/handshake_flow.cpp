#include "tds/handshake_flow.h"

#include <utility>

namespace quillmar::tds {

namespace {
constexpr qsizetype kMaxPreloginAnswer = 64 * 1024;
} // namespace

// ---------------------------------------------------------------- PRELOGIN

PreloginFlow::PreloginFlow(const PreloginRequest& request) : hello_(EncodePrelogin(request)) {}

FlowStep PreloginFlow::Fail(QString problem) {
    failed_ = true;
    if (problem_.isEmpty()) problem_ = std::move(problem);
    return FlowStep::Failed;
}

FlowMessage PreloginFlow::TakeMessage() { return {PacketType::PreLogin, std::exchange(hello_, {})}; }

void PreloginFlow::OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) {
    if (failed_) return;
    if (!sent_ || whole_) {
        Fail(QStringLiteral("a packet after the end of the PRELOGIN answer"));
        return;
    }
    if (header.type != uint8_t(PacketType::TabularResult)) {
        Fail(QStringLiteral("the PRELOGIN answer is not a response"));
        return;
    }
    if (answerBytes_.size() + qsizetype(size) > kMaxPreloginAnswer) {
        Fail(QStringLiteral("the PRELOGIN answer is too long"));
        return;
    }
    answerBytes_.append(reinterpret_cast<const char*>(payload), qsizetype(size));
    whole_ = header.EndOfMessage();
}

FlowStep PreloginFlow::Next() {
    if (failed_) return FlowStep::Failed;
    if (!sent_) {
        sent_ = true;
        return FlowStep::Send;
    }
    if (!whole_) return FlowStep::NeedPacket;
    if (judged_) return FlowStep::End;
    const DecodeResult decoded = DecodePreloginResponse(reinterpret_cast<const uint8_t*>(answerBytes_.constData()),
                                                        size_t(answerBytes_.size()), answer_);
    if (!decoded.IsOk()) return Fail(decoded.Describe());
    switch (NegotiateEncryption(answer_.encryption)) {
    case EncryptionOutcome::EncryptAll:
        judged_ = true;
        return FlowStep::End;
    case EncryptionOutcome::ServerCannotEncrypt:
        refused_ = true;
        return Fail(QStringLiteral("the server cannot encrypt the session"));
    case EncryptionOutcome::InvalidAnswer:
        break;
    }
    return Fail(QStringLiteral("an encryption answer the protocol does not define"));
}

// ---------------------------------------------------------------- TLS

FlowStep TlsHandshakeFlow::Fail(QString problem, bool tls) {
    state_ = State::Failed;
    tlsFailed_ = tls;
    problem_ = std::move(problem);
    return FlowStep::Failed;
}

FlowStep TlsHandshakeFlow::Next() {
    switch (state_) {
    case State::Step:
        state_ = State::Stepping;
        return FlowStep::TlsStep;
    case State::Stepping:
        // The step asked for has not been reported yet.
        return FlowStep::TlsStep;
    case State::Sending:
        // What the step made goes out first, a failure's alert included.
        if (!output_.isEmpty()) return FlowStep::Send;
        if (last_ == TlsSession::Step::Done) {
            state_ = State::Done;
            return FlowStep::End;
        }
        if (last_ == TlsSession::Step::Failed) return Fail(tls_->Problem(), true);
        state_ = State::Reading;
        return FlowStep::NeedPacket;
    case State::Reading:
        return FlowStep::NeedPacket;
    case State::Done:
        return FlowStep::End;
    case State::Failed:
        break;
    }
    return FlowStep::Failed;
}

FlowMessage TlsHandshakeFlow::TakeMessage() { return {PacketType::PreLogin, std::exchange(output_, {})}; }

void TlsHandshakeFlow::OnTlsStep(TlsSession::Step step) {
    if (state_ != State::Stepping) return;
    last_ = step;
    output_ = tls_->TakeOutput();
    state_ = State::Sending;
}

void TlsHandshakeFlow::OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) {
    if (state_ == State::Failed) return;
    if (state_ != State::Reading) {
        Fail(state_ == State::Done ? QStringLiteral("data after the TLS handshake")
                                   : QStringLiteral("a packet the TLS handshake did not wait for"),
             false);
        return;
    }
    // The handshake travels in PRELOGIN packets; some servers answer in
    // response packets.
    if (header.type != uint8_t(PacketType::PreLogin) && header.type != uint8_t(PacketType::TabularResult)) {
        Fail(QStringLiteral("unexpected packet during the TLS handshake"), false);
        return;
    }
    tls_->PutInput(reinterpret_cast<const char*>(payload), size);
    state_ = State::Step;
}

void TlsHandshakeFlow::CheckNothingFollows(size_t bufferedBytes) {
    if (state_ == State::Done && bufferedBytes != 0) Fail(QStringLiteral("data after the TLS handshake"), false);
}

} // namespace quillmar::tds
