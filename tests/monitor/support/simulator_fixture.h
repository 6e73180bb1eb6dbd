#pragma once

// What the tests that talk to the simulator share: the program's SQL service
// over passwords kept in memory, targets on the simulator, the scripts of
// tools/sqlsim/scripts as JSON to change for one test, and the typed
// parameters the simulator recorded.

#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"
#include "sql/sql_target.h"
#include "sqlsim/simulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <memory>
#include <ostream>
#include <vector>

namespace quillmar::sqlsim {
inline void PrintTo(const RecordedParameter& parameter, std::ostream* out) {
    *out << parameter.name.toStdString() << ' ' << parameter.type.toStdString() << " (as "
         << parameter.wireType.toStdString() << ") = " << parameter.value.value_or(QStringLiteral("NULL")).toStdString();
}
} // namespace quillmar::sqlsim

namespace quillmar::test {

// The password every login of the simulator scripts has.
inline const QString kSimulatorPassword = QStringLiteral("sim-only-password");

// The program's SQL service, without a token credential, over passwords kept
// in memory.
struct SimulatorSql {
    std::shared_ptr<SqlPasswords> Passwords;
    std::shared_ptr<sql::SqlService> Service;

    SimulatorSql();
    // Remembers the scripts' password for the simulator's login.
    void Remember(const sqlsim::Simulator& simulator);
};

// A target on the simulator, signing in with the scripts' login.
sql::SqlTarget TargetOn(const sqlsim::Simulator& simulator, QString database = QStringLiteral("master"));

// A simulator serving the script on a free loopback port.
std::unique_ptr<sqlsim::Simulator> StartSimulator(const QJsonObject& script);

// The path of a script of tools/sqlsim/scripts.
QString ScriptPath(const QString& name);
// A script as a JSON object, to change for one test.
QJsonObject ReadScript(const QString& name);
// The responses of the statement whose text equals `statement`.
QJsonArray Responses(const QJsonObject& script, QStringView statement);
// Replaces the responses of the statement whose text equals `statement`.
void SetResponses(QJsonObject& script, QStringView statement, const QJsonArray& responses);
// An error response; by default of the class SQL Server gives refusals.
QJsonObject ErrorResponse(int number, const QString& message = QStringLiteral("Refused by the test."),
                          int severity = 14);

// The typed parameters of one request, as the simulator recorded them.
using Parameters = std::vector<sqlsim::RecordedParameter>;
// A parameter declared and sent as `type` ("int", "datetime2(7)"), its value
// in the simulator's canonical text.
sqlsim::RecordedParameter Typed(QString name, QString type, QString value);
// The parameters of each batch and RPC the simulator received, in the order
// of Simulator::Statements (none for a batch).
std::vector<Parameters> ParametersSent(const sqlsim::Simulator& simulator);

} // namespace quillmar::test
