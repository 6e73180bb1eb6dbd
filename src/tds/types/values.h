#pragma once

#include "tds/bytes.h"
#include "tds/decode_result.h"
#include "tds/types/type_info.h"
#include "tds/value.h"

namespace quillmar::tds {

// Decodes one value of a type whose length is fixed, one byte, two bytes or
// the sql_variant's four bytes, with its length prefix. Returns NeedMore
// (consuming nothing) when the bytes are not all there yet.
DecodeResult ReadShortValue(ByteReader& r, const TypeInfo& type, SqlValue& out);

// Decodes the `size` bytes of a non-NULL value of `family` (integers,
// floating point, money, the date and time types, decimal, uniqueidentifier).
// The size must be the one the family and the type information allow.
DecodeResult DecodeScalar(const TypeInfo& type, const uint8_t* data, size_t size, SqlValue& out);

// Makes the value of a long type (max types, xml, text, ntext, image) from its
// gathered bytes.
DecodeResult MakeLongValue(const TypeInfo& type, const QByteArray& bytes, SqlValue& out);

// The failure of a value whose length its type does not allow.
inline DecodeResult WrongValueSize(size_t size) {
    return DecodeResult::Malformed("value length does not fit its type", int64_t(size));
}

} // namespace quillmar::tds
