// Every statement the monitor sends declares the columns of its first result;
// here each declaration is held against the simulator scripts that answer the
// statement, so that code, declarations and scripts cannot drift apart.

#include "scripted_json.h"

#include "monitor_statements.h"
#include "sqlsim/script.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>

namespace quillmar::checks::test {
namespace {

struct ScriptFile {
    QString name;
    std::shared_ptr<const sqlsim::Script> script;
    QJsonArray statements;
};

std::vector<ScriptFile> MonitorScripts() {
    std::vector<ScriptFile> files;
    const QDir folder(QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts"));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(file.fileName());
        const QByteArray json = file.readAll();
        files.push_back({name, sqlsim::ParseScript(json),
                         QJsonDocument::fromJson(json).object().value(QStringLiteral("statements")).toArray()});
    }
    return files;
}

// Whether the script statement answers the text, whatever parameters come.
// A text with an empty list "()" stands for any list.
bool Answers(const sqlsim::ScriptStatement& scripted, const QString& text) {
    sqlsim::StatementMatch match = scripted.match;
    match.parameters.clear();
    if (text.endsWith(QStringLiteral("()")) && match.kind == sqlsim::StatementMatch::Kind::Equals)
        return match.equals.trimmed().startsWith(text.chopped(1));
    return match.Matches(text);
}

// The first result's columns of each response that has one.
std::vector<QList<sql::ResultColumn>> ColumnsOf(const QJsonObject& statement) {
    std::vector<QList<sql::ResultColumn>> results;
    for (const QJsonValue& response : statement.value(QStringLiteral("responses")).toArray()) {
        QJsonArray columns = response[QStringLiteral("columns")].toArray();
        if (response[QStringLiteral("results")].isArray())
            columns = response[QStringLiteral("results")][0][QStringLiteral("columns")].toArray();
        if (columns.isEmpty()) continue;
        QList<sql::ResultColumn> list;
        for (const QJsonValue& column : columns) {
            const QString type = column[QStringLiteral("type")].toString();
            list.append(sql::ResultColumn(column[QStringLiteral("name")].toString(), quillmar::test::FamilyOfType(type)));
        }
        results.push_back(list);
    }
    return results;
}

TEST(StatementColumns, EveryDeclarationHoldsInEveryScriptThatAnswersIt) {
    const std::vector<ScriptFile> scripts = MonitorScripts();
    const std::vector<sql::StatementText> declared = quillmar::test::MonitorStatements();
    ASSERT_GT(declared.size(), 50u);
    // Rows of each statement the scripts answer, by name: every form of a
    // statement shares its declaration, and one form answered covers it.
    std::map<QString, int> answered;
    for (const sql::StatementText& statement : declared) {
        const QString name = statement.Shape.Statement.toString();
        EXPECT_FALSE(statement.Shape.Columns.empty()) << name.toStdString();
        answered[name] += 0;
        for (const ScriptFile& file : scripts) {
            for (std::size_t i = 0; i < file.script->statements.size(); ++i) {
                if (!Answers(file.script->statements[i], statement.Text)) continue;
                for (const QList<sql::ResultColumn>& columns : ColumnsOf(file.statements[static_cast<qsizetype>(i)].toObject())) {
                    ++answered[name];
                    try {
                        sql::CheckColumns(statement.Shape, columns);
                    } catch (const InvalidOperationError& error) {
                        ADD_FAILURE() << file.name.toStdString() << ": " << error.what();
                    }
                }
                break; // the simulator answers with the first statement that matches
            }
        }
    }
    for (const auto& [name, rows] : answered)
        EXPECT_GT(rows, 0) << name.toStdString() << " is answered with rows by no simulator script";
}

} // namespace
} // namespace quillmar::checks::test
