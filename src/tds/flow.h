#pragma once

#include "tds/packet.h"
#include "tds/tls_session.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace quillmar::tds {

// What a flow asks of the driver that owns the socket.
enum class FlowStep : uint8_t {
    Token,      // a token was read (the parser holds it); ask again
    Send,       // send TakeMessage() to the server, then ask again
    NeedPacket, // read the next packet and hand it over
    TlsStep,    // take a step of TlsToStep()'s handshake (off the event loop) and report it
    Ask,        // the flow needs what only the caller can give (a token): the flow says what
    End,        // the response (or the flow) is over
    Failed,     // the bytes broke the protocol (or the memory budget): the flow says how
};

// A message a flow has for the server.
struct FlowMessage {
    PacketType type = PacketType::PreLogin;
    QByteArray payload;
    // Beside end-of-message on the first packet's header (ResetConnection).
    uint8_t status = 0;
    // Wiped once sent: a login's scrambled password, a token.
    bool secret = false;
};

// One exchange with the server as a pure state machine: it takes packets
// (and the results of TLS steps) and answers with the next step. No socket,
// no clock: the driver (Transport) carries the bytes and keeps the
// deadlines, so every flow can be tested from scripted byte streams.
class Flow {
public:
    virtual FlowStep Next() = 0;
    // One packet of the server's answer; its payload is copied.
    virtual void OnPacket(const PacketHeader& header, const uint8_t* payload, size_t size) = 0;
    // After Send: the message to send.
    virtual FlowMessage TakeMessage() { return {}; }
    // After TlsStep: the session whose handshake to advance, and the result.
    virtual std::shared_ptr<TlsSession> TlsToStep() const { return {}; }
    virtual void OnTlsStep(TlsSession::Step) {}

protected:
    ~Flow() = default;
};

} // namespace quillmar::tds
