#include "simulator_fixture.h"

#include "memory_secret_store.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

namespace quillmar::test {

namespace {

bool HasText(const QJsonValue& entry, QStringView statement) {
    return entry.toObject().value(QStringLiteral("match")).toObject().value(QStringLiteral("equals")).toString() ==
           statement;
}

} // namespace

SimulatorSql::SimulatorSql()
    : Passwords(std::make_shared<SqlPasswords>(std::make_shared<MemorySecretStore>())),
      Service(std::make_shared<sql::SqlService>(nullptr, Passwords)) {}

void SimulatorSql::Remember(const sqlsim::Simulator& simulator) {
    Passwords->Set(simulator.ServerName(), QStringLiteral("monitor"), kSimulatorPassword, false);
}

sql::SqlTarget TargetOn(const sqlsim::Simulator& simulator, QString database) {
    return {simulator.ServerName(), std::move(database), sql::SqlSignIn::SqlLogin, true, QStringLiteral("monitor")};
}

std::unique_ptr<sqlsim::Simulator> StartSimulator(const QJsonObject& script) {
    auto simulator = std::make_unique<sqlsim::Simulator>();
    simulator->LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
    simulator->Start();
    return simulator;
}

QString ScriptPath(const QString& name) {
    return QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/") + name + QStringLiteral(".json");
}

QJsonObject ReadScript(const QString& name) {
    QFile file(ScriptPath(name));
    if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(file.fileName());
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonArray Responses(const QJsonObject& script, QStringView statement) {
    for (const QJsonValue& entry : script.value(QStringLiteral("statements")).toArray()) {
        if (HasText(entry, statement)) return entry.toObject().value(QStringLiteral("responses")).toArray();
    }
    ADD_FAILURE() << "no statement " << statement.toString().toStdString();
    return {};
}

void SetResponses(QJsonObject& script, QStringView statement, const QJsonArray& responses) {
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    bool found = false;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (!HasText(statements[i], statement)) continue;
        QJsonObject entry = statements[i].toObject();
        entry.insert(QStringLiteral("responses"), responses);
        statements[i] = entry;
        found = true;
    }
    if (!found) ADD_FAILURE() << "no statement " << statement.toString().toStdString();
    script.insert(QStringLiteral("statements"), statements);
}

QJsonObject ErrorResponse(int number, const QString& message, int severity) {
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("number"), number},
                                                             {QStringLiteral("class"), severity},
                                                             {QStringLiteral("state"), 1},
                                                             {QStringLiteral("message"), message}}}};
}

sqlsim::RecordedParameter Typed(QString name, QString type, QString value) {
    return {std::move(name), type, type, std::move(value)};
}

std::vector<Parameters> ParametersSent(const sqlsim::Simulator& simulator) {
    std::vector<Parameters> sent;
    for (sqlsim::RecordedRequest& request : simulator.Requests()) {
        if (request.kind == sqlsim::RequestKind::Batch || request.kind == sqlsim::RequestKind::Rpc)
            sent.push_back(std::move(request.parameters));
    }
    return sent;
}

} // namespace quillmar::test
