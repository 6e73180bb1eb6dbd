#include "client_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillmar::sqlsim::test {

ProcessResult RunProcess(const QString& program, const QStringList& args, const QByteArray& input,
                         const QProcessEnvironment& env, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProcessResult result;
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString();
        return result;
    }
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString SourcePath(const QString& relative) { return QStringLiteral(QUILLMAR_SOURCE_DIR "/") + relative; }

ClientCommand TsqlCommand() {
    const QString tsql = QStandardPaths::findExecutable(QStringLiteral("tsql"));
    if (tsql.isEmpty()) return {{}, {}, QStringLiteral("tsql is not installed (Debian package freetds-bin)")};
    return {tsql, {}, {}};
}

ClientCommand PytdsCommand() {
    static const ClientCommand command = []() -> ClientCommand {
        // Debian's interpreter, where python3-tds lives, whatever python3 is first on PATH.
        QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python)) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) return {{}, {}, QStringLiteral("python3 is not installed")};
        const auto probe = RunProcess(python, {QStringLiteral("-c"), QStringLiteral("import pytds, OpenSSL")});
        if (!probe.finished || probe.exitCode != 0)
            return {{}, {}, QStringLiteral("python3-tds or python3-openssl is not installed")};
        return {python, {SourcePath(QStringLiteral("tests/sqlsim/clients/pytds_client.py"))}, {}};
    }();
    return command;
}

ClientCommand TediousCommand() {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) return {{}, {}, QStringLiteral("node is not installed (Debian package nodejs)")};
    if (!QFile::exists(SourcePath(QStringLiteral("tests/sqlsim/node/node_modules/tedious/package.json"))))
        return {{}, {}, QStringLiteral("tedious is not installed (scripts/deps runs npm ci in tests/sqlsim/node)")};
    return {node, {SourcePath(QStringLiteral("tests/sqlsim/node/tedious_client.js"))}, {}};
}

QString Expected(const QString& name, const QString& actual) {
    const QString path = SourcePath(QStringLiteral("tests/sqlsim/expected/") + name);
    if (qEnvironmentVariable("QUILLMAR_UPDATE_EXPECTED") == QStringLiteral("1")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(actual.toUtf8());
        return actual;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("<missing expected file %1>").arg(path);
    return QString::fromUtf8(in.readAll());
}

} // namespace quillmar::sqlsim::test
