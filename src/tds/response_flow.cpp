#include "tds/response_flow.h"

#include "tds/tokens/token_ids.h"

#include <algorithm>

namespace quillmar::tds {

namespace {
const QString kSevereError = QStringLiteral(
    "A severe error occurred on the current command.  The results, if any, should be discarded.");

// What the allocator takes for a block of `bytes`: a word of its own beside
// it, rounded up to its 16-byte steps, 32 bytes at least.
size_t AllocatedBytes(size_t bytes) { return std::max<size_t>(32, (bytes + 8 + 15) & ~size_t(15)); }

// A text's block: Qt's header, the characters and a closing null. An empty
// text has none.
size_t TextBytes(const QString& text) {
    if (text.capacity() == 0) return 0;
    return AllocatedBytes(sizeof(QArrayData) + (size_t(text.capacity()) + 1) * sizeof(QChar));
}

size_t ListBytes(qsizetype capacity) {
    return capacity == 0 ? 0 : AllocatedBytes(sizeof(QArrayData) + size_t(capacity) * sizeof(SqlError));
}
} // namespace

void ResponseFlow::Begin(std::optional<FlowMessage> request) {
    finalDoneRequired_ = request.has_value();
    atFinalDone_ = false;
    request_ = std::move(request);
    errors_.clear();
    infos_.clear();
    messageBytes_ = 0;
    parser_.SetHeldBeside(0);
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
    const size_t texts = TextBytes(m.message) + TextBytes(m.server) + TextBytes(m.procedure);
    const size_t budget = parser_.MemoryBudget();
    const size_t held = parser_.HeldBytes(); // the messages kept so far among it
    const auto over = DecodeResult::OverBudget("the answer's messages hold more than the command's memory budget");
    if (held > budget || texts > budget - held) return over;
    // A full list moves to a larger block, made while the old one is still
    // held: grown here, so that the move is counted before it is made. Twice
    // the size, or what room the budget has left.
    const qsizetype capacity = list.capacity();
    if (list.size() == capacity) {
        const size_t room = budget - held - texts;
        qsizetype grown = std::max<qsizetype>(8, capacity * 2);
        if (ListBytes(grown) > room) {
            constexpr size_t kBlockExtra = sizeof(QArrayData) + 8 + 15; // ListBytes' header and rounding
            grown = room < kBlockExtra ? 0 : qsizetype(std::min<size_t>(size_t(grown), (room - kBlockExtra) / sizeof(SqlError)));
        }
        if (grown <= capacity) return over;
        list.reserve(grown);
        messageBytes_ = messageBytes_ - ListBytes(capacity) + ListBytes(list.capacity());
    }
    messageBytes_ += texts;
    list.append(m);
    parser_.SetHeldBeside(messageBytes_);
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
