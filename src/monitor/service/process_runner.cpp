#include "monitor/service/process_runner.h"

#include "base/async.h"
#include "base/errors.h"
#include "base/record.h"

#include <QByteArray>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace quillmar::service {

namespace ProcessRunner {

namespace {

// One stream's text, built from the bytes as they come: every complete line
// (its "\r\n" or "\n" ending dropped) is added with "\n". Everything runs on
// the event loop's thread, so no lock is needed.
class LineCollector {
public:
    void Add(const QByteArray& bytes) {
        pending_ += bytes;
        qsizetype start = 0;
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n', start)) {
            AddLine(QByteArrayView(pending_).sliced(start, end - start));
            start = end + 1;
        }
        pending_.remove(0, start);
    }

    // The text, with a last line that lacked its line break.
    QString Finish() {
        if (!pending_.isEmpty()) AddLine(pending_);
        pending_.clear();
        return text_;
    }

private:
    void AddLine(QByteArrayView line) {
        if (line.endsWith('\r')) line.chop(1);
        text_ += QString::fromUtf8(line);
        text_ += u'\n';
    }

    QByteArray pending_;
    QString text_;
};

// Kills what is left of the child's process group when the run ends, however
// it ends (the child's own background processes included).
class GroupKiller {
public:
    void Watch(qint64 group) { group_ = group; }
    ~GroupKiller() {
        if (group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGKILL);
    }

private:
    qint64 group_ = 0;
};

// The system's reason in QProcess's text, without the name of the failed call.
QString StartFailure(const QString& file, const QString& error) {
    if (error.isEmpty()) return QStringLiteral("Could not start ") + file + u'.';
    QString reason = error;
    const qsizetype colon = reason.lastIndexOf(QStringLiteral(": "));
    if (colon >= 0) reason = reason.mid(colon + 2);
    return QStringLiteral("Could not start ") + file + QStringLiteral(": ") + reason;
}

ProcessResult Failure(QString error) {
    return ProcessResult{-1, QString(), std::move(error)};
}

} // namespace

QCoro::Task<ProcessResult> RunAsync(QString file, QStringList arguments, std::optional<QString> input,
                                    std::stop_token token, std::chrono::milliseconds limit) {
    if (token.stop_requested()) throw OperationCanceledError();
    QProcess process;
    LineCollector output;
    LineCollector error;
    // Declared after the process, so the group is killed before the process
    // object is destroyed.
    GroupKiller killer;

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { output.Add(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [&] { error.Add(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::started, &process, [&] { killer.Watch(process.processId()); });
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProgram(file);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    killer.Watch(process.processId());
    if (input) process.write(input->toUtf8());
    process.closeWriteChannel();

    try {
        co_await async::Wait(&process, token, limit);
    } catch (const TimeoutError&) {
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
        co_return Failure(file + QStringLiteral(" did not finish in ") + QString::number(minutes) +
                          QStringLiteral(" minutes."));
    }
    if (process.error() == QProcess::FailedToStart) co_return Failure(StartFailure(file, process.errorString()));

    const int exitCode = process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode() : process.exitCode();
    co_return ProcessResult{exitCode, output.Finish(), error.Finish()};
}

} // namespace ProcessRunner

} // namespace quillmar::service
