#pragma once

#include "tds/decode_result.h"
#include "tds/flow.h"
#include "tds/packet.h"
#include "tds/session_state.h"
#include "tds/token_stream.h"

#include <QList>

#include <cstdint>
#include <optional>
#include <utility>

namespace quillmar::tds {

// One response of the server, token by token: the part of every flow (login,
// request, attention) that reads what the server answers. Pure: the driver
// hands over packets and asks for the next step; no socket, no clock.
// ERROR and INFO tokens are collected, within the command's memory budget
// beside what the parser holds (a server may send them without end);
// ENVCHANGE goes to the session, DONE counts rows.
class ResponseFlow final : public Flow {
public:
    ResponseFlow(TokenStreamParser& parser, SessionState& session) : parser_(parser), session_(session) {}

    // A new response: errors, messages and counts of the last one go. With
    // a request, the flow sends it first (Send) and then reads its response,
    // which is whole only when its message ends with the final DONE (one
    // without more to come): a message that ends before it fails as
    // malformed, never passes for a shorter answer. The answers of a login
    // (a FEDAUTHINFO or SSPI token alone) end without one.
    void Begin(std::optional<FlowMessage> request = std::nullopt);
    // What is left of the response is dropped (an ATTENTION went out): it
    // may end anywhere.
    void Abandon() { finalDoneRequired_ = false; }
    FlowMessage TakeMessage() override;
    // The next message of the same response stream (the acknowledgement of
    // an ATTENTION that came after the response ended): collected errors stay.
    void ContinueWithNextMessage() { ended_ = false; }
    // One packet of the response; its payload is copied.
    void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) override;
    FlowStep Next() override;

    // Valid after Failed: Malformed or OverBudget with its problem.
    const DecodeResult& Failure() const { return failure_; }
    const QList<SqlError>& Errors() const { return errors_; }
    QList<SqlError> TakeErrors() { return std::exchange(errors_, {}); }
    const QList<SqlError>& Infos() const { return infos_; }
    // Forgets the ended response's errors and messages, with their memory,
    // for a connection about to sit idle.
    void ReleaseMemory() {
        request_.reset();
        errors_ = {};
        infos_ = {};
        messageBytes_ = 0;
        parser_.SetHeldBeside(0);
    }
    // What the kept errors and messages hold on the heap, as counted against
    // the memory budget: their texts and the lists' blocks, with what the
    // allocator adds to each block.
    size_t MessageBytes() const { return messageBytes_; }
    // Rows affected by INSERT, UPDATE, DELETE and the like; -1 when none.
    int64_t RecordsAffected() const { return recordsAffected_; }
    // The response's last packet has come.
    bool Ended() const { return ended_; }
    TokenStreamParser& Parser() { return parser_; }
    SessionState& Session() { return session_; }

private:
    FlowStep Fail(DecodeResult failure);
    void Record(const DoneToken& done);
    // Keeps the parser's message in `list`; OverBudget when it would pass
    // the memory budget, at its peak too (while a full list moves to a
    // larger block).
    DecodeResult Keep(QList<SqlError>& list);

    TokenStreamParser& parser_;
    SessionState& session_;
    std::optional<FlowMessage> request_;
    bool ended_ = false;
    DecodeResult failure_;
    QList<SqlError> errors_;
    QList<SqlError> infos_;
    // What the messages of this response hold, as counted against the budget.
    size_t messageBytes_ = 0;
    int64_t recordsAffected_ = -1;
    bool finalDoneRequired_ = false;
    // The last token was the final DONE.
    bool atFinalDone_ = false;
};

// The ATTENTION exchange after a time-out or cancellation: the ATTENTION
// goes out, then the rest of the response is read and dropped until the
// server's DONE with the attention flag. The acknowledgement may come inside
// the running response or, when the response ended before the server saw the
// ATTENTION, as a message of its own. The driver gives up at its own
// deadline; an acknowledgement that never comes only ever asks for packets.
class AttentionFlow final : public Flow {
public:
    explicit AttentionFlow(ResponseFlow& response) : response_(response) {}

    // Send (the ATTENTION), then NeedPacket, End (acknowledged: the parser
    // and the response are reset for the next request) or Failed.
    FlowStep Next() override;
    FlowMessage TakeMessage() override { return {PacketType::Attention, {}}; }
    void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) override {
        response_.OnPacket(header, payload, size);
    }

private:
    ResponseFlow& response_;
    bool sent_ = false;
};

} // namespace quillmar::tds
