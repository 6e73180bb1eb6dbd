#pragma once

#include "tds/decode_result.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace quillmar::tds {

enum class PacketType : uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    FedAuthToken = 0x08,
    Login7 = 0x10,
    Sspi = 0x11,
    PreLogin = 0x12,
    TransactionManager = 0x0E,
};

namespace PacketStatus {
inline constexpr uint8_t EndOfMessage = 0x01;
inline constexpr uint8_t Ignore = 0x02;
inline constexpr uint8_t ResetConnection = 0x08;
} // namespace PacketStatus

inline constexpr size_t kPacketHeaderSize = 8;
inline constexpr uint32_t kMinPacketSize = 512;
inline constexpr uint32_t kMaxPacketSize = 32767;
inline constexpr uint32_t kDefaultPacketSize = 4096;

struct PacketHeader {
    uint8_t type = 0;
    uint8_t status = 0;
    uint16_t length = 0; // header included
    uint16_t spid = 0;
    uint8_t packetId = 0;
    uint8_t window = 0;

    bool EndOfMessage() const { return status & PacketStatus::EndOfMessage; }
    bool operator==(const PacketHeader&) const = default;
};

// NeedMore under eight bytes; malformed when the length cannot hold the header
// or a status bit other than end-of-message is set (a server sets no other).
DecodeResult DecodePacketHeader(const uint8_t* data, size_t size, PacketHeader& out);

// The message cut into packets of at most `packetSize` bytes, numbered from 1;
// the last carries end-of-message. An empty payload makes one header-only
// packet (ATTENTION).
QByteArray EncodeMessage(PacketType type, const QByteArray& payload, uint32_t packetSize, uint8_t extraStatus = 0);

// Packets out of a byte stream: feed what the socket (or TLS) gives, take
// whole packets.
class PacketReader {
public:
    void Feed(const char* data, size_t size);
    // Ok with the next packet's header and payload (valid until the next call
    // of Feed or Next), NeedMore, or Malformed.
    DecodeResult Next(PacketHeader& header, const uint8_t*& payload, size_t& payloadSize);
    size_t BufferedBytes() const { return buf_.size() - pos_; }
    void Clear() {
        buf_.clear();
        pos_ = 0;
    }
    // Gives the buffer's memory back when nothing is buffered.
    void ReleaseMemory() {
        if (pos_ != buf_.size()) return;
        std::vector<uint8_t>().swap(buf_);
        pos_ = 0;
    }

private:
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
};

} // namespace quillmar::tds
