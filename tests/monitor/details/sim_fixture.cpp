#include "sim_fixture.h"

#include "core/errors.h"
#include "tds/connection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

namespace quillmar::test {

QCoro::Task<std::unique_ptr<tds::Connection>> SimulatorSql::OpenAsync(sql::SqlTarget target, std::stop_token token) {
    ++opened_;
    tds::ConnectionSettings settings;
    settings.dataSource = target.Server.trimmed();
    settings.initialCatalog = target.Database.trimmed();
    settings.trustServerCertificate = target.TrustServerCertificate;
    settings.applicationName = QStringLiteral("Quillmar");
    tds::LoginCredential login{target.UserName.value_or(QString()).trimmed(),
                               tds::SecretText(QStringLiteral("sim-only-password"))};
    co_return co_await tds::Connection::OpenAsync(std::move(settings), std::move(login), token);
}

sql::SqlTarget TargetOn(const sqlsim::Simulator& simulator, QString database) {
    return {simulator.ServerName(), std::move(database), sql::SqlSignIn::SqlLogin, true, QStringLiteral("monitor")};
}

QJsonObject ReadScript(const QString& name) {
    QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tools/sqlsim/scripts/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) throw FileNotFoundError(file.fileName());
    return QJsonDocument::fromJson(file.readAll()).object();
}

namespace {

// Calls `change` on the statement whose text equals `statement`; false when
// there is none.
template <typename Change>
bool ChangeStatement(QJsonObject& script, QStringView statement, Change change) {
    QJsonArray statements = script.value(QStringLiteral("statements")).toArray();
    bool found = false;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QJsonObject match = statements[i].toObject().value(QStringLiteral("match")).toObject();
        if (match.value(QStringLiteral("equals")).toString() != statement) continue;
        found = true;
        change(statements, i);
        break;
    }
    script.insert(QStringLiteral("statements"), statements);
    return found;
}

} // namespace

void SetResponses(QJsonObject& script, QStringView statement, const QJsonArray& responses) {
    const bool found = ChangeStatement(script, statement, [&responses](QJsonArray& statements, qsizetype i) {
        QJsonObject entry = statements[i].toObject();
        entry.insert(QStringLiteral("responses"), responses);
        statements[i] = entry;
    });
    if (!found) ADD_FAILURE() << "no statement " << statement.toString().toStdString();
}

void RemoveStatement(QJsonObject& script, QStringView statement) {
    const bool found =
        ChangeStatement(script, statement, [](QJsonArray& statements, qsizetype i) { statements.removeAt(i); });
    if (!found) ADD_FAILURE() << "no statement " << statement.toString().toStdString();
}

QJsonObject ErrorResponse(int number, const QString& message) {
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("number"), number},
                                                             {QStringLiteral("class"), 14},
                                                             {QStringLiteral("state"), 1},
                                                             {QStringLiteral("message"), message}}}};
}

std::unique_ptr<sqlsim::Simulator> StartSimulator(const QJsonObject& script) {
    auto simulator = std::make_unique<sqlsim::Simulator>();
    simulator->LoadScriptJson(QJsonDocument(script).toJson(QJsonDocument::Compact));
    simulator->Start();
    return simulator;
}

} // namespace quillmar::test
