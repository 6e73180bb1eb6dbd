// sql_variant: a base type, its properties and the value, in one length.
#include "tds/types/values.h"

namespace quillmar::tds {

DecodeResult DecodeBytesValue(const TypeInfo& type, const uint8_t* data, size_t size, SqlValue& out);

DecodeResult DecodeVariant(const uint8_t* p, size_t size, SqlValue& out) {
    ByteReader r(p, size);
    uint8_t base, propBytes;
    if (!r.U8(base) || !r.U8(propBytes)) return DecodeResult::Malformed("sql_variant shorter than its header");
    const uint8_t* props;
    if (!r.Bytes(propBytes, props)) return DecodeResult::Malformed("sql_variant properties cut short");
    ByteReader pr(props, propBytes);
    auto expectProps = [&](uint8_t n) { return propBytes == n; };

    TypeInfo inner;
    inner.wireType = base;
    switch (base) {
    case WireType::Int1: inner.family = ValueFamily::TinyInt; break;
    case WireType::Int2: inner.family = ValueFamily::SmallInt; break;
    case WireType::Int4: inner.family = ValueFamily::Int; break;
    case WireType::Int8: inner.family = ValueFamily::BigInt; break;
    case WireType::Bit: inner.family = ValueFamily::Bit; break;
    case WireType::Float4: inner.family = ValueFamily::Real; break;
    case WireType::Float8: inner.family = ValueFamily::Float; break;
    case WireType::Money4: inner.family = ValueFamily::SmallMoney; break;
    case WireType::Money: inner.family = ValueFamily::Money; break;
    case WireType::DateTime4: inner.family = ValueFamily::SmallDateTime; break;
    case WireType::DateTime: inner.family = ValueFamily::DateTime; break;
    case WireType::Guid: inner.family = ValueFamily::Guid; break;
    case WireType::DateN: inner.family = ValueFamily::Date; break;
    case WireType::TimeN:
    case WireType::DateTime2N:
    case WireType::DateTimeOffsetN:
        if (!expectProps(1)) return DecodeResult::Malformed("sql_variant time properties", propBytes);
        pr.U8(inner.scale);
        if (inner.scale > 7) return DecodeResult::Malformed("time scale above 7", inner.scale);
        inner.family = base == WireType::TimeN ? ValueFamily::Time
                       : base == WireType::DateTime2N ? ValueFamily::DateTime2
                                                      : ValueFamily::DateTimeOffset;
        break;
    case WireType::DecimalN:
    case WireType::NumericN:
        if (!expectProps(2)) return DecodeResult::Malformed("sql_variant decimal properties", propBytes);
        pr.U8(inner.precision);
        pr.U8(inner.scale);
        if (inner.precision < 1 || inner.precision > 38 || inner.scale > inner.precision)
            return DecodeResult::Malformed("sql_variant decimal precision or scale");
        inner.family = ValueFamily::Decimal;
        break;
    case WireType::BigVarBinary:
    case WireType::BigBinary:
        if (!expectProps(2)) return DecodeResult::Malformed("sql_variant binary properties", propBytes);
        inner.family = ValueFamily::Binary;
        return DecodeBytesValue(inner, r.Current(), r.Remaining(), out);
    case WireType::BigVarChar:
    case WireType::BigChar:
    case WireType::NVarChar:
    case WireType::NChar: {
        if (!expectProps(7)) return DecodeResult::Malformed("sql_variant text properties", propBytes);
        Collation::Read(pr, inner.collation);
        bool ansi = base == WireType::BigVarChar || base == WireType::BigChar;
        inner.family = ansi ? ValueFamily::AnsiText : ValueFamily::UnicodeText;
        if (ansi) {
            inner.decoder = TextDecoder(inner.collation.CodePage());
            if (!inner.decoder.Supported()) return DecodeResult::Malformed("collation with an unknown code page");
        }
        return DecodeBytesValue(inner, r.Current(), r.Remaining(), out);
    }
    default:
        return DecodeResult::Malformed("sql_variant of an unknown base type", base);
    }
    if (inner.family != ValueFamily::Time && inner.family != ValueFamily::DateTime2 &&
        inner.family != ValueFamily::DateTimeOffset && inner.family != ValueFamily::Decimal && propBytes != 0)
        return DecodeResult::Malformed("sql_variant properties for a type that has none", propBytes);
    return DecodeScalar(inner, r.Current(), r.Remaining(), out);
}

namespace {

// A value behind a length prefix of `Length` bytes, where `null` marks NULL:
// gives the value's bytes, or NULL, or NeedMore with nothing consumed.
template <typename Length, typename Decode>
DecodeResult ReadPrefixed(ByteReader& r, bool (ByteReader::*readLength)(Length&), Length null, uint32_t max,
                          SqlValue& out, Decode decode) {
    const uint8_t* start = r.Current();
    Length length;
    if (!(r.*readLength)(length)) return DecodeResult::NeedMore();
    if (length == null) {
        out = std::monostate{};
        return {};
    }
    if (length > max) return DecodeResult::Malformed("value longer than its column", int64_t(length));
    const uint8_t* data;
    if (!r.Bytes(length, data)) {
        r.RewindTo(start);
        return DecodeResult::NeedMore();
    }
    return decode(data, size_t(length));
}

} // namespace

DecodeResult ReadShortValue(ByteReader& r, const TypeInfo& type, SqlValue& out) {
    switch (type.lengthKind) {
    case LengthKind::Fixed: {
        if (type.family == ValueFamily::Null) {
            out = std::monostate{};
            return {};
        }
        const uint8_t* data;
        if (!r.Bytes(type.maxLength, data)) return DecodeResult::NeedMore();
        return DecodeScalar(type, data, type.maxLength, out);
    }
    case LengthKind::Byte:
        return ReadPrefixed<uint8_t>(r, &ByteReader::U8, 0, type.maxLength, out,
                                     [&](const uint8_t* d, size_t n) { return DecodeScalar(type, d, n, out); });
    case LengthKind::UShort:
        return ReadPrefixed<uint16_t>(r, &ByteReader::U16, 0xFFFF, type.maxLength, out,
                                      [&](const uint8_t* d, size_t n) { return DecodeBytesValue(type, d, n, out); });
    case LengthKind::Variant:
        // A sql_variant of length 0 is NULL.
        return ReadPrefixed<uint32_t>(r, &ByteReader::U32, 0, type.maxLength, out,
                                      [&](const uint8_t* d, size_t n) { return DecodeVariant(d, n, out); });
    case LengthKind::Plp:
    case LengthKind::Text:
        break;
    }
    return DecodeResult::Malformed("long type read as a short value", type.wireType);
}

} // namespace quillmar::tds
