#include "sql/sql_errors.h"

#include "core/scrub.h"

namespace quillmar::sql {

bool IsPermissionNumber(int number) {
    switch (number) {
    case 229:
    case 262:
    case 297:
    case 300:
    case 916:
    case 2571:
    case 15247:
        return true;
    default:
        return false;
    }
}

bool IsPermissionError(const tds::SqlServerError& error) {
    for (const tds::SqlError& e : error.Errors()) {
        if (IsPermissionNumber(e.number)) return true;
    }
    return false;
}

QString MessageWithoutValues(const tds::SqlServerError& error) {
    const QString& message = error.Message();
    return SqlErrors::WithoutValues(message.isNull() ? QStringLiteral("") : message);
}

} // namespace quillmar::sql
