#pragma once

#include "monitor/queries/query_plan.h"
#include "record_printers.h"

#include <QString>
#include <QStringList>

// Whole-record text of the plan records with every list written out, so that
// a test can compare a parsed plan with the one it expects, lists included
// (records compare their lists by identity).
namespace quillmar::queries::test {

inline QString Full(const QString& text) { return text; }
inline QString Full(const PlanWarning& warning) { return warning.ToString(); }
inline QString Full(const MissingIndex& index);
inline QString Full(const PlanStatement& statement);

template <typename T>
QString Full(const SharedList<T>& list, const QString& indent = {}) {
    QStringList items;
    for (const T& item : list)
        items.append(indent + QStringLiteral("  ") + Full(item));
    return items.isEmpty() ? QStringLiteral("[]") : QStringLiteral("[\n") + items.join(u'\n') + u'\n' + indent + u']';
}

inline QString Full(const MissingIndex& index) {
    return index.ToString() + QStringLiteral(" Equality ") + Full(index.Equality) + QStringLiteral(" Inequality ") +
           Full(index.Inequality) + QStringLiteral(" Include ") + Full(index.Include);
}

inline QString Full(const PlanNode& node, const QString& indent) {
    QString text = node.ToString() + QStringLiteral(" Warnings ") + Full(node.Warnings, indent) + u'\n';
    text += indent + QStringLiteral("Children [");
    for (const PlanNode& child : node.Children)
        text += u'\n' + indent + QStringLiteral("  ") + Full(child, indent + QStringLiteral("  "));
    return text + u']';
}

inline QString Full(const PlanNode& node) { return Full(node, QString()); }

inline QString Full(const PlanStatement& statement) {
    return statement.ToString() + QStringLiteral("\nWarnings ") + Full(statement.Warnings) +
           QStringLiteral("\nMissingIndexes ") + Full(statement.MissingIndexes) + QStringLiteral("\nRoot ") +
           (statement.Root ? Full(*statement.Root) : QStringLiteral("none"));
}

inline QString Full(const QueryPlan& plan) {
    QStringList statements;
    for (const PlanStatement& statement : plan.Statements)
        statements.append(Full(statement));
    return statements.join(QStringLiteral("\n----\n"));
}

} // namespace quillmar::queries::test
