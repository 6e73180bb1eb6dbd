#include "tds/response_flow.h"

#include "tds/tokens/token_ids.h"

#include <algorithm>

namespace quillmar::tds {

namespace {
const QString kSevereError = QStringLiteral(
    "A severe error occurred on the current command.  The results, if any, should be discarded.");
} // namespace

void ResponseFlow::Begin(std::optional<FlowMessage> request) {
    finalDoneRequired_ = request.has_value();
    atFinalDone_ = false;
    request_ = std::move(request);
    errors_.clear();
    infos_.clear();
    messageBytes_ = 0;
    recordsAffected_ = -1;
    ended_ = false;
    failure_ = {};
}

void ResponseFlow::OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) {
    if (!failure_.IsOk()) return;
    if (request_) {
        failure_ = DecodeResult::Malformed("a response before its request went out");
        return;
    }
    if (ended_) {
        failure_ = DecodeResult::Malformed("a packet after the end of the response");
        return;
    }
    if (header.type != uint8_t(PacketType::TabularResult)) {
        failure_ = DecodeResult::Malformed("a packet that is not a response");
        return;
    }
    parser_.Feed(payload, size);
    if (header.EndOfMessage()) ended_ = true;
}

FlowStep ResponseFlow::Fail(DecodeResult failure) {
    failure_ = failure;
    return FlowStep::Failed;
}

void ResponseFlow::Record(const DoneToken& done) {
    if ((done.status & DoneToken::ServerError) && errors_.isEmpty()) {
        SqlError severe;
        severe.severity = 20;
        severe.message = kSevereError;
        errors_.append(severe);
    }
    if (done.HasCount() && done.currentCommand != DoneToken::SelectCommand)
        recordsAffected_ = std::max<int64_t>(recordsAffected_, 0) + int64_t(done.rowCount);
}

DecodeResult ResponseFlow::Keep(QList<SqlError>& list) {
    const SqlError& m = parser_.Message();
    const size_t size = sizeof(SqlError) + size_t(m.message.size() + m.server.size() + m.procedure.size()) * sizeof(QChar);
    const size_t budget = parser_.MemoryBudget();
    const size_t free = budget - std::min(budget, parser_.HeldBytes());
    if (size > free || messageBytes_ > free - size)
        return DecodeResult::OverBudget("the answer's messages hold more than the command's memory budget");
    messageBytes_ += size;
    list.append(m);
    return {};
}

FlowMessage ResponseFlow::TakeMessage() {
    FlowMessage request = std::move(request_).value_or(FlowMessage{});
    request_.reset();
    return request;
}

FlowStep ResponseFlow::Next() {
    if (request_) return FlowStep::Send;
    if (!failure_.IsOk()) return FlowStep::Failed;
    const DecodeResult d = parser_.Next();
    if (d.IsOk()) {
        atFinalDone_ = false;
        switch (parser_.Kind()) {
        case TokenKind::Error:
        case TokenKind::Info:
            if (DecodeResult kept = Keep(parser_.Kind() == TokenKind::Error ? errors_ : infos_); !kept.IsOk())
                return Fail(kept);
            break;
        case TokenKind::EnvChange:
            if (DecodeResult applied = session_.Apply(parser_.EnvChange()); !applied.IsOk()) return Fail(applied);
            break;
        case TokenKind::Done:
            Record(parser_.Done());
            // DONEINPROC ends a statement inside a procedure, never the response.
            atFinalDone_ = !parser_.Done().HasMore() && parser_.Done().token != TokenId::DoneInProc;
            break;
        default:
            break;
        }
        return FlowStep::Token;
    }
    if (!d.IsNeedMore()) return Fail(d);
    if (!ended_) return FlowStep::NeedPacket;
    if (!parser_.Idle()) return Fail(DecodeResult::Malformed("the response ended inside a token"));
    if (finalDoneRequired_ && !atFinalDone_) return Fail(DecodeResult::Malformed("the response ended before its final DONE"));
    return FlowStep::End;
}

FlowStep AttentionFlow::Next() {
    if (!sent_) {
        sent_ = true;
        response_.Abandon();
        return FlowStep::Send;
    }
    TokenStreamParser& parser = response_.Parser();
    for (;;) {
        const FlowStep step = response_.Next();
        switch (step) {
        case FlowStep::Token:
            if (parser.Kind() == TokenKind::Done && parser.Done().IsAttentionAck()) {
                parser.Reset();
                response_.Begin();
                return FlowStep::End;
            }
            continue;
        case FlowStep::End:
            // The response ended before the server saw the ATTENTION: the
            // acknowledgement comes as a message of its own.
            response_.ContinueWithNextMessage();
            return FlowStep::NeedPacket;
        case FlowStep::NeedPacket:
        case FlowStep::Failed:
        case FlowStep::Send: // its request went out before any wait; it never asks
        case FlowStep::TlsStep:
        case FlowStep::Ask:
            return step;
        }
    }
}

} // namespace quillmar::tds
