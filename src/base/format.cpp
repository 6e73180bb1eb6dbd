#include "base/format.h"

#include "base/errors.h"

#include <QChar>

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace quillmar::format {

namespace {

constexpr std::array<double, 16> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double RoundHalfEven(double value) {
    double rounded = std::round(value); // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
    return rounded;
}

// A decimal number as digits: value = 0.d1d2d3... x 10^scale. Zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    int scale = 0;

    void TrimTrailingZeros() {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        if (digits.empty()) scale = 0;
    }

    // Keeps `decimals` places after the point; a dropped first digit of 5 or
    // more rounds up (halves away from zero).
    void RoundAt(int decimals) {
        const int keep = scale + decimals;
        if (keep < 0) {
            digits.clear();
            scale = 0;
            return;
        }
        if (keep >= static_cast<int>(digits.size())) return;
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
                digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++scale;
            }
        }
        TrimTrailingZeros();
    }

    // The digit at `position` counted from the first significant digit; zeros beyond both ends.
    char DigitAt(int position) const {
        if (position < 0 || position >= static_cast<int>(digits.size())) return '0';
        return digits[static_cast<size_t>(position)];
    }

    bool IsZero() const { return digits.empty(); }
};

// 15 significant digits of a finite double, correctly rounded from its exact value.
Decimal FromDouble15(double value) {
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0) return d;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    // "d.dddddddddddddde+XX"
    d.digits.push_back(buffer[0]);
    const char* p = buffer + 2;
    while (*p != 'e') d.digits.push_back(*p++);
    d.scale = std::atoi(p + 1) + 1;
    d.TrimTrailingZeros();
    return d;
}

// Every digit of a double written with `decimals` places (for large values in
// the standard formats, which show all integer digits).
Decimal FromDoubleFixed(double value, int decimals) {
    Decimal d;
    d.negative = std::signbit(value);
    std::string text(400, '\0');
    const int n = std::snprintf(text.data(), text.size(), "%.*f", decimals, std::fabs(value));
    text.resize(static_cast<size_t>(n));
    int integerDigits = 0;
    bool seenPoint = false;
    for (char c : text) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (d.digits.empty() && c == '0') {
            if (seenPoint) --integerDigits;
            continue;
        }
        d.digits.push_back(c);
        if (!seenPoint) ++integerDigits;
    }
    d.scale = integerDigits;
    d.TrimTrailingZeros();
    return d;
}

Decimal FromInteger(qint64 value) {
    Decimal d;
    d.negative = value < 0;
    quint64 magnitude = d.negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    if (magnitude == 0) return d;
    d.digits = std::to_string(magnitude);
    d.scale = static_cast<int>(d.digits.size());
    d.TrimTrailingZeros();
    return d;
}

QString NonFinite(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
}

[[noreturn]] void BadPattern(QStringView pattern) {
    throw FormatError(QStringLiteral("Format specifier '%1' was invalid.").arg(pattern.toString()));
}

// Writes the integer digits of `d` (at least `minDigits`), grouped by three when asked.
void AppendInteger(QString& out, const Decimal& d, int minDigits, bool grouped) {
    std::string integer;
    for (int i = 0; i < d.scale; ++i) integer.push_back(d.DigitAt(i));
    while (static_cast<int>(integer.size()) < minDigits) integer.insert(integer.begin(), '0');
    const int n = static_cast<int>(integer.size());
    for (int i = 0; i < n; ++i) {
        if (grouped && i > 0 && (n - i) % 3 == 0) out += QLatin1Char(',');
        out += QLatin1Char(integer[static_cast<size_t>(i)]);
    }
}

// Writes up to `maxDigits` fraction digits, dropping trailing zeros beyond `minDigits`.
void AppendFraction(QString& out, const Decimal& d, int minDigits, int maxDigits) {
    std::string fraction;
    for (int i = 0; i < maxDigits; ++i) fraction.push_back(d.DigitAt(d.scale + i));
    while (static_cast<int>(fraction.size()) > minDigits && fraction.back() == '0') fraction.pop_back();
    if (fraction.empty()) return;
    out += QLatin1Char('.');
    out += QString::fromLatin1(fraction.data(), static_cast<qsizetype>(fraction.size()));
}

struct Standard {
    char kind = 0; // 'N', 'F', 'P', 'D'
    int precision = 0;
};

std::optional<Standard> ParseStandard(QStringView pattern) {
    if (pattern.isEmpty() || pattern.size() > 3 || !pattern[0].isLetter() || pattern[0].unicode() > 127) {
        return std::nullopt;
    }
    for (qsizetype i = 1; i < pattern.size(); ++i) {
        if (pattern[i] < u'0' || pattern[i] > u'9') return std::nullopt;
    }
    Standard s;
    s.kind = static_cast<char>(QChar::toUpper(pattern[0].unicode()));
    if (s.kind != 'N' && s.kind != 'F' && s.kind != 'P' && s.kind != 'D') BadPattern(pattern);
    if (pattern.size() > 1) {
        s.precision = pattern.mid(1).toInt();
    } else {
        s.precision = s.kind == 'D' ? 0 : 2;
    }
    return s;
}

QString FormatStandard(Decimal d, const Standard& s) {
    QString out;
    if (s.kind == 'P') d.scale += d.IsZero() ? 0 : 2;
    d.RoundAt(s.precision);
    if (d.negative && !d.IsZero()) out += QLatin1Char('-');
    AppendInteger(out, d, 1, s.kind == 'N' || s.kind == 'P');
    if (s.precision > 0) {
        out += QLatin1Char('.');
        for (int i = 0; i < s.precision; ++i) out += QLatin1Char(d.DigitAt(d.scale + i));
    }
    if (s.kind == 'P') out += QStringLiteral(" %");
    return out;
}

struct Custom {
    QString prefix;
    QString suffix;
    int minInteger = 0;
    bool grouped = false;
    int minFraction = 0;
    int maxFraction = 0;
};

Custom ParseCustom(QStringView pattern) {
    Custom c;
    auto isPlaceholder = [](QChar ch) { return ch == u'0' || ch == u'#' || ch == u'.' || ch == u','; };
    qsizetype first = 0;
    while (first < pattern.size() && !isPlaceholder(pattern[first])) ++first;
    qsizetype last = pattern.size();
    while (last > first && !isPlaceholder(pattern[last - 1])) --last;
    if (first == last) BadPattern(pattern);
    for (QStringView literal : {pattern.first(first), pattern.mid(last)}) {
        for (qsizetype i = 0; i < literal.size(); ++i) {
            const QChar ch = literal[i];
            const bool exponent = (ch == u'E' || ch == u'e') && i + 1 < literal.size() &&
                                  (literal[i + 1] == u'+' || literal[i + 1] == u'-' || literal[i + 1] == u'0');
            if (ch == u'%' || ch == u';' || ch == u'\\' || ch == u'\'' || ch == u'"' || ch == QChar(0x2030) ||
                exponent) {
                BadPattern(pattern);
            }
        }
    }
    c.prefix = pattern.first(first).toString();
    c.suffix = pattern.mid(last).toString();
    const QStringView body = pattern.mid(first, last - first);
    const qsizetype point = body.indexOf(u'.');
    const QStringView integer = point < 0 ? body : body.first(point);
    const QStringView fraction = point < 0 ? QStringView() : body.mid(point + 1);
    bool seenPlaceholder = false;
    for (qsizetype i = 0; i < integer.size(); ++i) {
        const QChar ch = integer[i];
        if (ch == u',') {
            // A comma at the end of the integer part scales by a thousand; not used here.
            if (i + 1 == integer.size()) BadPattern(pattern);
            if (seenPlaceholder) c.grouped = true;
        } else if (ch == u'0') {
            seenPlaceholder = true;
            ++c.minInteger;
        } else if (ch == u'#') {
            seenPlaceholder = true;
            if (c.minInteger > 0) BadPattern(pattern); // "0#" has no meaning worth supporting
        } else {
            BadPattern(pattern);
        }
    }
    bool seenOptional = false;
    for (QChar ch : fraction) {
        if (ch == u'0' && !seenOptional) {
            ++c.minFraction;
            ++c.maxFraction;
        } else if (ch == u'#') {
            seenOptional = true;
            ++c.maxFraction;
        } else {
            BadPattern(pattern);
        }
    }
    return c;
}

QString FormatCustom(Decimal d, const Custom& c) {
    d.RoundAt(c.maxFraction);
    QString out = c.prefix;
    if (d.negative && !d.IsZero()) out += QLatin1Char('-');
    AppendInteger(out, d, c.minInteger, c.grouped);
    AppendFraction(out, d, c.minFraction, c.maxFraction);
    out += c.suffix;
    return out;
}

int Saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

char16_t Upper(char16_t c) {
    if (c < 128) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return QChar::toUpper(c);
}

template <typename Map>
QString MapCase(QStringView text, Map map) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t mapped = map(QChar::surrogateToUcs4(c, text[i + 1]));
            out += QChar(QChar::highSurrogate(mapped));
            out += QChar(QChar::lowSurrogate(mapped));
            ++i;
        } else {
            out += QChar(static_cast<char16_t>(map(c.unicode())));
        }
    }
    return out;
}

int Sign(int value) { return (value > 0) - (value < 0); }

} // namespace

double Round(double value, int decimals) {
    if (decimals < 0 || decimals > 15) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Rounding digits must be between 0 and 15, inclusive. (Parameter 'digits')"),
            QStringLiteral("digits"));
    }
    if (!std::isfinite(value) || std::fabs(value) >= 1e16) return value;
    const double power = kPowersOfTen[static_cast<size_t>(decimals)];
    return RoundHalfEven(value * power) / power;
}

int RoundToInt(double value) { return Saturate(RoundHalfEven(value)); }

int ToIntSaturating(double value) { return Saturate(std::trunc(value)); }

qint64 RoundToInt64(double value) {
    if (std::isnan(value)) return 0;
    const double r = RoundHalfEven(value);
    if (r >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}

QString Format(double value, QStringView pattern) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (auto standard = ParseStandard(pattern)) {
        if (standard->kind == 'D') BadPattern(pattern);
        // Beyond 15 integer digits the standard formats show every digit.
        if (std::fabs(value) >= 1e15) return FormatStandard(FromDoubleFixed(value, standard->precision), *standard);
        return FormatStandard(FromDouble15(value), *standard);
    }
    return FormatCustom(FromDouble15(value), ParseCustom(pattern));
}

QString Format(qint64 value, QStringView pattern) {
    if (auto standard = ParseStandard(pattern)) {
        if (standard->kind == 'D') {
            QString out = QString::number(value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value));
            if (out.size() < standard->precision) out.prepend(QString(standard->precision - out.size(), u'0'));
            if (value < 0) out.prepend(u'-');
            return out;
        }
        return FormatStandard(FromInteger(value), *standard);
    }
    return FormatCustom(FromInteger(value), ParseCustom(pattern));
}

QString ToText(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    // "d.ddde+XX" or "de+XX"
    Decimal d;
    d.negative = value < 0;
    const char* p = buffer;
    while (*p != 'e') {
        if (*p != '.') d.digits.push_back(*p);
        ++p;
    }
    d.scale = std::atoi(std::string(p + 1, static_cast<const char*>(result.ptr)).c_str()) + 1;
    d.TrimTrailingZeros();
    const int maxDigits = std::max(static_cast<int>(d.digits.size()), 15);
    QString out;
    if (d.negative) out += QLatin1Char('-');
    if (d.scale > maxDigits || d.scale < -3) {
        out += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1) {
            out += QLatin1Char('.');
            out += QString::fromLatin1(d.digits.data() + 1, static_cast<qsizetype>(d.digits.size() - 1));
        }
        const int exponent = d.scale - 1;
        out += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
        out += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
        return out;
    }
    AppendInteger(out, d, 1, false);
    AppendFraction(out, d, 0, std::max(0, static_cast<int>(d.digits.size()) - d.scale));
    return out;
}

int CompareOrdinal(QStringView a, QStringView b) {
    return Sign(a.compare(b, Qt::CaseSensitive));
}

int CompareOrdinalIgnoreCase(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y) continue;
        if (QChar::isSurrogate(x) || QChar::isSurrogate(y)) {
            // Map whole pairs: step back when the difference is in a low surrogate.
            const qsizetype from = (i > 0 && QChar::isHighSurrogate(a[i - 1].unicode())) ? i - 1 : i;
            return CompareOrdinal(InvariantUpper(a.mid(from)), InvariantUpper(b.mid(from)));
        }
        const char16_t ux = Upper(x);
        const char16_t uy = Upper(y);
        if (ux != uy) return ux < uy ? -1 : 1;
    }
    return Sign(static_cast<int>(a.size() - b.size()));
}

bool EqualsIgnoreCase(QStringView a, QStringView b) {
    return a.size() == b.size() && CompareOrdinalIgnoreCase(a, b) == 0;
}

bool StartsWithIgnoreCase(QStringView text, QStringView prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.first(prefix.size()), prefix);
}

bool EndsWithIgnoreCase(QStringView text, QStringView suffix) {
    return text.size() >= suffix.size() && EqualsIgnoreCase(text.last(suffix.size()), suffix);
}

bool ContainsIgnoreCase(QStringView text, QStringView part) {
    for (qsizetype i = 0; i + part.size() <= text.size(); ++i) {
        if (EqualsIgnoreCase(text.mid(i, part.size()), part)) return true;
    }
    return false;
}

QString InvariantLower(QStringView text) {
    return MapCase(text, [](char32_t c) { return QChar::toLower(c); });
}

QString InvariantUpper(QStringView text) {
    return MapCase(text, [](char32_t c) { return QChar::toUpper(c); });
}

} // namespace quillmar::format
