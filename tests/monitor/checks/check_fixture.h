#pragma once

// What the end-to-end tests of a check share: a SQL service that opens
// connections to the simulator, a sampler clock that does not sleep, and a
// comparison of whole reports.

#include "monitor/checks/health_check_service.h"
#include "monitor/health/health_report.h"
#include "monitor/health/record_text.h"
#include "sql/sql_passwords.h"
#include "sql/sql_service_impl.h"
#include "sqlsim/simulator.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <ostream>
#include <vector>

namespace quillmar::health {
// Records print their text form in test failures.
template <typename T>
    requires HasToString<T>
void PrintTo(const T& value, std::ostream* out) {
    *out << value.ToString().toStdString();
}
} // namespace quillmar::health

namespace quillmar::sqlsim {
inline void PrintTo(const RecordedParameter& parameter, std::ostream* out) {
    *out << parameter.name.toStdString() << ' ' << parameter.type.toStdString() << " (as "
         << parameter.wireType.toStdString() << ") = " << parameter.value.value_or(QStringLiteral("NULL")).toStdString();
}
} // namespace quillmar::sqlsim

namespace quillmar::checks::test {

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

// The time every test check starts at.
DateTime CheckTime();

// A sampler clock whose delay passes at once and moves the stopwatch on by
// the delay, so that the samples are exactly one second apart.
SampleClock InstantClock();

// The environment of a test check: the program's own checks, the instant
// clock and the fixed time.
CheckEnvironment TestEnvironment();

// The path of a script of tools/sqlsim/scripts.
QString ScriptPath(const QString& name);
// A script as a JSON object, to change for one test.
QJsonObject ReadScript(const QString& name);
// The responses of the statement whose text equals `statement`.
QJsonArray Responses(const QJsonObject& script, QStringView statement);
// Replaces the responses of the statement whose text equals `statement`.
void SetResponses(QJsonObject& script, QStringView statement, const QJsonArray& responses);
QJsonObject ErrorResponse(int number, const QString& message, int severity = 16);

// The typed parameters of one request, as the simulator recorded them.
using Parameters = std::vector<sqlsim::RecordedParameter>;
// A parameter declared and sent as `type` ("int", "datetime2(7)"), its value
// in the simulator's canonical text.
sqlsim::RecordedParameter Typed(QString name, QString type, QString value);
// The parameters of each batch and RPC the simulator received, in the order
// of Simulator::Statements (none for a batch).
std::vector<Parameters> ParametersSent(const sqlsim::Simulator& simulator);

// Compares every member of two reports, the rows of their lists by value.
void ExpectSameReport(const health::HealthReport& actual, const health::HealthReport& expected);

} // namespace quillmar::checks::test
