#pragma once

#include "tds/bytes.h"
#include "tds/collation.h"
#include "tds/decode_result.h"

#include <QString>

#include <cstdint>

namespace quillmar::tds {

// Wire ids of the data types a TDS 7.4 server sends.
namespace WireType {
inline constexpr uint8_t Null = 0x1F;
inline constexpr uint8_t Int1 = 0x30;
inline constexpr uint8_t Bit = 0x32;
inline constexpr uint8_t Int2 = 0x34;
inline constexpr uint8_t Int4 = 0x38;
inline constexpr uint8_t DateTime4 = 0x3A;
inline constexpr uint8_t Float4 = 0x3B;
inline constexpr uint8_t Money = 0x3C;
inline constexpr uint8_t DateTime = 0x3D;
inline constexpr uint8_t Float8 = 0x3E;
inline constexpr uint8_t Money4 = 0x7A;
inline constexpr uint8_t Int8 = 0x7F;
inline constexpr uint8_t Guid = 0x24;
inline constexpr uint8_t IntN = 0x26;
inline constexpr uint8_t BitN = 0x68;
inline constexpr uint8_t DecimalN = 0x6A;
inline constexpr uint8_t NumericN = 0x6C;
inline constexpr uint8_t FloatN = 0x6D;
inline constexpr uint8_t MoneyN = 0x6E;
inline constexpr uint8_t DateTimeN = 0x6F;
inline constexpr uint8_t DateN = 0x28;
inline constexpr uint8_t TimeN = 0x29;
inline constexpr uint8_t DateTime2N = 0x2A;
inline constexpr uint8_t DateTimeOffsetN = 0x2B;
inline constexpr uint8_t BigVarBinary = 0xA5;
inline constexpr uint8_t BigVarChar = 0xA7;
inline constexpr uint8_t BigBinary = 0xAD;
inline constexpr uint8_t BigChar = 0xAF;
inline constexpr uint8_t NVarChar = 0xE7;
inline constexpr uint8_t NChar = 0xEF;
inline constexpr uint8_t Xml = 0xF1;
inline constexpr uint8_t Text = 0x23;
inline constexpr uint8_t Image = 0x22;
inline constexpr uint8_t NText = 0x63;
inline constexpr uint8_t Variant = 0x62;
} // namespace WireType

// How a value's length travels.
enum class LengthKind : uint8_t {
    Fixed,  // no length: the type's own size (zero for the NULL type)
    Byte,   // one byte; 0 is NULL
    UShort, // two bytes; 0xFFFF is NULL
    Plp,    // partially length-prefixed chunks (the max types and xml)
    Text,   // text pointer, timestamp and a four-byte length (text, ntext, image)
    Variant // four bytes; 0 is NULL (sql_variant)
};

// What a value becomes once decoded.
enum class ValueFamily : uint8_t {
    Null, TinyInt, SmallInt, Int, BigInt, Bit, Real, Float, SmallMoney, Money, SmallDateTime, DateTime,
    Date, Time, DateTime2, DateTimeOffset, Decimal, Guid, AnsiText, UnicodeText, Binary, Xml, Variant
};

// A column's TYPE_INFO with everything needed to decode its values.
struct TypeInfo {
    uint8_t wireType = 0;
    LengthKind lengthKind = LengthKind::Fixed;
    ValueFamily family = ValueFamily::Null;
    uint32_t maxLength = 0; // the declared length in bytes (0xFFFF for the max types)
    uint8_t precision = 0;
    uint8_t scale = 0;
    Collation collation;
    TextDecoder decoder; // for AnsiText

    // The SQL Server name of the type: "int", "nvarchar", "datetime2", ...
    QString SqlTypeName() const;
    bool IsLong() const { return lengthKind == LengthKind::Plp || lengthKind == LengthKind::Text; }
};

// Reads one TYPE_INFO. With `streaming` set a short read is NeedMore (the
// bytes may come), otherwise it is malformed. Unknown and legacy type ids are
// malformed.
DecodeResult ReadTypeInfo(ByteReader& r, TypeInfo& out, bool streaming);

// Bytes of a time(n) value's time part for scale n (0 ... 7).
int TimeBytesForScale(int scale);

} // namespace quillmar::tds
