#include "tds/value.h"

#include <QDate>

#include <array>

namespace quillmar::tds {

namespace {

// Ten to the power 0 ... 38 as the nearest doubles, as a literal would give.
constexpr std::array<double, 39> kPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
    1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
    1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38};

constexpr double kTwoTo64 = 18446744073709551616.0;

// Decimal digits of a 128-bit magnitude, most significant first.
QString Digits(uint64_t high, uint64_t low) {
    if (high == 0) return QString::number(low);
    char buf[48];
    int n = 0;
    unsigned __int128 v = (static_cast<unsigned __int128>(high) << 64) | low;
    while (v != 0) {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    }
    QString text;
    text.reserve(n);
    while (n > 0) text.append(QLatin1Char(buf[--n]));
    return text;
}

QString WithScale(bool negative, QString digits, int scale) {
    if (scale > 0) {
        if (digits.size() <= scale) digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    if (negative) digits.prepend(QLatin1Char('-'));
    return digits;
}

} // namespace

double SqlDecimal::ToDouble() const {
    // The low 64 bits and the high part each become a double first, then the
    // sum is divided by the power of ten: the common client's conversion.
    double magnitude = double(low) + double(high) * kTwoTo64;
    double value = magnitude / kPowersOfTen[scale < kPowersOfTen.size() ? scale : kPowersOfTen.size() - 1];
    return negative ? -value : value;
}

QString SqlDecimal::ToString() const {
    bool zero = low == 0 && high == 0;
    return WithScale(negative && !zero, Digits(high, low), scale);
}

double SqlMoney::ToDouble() const {
    uint64_t magnitude = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    double value = double(magnitude) / 1e4;
    return units < 0 ? -value : value;
}

QString SqlMoney::ToString() const {
    uint64_t magnitude = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    return WithScale(units < 0, QString::number(magnitude), 4);
}

QString TicksToIso(int64_t ticks) {
    int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    QDate date = QDate(1, 1, 1).addDays(days);
    int64_t seconds = rest / kTicksPerSecond;
    int64_t fraction = rest % kTicksPerSecond;
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(fraction, 7, 10, QLatin1Char('0'));
}

} // namespace quillmar::tds
