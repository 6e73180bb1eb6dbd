#include "tds/tokens/envchange.h"

namespace quillmar::tds {

namespace {

bool ReadBVarBytes(ByteReader& r, QByteArray& out) {
    const uint8_t* data;
    size_t size;
    if (!r.BVarByte(data, size)) return false;
    out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    return true;
}

DecodeResult Short() { return DecodeResult::Malformed("ENVCHANGE shorter than its fields"); }

} // namespace

DecodeResult ReadEnvChangeBody(ByteReader& r, EnvChangeToken& out) {
    out = EnvChangeToken{};
    if (!r.U8(out.type)) return Short();
    switch (out.type) {
    case EnvChangeToken::Database:
    case EnvChangeToken::Language:
    case EnvChangeToken::CharacterSet:
    case EnvChangeToken::PacketSize:
    case EnvChangeToken::SortLocale:
    case EnvChangeToken::SortFlags:
    case EnvChangeToken::MirrorPartner:
    case EnvChangeToken::UserInstance:
        if (!r.BVarChar(out.newText) || !r.BVarChar(out.oldText)) return Short();
        return {};
    case EnvChangeToken::Collation:
    case EnvChangeToken::BeginTransaction:
    case EnvChangeToken::CommitTransaction:
    case EnvChangeToken::RollbackTransaction:
    case EnvChangeToken::EnlistDtc:
    case EnvChangeToken::DefectTransaction:
    case EnvChangeToken::TransactionManagerAddress:
    case EnvChangeToken::TransactionEnded:
    case EnvChangeToken::ResetConnection:
        if (!ReadBVarBytes(r, out.newBytes) || !ReadBVarBytes(r, out.oldBytes)) return Short();
        return {};
    case EnvChangeToken::PromoteTransaction: {
        uint32_t length;
        const uint8_t* data;
        uint8_t old;
        if (!r.U32(length) || !r.Bytes(length, data) || !r.U8(old)) return Short();
        out.newBytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
        return {};
    }
    case EnvChangeToken::Routing: {
        uint16_t length, oldLength;
        if (!r.U16(length) || !r.Has(length)) return Short();
        ByteReader value(r.Current(), length);
        r.Skip(length);
        uint8_t protocol;
        if (!value.U8(protocol) || !value.U16(out.routingPort) || !value.UsVarChar(out.routingServer) || !value.AtEnd())
            return DecodeResult::Malformed("routing value does not fit its length");
        if (protocol != 0) return DecodeResult::Malformed("routing protocol other than TCP", protocol);
        if (!r.U16(oldLength) || !r.Skip(oldLength)) return Short();
        return {};
    }
    default:
        return DecodeResult::Malformed("unknown ENVCHANGE type", out.type);
    }
}

} // namespace quillmar::tds
