#pragma once

#include "tds/errors.h"

#include <QString>

namespace quillmar::sql {

// SQL Server errors 229, 262, 297, 300, 916, 2571 and 15247: the sign-in
// lacks a permission.
bool IsPermissionNumber(int number);
// Whether any error of the list carries a permission number.
bool IsPermissionError(const tds::SqlServerError& error);
// The error's message with the row values SQL Server quotes removed.
QString MessageWithoutValues(const tds::SqlServerError& error);

} // namespace quillmar::sql
