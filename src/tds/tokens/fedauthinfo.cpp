#include "tds/tokens/fedauthinfo.h"

namespace quillmar::tds {

namespace {
constexpr uint32_t kMaxLength = 64 * 1024;
constexpr uint8_t kStsUrl = 0x01;
constexpr uint8_t kSpn = 0x02;
} // namespace

DecodeResult ReadFedAuthInfo(ByteReader& r, FedAuthInfoToken& out) {
    out = FedAuthInfoToken{};
    uint32_t length;
    if (!r.U32(length)) return DecodeResult::NeedMore();
    if (length > kMaxLength) return DecodeResult::Malformed("FEDAUTHINFO longer than allowed", length);
    const uint8_t* body;
    if (!r.Bytes(length, body)) return DecodeResult::NeedMore();
    // Offsets count from the start of the body.
    ByteReader table(body, length);
    uint32_t count;
    if (!table.U32(count)) return DecodeResult::Malformed("FEDAUTHINFO without its option count");
    if (count > (length - 4) / 9) return DecodeResult::Malformed("FEDAUTHINFO option table outside the token");
    for (uint32_t i = 0; i < count; ++i) {
        // The count check above keeps every entry inside the body.
        uint8_t id = 0;
        uint32_t size = 0, offset = 0;
        if (!table.U8(id) || !table.U32(size) || !table.U32(offset))
            return DecodeResult::Malformed("FEDAUTHINFO option table outside the token");
        if (uint64_t(offset) + size > length || offset < 4 + count * 9 || size % 2 != 0)
            return DecodeResult::Malformed("FEDAUTHINFO option outside the token", id);
        const QString text = Utf16LeToString(body + offset, size / 2);
        if (id == kStsUrl) out.stsUrl = text;
        if (id == kSpn) out.spn = text;
    }
    return {};
}

} // namespace quillmar::tds
