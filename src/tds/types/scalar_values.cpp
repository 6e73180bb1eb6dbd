// Integers, bit, floating point, money, decimal and uniqueidentifier.
#include "tds/types/values.h"

#include <cstring>

namespace quillmar::tds {

DecodeResult DecodeDateTimeFamily(const TypeInfo& type, const uint8_t* data, size_t size, SqlValue& out);

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

// Ten to the 38th as a 128-bit number: no decimal reaches it.
constexpr unsigned __int128 kDecimalLimit =
    static_cast<unsigned __int128>(5421010862427522170ull) << 64 | 687399551400673280ull;

} // namespace

DecodeResult DecodeScalar(const TypeInfo& type, const uint8_t* p, size_t size, SqlValue& out) {
    switch (type.family) {
    case ValueFamily::TinyInt:
        if (size != 1) return WrongValueSize(size);
        out = uint8_t(p[0]);
        return {};
    case ValueFamily::SmallInt:
        if (size != 2) return WrongValueSize(size);
        out = int16_t(Le16(p));
        return {};
    case ValueFamily::Int:
        if (size != 4) return WrongValueSize(size);
        out = int32_t(Le32(p));
        return {};
    case ValueFamily::BigInt:
        if (size != 8) return WrongValueSize(size);
        out = int64_t(Le64(p));
        return {};
    case ValueFamily::Bit:
        if (size != 1) return WrongValueSize(size);
        out = p[0] != 0;
        return {};
    case ValueFamily::Real: {
        if (size != 4) return WrongValueSize(size);
        uint32_t bits = Le32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        out = f;
        return {};
    }
    case ValueFamily::Float: {
        if (size != 8) return WrongValueSize(size);
        uint64_t bits = Le64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        out = d;
        return {};
    }
    case ValueFamily::SmallMoney:
        if (size != 4) return WrongValueSize(size);
        out = SqlMoney{int32_t(Le32(p))};
        return {};
    case ValueFamily::Money:
        if (size != 8) return WrongValueSize(size);
        // The high half comes first.
        out = SqlMoney{int64_t((uint64_t(Le32(p)) << 32) | Le32(p + 4))};
        return {};
    case ValueFamily::Decimal: {
        if (size != 5 && size != 9 && size != 13 && size != 17) return WrongValueSize(size);
        if (p[0] > 1) return DecodeResult::Malformed("invalid decimal sign", p[0]);
        SqlDecimal d;
        d.negative = p[0] == 0;
        d.precision = type.precision;
        d.scale = type.scale;
        uint8_t magnitude[16] = {};
        std::memcpy(magnitude, p + 1, size - 1);
        d.low = Le64(magnitude);
        d.high = Le64(magnitude + 8);
        if ((static_cast<unsigned __int128>(d.high) << 64 | d.low) >= kDecimalLimit)
            return DecodeResult::Malformed("decimal value beyond 38 digits");
        out = d;
        return {};
    }
    case ValueFamily::Guid: {
        if (size != 16) return WrongValueSize(size);
        // The first three groups travel little-endian, the last two as written.
        out = QUuid(Le32(p), Le16(p + 4), Le16(p + 6), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
        return {};
    }
    case ValueFamily::SmallDateTime:
    case ValueFamily::DateTime:
    case ValueFamily::Date:
    case ValueFamily::Time:
    case ValueFamily::DateTime2:
    case ValueFamily::DateTimeOffset:
        return DecodeDateTimeFamily(type, p, size, out);
    default:
        return DecodeResult::Malformed("not a scalar type", type.wireType);
    }
}

} // namespace quillmar::tds
