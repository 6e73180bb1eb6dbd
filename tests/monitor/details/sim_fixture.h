#pragma once

// What the tests of the on-demand reads share: a SQL service that opens
// connections to the simulator with the scripts' login, the scripts of
// tools/sqlsim/scripts as JSON to change for one test, and a simulator
// started on such a script.

#include "sql/sql_service.h"
#include "sql/sql_target.h"
#include "sqlsim/simulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <memory>

namespace quillmar::test {

// Opens connections the way the program does, with the scripts' login.
class SimulatorSql : public sql::ISqlService {
public:
    QCoro::Task<std::unique_ptr<tds::Connection>> OpenAsync(sql::SqlTarget target, std::stop_token token) override;
    int Opened() const { return opened_; }

private:
    int opened_ = 0;
};

// A target on the simulator, signing in with the scripts' login.
sql::SqlTarget TargetOn(const sqlsim::Simulator& simulator, QString database = QStringLiteral("master"));

// A script of tools/sqlsim/scripts (the name without ".json") as JSON.
QJsonObject ReadScript(const QString& name);
// Replaces the responses of the statement whose text equals `statement`; a
// test fails when the script has no such statement.
void SetResponses(QJsonObject& script, QStringView statement, const QJsonArray& responses);
// Leaves the statement out, so that the simulator answers it with error 208.
void RemoveStatement(QJsonObject& script, QStringView statement);
QJsonObject ErrorResponse(int number, const QString& message = QStringLiteral("Refused by the test."));

// A simulator serving the script on a free loopback port.
std::unique_ptr<sqlsim::Simulator> StartSimulator(const QJsonObject& script);

} // namespace quillmar::test
