#pragma once

// The simulator's script format served by a scripted in-memory session: the
// same JSON that tests hand to tools/sqlsim, answered without a socket.
// Statements matched by `equals` with their result sets, errors and counts;
// a batch that matches nothing gets error 208 as the simulator gives it, a
// batch of SET lines only an empty answer. Anything else of the format (other
// matches, delays, dropped connections) is refused, so that a test that needs
// it runs against the simulator.

#include "simulator_fixture.h"
#include "sql/scripted_session.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillmar::test {

// Adds the script's statements to the session.
void LoadScript(sql::ScriptedSession& session, const QJsonObject& script);

// A column of a script ("nvarchar(128)", "datetime2(7)") as the session
// describes it, and a JSON value of that column as the value a server sends.
sql::ColumnFamily FamilyOfType(const QString& type);
sql::SqlValue ValueOfType(const QString& type, const QJsonValue& value);

// The parameters as the simulator records them: the declared type and the
// value in its canonical text.
Parameters RecordedOf(const QList<sql::SqlParameter>& parameters);

} // namespace quillmar::test
