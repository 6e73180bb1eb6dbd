#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// The history store's schema: the statements of each version step, as the
// collector service shares them. The store lives in the SQL schema
// "quillmar"; version n means steps 1 to n have run.
namespace quillmar::store::schema {

// The version every successful upgrade leaves.
inline constexpr int kCurrentVersion = 4;

// The statement texts of steps 1 to 4 at indexes 0 to 3, each sent as one
// batch in list order; line breaks are CR LF.
const std::array<QStringList, kCurrentVersion>& Steps();

// Step 1 for a store whose version table already exists (version 0, or a
// table left without rows): each statement runs only for an object that is
// missing, and the version row is added only when the table has none. Step 1
// itself would stop at creating the version table again.
QStringList StepOneCompleting();

} // namespace quillmar::store::schema
