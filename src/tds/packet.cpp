#include "tds/packet.h"

#include <algorithm>

namespace quillmar::tds {

DecodeResult DecodePacketHeader(const uint8_t* p, size_t size, PacketHeader& out) {
    if (size < kPacketHeaderSize) return DecodeResult::NeedMore();
    out.type = p[0];
    out.status = p[1];
    out.length = uint16_t((p[2] << 8) | p[3]);
    out.spid = uint16_t((p[4] << 8) | p[5]);
    out.packetId = p[6];
    out.window = p[7];
    if (out.length < kPacketHeaderSize) return DecodeResult::Malformed("packet shorter than its header", out.length);
    if (out.status & ~PacketStatus::EndOfMessage) return DecodeResult::Malformed("unexpected packet status", out.status);
    return {};
}

QByteArray EncodeMessage(PacketType type, const QByteArray& payload, uint32_t packetSize, uint8_t extraStatus) {
    packetSize = std::clamp(packetSize, kMinPacketSize, kMaxPacketSize);
    const qsizetype chunk = qsizetype(packetSize - kPacketHeaderSize);
    const qsizetype packets = payload.isEmpty() ? 1 : (payload.size() + chunk - 1) / chunk;
    QByteArray out;
    out.reserve(payload.size() + packets * qsizetype(kPacketHeaderSize));
    qsizetype offset = 0;
    for (qsizetype i = 0; i < packets; ++i) {
        qsizetype n = std::min(chunk, payload.size() - offset);
        bool last = i == packets - 1;
        uint16_t length = uint16_t(n + qsizetype(kPacketHeaderSize));
        char header[8] = {char(type),
                          char((last ? PacketStatus::EndOfMessage : 0) | extraStatus),
                          char(length >> 8),
                          char(length),
                          0,
                          0,
                          char((i + 1) & 0xFF),
                          0};
        out.append(header, 8);
        out.append(payload.constData() + offset, n);
        offset += n;
    }
    return out;
}

void PacketReader::Feed(const char* data, size_t size) {
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(pos_));
        pos_ = 0;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + size);
}

DecodeResult PacketReader::Next(PacketHeader& header, const uint8_t*& payload, size_t& payloadSize) {
    DecodeResult d = DecodePacketHeader(buf_.data() + pos_, buf_.size() - pos_, header);
    if (!d.IsOk()) return d;
    if (buf_.size() - pos_ < header.length) return DecodeResult::NeedMore();
    payload = buf_.data() + pos_ + kPacketHeaderSize;
    payloadSize = header.length - kPacketHeaderSize;
    pos_ += header.length;
    return {};
}

} // namespace quillmar::tds
