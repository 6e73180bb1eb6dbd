// datetime, smalldatetime, date, time, datetime2 and datetimeoffset.
#include "tds/types/values.h"

namespace quillmar::tds {

namespace {

constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;

uint64_t LeN(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

constexpr int64_t Pow10(int n) {
    int64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// The time part of time, datetime2 and datetimeoffset, in ticks.
DecodeResult TimeTicks(const uint8_t* p, int scale, int64_t& ticks) {
    uint64_t units = LeN(p, size_t(TimeBytesForScale(scale)));
    if (units >= uint64_t(86'400) * uint64_t(Pow10(scale))) return DecodeResult::Malformed("time of day beyond 24 hours");
    ticks = int64_t(units) * Pow10(7 - scale);
    return {};
}

DecodeResult DayNumber(const uint8_t* p, int32_t& days) {
    days = int32_t(LeN(p, 3));
    if (days > kMaxDay) return DecodeResult::Malformed("date beyond 9999-12-31");
    return {};
}

} // namespace

DecodeResult DecodeDateTimeFamily(const TypeInfo& type, const uint8_t* p, size_t size, SqlValue& out) {
    switch (type.family) {
    case ValueFamily::SmallDateTime: {
        if (size != 4) return WrongValueSize(size);
        uint32_t days = uint32_t(LeN(p, 2));
        uint32_t minutes = uint32_t(LeN(p + 2, 2));
        if (minutes >= 1440) return DecodeResult::Malformed("smalldatetime minutes beyond a day");
        out = SqlDateTime{(kDaysTo1900 + int64_t(days)) * kTicksPerDay + int64_t(minutes) * kTicksPerMinute};
        return {};
    }
    case ValueFamily::DateTime: {
        if (size != 8) return WrongValueSize(size);
        int32_t days = int32_t(uint32_t(LeN(p, 4)));
        uint32_t threeHundredths = uint32_t(LeN(p + 4, 4));
        if (days < kMinDateTimeDay || days > kMaxDay - kDaysTo1900) return DecodeResult::Malformed("datetime day out of range");
        if (threeHundredths >= 300u * 86'400u) return DecodeResult::Malformed("datetime time beyond a day");
        // Whole milliseconds, rounded half up, as the common client reads them.
        int64_t ms = (20 * int64_t(threeHundredths) + 3) / 6;
        out = SqlDateTime{(kDaysTo1900 + int64_t(days)) * kTicksPerDay + ms * 10'000};
        return {};
    }
    case ValueFamily::Date: {
        if (size != 3) return WrongValueSize(size);
        int32_t days;
        if (auto d = DayNumber(p, days); !d.IsOk()) return d;
        out = SqlDate{days};
        return {};
    }
    case ValueFamily::Time: {
        if (size != size_t(TimeBytesForScale(type.scale))) return WrongValueSize(size);
        int64_t ticks;
        if (auto d = TimeTicks(p, type.scale, ticks); !d.IsOk()) return d;
        out = SqlTime{ticks};
        return {};
    }
    case ValueFamily::DateTime2:
    case ValueFamily::DateTimeOffset: {
        size_t timeBytes = size_t(TimeBytesForScale(type.scale));
        bool offset = type.family == ValueFamily::DateTimeOffset;
        if (size != timeBytes + 3 + (offset ? 2 : 0)) return WrongValueSize(size);
        int64_t ticks;
        int32_t days;
        if (auto d = TimeTicks(p, type.scale, ticks); !d.IsOk()) return d;
        if (auto d = DayNumber(p + timeBytes, days); !d.IsOk()) return d;
        int64_t total = int64_t(days) * kTicksPerDay + ticks;
        if (!offset) {
            out = SqlDateTime{total};
            return {};
        }
        int16_t minutes = int16_t(uint16_t(LeN(p + timeBytes + 3, 2)));
        if (minutes < -840 || minutes > 840) return DecodeResult::Malformed("time zone offset beyond 14 hours");
        out = SqlDateTimeOffset{total, minutes};
        return {};
    }
    default:
        return DecodeResult::Malformed("not a date or time type", type.wireType);
    }
}

} // namespace quillmar::tds
