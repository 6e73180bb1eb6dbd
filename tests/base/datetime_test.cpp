#include "base/datetime.h"
#include "base/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace quillmar;

namespace {

// Runs a test in a fixed local time zone, restoring the machine's afterwards.
class InTimeZone {
public:
    explicit InTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

const DateTime kLeapDay = DateTime::FromParts(2024, 2, 29, 13, 45, 30, 123, DateTimeKind::Utc);

TEST(DateTime, CustomFormats) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"yyyy-MM-dd HH:mm:ss.fff", u"2024-02-29 13:45:30.123"},
        {u"yyyyMMdd-HHmmss-fff", u"20240229-134530-123"},
        {u"yyyy-MM-dd", u"2024-02-29"},
        {u"HH:mm", u"13:45"},
        {u"HH:mm:ss", u"13:45:30"},
        {u"dd MMM", u"29 Feb"},
        {u"d MMM", u"29 Feb"},
        {u"ddd", u"Thu"},
        {u"ddd d MMM", u"Thu 29 Feb"},
        {u"dddd, d MMMM yyyy", u"Thursday, 29 February 2024"},
        {u"h:mm tt", u"1:45 PM"},
        {u"yy M d H m s", u"24 2 29 13 45 30"},
        {u"yyyy-MM-dd HH:mm zzz", u"2024-02-29 13:45 +00:00"},
        {u"HH:mm:ss.FFFFFFF", u"13:45:30.123"},
        {u"'at' HH\\h", u"at 13h"},
        {u"%d", u"29"},
        {u"s", u"2024-02-29T13:45:30"},
    };
    for (const auto& [pattern, expected] : cases) {
        EXPECT_EQ(kLeapDay.ToString(pattern), QString::fromUtf16(expected)) << QStringView(pattern).toString().toStdString();
    }
    EXPECT_EQ(DateTime::FromParts(2024, 1, 1, 0, 5).ToString(u"h:mm tt"), QStringLiteral("12:05 AM"));
    EXPECT_EQ(DateTime::FromParts(2024, 1, 1, 10).ToString(u"HH:mm:ss.FFF"), QStringLiteral("10:00:00"));
    EXPECT_THROW(kLeapDay.ToString(u"d"), FormatError);
    EXPECT_THROW(kLeapDay.ToString(u"ffffffff"), FormatError);
}

TEST(DateTime, RoundTripFormKeepsTicksAndKind) {
    const DateTime fine = kLeapDay.AddTicks(4567); // 13:45:30.1234567
    struct Case {
        DateTime value;
        const char16_t* text;
    };
    const Case cases[] = {
        {fine, u"2024-02-29T13:45:30.1234567Z"},
        {fine.WithKind(DateTimeKind::Unspecified), u"2024-02-29T13:45:30.1234567"},
        {DateTime::MinValue, u"0001-01-01T00:00:00.0000000"},
        {DateTime::MaxValue, u"9999-12-31T23:59:59.9999999"},
        {DateTime::FromTicks(DateTime::MaxTicks, DateTimeKind::Utc), u"9999-12-31T23:59:59.9999999Z"},
    };
    for (const auto& c : cases) {
        const QString text = c.value.ToString(u"o");
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        const auto back = DateTime::ParseRoundTrip(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(back->Ticks(), c.value.Ticks());
        EXPECT_EQ(back->Kind(), c.value.Kind());
    }
    EXPECT_FALSE(DateTime::ParseRoundTrip(u"2024-02-29T13:45:30.123Z")); // not seven digits
    EXPECT_FALSE(DateTime::ParseRoundTrip(u"2024-02-29T13:45:30.1234567z"));
}

TEST(DateTime, LocalTimesCarryTheirOffset) {
    InTimeZone zone("Europe/Berlin");
    const DateTime winterUtc = DateTime::FromParts(2024, 1, 15, 12, 0, 0, 0, DateTimeKind::Utc);
    const DateTime winter = winterUtc.ToLocalTime();
    EXPECT_EQ(winter.Kind(), DateTimeKind::Local);
    EXPECT_EQ(winter.Hour(), 13);
    EXPECT_EQ(winter.ToString(u"o"), QStringLiteral("2024-01-15T13:00:00.0000000+01:00"));
    EXPECT_EQ(winter.ToString(u"yyyy-MM-dd HH:mm:ss zzz"), QStringLiteral("2024-01-15 13:00:00 +01:00"));
    EXPECT_EQ(winter.ToUniversalTime().Ticks(), winterUtc.Ticks());
    const DateTime summer = DateTime::FromParts(2024, 7, 15, 12, 0, 0, 0, DateTimeKind::Utc).ToLocalTime();
    EXPECT_EQ(summer.ToString(u"HH:mm K"), QStringLiteral("14:00 +02:00"));

    // An offset in the text gives the same instant in local time.
    const auto parsed = DateTime::ParseRoundTrip(u"2024-01-15T08:00:00.0000000-04:00");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Kind(), DateTimeKind::Local);
    EXPECT_EQ(parsed->ToString(u"HH:mm"), QStringLiteral("13:00"));
    // Unspecified counts as local time when turned into UTC.
    EXPECT_EQ(DateTime::FromParts(2024, 1, 15, 13, 0).ToUniversalTime().Hour(), 12);

    const DateTimeOffset offset(DateTime::FromParts(2024, 1, 15, 8, 0), -4 * 60);
    EXPECT_EQ(offset.ToString(), QStringLiteral("2024-01-15T08:00:00.0000000-04:00"));
    EXPECT_EQ(offset.UtcDateTime(), winterUtc);
    EXPECT_EQ(offset.LocalDateTime().Hour(), 13);
    EXPECT_EQ(offset, DateTimeOffset(DateTime::FromParts(2024, 1, 15, 12, 0), 0));
    EXPECT_THROW(DateTimeOffset(DateTime::MinValue, 60), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTimeOffset(winter, 15 * 60), ArgumentOutOfRangeError);
}

TEST(DateTime, ParsesIsoForms) {
    struct Case {
        const char16_t* text;
        DateTime expected;
    };
    const Case cases[] = {
        {u"2024-03-01", DateTime::FromParts(2024, 3, 1)},
        {u"2024-03-01T10:15", DateTime::FromParts(2024, 3, 1, 10, 15)},
        {u"2024-03-01T10:15:30", DateTime::FromParts(2024, 3, 1, 10, 15, 30)},
        {u"2024-03-01T10:15:30.5Z", DateTime::FromParts(2024, 3, 1, 10, 15, 30, 500, DateTimeKind::Utc)},
        {u"2024-03-01T10:15:30.123456789Z",
         DateTime::FromParts(2024, 3, 1, 10, 15, 30, 123, DateTimeKind::Utc).AddTicks(4567)},
        {u"2024-02-29T00:00:00Z", DateTime::FromParts(2024, 2, 29, 0, 0, 0, 0, DateTimeKind::Utc)},
    };
    for (const auto& c : cases) {
        const auto parsed = DateTime::ParseIso(c.text);
        ASSERT_TRUE(parsed) << QStringView(c.text).toString().toStdString();
        EXPECT_EQ(parsed->Ticks(), c.expected.Ticks());
        EXPECT_EQ(parsed->Kind(), c.expected.Kind());
    }
    const auto withOffset = DateTime::ParseIso(u"2024-03-01T10:15:30+02");
    ASSERT_TRUE(withOffset);
    EXPECT_EQ(withOffset->ToUniversalTime().Ticks(), DateTime::FromParts(2024, 3, 1, 8, 15, 30).Ticks());

    for (const char16_t* bad : {u"", u"2024-02-30", u"2023-02-29", u"2024-3-01", u"2024-03-01 10:15", u"2024-03-01T24:00",
                                u"2024-03-01T10:60", u"2024-03-01T10:15:30.", u"2024-03-01T10:15:30.Z",
                                u"2024-03-01T10:15:30+15:00", u"2024-03-01T10:15:30+02:0", u"2024-03-01Z",
                                u"2024-03-01T10:15:30ZZ", u"0000-01-01", u"0001-01-01T00:00:00+01:00",
                                u"2024-03-01T10:15:30.12345678901234567Z", u"２０２４-03-01"}) {
        EXPECT_FALSE(DateTime::ParseIso(bad)) << QStringView(bad).toString().toStdString();
    }
    EXPECT_TRUE(DateTime::ParseDate(u"2024-02-29"));
    EXPECT_FALSE(DateTime::ParseDate(u"2024-02-29T00:00"));
}

TEST(DateTime, IsoStringDropsTrailingFractionZeros) {
    EXPECT_EQ(DateTime::FromParts(2024, 3, 1, 10, 15, 30, 500, DateTimeKind::Utc).ToIsoString(),
              QStringLiteral("2024-03-01T10:15:30.5Z"));
    EXPECT_EQ(DateTime::FromParts(2024, 3, 1, 10, 15, 30, 0, DateTimeKind::Utc).ToIsoString(),
              QStringLiteral("2024-03-01T10:15:30Z"));
    EXPECT_EQ(DateTime::FromParts(2024, 3, 1).AddTicks(1).ToIsoString(), QStringLiteral("2024-03-01T00:00:00.0000001"));
}

TEST(DateTime, CalendarPartsAndArithmetic) {
    EXPECT_EQ(DateTime::MinValue.DayOfWeek(), DayOfWeek::Monday);
    EXPECT_EQ(kLeapDay.DayOfWeek(), DayOfWeek::Thursday);
    EXPECT_EQ(kLeapDay.DayOfYear(), 60);
    EXPECT_EQ(kLeapDay.Millisecond(), 123);
    EXPECT_EQ(kLeapDay.Date(), DateTime::FromParts(2024, 2, 29));
    EXPECT_EQ(kLeapDay.Date().Kind(), DateTimeKind::Utc);
    EXPECT_EQ(DateTime::FromParts(2024, 3, 1).AddDays(-1), DateTime::FromParts(2024, 2, 29));
    EXPECT_EQ(DateTime::FromParts(2024, 1, 31).AddMonths(1), DateTime::FromParts(2024, 2, 29));
    EXPECT_EQ(DateTime::FromParts(2024, 2, 29).AddYears(1), DateTime::FromParts(2025, 2, 28));
    EXPECT_EQ(DateTime::FromParts(2000, 1, 1).AddSeconds(1.5).Ticks() - DateTime::FromParts(2000, 1, 1).Ticks(),
              15'000'000);
    EXPECT_EQ(DateTime::FromParts(2000, 1, 1).AddMilliseconds(0.00019).Ticks() - DateTime::FromParts(2000, 1, 1).Ticks(), 1);
    EXPECT_EQ((DateTime::FromParts(2024, 3, 1) - DateTime::FromParts(2024, 2, 28)).TotalDays(), 2.0);
    EXPECT_EQ(DateTime::FromParts(2024, 3, 1) - TimeSpan::FromHours(1), DateTime::FromParts(2024, 2, 29, 23));
    // Equality and order look at the ticks only.
    EXPECT_EQ(DateTime::FromTicks(5, DateTimeKind::Utc), DateTime::FromTicks(5, DateTimeKind::Local));
    EXPECT_LT(DateTime::FromTicks(4, DateTimeKind::Utc), DateTime::FromTicks(5));
    EXPECT_EQ(DateTime::FromUnixMilliseconds(0).ToString(u"o"), QStringLiteral("1970-01-01T00:00:00.0000000Z"));
    EXPECT_EQ(DateTime::FromParts(1969, 12, 31, 23, 59, 59, 999).AddTicks(5000).ToUnixMilliseconds(), -1);
    EXPECT_LT(std::abs((DateTime::UtcNow() - DateTime::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())).TotalSeconds()),
              5.0);
}

TEST(DateTime, RangeChecks) {
    EXPECT_THROW(DateTime::FromParts(2023, 2, 29), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::FromParts(0, 1, 1), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::FromParts(10000, 1, 1), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::FromParts(2024, 1, 1, 24), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::FromParts(2024, 1, 1, 0, 0, 0, 1000), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::FromTicks(-1), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::FromTicks(DateTime::MaxTicks + 1), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::MaxValue.AddTicks(1), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::MinValue - TimeSpan(1), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::MinValue - TimeSpan::MinValue, ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::MinValue.AddDays(std::numeric_limits<double>::quiet_NaN()), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::MinValue.AddDays(1e300), ArgumentOutOfRangeError);
    EXPECT_THROW(DateTime::MaxValue.AddMonths(1), ArgumentOutOfRangeError);
    // Conversions clamp at the ends of the range instead of failing.
    InTimeZone zone("America/New_York");
    EXPECT_EQ(DateTime::FromTicks(DateTime::MaxTicks, DateTimeKind::Local).ToUniversalTime().Ticks(), DateTime::MaxTicks);
    EXPECT_EQ(DateTime::FromTicks(0, DateTimeKind::Utc).ToLocalTime().Ticks(), 0);
}

TEST(DateTime, QDateTimeConversion) {
    const QDateTime utc = kLeapDay.ToQDateTime();
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(utc.toString(Qt::ISODateWithMs), QStringLiteral("2024-02-29T13:45:30.123Z"));
    EXPECT_EQ(DateTime::FromQDateTime(utc), kLeapDay);
    EXPECT_EQ(DateTime::FromQDateTime(utc).Kind(), DateTimeKind::Utc);

    const QDateTime shifted(QDate(2024, 2, 29), QTime(15, 45, 30, 123), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(DateTime::FromQDateTime(shifted), kLeapDay);
    EXPECT_EQ(DateTime::FromQDateTime(shifted).Kind(), DateTimeKind::Utc);

    const DateTime local = kLeapDay.ToLocalTime();
    EXPECT_EQ(DateTime::FromQDateTime(local.ToQDateTime()).Kind(), DateTimeKind::Local);
    EXPECT_EQ(DateTime::FromQDateTime(local.ToQDateTime()), local);
    EXPECT_THROW(DateTime::FromQDateTime(QDateTime()), ArgumentError);
}

TEST(TimeSpan, FromUnitsKeepsTicksAndChecksRange) {
    EXPECT_EQ(TimeSpan::FromSeconds(1.5).Ticks(), 15'000'000);
    EXPECT_EQ(TimeSpan::FromSeconds(-1.5).Ticks(), -15'000'000);
    EXPECT_EQ(TimeSpan::FromMilliseconds(0.00015).Ticks(), 1); // 1.5 ticks: the rest is dropped
    EXPECT_EQ(TimeSpan::FromMinutes(2).TotalSeconds(), 120.0);
    EXPECT_EQ(TimeSpan::FromHours(1.5).TotalMinutes(), 90.0);
    EXPECT_EQ(TimeSpan::FromDays(1).TotalHours(), 24.0);
    EXPECT_EQ(TimeSpan::FromSeconds(90).Minutes(), 1);
    EXPECT_EQ(TimeSpan::FromSeconds(90).Seconds(), 30);
    EXPECT_THROW(TimeSpan::FromDays(1e20), OverflowError);
    EXPECT_THROW(TimeSpan::FromSeconds(std::numeric_limits<double>::quiet_NaN()), ArgumentError);
    EXPECT_THROW(TimeSpan::MaxValue + TimeSpan(1), OverflowError);
    EXPECT_THROW(-TimeSpan::MinValue, OverflowError);
    EXPECT_EQ(TimeSpan::FromParts(1, 2, 3, 4, 500).ToString(), QStringLiteral("1.02:03:04.5000000"));
    EXPECT_EQ((-TimeSpan::FromSeconds(1)).ToString(), QStringLiteral("-00:00:01"));
    EXPECT_EQ(TimeSpan::Zero.ToString(), QStringLiteral("00:00:00"));
    EXPECT_LT(TimeSpan::FromSeconds(1), TimeSpan::FromSeconds(2));
}

} // namespace
