#pragma once

#include "core/datetime.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace quillmar::checks {

// A named, typed value that a statement refers to ("@rows", "@since"). The
// values are the check's own numbers and times, never text from outside.
struct StatementParameter {
    QString Name;
    // The T-SQL type the statement sees: "int", "bigint" or "datetime2".
    QString Type;
    // The value as a T-SQL literal of that type.
    QString Literal;

    static StatementParameter Int(QString name, int value);
    static StatementParameter BigInt(QString name, qint64 value);
    // A datetime2 holding the clock time of `value` (its kind is not shifted).
    static StatementParameter DateTime2(QString name, DateTime value);

    bool operator==(const StatementParameter&) const = default;
};

// The statement with its parameters declared and set in front of it, one
// DECLARE line ending in CR LF, so that the statement itself goes to the
// server as written. Without parameters the statement comes back unchanged.
QString WithParameters(QStringView sql, const std::vector<StatementParameter>& parameters);

} // namespace quillmar::checks
