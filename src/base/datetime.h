#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

namespace quillmar {

// A length of time in ticks of 100 nanoseconds (signed 64-bit).
class TimeSpan {
public:
    static constexpr qint64 TicksPerMillisecond = 10'000;
    static constexpr qint64 TicksPerSecond = 10'000'000;
    static constexpr qint64 TicksPerMinute = 600'000'000;
    static constexpr qint64 TicksPerHour = 36'000'000'000;
    static constexpr qint64 TicksPerDay = 864'000'000'000;

    constexpr TimeSpan() = default;
    constexpr explicit TimeSpan(qint64 ticks) : ticks_(ticks) {}
    // Whole units; raise OverflowError when out of range.
    static TimeSpan FromParts(int days, int hours, int minutes, int seconds, int milliseconds = 0);

    static constexpr TimeSpan FromTicks(qint64 ticks) { return TimeSpan(ticks); }
    // Fractions are kept to the tick, the rest dropped (towards zero). NaN
    // raises ArgumentError, a result beyond the range OverflowError.
    static TimeSpan FromMilliseconds(double value);
    static TimeSpan FromSeconds(double value);
    static TimeSpan FromMinutes(double value);
    static TimeSpan FromHours(double value);
    static TimeSpan FromDays(double value);

    static const TimeSpan Zero;
    static const TimeSpan MinValue;
    static const TimeSpan MaxValue;

    constexpr qint64 Ticks() const { return ticks_; }
    double TotalMilliseconds() const { return static_cast<double>(ticks_) / TicksPerMillisecond; }
    double TotalSeconds() const { return static_cast<double>(ticks_) / TicksPerSecond; }
    double TotalMinutes() const { return static_cast<double>(ticks_) / TicksPerMinute; }
    double TotalHours() const { return static_cast<double>(ticks_) / TicksPerHour; }
    double TotalDays() const { return static_cast<double>(ticks_) / TicksPerDay; }

    // Components, each with the sign of the whole span.
    int Days() const { return static_cast<int>(ticks_ / TicksPerDay); }
    int Hours() const { return static_cast<int>(ticks_ / TicksPerHour % 24); }
    int Minutes() const { return static_cast<int>(ticks_ / TicksPerMinute % 60); }
    int Seconds() const { return static_cast<int>(ticks_ / TicksPerSecond % 60); }
    int Milliseconds() const { return static_cast<int>(ticks_ / TicksPerMillisecond % 1000); }

    TimeSpan Duration() const; // absolute value
    TimeSpan operator-() const;
    TimeSpan operator+(TimeSpan other) const; // OverflowError when out of range
    TimeSpan operator-(TimeSpan other) const;
    TimeSpan& operator+=(TimeSpan other) { return *this = *this + other; }
    TimeSpan& operator-=(TimeSpan other) { return *this = *this - other; }

    constexpr auto operator<=>(const TimeSpan&) const = default;
    constexpr bool operator==(const TimeSpan&) const = default;

    // "[-][d.]hh:mm:ss[.fffffff]"
    QString ToString() const;

private:
    qint64 ticks_ = 0;
};

enum class DateTimeKind { Unspecified, Utc, Local };

enum class DayOfWeek { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// A date and time of the proleptic Gregorian calendar from 0001-01-01 to
// 9999-12-31, in ticks of 100 nanoseconds, with a kind that says whether it
// is UTC, local time or unstated. Comparison looks at the ticks only.
class DateTime {
public:
    static constexpr qint64 MinTicks = 0;
    static constexpr qint64 MaxTicks = 3'155'378'975'999'999'999;
    static constexpr qint64 UnixEpochTicks = 621'355'968'000'000'000;

    constexpr DateTime() = default;

    // Range checks raise ArgumentOutOfRangeError.
    static DateTime FromTicks(qint64 ticks, DateTimeKind kind = DateTimeKind::Unspecified);
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);
    static DateTime FromUnixMilliseconds(qint64 milliseconds); // UTC
    static DateTime UtcNow();
    static DateTime Now(); // local
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    static const DateTime MinValue;
    static const DateTime MaxValue;

    constexpr qint64 Ticks() const { return ticks_; }
    constexpr DateTimeKind Kind() const { return kind_; }
    DateTime WithKind(DateTimeKind kind) const { return DateTime(ticks_, kind); } // same ticks

    DateTime Date() const; // midnight of the same day, same kind
    TimeSpan TimeOfDay() const;
    int Year() const;
    int Month() const;
    int Day() const;
    int DayOfYear() const;
    quillmar::DayOfWeek DayOfWeek() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    qint64 ToUnixMilliseconds() const; // of the ticks as they are, whatever the kind

    // Results outside the range raise ArgumentOutOfRangeError. Fractions of
    // the unit are kept to the tick (the rest dropped towards zero).
    DateTime AddTicks(qint64 ticks) const;
    DateTime Add(TimeSpan span) const { return AddTicks(span.Ticks()); }
    DateTime AddMilliseconds(double value) const;
    DateTime AddSeconds(double value) const;
    DateTime AddMinutes(double value) const;
    DateTime AddHours(double value) const;
    DateTime AddDays(double value) const;
    DateTime AddMonths(int months) const; // keeps the day, clamped to the month's last
    DateTime AddYears(int years) const;

    TimeSpan operator-(const DateTime& other) const { return TimeSpan(ticks_ - other.ticks_); }
    DateTime operator+(TimeSpan span) const { return AddTicks(span.Ticks()); }
    DateTime operator-(TimeSpan span) const;

    constexpr bool operator==(const DateTime& other) const { return ticks_ == other.ticks_; }
    constexpr std::strong_ordering operator<=>(const DateTime& other) const { return ticks_ <=> other.ticks_; }

    // Unspecified counts as local for ToUniversalTime and as UTC for
    // ToLocalTime; results beyond the range are clamped to it.
    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;
    // The local time zone's offset from UTC at this time (UTC kind: zero).
    TimeSpan UtcOffset() const;

    // QDateTime keeps milliseconds only. UTC maps to Qt::UTC, the other kinds
    // to Qt::LocalTime. FromQDateTime gives UTC for a UTC QDateTime, local
    // time for a local one, and converts any other to UTC; an invalid one is
    // refused with ArgumentError.
    QDateTime ToQDateTime() const;
    static DateTime FromQDateTime(const QDateTime& value);

    // Custom format patterns of the invariant culture: yyyy yy y MMMM MMM MM M
    // dddd ddd dd d HH H hh h mm m ss s f..fffffff F..FFFFFFF tt t zzz zz z K,
    // quoted literals ('...' "...") and \x; other characters as they are.
    // Single-letter standard formats: "o"/"O" (round trip,
    // "yyyy-MM-ddTHH:mm:ss.fffffffK") and "s" ("yyyy-MM-ddTHH:mm:ss"); any
    // other raises FormatError.
    QString ToString(QStringView format) const;
    // The round-trip form "o".
    QString ToString() const { return ToString(u"o"); }
    // ISO 8601 extended form with the fraction's trailing zeros removed (no
    // point when there is none) and "Z" for UTC or the offset for local time:
    // "2024-03-01T10:15:30.5Z". The form the stored documents use.
    QString ToIsoString() const;

    // The round-trip form: "yyyy-MM-ddTHH:mm:ss.fffffff" then "Z" (UTC), an
    // offset "+hh:mm" (the same instant in local time) or nothing (unspecified).
    static std::optional<DateTime> ParseRoundTrip(QStringView text);
    // ISO 8601 extended form: a date "yyyy-MM-dd", or a date, 'T' and
    // "HH:mm", "HH:mm:ss" or "HH:mm:ss.f" (1 to 16 fraction digits, kept to
    // the tick), optionally followed by "Z" (UTC) or an offset "+hh:mm" / "+hh"
    // (the same instant in local time); nothing gives an unspecified time.
    static std::optional<DateTime> ParseIso(QStringView text);
    // Exactly "yyyy-MM-dd"; an unspecified time at midnight.
    static std::optional<DateTime> ParseDate(QStringView text);

private:
    constexpr DateTime(qint64 ticks, DateTimeKind kind) : ticks_(ticks), kind_(kind) {}
    void Civil(int& year, int& month, int& day) const;

    qint64 ticks_ = 0;
    DateTimeKind kind_ = DateTimeKind::Unspecified;
};

// A clock time with its offset from UTC; compares by the instant (UTC).
class DateTimeOffset {
public:
    DateTimeOffset() = default;
    // `clock` is the time as the clock at that offset shows it (its kind is
    // dropped); `offsetMinutes` within ±14 hours, else ArgumentOutOfRangeError.
    DateTimeOffset(DateTime clock, int offsetMinutes);
    // A UTC time gets offset zero, a local or unspecified one the local offset.
    static DateTimeOffset FromDateTime(DateTime value);

    DateTime ClockDateTime() const { return clock_; } // unspecified kind
    int OffsetMinutes() const { return offsetMinutes_; }
    TimeSpan Offset() const { return TimeSpan(offsetMinutes_ * TimeSpan::TicksPerMinute); }
    DateTime UtcDateTime() const;
    DateTime LocalDateTime() const { return UtcDateTime().ToLocalTime(); }
    qint64 UtcTicks() const { return UtcDateTime().Ticks(); }

    bool operator==(const DateTimeOffset& other) const { return UtcTicks() == other.UtcTicks(); }
    std::strong_ordering operator<=>(const DateTimeOffset& other) const { return UtcTicks() <=> other.UtcTicks(); }

    // The clock time in a DateTime pattern, where zzz/zz/z/K give this
    // offset; "o" is "yyyy-MM-ddTHH:mm:ss.fffffff+hh:mm".
    QString ToString(QStringView format = u"o") const;

private:
    DateTime clock_;
    int offsetMinutes_ = 0;
};

constexpr TimeSpan TimeSpan::Zero{0};
constexpr TimeSpan TimeSpan::MinValue{std::numeric_limits<qint64>::min()};
constexpr TimeSpan TimeSpan::MaxValue{std::numeric_limits<qint64>::max()};
constexpr DateTime DateTime::MinValue{DateTime::MinTicks, DateTimeKind::Unspecified};
constexpr DateTime DateTime::MaxValue{DateTime::MaxTicks, DateTimeKind::Unspecified};

} // namespace quillmar
