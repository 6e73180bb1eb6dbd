#pragma once

#include "base/datetime.h"
#include "tds/value.h"

#include <QString>

#include <optional>

// Readers of one column of a result row. Each gives none for a database NULL.
// The numeric readers take any numeric column: integers as they are (bit as 1
// or 0), fractions rounded to the nearest whole number with halves to even,
// text parsed in the invariant culture. A value outside the target's range
// raises OverflowError; one that cannot be read as the target raises
// FormatError. Neither is caught here.
namespace quillmar::sql::Column {

std::optional<qint64> Long(const tds::SqlValue& value);
std::optional<int> Int(const tds::SqlValue& value);
std::optional<double> Double(const tds::SqlValue& value);
// A date or date-time column marked as UTC, its clock time unchanged (a
// datetimeoffset column gives its UTC instant).
std::optional<DateTime> Utc(const tds::SqlValue& value);
// A column read as text: NULL gives the empty text, any other value its text
// in the invariant culture.
QString Text(const tds::SqlValue& value);

// The same over column `ordinal` of a row (anything with `Value(int)`).
template <typename Row>
std::optional<qint64> Long(const Row& row, int ordinal) { return Long(row.Value(ordinal)); }
template <typename Row>
std::optional<int> Int(const Row& row, int ordinal) { return Int(row.Value(ordinal)); }
template <typename Row>
std::optional<double> Double(const Row& row, int ordinal) { return Double(row.Value(ordinal)); }
template <typename Row>
std::optional<DateTime> Utc(const Row& row, int ordinal) { return Utc(row.Value(ordinal)); }
template <typename Row>
QString Text(const Row& row, int ordinal) { return Text(row.Value(ordinal)); }

} // namespace quillmar::sql::Column
