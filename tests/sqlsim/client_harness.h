#pragma once

// Runs the independent TDS clients (FreeTDS tsql, python3-tds, tedious) as
// child processes and compares what they print with expected transcripts.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmar::sqlsim::test {

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end, or kills it after `timeoutMs`.
ProcessResult RunProcess(const QString& program, const QStringList& args, const QByteArray& input = {},
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                         int timeoutMs = 30000);

QString SourcePath(const QString& relative);

// Each client's command, or none with the reason it cannot run here.
struct ClientCommand {
    QString program;
    QStringList prefix;  // arguments before the client's own
    QString missing;     // why it is absent, when it is
};
ClientCommand TsqlCommand();
ClientCommand PytdsCommand();
ClientCommand TediousCommand();

// The expected transcript `name` under tests/sqlsim/expected. With
// QUILLMAR_UPDATE_EXPECTED=1 in the environment the actual text is written
// there instead (for a person to review with git diff).
QString Expected(const QString& name, const QString& actual);

} // namespace quillmar::sqlsim::test
