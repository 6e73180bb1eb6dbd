#include "sql/column.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmar::sql {
namespace {

using tds::SqlValue;

tds::SqlDecimal Decimal(bool negative, uint64_t unscaled, uint8_t scale) {
    return tds::SqlDecimal{negative, 18, scale, unscaled, 0};
}

TEST(Column, WholeNumbersFromEveryNumericType) {
    struct Case {
        const char* name;
        SqlValue value;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {"null", std::monostate{}, std::nullopt},
        {"bit", true, 1},
        {"bit off", false, 0},
        {"tinyint", uint8_t{255}, 255},
        {"smallint", int16_t{-12}, -12},
        {"bigint", int64_t{9'000'000'000}, 9'000'000'000},
        {"decimal 2.5", Decimal(false, 25, 1), 2},
        {"decimal 3.5", Decimal(false, 35, 1), 4},
        {"decimal -2.5", Decimal(true, 25, 1), -2},
        {"decimal 2.51", Decimal(false, 251, 2), 3},
        {"money 1.5", tds::SqlMoney{15000}, 2},
        {"float 0.5", 0.5, 0},
        {"float 1.5", 1.5, 2},
        {"real -7.5", -7.5f, -8},
        {"text", QStringLiteral(" -42 "), -42},
    };
    for (const Case& c : cases) EXPECT_EQ(Column::Long(c.value), c.expected) << c.name;
}

TEST(Column, RangeAndFormatErrors) {
    EXPECT_THROW(Column::Int(int64_t{3'000'000'000}), OverflowError);
    EXPECT_THROW(Column::Int(QStringLiteral("2147483648")), OverflowError);
    EXPECT_EQ(Column::Int(QStringLiteral("2147483647")), 2147483647);
    EXPECT_THROW(Column::Long(std::numeric_limits<double>::quiet_NaN()), OverflowError);
    EXPECT_THROW(Column::Long(1e19), OverflowError);
    EXPECT_THROW(Column::Long(QStringLiteral("12.5")), FormatError);
    EXPECT_THROW(Column::Long(QStringLiteral("99999999999999999999")), OverflowError);
    EXPECT_THROW(Column::Long(tds::SqlDateTime{0}), FormatError);
    EXPECT_THROW(Column::Double(QStringLiteral("1,5")), FormatError);
    EXPECT_THROW(Column::Utc(int32_t{1}), FormatError);
}

TEST(Column, DoublesAndTimes) {
    EXPECT_EQ(Column::Double(Decimal(false, 6127, 2)), 61.27);
    EXPECT_EQ(Column::Double(int32_t{7}), 7.0);
    EXPECT_EQ(Column::Double(QStringLiteral("1.25")), 1.25);
    EXPECT_EQ(Column::Double(std::monostate{}), std::nullopt);

    const DateTime clock = DateTime::FromParts(2026, 3, 1, 5, 12, 0);
    const std::optional<DateTime> utc = Column::Utc(tds::SqlDateTime{clock.Ticks()});
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->Ticks(), clock.Ticks()); // the clock time, not shifted
    EXPECT_EQ(utc->Kind(), DateTimeKind::Utc);
    EXPECT_EQ(Column::Utc(std::monostate{}), std::nullopt);
}

TEST(Column, TextInTheInvariantCulture) {
    EXPECT_EQ(Column::Text(std::monostate{}), "");
    EXPECT_EQ(Column::Text(QStringLiteral("Windows")), "Windows");
    EXPECT_EQ(Column::Text(int32_t{1234567}), "1234567");
    EXPECT_EQ(Column::Text(true), "True");
    EXPECT_EQ(Column::Text(2.5), "2.5");
    EXPECT_EQ(Column::Text(Decimal(true, 12340, 3)), "-12.340");
    EXPECT_EQ(Column::Text(tds::SqlDateTime{DateTime::FromParts(2026, 3, 1, 5, 12, 7).Ticks()}), "03/01/2026 05:12:07");
}

} // namespace
} // namespace quillmar::sql
