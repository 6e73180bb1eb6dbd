#pragma once

// What the tests of the on-demand reads share with the check tests: the
// program's SQL service over remembered passwords, targets on the simulator
// and the scripts of tools/sqlsim/scripts as JSON to change for one test.

#include "check_fixture.h"
#include "sqlsim/simulator.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace quillmar::test {

using checks::test::ReadScript;
using checks::test::SetResponses;
using checks::test::SimulatorSql;
using checks::test::TargetOn;

// An error response of the class SQL Server gives refusals.
QJsonObject ErrorResponse(int number, const QString& message = QStringLiteral("Refused by the test."));

// A simulator serving the script on a free loopback port.
std::unique_ptr<sqlsim::Simulator> StartSimulator(const QJsonObject& script);

} // namespace quillmar::test
