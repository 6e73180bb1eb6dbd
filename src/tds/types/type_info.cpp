#include "tds/types/type_info.h"

namespace quillmar::tds {

int TimeBytesForScale(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

namespace {

DecodeResult Short(bool streaming) {
    return streaming ? DecodeResult::NeedMore() : DecodeResult::Malformed("type information is cut short");
}

bool FixedType(uint8_t type, ValueFamily& family, uint32_t& size) {
    switch (type) {
    case WireType::Null: family = ValueFamily::Null; size = 0; return true;
    case WireType::Int1: family = ValueFamily::TinyInt; size = 1; return true;
    case WireType::Bit: family = ValueFamily::Bit; size = 1; return true;
    case WireType::Int2: family = ValueFamily::SmallInt; size = 2; return true;
    case WireType::Int4: family = ValueFamily::Int; size = 4; return true;
    case WireType::Int8: family = ValueFamily::BigInt; size = 8; return true;
    case WireType::DateTime4: family = ValueFamily::SmallDateTime; size = 4; return true;
    case WireType::DateTime: family = ValueFamily::DateTime; size = 8; return true;
    case WireType::Float4: family = ValueFamily::Real; size = 4; return true;
    case WireType::Float8: family = ValueFamily::Float; size = 8; return true;
    case WireType::Money4: family = ValueFamily::SmallMoney; size = 4; return true;
    case WireType::Money: family = ValueFamily::Money; size = 8; return true;
    default: return false;
    }
}

// The family of a one-byte-length type from its declared length.
DecodeResult ByteLengthFamily(uint8_t type, uint8_t length, ValueFamily& family) {
    switch (type) {
    case WireType::IntN:
        switch (length) {
        case 1: family = ValueFamily::TinyInt; return {};
        case 2: family = ValueFamily::SmallInt; return {};
        case 4: family = ValueFamily::Int; return {};
        case 8: family = ValueFamily::BigInt; return {};
        }
        break;
    case WireType::BitN:
        if (length == 1) { family = ValueFamily::Bit; return {}; }
        break;
    case WireType::FloatN:
        if (length == 4) { family = ValueFamily::Real; return {}; }
        if (length == 8) { family = ValueFamily::Float; return {}; }
        break;
    case WireType::MoneyN:
        if (length == 4) { family = ValueFamily::SmallMoney; return {}; }
        if (length == 8) { family = ValueFamily::Money; return {}; }
        break;
    case WireType::DateTimeN:
        if (length == 4) { family = ValueFamily::SmallDateTime; return {}; }
        if (length == 8) { family = ValueFamily::DateTime; return {}; }
        break;
    case WireType::Guid:
        if (length == 16) { family = ValueFamily::Guid; return {}; }
        break;
    case WireType::DecimalN:
    case WireType::NumericN:
        if (length == 5 || length == 9 || length == 13 || length == 17) { family = ValueFamily::Decimal; return {}; }
        break;
    }
    return DecodeResult::Malformed("invalid length for the type", length);
}

} // namespace

DecodeResult ReadTypeInfo(ByteReader& r, TypeInfo& out, bool streaming) {
    out = TypeInfo{};
    uint8_t type;
    if (!r.U8(type)) return Short(streaming);
    out.wireType = type;

    ValueFamily family;
    uint32_t size;
    if (FixedType(type, family, size)) {
        out.lengthKind = LengthKind::Fixed;
        out.family = family;
        out.maxLength = size;
        return {};
    }

    switch (type) {
    case WireType::IntN:
    case WireType::BitN:
    case WireType::FloatN:
    case WireType::MoneyN:
    case WireType::DateTimeN:
    case WireType::Guid: {
        uint8_t length;
        if (!r.U8(length)) return Short(streaming);
        if (auto d = ByteLengthFamily(type, length, out.family); !d.IsOk()) return d;
        out.lengthKind = LengthKind::Byte;
        out.maxLength = length;
        return {};
    }
    case WireType::DecimalN:
    case WireType::NumericN: {
        uint8_t length = 0, precision = 0, scale = 0;
        if (!r.Has(3)) return Short(streaming);
        r.U8(length);
        r.U8(precision);
        r.U8(scale);
        if (auto d = ByteLengthFamily(type, length, out.family); !d.IsOk()) return d;
        if (precision < 1 || precision > 38) return DecodeResult::Malformed("decimal precision out of range", precision);
        if (scale > precision) return DecodeResult::Malformed("decimal scale above its precision", scale);
        out.lengthKind = LengthKind::Byte;
        out.maxLength = length;
        out.precision = precision;
        out.scale = scale;
        return {};
    }
    case WireType::DateN:
        out.lengthKind = LengthKind::Byte;
        out.family = ValueFamily::Date;
        out.maxLength = 3;
        return {};
    case WireType::TimeN:
    case WireType::DateTime2N:
    case WireType::DateTimeOffsetN: {
        uint8_t scale;
        if (!r.U8(scale)) return Short(streaming);
        if (scale > 7) return DecodeResult::Malformed("time scale above 7", scale);
        out.lengthKind = LengthKind::Byte;
        out.scale = scale;
        int timeBytes = TimeBytesForScale(scale);
        if (type == WireType::TimeN) {
            out.family = ValueFamily::Time;
            out.maxLength = uint32_t(timeBytes);
        } else if (type == WireType::DateTime2N) {
            out.family = ValueFamily::DateTime2;
            out.maxLength = uint32_t(timeBytes + 3);
        } else {
            out.family = ValueFamily::DateTimeOffset;
            out.maxLength = uint32_t(timeBytes + 5);
        }
        return {};
    }
    case WireType::BigVarBinary:
    case WireType::BigBinary:
    case WireType::BigVarChar:
    case WireType::BigChar:
    case WireType::NVarChar:
    case WireType::NChar: {
        uint16_t length;
        if (!r.U16(length)) return Short(streaming);
        bool ansi = type == WireType::BigVarChar || type == WireType::BigChar;
        bool unicode = type == WireType::NVarChar || type == WireType::NChar;
        bool canBeMax = type == WireType::BigVarBinary || type == WireType::BigVarChar || type == WireType::NVarChar;
        if (length == 0xFFFF && !canBeMax) return DecodeResult::Malformed("fixed-length type declared as max", type);
        if (length > 8000 && length != 0xFFFF) return DecodeResult::Malformed("declared length above 8000", length);
        if (unicode && length != 0xFFFF && length % 2 != 0) return DecodeResult::Malformed("odd length for Unicode text", length);
        if (ansi || unicode) {
            if (!Collation::Read(r, out.collation)) return Short(streaming);
        }
        out.lengthKind = length == 0xFFFF ? LengthKind::Plp : LengthKind::UShort;
        out.maxLength = length;
        out.family = ansi ? ValueFamily::AnsiText : unicode ? ValueFamily::UnicodeText : ValueFamily::Binary;
        break;
    }
    case WireType::Text:
    case WireType::NText:
    case WireType::Image: {
        uint32_t length;
        if (!r.U32(length)) return Short(streaming);
        if (length > 0x7FFFFFFF) return DecodeResult::Malformed("declared length above 2^31 - 1");
        if (type != WireType::Image && !Collation::Read(r, out.collation)) return Short(streaming);
        out.lengthKind = LengthKind::Text;
        out.maxLength = length;
        out.family = type == WireType::Text ? ValueFamily::AnsiText
                     : type == WireType::NText ? ValueFamily::UnicodeText
                                               : ValueFamily::Binary;
        break;
    }
    case WireType::Xml: {
        uint8_t schemaPresent;
        if (!r.U8(schemaPresent)) return Short(streaming);
        if (schemaPresent > 1) return DecodeResult::Malformed("invalid xml schema flag", schemaPresent);
        if (schemaPresent == 1) {
            QString database, owner, collection;
            if (!r.BVarChar(database) || !r.BVarChar(owner) || !r.UsVarChar(collection)) return Short(streaming);
        }
        out.lengthKind = LengthKind::Plp;
        out.maxLength = 0xFFFF;
        out.family = ValueFamily::Xml;
        return {};
    }
    case WireType::Variant: {
        uint32_t length;
        if (!r.U32(length)) return Short(streaming);
        if (length > 8016) return DecodeResult::Malformed("sql_variant declared longer than 8016 bytes");
        out.lengthKind = LengthKind::Variant;
        out.maxLength = length;
        out.family = ValueFamily::Variant;
        return {};
    }
    default:
        return DecodeResult::Malformed("unknown data type", type);
    }

    if (out.family == ValueFamily::AnsiText) {
        out.decoder = TextDecoder(out.collation.CodePage());
        if (!out.decoder.Supported()) return DecodeResult::Malformed("collation with an unknown code page", out.collation.CodePage());
    }
    return {};
}

QString TypeInfo::SqlTypeName() const {
    switch (family) {
    case ValueFamily::Null: return QStringLiteral("null");
    case ValueFamily::TinyInt: return QStringLiteral("tinyint");
    case ValueFamily::SmallInt: return QStringLiteral("smallint");
    case ValueFamily::Int: return QStringLiteral("int");
    case ValueFamily::BigInt: return QStringLiteral("bigint");
    case ValueFamily::Bit: return QStringLiteral("bit");
    case ValueFamily::Real: return QStringLiteral("real");
    case ValueFamily::Float: return QStringLiteral("float");
    case ValueFamily::SmallMoney: return QStringLiteral("smallmoney");
    case ValueFamily::Money: return QStringLiteral("money");
    case ValueFamily::SmallDateTime: return QStringLiteral("smalldatetime");
    case ValueFamily::DateTime: return QStringLiteral("datetime");
    case ValueFamily::Date: return QStringLiteral("date");
    case ValueFamily::Time: return QStringLiteral("time");
    case ValueFamily::DateTime2: return QStringLiteral("datetime2");
    case ValueFamily::DateTimeOffset: return QStringLiteral("datetimeoffset");
    case ValueFamily::Decimal: return wireType == WireType::NumericN ? QStringLiteral("numeric") : QStringLiteral("decimal");
    case ValueFamily::Guid: return QStringLiteral("uniqueidentifier");
    case ValueFamily::Xml: return QStringLiteral("xml");
    case ValueFamily::Variant: return QStringLiteral("sql_variant");
    case ValueFamily::AnsiText:
        return wireType == WireType::Text ? QStringLiteral("text")
               : wireType == WireType::BigChar ? QStringLiteral("char")
                                               : QStringLiteral("varchar");
    case ValueFamily::UnicodeText:
        return wireType == WireType::NText ? QStringLiteral("ntext")
               : wireType == WireType::NChar ? QStringLiteral("nchar")
                                             : QStringLiteral("nvarchar");
    case ValueFamily::Binary:
        return wireType == WireType::Image ? QStringLiteral("image")
               : wireType == WireType::BigBinary ? QStringLiteral("binary")
                                                 : QStringLiteral("varbinary");
    }
    return QString();
}

} // namespace quillmar::tds
