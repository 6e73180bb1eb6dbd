#include "monitor/checks/statement_parameters.h"

#include <QStringList>

namespace quillmar::checks {

StatementParameter StatementParameter::Int(QString name, int value) {
    return {std::move(name), QStringLiteral("int"), QString::number(value)};
}

StatementParameter StatementParameter::BigInt(QString name, qint64 value) {
    return {std::move(name), QStringLiteral("bigint"), QString::number(value)};
}

StatementParameter StatementParameter::DateTime2(QString name, DateTime value) {
    // The ISO 8601 form with "T" reads the same under every language and
    // date format setting of the session.
    return {std::move(name), QStringLiteral("datetime2"),
            QLatin1Char('\'') + value.ToString(u"yyyy-MM-ddTHH:mm:ss.fffffff") + QLatin1Char('\'')};
}

QString WithParameters(QStringView sql, const std::vector<StatementParameter>& parameters) {
    if (parameters.empty()) return sql.toString();
    QStringList declarations;
    for (const StatementParameter& parameter : parameters)
        declarations.append(parameter.Name + QLatin1Char(' ') + parameter.Type + QStringLiteral(" = ") + parameter.Literal);
    return QStringLiteral("DECLARE ") + declarations.join(QStringLiteral(", ")) + QStringLiteral(";\r\n") + sql.toString();
}

} // namespace quillmar::checks
