#include "tds/tokens/done.h"

namespace quillmar::tds {

DecodeResult ReadDone(ByteReader& r, uint8_t token, DoneToken& out) {
    if (!r.Has(12)) return DecodeResult::NeedMore();
    out.token = token;
    r.U16(out.status);
    r.U16(out.currentCommand);
    r.U64(out.rowCount);
    return {};
}

} // namespace quillmar::tds
