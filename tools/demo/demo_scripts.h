#pragma once

// The simulator scripts of the demo estate: the scripts of tools/sqlsim
// (built into this library) joined per kind of server, their times moved so
// that the estate looks the same on any day, and their activity changed from
// one check to the next.

#include "base/datetime.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace quillmar::demo {

// The kinds of simulated server the estate has; one simulator each.
enum class DemoKind { SqlServerWindows, SqlServerLinux, AzureSqlDatabase, AzureSqlManagedInstance, AmazonRds,
                      RefusesPassword };

// The text a statement of a script matches (its "contains" parts joined).
QString StatementText(const QJsonObject& statement);

// The column names of a response of a script.
QStringList ColumnNames(const QJsonObject& response);

// A script of tools/sqlsim/scripts by its name without ".json".
QJsonObject ReadScript(const QString& name);

// Every date and time in the texts of `value` (responses, parameter values,
// XML inside a cell) moved so that `from` becomes `to`: times by the exact
// difference, calendar dates by the difference of the two dates, so a date
// the server gives as "today" stays today. Statement texts are left alone.
QJsonValue ShiftTimes(const QJsonValue& value, const DateTime& from, const DateTime& to);

// A number in [0, 1) that depends only on its inputs, so that the estate is
// the same on every run.
double Noise(quint64 a, quint64 b, quint64 salt);

// Makes the counters a check samples twice move on between checks: each
// statement answered with exactly two responses (the two samples) gets
// `checks` pairs of growing values, its step between the two samples changing
// from check to check, and cycles through them. The CPU figures of the
// minutes before (what the server uses now stays) and the count of waiting
// tasks cycle through variants the same way. `salt` gives each server a
// rhythm of its own.
void MoveBetweenChecks(QJsonObject& script, int checks = 24, int salt = 0);

// Takes the worst findings of some kinds away, so the estate shows a mix of
// states rather than every server critical: the Azure SQL database runs no
// long query, and the Linux server's disks keep a third free. The top
// queries keep only those with a text (the scripts' rows without one are
// there for the client's tests).
void Settle(DemoKind kind, QJsonObject& script);

// The whole script of one kind of server at the demo's start: its check,
// details, inventory and top-query statements, settled, its times relative
// to `start`.
QJsonObject ServerScript(DemoKind kind, const DateTime& start);

} // namespace quillmar::demo
