#include "sql/column.h"

#include "base/errors.h"
#include "base/format.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace quillmar::sql::Column {

namespace {

using Int128 = __int128;

[[noreturn]] void CannotRead(QStringView target) {
    throw FormatError(QStringLiteral("The column's value cannot be read as ") + target.toString() + QStringLiteral("."));
}

[[noreturn]] void OutOfRange(QStringView target) {
    throw OverflowError(QStringLiteral("The column's value is outside the range of ") + target.toString() + QStringLiteral("."));
}

// numerator / denominator (> 0) rounded to the nearest whole number, halves to even.
Int128 DivideHalfEven(Int128 numerator, Int128 denominator) {
    Int128 quotient = numerator / denominator;
    Int128 remainder = numerator % denominator;
    if (remainder < 0) remainder = -remainder;
    const Int128 twice = remainder * 2;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

Int128 PowerOfTen(int exponent) {
    Int128 value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

// The value as a whole number, rounded; none for NULL.
std::optional<Int128> Whole(const tds::SqlValue& value, QStringView target) {
    return std::visit(
        [&](const auto& v) -> std::optional<Int128> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? 1 : 0;
            } else if constexpr (std::is_integral_v<T>) {
                return static_cast<Int128>(v);
            } else if constexpr (std::is_floating_point_v<T>) {
                const double d = static_cast<double>(v);
                if (!std::isfinite(d)) OutOfRange(target);
                const double rounded = std::nearbyint(d); // the default mode rounds halves to even
                if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) OutOfRange(target);
                return static_cast<Int128>(static_cast<qint64>(rounded));
            } else if constexpr (std::is_same_v<T, tds::SqlDecimal>) {
                const auto magnitude = static_cast<Int128>((static_cast<unsigned __int128>(v.high) << 64) | v.low);
                const Int128 whole = DivideHalfEven(magnitude, PowerOfTen(std::min<int>(v.scale, 38)));
                return v.negative ? -whole : whole;
            } else if constexpr (std::is_same_v<T, tds::SqlMoney>) {
                return DivideHalfEven(v.units, 10000);
            } else if constexpr (std::is_same_v<T, QString>) {
                const QString text = v.trimmed();
                bool ok = false;
                const qint64 parsed = text.toLongLong(&ok, 10);
                if (ok) return parsed;
                static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
                if (digits.match(text).hasMatch()) OutOfRange(target);
                CannotRead(target);
            } else {
                CannotRead(target);
            }
        },
        value);
}

template <typename T>
std::optional<T> WholeOf(const tds::SqlValue& value, QStringView target) {
    const std::optional<Int128> whole = Whole(value, target);
    if (!whole) return std::nullopt;
    if (*whole < std::numeric_limits<T>::min() || *whole > std::numeric_limits<T>::max()) OutOfRange(target);
    return static_cast<T>(*whole);
}

QString FloatText(float value) {
    if (!std::isfinite(value)) return format::ToText(static_cast<double>(value));
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

std::optional<qint64> Long(const tds::SqlValue& value) { return WholeOf<qint64>(value, u"a 64-bit integer"); }

std::optional<int> Int(const tds::SqlValue& value) { return WholeOf<int>(value, u"a 32-bit integer"); }

std::optional<double> Double(const tds::SqlValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<double> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? 1.0 : 0.0;
            } else if constexpr (std::is_arithmetic_v<T>) {
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, tds::SqlDecimal> || std::is_same_v<T, tds::SqlMoney>) {
                return v.ToDouble();
            } else if constexpr (std::is_same_v<T, QString>) {
                bool ok = false;
                const double parsed = v.trimmed().toDouble(&ok);
                if (!ok) CannotRead(u"a double");
                return parsed;
            } else {
                CannotRead(u"a double");
            }
        },
        value);
}

std::optional<DateTime> Utc(const tds::SqlValue& value) {
    if (tds::IsNull(value)) return std::nullopt;
    if (const auto* v = std::get_if<tds::SqlDateTime>(&value)) return DateTime::FromTicks(v->ticks, DateTimeKind::Utc);
    if (const auto* v = std::get_if<tds::SqlDate>(&value)) return DateTime::FromTicks(v->Ticks(), DateTimeKind::Utc);
    if (const auto* v = std::get_if<tds::SqlDateTimeOffset>(&value))
        return DateTime::FromTicks(v->utcTicks, DateTimeKind::Utc);
    CannotRead(u"a date and time");
}

QString Text(const tds::SqlValue& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return QString();
            } else if constexpr (std::is_same_v<T, QString>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? QStringLiteral("True") : QStringLiteral("False");
            } else if constexpr (std::is_integral_v<T>) {
                return QString::number(v);
            } else if constexpr (std::is_same_v<T, float>) {
                return FloatText(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return format::ToText(v);
            } else if constexpr (std::is_same_v<T, tds::SqlDecimal> || std::is_same_v<T, tds::SqlMoney>) {
                return v.ToString();
            } else if constexpr (std::is_same_v<T, tds::SqlDateTime>) {
                return DateTime::FromTicks(v.ticks).ToString(u"MM/dd/yyyy HH:mm:ss");
            } else if constexpr (std::is_same_v<T, tds::SqlDate>) {
                return DateTime::FromTicks(v.Ticks()).ToString(u"MM/dd/yyyy HH:mm:ss");
            } else if constexpr (std::is_same_v<T, tds::SqlTime>) {
                return TimeSpan(v.ticks).ToString();
            } else if constexpr (std::is_same_v<T, tds::SqlDateTimeOffset>) {
                return DateTimeOffset(DateTime::FromTicks(v.LocalTicks()), v.offsetMinutes)
                    .ToString(u"MM/dd/yyyy HH:mm:ss zzz");
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                return QStringLiteral("0x") + QString::fromLatin1(v.toHex().toUpper());
            } else {
                static_assert(std::is_same_v<T, QUuid>);
                return v.toString(QUuid::WithoutBraces);
            }
        },
        value);
}

} // namespace quillmar::sql::Column
