#include "tds/tokens/message.h"

namespace quillmar::tds {

DecodeResult ReadMessageBody(ByteReader& r, SqlError& out) {
    uint32_t number;
    if (!r.U32(number) || !r.U8(out.state) || !r.U8(out.severity) || !r.UsVarChar(out.message) ||
        !r.BVarChar(out.server) || !r.BVarChar(out.procedure) || !r.I32(out.line))
        return DecodeResult::Malformed("message token shorter than its fields");
    out.number = int32_t(number);
    return {};
}

} // namespace quillmar::tds
