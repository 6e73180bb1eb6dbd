#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <variant>

namespace quillmar::tds {

// 100-nanosecond ticks, the unit of every date and time value below.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
inline constexpr int32_t kDaysTo1900 = 693'595;     // 0001-01-01 to 1900-01-01
inline constexpr int32_t kMaxDay = 3'652'058;       // 9999-12-31
inline constexpr int32_t kMinDateTimeDay = -53'690; // 1753-01-01 counted from 1900

// decimal/numeric as it travels: sign, precision, scale and the unscaled
// 128-bit magnitude.
struct SqlDecimal {
    bool negative = false;
    uint8_t precision = 0;
    uint8_t scale = 0;
    uint64_t low = 0;
    uint64_t high = 0;

    // The double that the common client gives when it turns the decimal into
    // a double: the unscaled magnitude as a double divided by ten to the scale.
    double ToDouble() const;
    // Invariant text with exactly `scale` decimals, e.g. "-12.3400".
    QString ToString() const;
    bool operator==(const SqlDecimal&) const = default;
};

// money and smallmoney: ten-thousandths of the currency unit.
struct SqlMoney {
    int64_t units = 0;
    double ToDouble() const;
    QString ToString() const; // "12.3400"
    bool operator==(const SqlMoney&) const = default;
};

// date: days since 0001-01-01.
struct SqlDate {
    int32_t days = 0;
    int64_t Ticks() const { return int64_t(days) * kTicksPerDay; }
    bool operator==(const SqlDate&) const = default;
};

// time: ticks since midnight.
struct SqlTime {
    int64_t ticks = 0;
    bool operator==(const SqlTime&) const = default;
};

// datetime, smalldatetime and datetime2: ticks since 0001-01-01 00:00, with
// no zone.
struct SqlDateTime {
    int64_t ticks = 0;
    bool operator==(const SqlDateTime&) const = default;
};

// datetimeoffset: the UTC instant and the offset it was written with.
struct SqlDateTimeOffset {
    int64_t utcTicks = 0;
    int16_t offsetMinutes = 0;
    int64_t LocalTicks() const { return utcTicks + int64_t(offsetMinutes) * 60 * kTicksPerSecond; }
    bool operator==(const SqlDateTimeOffset&) const = default;
};

// One column value. `std::monostate` is a database NULL. Integer columns keep
// their width (tinyint is unsigned); bit is bool; real is float; char, varchar,
// text, nchar, nvarchar, ntext and xml are QString; binary, varbinary and image
// are QByteArray; uniqueidentifier is QUuid.
using SqlValue = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, int64_t, float, double, SqlDecimal,
                              SqlMoney, SqlDate, SqlTime, SqlDateTime, SqlDateTimeOffset, QString, QByteArray, QUuid>;

inline bool IsNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

// "2026-12-01T06:00:00.0000000" style texts for tests and messages.
QString TicksToIso(int64_t ticks);

} // namespace quillmar::tds
