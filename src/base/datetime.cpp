#include "base/datetime.h"

#include "base/errors.h"

#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <limits>

namespace quillmar {

namespace {

constexpr qint64 kDaysTo0001 = 719'162; // days from 0001-01-01 to 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
qint64 DaysFromCivil(qint64 y, int m, int d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(qint64 z, int& year, int& month, int& day) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

qint64 DateToTicks(int year, int month, int day) {
    return (DaysFromCivil(year, month, day) + kDaysTo0001) * TimeSpan::TicksPerDay;
}

[[noreturn]] void Unrepresentable() {
    throw ArgumentOutOfRangeError(
        QStringLiteral("The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"),
        QStringLiteral("value"));
}

// Offset from UTC, in seconds, of the local time zone at a UTC instant.
int LocalOffsetAtUtc(qint64 utcTicks) {
    const qint64 ms = (utcTicks - DateTime::UnixEpochTicks) / TimeSpan::TicksPerMillisecond;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
}

// Offset from UTC, in seconds, of the local time zone at a local wall time.
int LocalOffsetAtLocal(qint64 localTicks) {
    const DateTime wall = DateTime::FromTicks(localTicks);
    const QDateTime local(QDate(wall.Year(), wall.Month(), wall.Day()),
                          QTime(wall.Hour(), wall.Minute(), wall.Second(), wall.Millisecond()), Qt::LocalTime);
    if (local.isValid()) return local.offsetFromUtc();
    return LocalOffsetAtUtc(localTicks);
}

qint64 Clamp(qint64 ticks) { return std::clamp(ticks, DateTime::MinTicks, DateTime::MaxTicks); }

TimeSpan Interval(double value, double ticksPerUnit) {
    if (std::isnan(value)) {
        throw ArgumentError(QStringLiteral("TimeSpan does not accept floating point Not-a-Number values."));
    }
    const double ticks = value * ticksPerUnit;
    if (ticks >= 9223372036854775808.0 || ticks < -9223372036854775808.0) {
        throw OverflowError(QStringLiteral("TimeSpan overflowed because the duration is too long."));
    }
    return TimeSpan(static_cast<qint64>(ticks));
}

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

QString Padded(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

QString OffsetText(int offsetMinutes, int letters) {
    const QChar sign = offsetMinutes < 0 ? u'-' : u'+';
    const int magnitude = std::abs(offsetMinutes);
    const int hours = magnitude / 60;
    if (letters == 1) return sign + QString::number(hours);
    if (letters == 2) return sign + Padded(hours, 2);
    return sign + Padded(hours, 2) + u':' + Padded(magnitude % 60, 2);
}

[[noreturn]] void BadFormat() {
    throw FormatError(QStringLiteral("Input string was not in a correct format."));
}

int RepeatCount(QStringView format, qsizetype at) {
    int n = 1;
    while (at + n < format.size() && format[at + n] == format[at]) ++n;
    return n;
}

// Formats `dt`'s clock time. `fixedOffset` (minutes) replaces the kind's
// offset for z and K, as a DateTimeOffset shows its own.
QString FormatCustom(const DateTime& dt, QStringView format, std::optional<int> fixedOffset) {
    auto offsetMinutes = [&]() -> int {
        if (fixedOffset) return *fixedOffset;
        return static_cast<int>(dt.UtcOffset().Ticks() / TimeSpan::TicksPerMinute);
    };
    const qint64 fraction = dt.Ticks() % TimeSpan::TicksPerSecond;
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        const int n = RepeatCount(format, i);
        switch (c.unicode()) {
        case u'y':
            if (n <= 2) {
                out += n == 1 ? QString::number(dt.Year() % 100) : Padded(dt.Year() % 100, 2);
            } else {
                out += Padded(dt.Year(), n);
            }
            i += n;
            break;
        case u'M':
            if (n <= 2) {
                out += n == 1 ? QString::number(dt.Month()) : Padded(dt.Month(), 2);
            } else {
                const QString name = QString::fromLatin1(kMonthNames[dt.Month() - 1]);
                out += n == 3 ? name.left(3) : name;
            }
            i += n;
            break;
        case u'd':
            if (n <= 2) {
                out += n == 1 ? QString::number(dt.Day()) : Padded(dt.Day(), 2);
            } else {
                const QString name = QString::fromLatin1(kDayNames[static_cast<int>(dt.DayOfWeek())]);
                out += n == 3 ? name.left(3) : name;
            }
            i += n;
            break;
        case u'H':
            out += n == 1 ? QString::number(dt.Hour()) : Padded(dt.Hour(), 2);
            i += std::min(n, 2);
            break;
        case u'h': {
            const int h = dt.Hour() % 12 == 0 ? 12 : dt.Hour() % 12;
            out += n == 1 ? QString::number(h) : Padded(h, 2);
            i += std::min(n, 2);
            break;
        }
        case u'm':
            out += n == 1 ? QString::number(dt.Minute()) : Padded(dt.Minute(), 2);
            i += std::min(n, 2);
            break;
        case u's':
            out += n == 1 ? QString::number(dt.Second()) : Padded(dt.Second(), 2);
            i += std::min(n, 2);
            break;
        case u'f':
        case u'F': {
            if (n > 7) BadFormat();
            qint64 scaled = fraction;
            for (int k = n; k < 7; ++k) scaled /= 10;
            QString digits = Padded(scaled, n);
            if (c == u'F') {
                while (!digits.isEmpty() && digits.endsWith(u'0')) digits.chop(1);
                if (digits.isEmpty() && out.endsWith(u'.')) out.chop(1);
            }
            out += digits;
            i += n;
            break;
        }
        case u't': {
            const QString designator = dt.Hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += n == 1 ? designator.left(1) : designator;
            i += n;
            break;
        }
        case u'z':
            out += OffsetText(offsetMinutes(), std::min(n, 3));
            i += n;
            break;
        case u'K':
            if (fixedOffset) {
                out += OffsetText(*fixedOffset, 3);
            } else if (dt.Kind() == DateTimeKind::Utc) {
                out += u'Z';
            } else if (dt.Kind() == DateTimeKind::Local) {
                out += OffsetText(offsetMinutes(), 3);
            }
            i += 1;
            break;
        case u'g':
            out += QStringLiteral("A.D.");
            i += n;
            break;
        case u'\'':
        case u'"': {
            const qsizetype end = format.indexOf(c, i + 1);
            if (end < 0) BadFormat();
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            break;
        }
        case u'\\':
            if (i + 1 >= format.size()) BadFormat();
            out += format[i + 1];
            i += 2;
            break;
        case u'%':
            // "%d" is the one-letter custom pattern "d"; the sign itself shows nothing.
            i += 1;
            break;
        default:
            out += c;
            i += 1;
            break;
        }
    }
    return out;
}

QString FormatAny(const DateTime& dt, QStringView format, std::optional<int> fixedOffset) {
    if (format.size() == 1) {
        switch (format[0].unicode()) {
        case u'o':
        case u'O':
            return FormatCustom(dt, fixedOffset ? u"yyyy-MM-ddTHH:mm:ss.fffffffzzz" : u"yyyy-MM-ddTHH:mm:ss.fffffffK",
                                fixedOffset);
        case u's':
            return FormatCustom(dt, u"yyyy-MM-ddTHH:mm:ss", fixedOffset);
        default:
            BadFormat();
        }
    }
    if (format.isEmpty()) return FormatAny(dt, u"o", fixedOffset);
    return FormatCustom(dt, format, fixedOffset);
}

// Reads `count` ASCII digits at `at`.
bool Digits(QStringView text, qsizetype at, int count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (int k = 0; k < count; ++k) {
        const QChar c = text[at + k];
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

std::optional<qint64> ParseDateTicks(QStringView text) {
    int year = 0, month = 0, day = 0;
    if (text.size() < 10 || !Digits(text, 0, 4, year) || text[4] != u'-' || !Digits(text, 5, 2, month) ||
        text[7] != u'-' || !Digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DateTime::DaysInMonth(year, month)) {
        return std::nullopt;
    }
    return DateToTicks(year, month, day);
}

} // namespace

// ---------------------------------------------------------------- TimeSpan

TimeSpan TimeSpan::FromParts(int days, int hours, int minutes, int seconds, int milliseconds) {
    const __int128 ticks = (static_cast<__int128>(days) * 86400 + static_cast<__int128>(hours) * 3600 +
                            static_cast<__int128>(minutes) * 60 + seconds) * TicksPerSecond +
                           static_cast<__int128>(milliseconds) * TicksPerMillisecond;
    if (ticks > std::numeric_limits<qint64>::max() || ticks < std::numeric_limits<qint64>::min()) {
        throw OverflowError(QStringLiteral("TimeSpan overflowed because the duration is too long."));
    }
    return TimeSpan(static_cast<qint64>(ticks));
}

TimeSpan TimeSpan::FromMilliseconds(double value) { return Interval(value, TicksPerMillisecond); }
TimeSpan TimeSpan::FromSeconds(double value) { return Interval(value, TicksPerSecond); }
TimeSpan TimeSpan::FromMinutes(double value) { return Interval(value, TicksPerMinute); }
TimeSpan TimeSpan::FromHours(double value) { return Interval(value, TicksPerHour); }
TimeSpan TimeSpan::FromDays(double value) { return Interval(value, TicksPerDay); }

TimeSpan TimeSpan::Duration() const {
    if (ticks_ == std::numeric_limits<qint64>::min()) {
        throw OverflowError(QStringLiteral("The duration cannot be returned for TimeSpan.MinValue because the "
                                           "absolute value of TimeSpan.MinValue exceeds the value of TimeSpan.MaxValue."));
    }
    return TimeSpan(ticks_ < 0 ? -ticks_ : ticks_);
}

TimeSpan TimeSpan::operator-() const {
    if (ticks_ == std::numeric_limits<qint64>::min()) {
        throw OverflowError(QStringLiteral("Negating the minimum value of a twos complement number is invalid."));
    }
    return TimeSpan(-ticks_);
}

TimeSpan TimeSpan::operator+(TimeSpan other) const {
    qint64 sum = 0;
    if (__builtin_add_overflow(ticks_, other.ticks_, &sum)) {
        throw OverflowError(QStringLiteral("TimeSpan overflowed because the duration is too long."));
    }
    return TimeSpan(sum);
}

TimeSpan TimeSpan::operator-(TimeSpan other) const {
    qint64 difference = 0;
    if (__builtin_sub_overflow(ticks_, other.ticks_, &difference)) {
        throw OverflowError(QStringLiteral("TimeSpan overflowed because the duration is too long."));
    }
    return TimeSpan(difference);
}

QString TimeSpan::ToString() const {
    QString out;
    quint64 magnitude = ticks_ < 0 ? 0 - static_cast<quint64>(ticks_) : static_cast<quint64>(ticks_);
    if (ticks_ < 0) out += u'-';
    const quint64 days = magnitude / TicksPerDay;
    magnitude %= TicksPerDay;
    if (days > 0) out += QString::number(days) + u'.';
    out += Padded(static_cast<qint64>(magnitude / TicksPerHour), 2) + u':' +
           Padded(static_cast<qint64>(magnitude / TicksPerMinute % 60), 2) + u':' +
           Padded(static_cast<qint64>(magnitude / TicksPerSecond % 60), 2);
    const quint64 fraction = magnitude % TicksPerSecond;
    if (fraction != 0) out += u'.' + Padded(static_cast<qint64>(fraction), 7);
    return out;
}

// ---------------------------------------------------------------- DateTime

DateTime DateTime::FromTicks(qint64 ticks, DateTimeKind kind) {
    if (ticks < MinTicks || ticks > MaxTicks) {
        throw ArgumentOutOfRangeError(
            QStringLiteral(
                "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks. (Parameter 'ticks')"),
            QStringLiteral("ticks"));
    }
    return DateTime(ticks, kind);
}

bool DateTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DateTime::DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        throw ArgumentOutOfRangeError(QStringLiteral("Month must be between one and twelve. (Parameter 'month')"),
                                      QStringLiteral("month"));
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second, int millisecond,
                             DateTimeKind kind) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Year, Month, and Day parameters describe an un-representable DateTime."));
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Hour, Minute, and Second parameters describe an un-representable DateTime."));
    }
    if (millisecond < 0 || millisecond > 999) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Valid values are between 0 and 999, inclusive. (Parameter 'millisecond')"),
            QStringLiteral("millisecond"));
    }
    const qint64 ticks = DateToTicks(year, month, day) + hour * TimeSpan::TicksPerHour +
                         minute * TimeSpan::TicksPerMinute + second * TimeSpan::TicksPerSecond +
                         millisecond * TimeSpan::TicksPerMillisecond;
    return DateTime(ticks, kind);
}

DateTime DateTime::FromUnixMilliseconds(qint64 milliseconds) {
    constexpr qint64 kMin = -UnixEpochTicks / TimeSpan::TicksPerMillisecond;
    constexpr qint64 kMax = (MaxTicks - UnixEpochTicks) / TimeSpan::TicksPerMillisecond;
    if (milliseconds < kMin || milliseconds > kMax) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Valid values are between %1 and %2, inclusive. (Parameter 'milliseconds')").arg(kMin).arg(kMax),
            QStringLiteral("milliseconds"));
    }
    return DateTime(UnixEpochTicks + milliseconds * TimeSpan::TicksPerMillisecond, DateTimeKind::Utc);
}

DateTime DateTime::UtcNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const qint64 ticks = std::chrono::duration_cast<std::chrono::duration<qint64, std::ratio<1, 10'000'000>>>(since).count();
    return DateTime(Clamp(UnixEpochTicks + ticks), DateTimeKind::Utc);
}

DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

void DateTime::Civil(int& year, int& month, int& day) const {
    CivilFromDays(ticks_ / TimeSpan::TicksPerDay - kDaysTo0001, year, month, day);
}

DateTime DateTime::Date() const { return DateTime(ticks_ - ticks_ % TimeSpan::TicksPerDay, kind_); }
TimeSpan DateTime::TimeOfDay() const { return TimeSpan(ticks_ % TimeSpan::TicksPerDay); }

int DateTime::Year() const {
    int y, m, d;
    Civil(y, m, d);
    return y;
}

int DateTime::Month() const {
    int y, m, d;
    Civil(y, m, d);
    return m;
}

int DateTime::Day() const {
    int y, m, d;
    Civil(y, m, d);
    return d;
}

int DateTime::DayOfYear() const {
    return static_cast<int>((ticks_ - DateToTicks(Year(), 1, 1)) / TimeSpan::TicksPerDay) + 1;
}

quillmar::DayOfWeek DateTime::DayOfWeek() const {
    // 0001-01-01 was a Monday.
    return static_cast<quillmar::DayOfWeek>((ticks_ / TimeSpan::TicksPerDay + 1) % 7);
}

int DateTime::Hour() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerHour % 24); }
int DateTime::Minute() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerMinute % 60); }
int DateTime::Second() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerSecond % 60); }
int DateTime::Millisecond() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerMillisecond % 1000); }

qint64 DateTime::ToUnixMilliseconds() const {
    const qint64 delta = ticks_ - UnixEpochTicks;
    // Floor, so that times before 1970 keep their place on the line.
    return delta >= 0 ? delta / TimeSpan::TicksPerMillisecond
                      : -((-delta + TimeSpan::TicksPerMillisecond - 1) / TimeSpan::TicksPerMillisecond);
}

DateTime DateTime::AddTicks(qint64 ticks) const {
    if (ticks > MaxTicks - ticks_ || ticks < -ticks_) Unrepresentable();
    return DateTime(ticks_ + ticks, kind_);
}

namespace {
qint64 UnitsToTicks(double value, qint64 ticksPerUnit) {
    if (!(std::fabs(value) <= static_cast<double>(DateTime::MaxTicks / ticksPerUnit))) Unrepresentable();
    const double integral = std::trunc(value);
    const double fraction = value - integral;
    return static_cast<qint64>(integral) * ticksPerUnit + static_cast<qint64>(fraction * static_cast<double>(ticksPerUnit));
}
} // namespace

DateTime DateTime::AddMilliseconds(double value) const { return AddTicks(UnitsToTicks(value, TimeSpan::TicksPerMillisecond)); }
DateTime DateTime::AddSeconds(double value) const { return AddTicks(UnitsToTicks(value, TimeSpan::TicksPerSecond)); }
DateTime DateTime::AddMinutes(double value) const { return AddTicks(UnitsToTicks(value, TimeSpan::TicksPerMinute)); }
DateTime DateTime::AddHours(double value) const { return AddTicks(UnitsToTicks(value, TimeSpan::TicksPerHour)); }
DateTime DateTime::AddDays(double value) const { return AddTicks(UnitsToTicks(value, TimeSpan::TicksPerDay)); }

DateTime DateTime::AddMonths(int months) const {
    if (months < -120000 || months > 120000) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Months value must be between +/-120000. (Parameter 'months')"), QStringLiteral("months"));
    }
    int y, m, d;
    Civil(y, m, d);
    const int index = (y * 12 + (m - 1)) + months;
    const int year = index / 12;
    const int month = index % 12 + 1;
    if (year < 1 || year > 9999) Unrepresentable();
    const int day = std::min(d, DaysInMonth(year, month));
    return DateTime(DateToTicks(year, month, day) + ticks_ % TimeSpan::TicksPerDay, kind_);
}

DateTime DateTime::AddYears(int years) const {
    if (years < -10000 || years > 10000) Unrepresentable();
    return AddMonths(years * 12);
}

DateTime DateTime::operator-(TimeSpan span) const {
    if (span.Ticks() == std::numeric_limits<qint64>::min()) Unrepresentable();
    return AddTicks(-span.Ticks());
}

TimeSpan DateTime::UtcOffset() const {
    if (kind_ == DateTimeKind::Utc) return TimeSpan::Zero;
    return TimeSpan(LocalOffsetAtLocal(ticks_) * TimeSpan::TicksPerSecond);
}

DateTime DateTime::ToUniversalTime() const {
    if (kind_ == DateTimeKind::Utc) return *this;
    return DateTime(Clamp(ticks_ - LocalOffsetAtLocal(ticks_) * TimeSpan::TicksPerSecond), DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const {
    if (kind_ == DateTimeKind::Local) return *this;
    return DateTime(Clamp(ticks_ + LocalOffsetAtUtc(ticks_) * TimeSpan::TicksPerSecond), DateTimeKind::Local);
}

QDateTime DateTime::ToQDateTime() const {
    int y, m, d;
    Civil(y, m, d);
    return QDateTime(QDate(y, m, d), QTime(Hour(), Minute(), Second(), Millisecond()),
                     kind_ == DateTimeKind::Utc ? Qt::UTC : Qt::LocalTime);
}

DateTime DateTime::FromQDateTime(const QDateTime& value) {
    if (!value.isValid()) {
        throw ArgumentError(QStringLiteral("The date and time is not valid. (Parameter 'value')"),
                            QStringLiteral("value"));
    }
    auto wall = [](const QDateTime& v, DateTimeKind kind) {
        const QDate date = v.date();
        if (date.year() < 1 || date.year() > 9999) {
            throw ArgumentOutOfRangeError(
                QStringLiteral("Year, Month, and Day parameters describe an un-representable DateTime."));
        }
        return DateTime(DateToTicks(date.year(), date.month(), date.day()) +
                            static_cast<qint64>(v.time().msecsSinceStartOfDay()) * TimeSpan::TicksPerMillisecond,
                        kind);
    };
    switch (value.timeSpec()) {
    case Qt::UTC:
        return wall(value, DateTimeKind::Utc);
    case Qt::LocalTime:
        return wall(value, DateTimeKind::Local);
    default:
        return wall(value.toUTC(), DateTimeKind::Utc);
    }
}

QString DateTime::ToString(QStringView format) const { return FormatAny(*this, format, std::nullopt); }

QString DateTime::ToIsoString() const { return ToString(u"yyyy-MM-ddTHH:mm:ss.FFFFFFFK"); }

std::optional<DateTime> DateTime::ParseIso(QStringView text) {
    const auto date = ParseDateTicks(text);
    if (!date) return std::nullopt;
    if (text.size() == 10) return DateTime(*date, DateTimeKind::Unspecified);
    int hour = 0, minute = 0, second = 0;
    if (text[10] != u'T' || !Digits(text, 11, 2, hour) || text.size() < 16 || text[13] != u':' ||
        !Digits(text, 14, 2, minute)) {
        return std::nullopt;
    }
    qsizetype at = 16;
    qint64 fraction = 0;
    if (at < text.size() && text[at] == u':') {
        if (!Digits(text, at + 1, 2, second)) return std::nullopt;
        at += 3;
        if (at < text.size() && text[at] == u'.') {
            ++at;
            int count = 0;
            while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
                if (count < 7) fraction = fraction * 10 + (text[at].unicode() - u'0');
                ++count;
                ++at;
            }
            if (count == 0 || count > 16) return std::nullopt;
            for (int k = count; k < 7; ++k) fraction *= 10;
        }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const qint64 ticks = *date + hour * TimeSpan::TicksPerHour + minute * TimeSpan::TicksPerMinute +
                         second * TimeSpan::TicksPerSecond + fraction;
    if (at == text.size()) return DateTime(ticks, DateTimeKind::Unspecified);
    if (text[at] == u'Z' && at + 1 == text.size()) return DateTime(ticks, DateTimeKind::Utc);
    if (text[at] != u'+' && text[at] != u'-') return std::nullopt;
    const int sign = text[at] == u'-' ? -1 : 1;
    int offsetHours = 0, offsetMinutes = 0;
    if (!Digits(text, at + 1, 2, offsetHours)) return std::nullopt;
    at += 3;
    if (at < text.size()) {
        if (text[at] != u':' || !Digits(text, at + 1, 2, offsetMinutes) || at + 3 != text.size()) return std::nullopt;
    }
    if (offsetMinutes > 59 || offsetHours * 60 + offsetMinutes > 14 * 60) return std::nullopt;
    const qint64 utc = ticks - sign * (offsetHours * 60 + offsetMinutes) * TimeSpan::TicksPerMinute;
    if (utc < MinTicks || utc > MaxTicks) return std::nullopt;
    return DateTime(utc, DateTimeKind::Utc).ToLocalTime();
}

std::optional<DateTime> DateTime::ParseRoundTrip(QStringView text) {
    // "yyyy-MM-ddTHH:mm:ss.fffffff" then nothing, "Z" or "+hh:mm".
    if (text.size() < 27 || text[19] != u'.') return std::nullopt;
    for (qsizetype k = 20; k < 27; ++k) {
        if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    }
    const qsizetype rest = text.size() - 27;
    if (rest != 0 && !(rest == 1 && text[27] == u'Z') && !(rest == 6 && text[30] == u':')) return std::nullopt;
    return ParseIso(text);
}

std::optional<DateTime> DateTime::ParseDate(QStringView text) {
    if (text.size() != 10) return std::nullopt;
    const auto ticks = ParseDateTicks(text);
    if (!ticks) return std::nullopt;
    return DateTime(*ticks, DateTimeKind::Unspecified);
}

// ---------------------------------------------------------------- DateTimeOffset

DateTimeOffset::DateTimeOffset(DateTime clock, int offsetMinutes)
    : clock_(clock.WithKind(DateTimeKind::Unspecified)), offsetMinutes_(offsetMinutes) {
    if (offsetMinutes < -14 * 60 || offsetMinutes > 14 * 60) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("Offset must be within plus or minus 14 hours. (Parameter 'offset')"),
            QStringLiteral("offset"));
    }
    const qint64 utc = clock.Ticks() - offsetMinutes * TimeSpan::TicksPerMinute;
    if (utc < DateTime::MinTicks || utc > DateTime::MaxTicks) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("The UTC time represented when the offset is applied must be between year 0 and 10,000. "
                           "(Parameter 'offset')"),
            QStringLiteral("offset"));
    }
}

DateTimeOffset DateTimeOffset::FromDateTime(DateTime value) {
    return DateTimeOffset(value, static_cast<int>(value.UtcOffset().Ticks() / TimeSpan::TicksPerMinute));
}

DateTime DateTimeOffset::UtcDateTime() const {
    return DateTime::FromTicks(clock_.Ticks() - offsetMinutes_ * TimeSpan::TicksPerMinute, DateTimeKind::Utc);
}

QString DateTimeOffset::ToString(QStringView format) const { return FormatAny(clock_, format, offsetMinutes_); }

} // namespace quillmar
