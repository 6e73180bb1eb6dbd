#include "tds/prelogin.h"

#include "tds/bytes.h"

#include <QList>

namespace quillmar::tds {

namespace {
namespace Option {
constexpr uint8_t Version = 0x00;
constexpr uint8_t Encryption = 0x01;
constexpr uint8_t Instance = 0x02;
constexpr uint8_t ThreadId = 0x03;
constexpr uint8_t Mars = 0x04;
constexpr uint8_t TraceId = 0x05;
constexpr uint8_t FedAuthRequired = 0x06;
constexpr uint8_t Nonce = 0x07;
constexpr uint8_t Terminator = 0xFF;
} // namespace Option
} // namespace

QByteArray EncodePrelogin(const PreloginRequest& request) {
    struct Entry {
        uint8_t option;
        QByteArray data;
    };
    QByteArray version;
    ByteWriter v(version);
    v.U32Be(request.version);
    v.U16Be(request.subBuild);
    QByteArray thread;
    ByteWriter t(thread);
    t.U32Be(request.threadId);
    QByteArray instance = request.instance;
    instance.append('\0');

    QList<Entry> entries = {
        {Option::Version, version},
        {Option::Encryption, QByteArray(1, char(request.encryption))},
        {Option::Instance, instance},
        {Option::ThreadId, thread},
        {Option::Mars, QByteArray(1, char(request.mars ? 1 : 0))},
    };
    if (request.fedAuthRequired) entries.append({Option::FedAuthRequired, QByteArray(1, char(*request.fedAuthRequired ? 1 : 0))});

    QByteArray out;
    ByteWriter w(out);
    uint16_t offset = uint16_t(entries.size() * 5 + 1);
    for (const Entry& e : entries) {
        w.U8(e.option);
        w.U16Be(offset);
        w.U16Be(uint16_t(e.data.size()));
        offset = uint16_t(offset + e.data.size());
    }
    w.U8(Option::Terminator);
    for (const Entry& e : entries) out.append(e.data);
    return out;
}

DecodeResult DecodePreloginResponse(const uint8_t* data, size_t size, PreloginResponse& out) {
    out = PreloginResponse{};
    ByteReader table(data, size);
    bool haveVersion = false, haveEncryption = false;
    uint32_t seen = 0;
    for (;;) {
        uint8_t option;
        if (!table.U8(option)) return DecodeResult::Malformed("PRELOGIN option table without terminator");
        if (option == Option::Terminator) break;
        uint16_t offset, length;
        if (!table.U16Be(offset) || !table.U16Be(length)) return DecodeResult::Malformed("PRELOGIN option table cut short");
        if (size_t(offset) + length > size) return DecodeResult::Malformed("PRELOGIN option outside the message", option);
        if (option > Option::Nonce) return DecodeResult::Malformed("unknown PRELOGIN option", option);
        if (seen & (1u << option)) return DecodeResult::Malformed("PRELOGIN option given twice", option);
        seen |= 1u << option;
        ByteReader value(data + offset, length);
        switch (option) {
        case Option::Version:
            if (!value.U32Be(out.version) || !value.U16Be(out.subBuild)) return DecodeResult::Malformed("PRELOGIN version too short");
            haveVersion = true;
            break;
        case Option::Encryption:
            if (length != 1) return DecodeResult::Malformed("PRELOGIN encryption of the wrong length", length);
            value.U8(out.encryption);
            haveEncryption = true;
            break;
        case Option::Instance:
            if (length >= 1) value.U8(out.instanceValidity);
            break;
        case Option::Mars: {
            uint8_t mars = 0;
            if (length >= 1) value.U8(mars);
            out.mars = mars != 0;
            break;
        }
        case Option::FedAuthRequired: {
            uint8_t required = 0;
            if (length != 1) return DecodeResult::Malformed("PRELOGIN FEDAUTHREQUIRED of the wrong length", length);
            value.U8(required);
            out.fedAuthRequired = required;
            break;
        }
        case Option::Nonce:
            if (length != 32) return DecodeResult::Malformed("PRELOGIN nonce of the wrong length", length);
            out.nonce = QByteArray(reinterpret_cast<const char*>(data + offset), length);
            break;
        case Option::ThreadId:
        case Option::TraceId:
            break;
        }
    }
    if (!haveVersion) return DecodeResult::Malformed("PRELOGIN without version");
    if (!haveEncryption) return DecodeResult::Malformed("PRELOGIN without encryption");
    return {};
}

EncryptionOutcome NegotiateEncryption(uint8_t serverAnswer) {
    switch (serverAnswer) {
    // A client that asks for encryption gets the whole session encrypted
    // whether the server answers off, on or required.
    case Encryption::Off:
    case Encryption::On:
    case Encryption::Required:
        return EncryptionOutcome::EncryptAll;
    case Encryption::NotSupported:
        return EncryptionOutcome::ServerCannotEncrypt;
    default:
        return EncryptionOutcome::InvalidAnswer;
    }
}

} // namespace quillmar::tds
