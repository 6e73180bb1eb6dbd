#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"
#include "tds/types/type_info.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace quillmar::tds {

// One column of a result set.
struct Column {
    static constexpr uint16_t Nullable = 0x0001;
    static constexpr uint16_t Encrypted = 0x0800;

    QString name;
    TypeInfo type;
    uint16_t flags = 0;
    uint32_t userType = 0;

    bool IsNullable() const { return flags & Nullable; }
};

// SQL Server allows no more columns in a result.
inline constexpr uint16_t kMaxColumns = 4096;

// COLMETADATA after its token byte. Not length-prefixed: a short read is
// NeedMore. 0xFFFF columns ("no metadata") gives an empty list.
DecodeResult ReadColMetadata(ByteReader& r, std::vector<Column>& out);

} // namespace quillmar::tds
