#pragma once

#include <QString>
#include <QStringView>

#include <concepts>
#include <cstdint>

// Numbers in texts and text comparison, always in the invariant culture:
// ',' separates thousands, '.' decimals, and no setting of the machine
// changes what these functions give.
namespace quillmar::format {

// Rounds to `decimals` (0 to 15) places: scales by a power of ten, rounds
// halves to even on the scaled double, and scales back. Round(2.675, 2) is
// 2.68 (2.675 * 100 is exactly 267.5) and Round(1.05, 1) is 1.0. Values too
// large to carry a fraction are returned as they are. Other `decimals` raise
// ArgumentOutOfRangeError.
double Round(double value, int decimals);

// Rounds halves to even to a whole number, then saturates at INT_MAX and
// INT_MIN; NaN gives 0.
int RoundToInt(double value);

// Drops the fraction (towards zero) and saturates at INT_MAX and INT_MIN;
// NaN gives 0. Use it on a value that is already rounded.
int ToIntSaturating(double value);

// The same for 64-bit integers.
qint64 RoundToInt64(double value);

// Formats a number with a numeric format pattern:
// - standard: "N<d>" (thousands separated), "F<d>" (fixed), "P<d>" (percent,
//   "12.5 %"), "D<d>" (integers only, zero-padded); a missing <d> is 2 for N, F and P;
// - custom: '0' and '#' placeholders with an optional '.', grouping when ','
//   stands between integer placeholders ("#,##0.0"), other characters copied
//   as they are ("0.0 ms").
// A double keeps 15 significant digits first, then halves round away from
// zero at the last place shown: "0.#" of 1.05 is "1.1", "N0" of 2.5 is "3".
// A result that rounds to zero has no sign. Unsupported patterns raise FormatError.
QString Format(double value, QStringView pattern);
QString Format(qint64 value, QStringView pattern);

template <std::integral T>
    requires(!std::same_as<T, bool>)
QString Format(T value, QStringView pattern) {
    return Format(static_cast<qint64>(value), pattern);
}

// The shortest text that reads back to the same double, as a general format
// gives it: "0.1", "1234.5", "1E+15", "1E-05", "NaN", "Infinity", "-Infinity".
QString ToText(double value);

// Ordinal comparison of UTF-16 code units: negative, zero or positive.
int CompareOrdinal(QStringView a, QStringView b);
// Ordinal comparison after mapping each character to upper case (simple,
// culture-free mapping), so that 'a' sorts with 'A' before '_'.
int CompareOrdinalIgnoreCase(QStringView a, QStringView b);
bool EqualsIgnoreCase(QStringView a, QStringView b);
bool StartsWithIgnoreCase(QStringView text, QStringView prefix);
bool EndsWithIgnoreCase(QStringView text, QStringView suffix);
bool ContainsIgnoreCase(QStringView text, QStringView part);

// Culture-free lower and upper case, one character for one character.
QString InvariantLower(QStringView text);
QString InvariantUpper(QStringView text);

} // namespace quillmar::format
