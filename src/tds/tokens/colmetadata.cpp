#include "tds/tokens/colmetadata.h"

namespace quillmar::tds {

DecodeResult ReadColMetadata(ByteReader& r, std::vector<Column>& out) {
    out.clear();
    uint16_t count;
    if (!r.U16(count)) return DecodeResult::NeedMore();
    if (count == 0xFFFF) return {};
    if (count == 0 || count > kMaxColumns) return DecodeResult::Malformed("column count out of range", count);
    out.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        Column column;
        if (!r.U32(column.userType) || !r.U16(column.flags)) return DecodeResult::NeedMore();
        if (column.flags & Column::Encrypted) return DecodeResult::Malformed("encrypted column was not asked for");
        if (auto d = ReadTypeInfo(r, column.type, true); !d.IsOk()) return d;
        if (column.type.lengthKind == LengthKind::Text) {
            // text, ntext and image name their table in one or more parts.
            uint8_t parts;
            if (!r.U8(parts)) return DecodeResult::NeedMore();
            for (uint8_t p = 0; p < parts; ++p) {
                uint16_t chars;
                if (!r.U16(chars) || !r.Skip(size_t(chars) * 2)) return DecodeResult::NeedMore();
            }
        }
        if (!r.BVarChar(column.name)) return DecodeResult::NeedMore();
        out.push_back(std::move(column));
    }
    return {};
}

} // namespace quillmar::tds
