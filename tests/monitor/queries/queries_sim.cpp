#include "queries_sim.h"

#include <gtest/gtest.h>

namespace quillmar::queries::test {

namespace {

bool Names(const QJsonObject& match, const QString& fragment) {
    if (match.value(QStringLiteral("equals")).toString().contains(fragment)) return true;
    const QJsonValue contains = match.value(QStringLiteral("contains"));
    if (contains.isString()) return contains.toString().contains(fragment);
    for (const QJsonValue& part : contains.toArray())
        if (part.toString().contains(fragment)) return true;
    return false;
}

} // namespace

void SetResponsesOf(QJsonObject& script, const QString& fragment, const QJsonArray& responses) {
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        QJsonObject entry = statements[i].toObject();
        if (!Names(entry.value(QStringLiteral("match")).toObject(), fragment)) continue;
        entry.insert(QStringLiteral("responses"), responses);
        statements[i] = entry;
        script.insert(QStringLiteral("statements"), statements);
        return;
    }
    ADD_FAILURE() << "no statement naming " << fragment.toStdString();
}

QJsonArray ColumnsOf(const QJsonObject& script, const QString& fragment) {
    for (const QJsonValue& entry : script.value(QStringLiteral("statements")).toArray()) {
        const QJsonObject object = entry.toObject();
        if (!Names(object.value(QStringLiteral("match")).toObject(), fragment)) continue;
        return object.value(QStringLiteral("responses"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("columns"))
            .toArray();
    }
    ADD_FAILURE() << "no statement naming " << fragment.toStdString();
    return {};
}

QJsonArray RowList(std::initializer_list<QJsonArray> rows) {
    QJsonArray list;
    for (const QJsonArray& row : rows) list.append(row);
    return list;
}

QJsonObject Rows(const QJsonArray& columns, const QJsonArray& rows) {
    return QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
}

} // namespace quillmar::queries::test
