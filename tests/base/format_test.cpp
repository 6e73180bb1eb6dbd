#include "base/errors.h"
#include "base/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace quillmar;
using namespace quillmar::format;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct RoundCase {
    double value;
    int decimals;
    double expected;
};

TEST(Round, ScalesRoundsHalfToEvenAndScalesBack) {
    const RoundCase cases[] = {
        {2.675, 2, 2.68},  // 2.675 * 100 is exactly 267.5 as a double
        {1.05, 1, 1.0},    // 10.5 -> 10
        {1.005, 2, 1.0},   // 100.49999999999999 -> 100
        {0.5, 0, 0.0},     {1.5, 0, 2.0},   {2.5, 0, 2.0},   {-2.5, 0, -2.0},
        {-1.5, 0, -2.0},   {0.125, 2, 0.12}, {0.375, 2, 0.38}, {123.456, 0, 123.0},
        {1e17, 2, 1e17},   // too large to carry a fraction: unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    }
    EXPECT_TRUE(std::isnan(Round(kNaN, 1)));
    EXPECT_THROW(Round(1.0, 16), ArgumentOutOfRangeError);
    EXPECT_THROW(Round(1.0, -1), ArgumentOutOfRangeError);
}

TEST(RoundToInt, RoundsHalfToEvenAndSaturates) {
    const std::pair<double, int> cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-2.5, -2},
        {-0.5, 0},
        {2.4999999999999996, 2},
        {2147483646.5, 2147483646},
        {2147483647.4, INT_MAX},
        {2147483647.6, INT_MAX},
        {1e300, INT_MAX},
        {kInfinity, INT_MAX},
        {-2147483648.6, INT_MIN},
        {-kInfinity, INT_MIN},
        {kNaN, 0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(RoundToInt(value), expected) << value;

    EXPECT_EQ(ToIntSaturating(2.9), 2);
    EXPECT_EQ(ToIntSaturating(-2.9), -2);
    EXPECT_EQ(ToIntSaturating(3e9), INT_MAX);
    EXPECT_EQ(ToIntSaturating(-3e9), INT_MIN);
    EXPECT_EQ(ToIntSaturating(kNaN), 0);
    EXPECT_EQ(RoundToInt64(2.5), 2);
    EXPECT_EQ(RoundToInt64(1e19), std::numeric_limits<qint64>::max());
    EXPECT_EQ(RoundToInt64(kNaN), 0);
}

struct FormatCase {
    double value;
    const char16_t* pattern;
    const char16_t* expected;
};

TEST(Format, DoublePatterns) {
    const FormatCase cases[] = {
        // 15 significant digits first, then halves away from zero
        {1.05, u"0.#", u"1.1"},
        {0.95, u"0.#", u"1"},
        {-0.04, u"0.#", u"0"},
        {-0.0, u"0.#", u"0"},
        {2.0, u"0.#", u"2"},
        {12.25, u"0.#", u"12.3"},
        {0.5, u"0", u"1"},
        {2.5, u"0", u"3"},
        {-2.5, u"0", u"-3"},
        {-0.4, u"0", u"0"},
        {1.005, u"0.00", u"1.01"}, // exactly 1.00499999999999989..., 1.00500000000000 at 15 digits
        {1.005, u"0.##", u"1.01"},
        {1.1, u"0.##", u"1.1"},
        {0.0, u"0.0", u"0.0"},
        {1.25, u"0.0", u"1.3"},
        {-1.25, u"0.0", u"-1.3"},
        {99.96, u"0.0", u"100.0"},
        {3.14159, u"0.###", u"3.142"},
        {0.00004, u"0.####", u"0"},
        {0.5, u"#.#", u".5"},
        {1234567.89, u"#,##0.0", u"1,234,567.9"},
        {12.34, u"0.0 ms", u"12.3 ms"},
        {123456789012345678.0, u"0", u"123456789012346000"},
        {1e20, u"0", u"100000000000000000000"},
        // standard formats
        {1234567.5, u"N0", u"1,234,568"},
        {1234566.5, u"N0", u"1,234,567"},
        {-1234.4, u"N0", u"-1,234"},
        {-0.4, u"N0", u"0"},
        {999.5, u"N0", u"1,000"},
        {1234.56, u"N1", u"1,234.6"},
        {1234.5, u"N2", u"1,234.50"},
        {1234.5, u"N", u"1,234.50"},
        {0.005, u"N2", u"0.01"},
        {2.5, u"F0", u"3"},
        {0.05, u"F1", u"0.1"},
        {1.005, u"F2", u"1.01"},
        {1234.5, u"F1", u"1234.5"},
        {0.125, u"P0", u"13 %"},
        {0.5, u"P1", u"50.0 %"},
        {1e15, u"N0", u"1,000,000,000,000,000"},
        {123456789012345678.0, u"N0", u"123,456,789,012,345,680"},
        {kNaN, u"N0", u"NaN"},
        {kInfinity, u"0.#", u"Infinity"},
        {-kInfinity, u"N0", u"-Infinity"},
    };
    for (const auto& c : cases) {
        const auto pattern = QStringView(c.pattern);
        EXPECT_EQ(Format(c.value, pattern), QString::fromUtf16(c.expected)) << c.value << " with " << pattern.toString().toStdString();
    }
}

TEST(Format, IntegerPatterns) {
    EXPECT_EQ(Format(qint64{1234567}, u"N0"), QStringLiteral("1,234,567"));
    EXPECT_EQ(Format(std::numeric_limits<qint64>::min(), u"N0"), QStringLiteral("-9,223,372,036,854,775,808"));
    EXPECT_EQ(Format(std::numeric_limits<qint64>::max(), u"0"), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(Format(0, u"N0"), QStringLiteral("0"));
    EXPECT_EQ(Format(5, u"0.#"), QStringLiteral("5"));
    EXPECT_EQ(Format(5, u"0.00"), QStringLiteral("5.00"));
    EXPECT_EQ(Format(-42, u"N1"), QStringLiteral("-42.0"));
    EXPECT_EQ(Format(7, u"D3"), QStringLiteral("007"));
    EXPECT_EQ(Format(-7, u"D3"), QStringLiteral("-007"));
    EXPECT_EQ(Format(1000u, u"N0"), QStringLiteral("1,000"));
    EXPECT_EQ(Format(3LL, u"P0"), QStringLiteral("300 %"));
}

TEST(Format, RefusesUnsupportedPatterns) {
    for (const char16_t* pattern : {u"X", u"G", u"0;0", u"0%", u"0.0E+0", u"0,", u"'x'0", u""}) {
        EXPECT_THROW(Format(1.5, QStringView(pattern)), FormatError) << QStringView(pattern).toString().toStdString();
    }
    EXPECT_THROW(Format(1.5, u"D2"), FormatError);
}

TEST(ToText, ShortestRoundTripInGeneralForm) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},       {1234.5, "1234.5"},
        {-2.5, "-2.5"},     {1.0 / 3, "0.3333333333333333"},
        {1e14, "100000000000000"}, {1e15, "1E+15"},
        {123456789012345678.0, "1.2345678901234568E+17"},
        {0.0001, "0.0001"}, {1e-5, "1E-05"},
        {0.0, "0"},         {kNaN, "NaN"},
        {-kInfinity, "-Infinity"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(ToText(value), QString::fromLatin1(expected)) << value;
}

TEST(Compare, OrdinalAndIgnoreCase) {
    EXPECT_GT(CompareOrdinal(u"a", u"B"), 0);
    EXPECT_LT(CompareOrdinal(u"B", u"a"), 0);
    EXPECT_EQ(CompareOrdinal(u"abc", u"abc"), 0);
    EXPECT_LT(CompareOrdinal(u"ab", u"abc"), 0);
    // Ignoring case maps to upper case, so letters sort before '_' (0x5F).
    EXPECT_LT(CompareOrdinalIgnoreCase(u"a", u"B"), 0);
    EXPECT_LT(CompareOrdinalIgnoreCase(u"a", u"_"), 0);
    EXPECT_EQ(CompareOrdinalIgnoreCase(u"Server01", u"SERVER01"), 0);
    EXPECT_GT(CompareOrdinalIgnoreCase(u"abcd", u"ABC"), 0);
    EXPECT_TRUE(EqualsIgnoreCase(u"ÄBCé", u"äbcÉ"));
    EXPECT_FALSE(EqualsIgnoreCase(u"Straße", u"STRASSE"));
    EXPECT_FALSE(EqualsIgnoreCase(u"abc", u"abd"));
    EXPECT_TRUE(EqualsIgnoreCase(u"𐐀x", u"𐐨X")); // Deseret: a pair of surrogates each
    EXPECT_TRUE(StartsWithIgnoreCase(u"Microsoft SQL Server", u"microsoft"));
    EXPECT_TRUE(EndsWithIgnoreCase(u"report.JSON", u".json"));
    EXPECT_TRUE(ContainsIgnoreCase(u"Login failed for USER", u"user"));
    EXPECT_FALSE(ContainsIgnoreCase(u"abc", u"abcd"));
}

TEST(Compare, InvariantCaseMapsOneForOne) {
    EXPECT_EQ(InvariantLower(u"SERVER\\Inst ÄÖÜ"), QStringLiteral("server\\inst äöü"));
    EXPECT_EQ(InvariantUpper(u"straße"), QStringLiteral("STRAßE")); // no expansion to "SS"
    EXPECT_EQ(InvariantLower(u"\u0130").size(), 1);
    EXPECT_EQ(InvariantLower(u"𐐀"), QStringLiteral("𐐨"));
}

} // namespace
