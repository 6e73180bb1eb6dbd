#include "desktop/service_tool.h"

#include "base/async.h"
#include "base/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace quillmar::desktop {

namespace {

// Every run-here child, so that the program's end stops them all.
QSet<IRunningCommand*>& LiveCommands() {
    static QSet<IRunningCommand*> live;
    return live;
}

void StopAllAtExit() {
    static bool hooked = false;
    if (hooked || QCoreApplication::instance() == nullptr) return;
    hooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        const auto live = LiveCommands();
        for (IRunningCommand* command : live) command->Stop();
    });
}

class RunningCommand : public IRunningCommand {
public:
    RunningCommand(const QString& program, const QStringList& arguments, std::function<void(const QString&)> line)
        : line_(std::move(line)) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setInputChannelMode(QProcess::ForwardedInputChannel);
        // Its own process group: a stop reaches whatever it started too.
        process_.setChildProcessModifier([] { ::setpgid(0, 0); });
        connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { Drain(QProcess::StandardOutput, false); });
        connect(&process_, &QProcess::readyReadStandardError, this, [this] { Drain(QProcess::StandardError, false); });
        connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            Drain(QProcess::StandardOutput, true);
            Drain(QProcess::StandardError, true);
            End(status == QProcess::NormalExit ? code : -1);
        });
        process_.start();
        if (!process_.waitForStarted(-1)) {
            const QString problem = process_.errorString();
            throw InvalidOperationError(problem);
        }
        group_ = static_cast<pid_t>(process_.processId());
        LiveCommands().insert(this);
        StopAllAtExit();
    }

    ~RunningCommand() override {
        Stop();
        LiveCommands().remove(this);
        process_.disconnect(this);
        if (process_.state() != QProcess::NotRunning) process_.waitForFinished(2000);
    }

    bool HasExited() const override { return exited_; }
    int ExitCode() const override { return code_; }

    void Stop() override {
        if (exited_ || group_ <= 0) return;
        ::kill(-group_, SIGKILL);
    }

private:
    void Drain(QProcess::ProcessChannel channel, bool atEnd) {
        QByteArray& pending = channel == QProcess::StandardOutput ? out_ : err_;
        process_.setReadChannel(channel);
        pending += process_.readAll();
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            QByteArray piece = pending.mid(start, end - start);
            if (piece.endsWith('\r')) piece.chop(1);
            line_(QString::fromLocal8Bit(piece));
            start = end + 1;
        }
        pending.remove(0, start);
        if (atEnd && !pending.isEmpty()) {
            if (pending.endsWith('\r')) pending.chop(1);
            line_(QString::fromLocal8Bit(pending));
            pending.clear();
        }
    }

    void End(int code) {
        if (exited_) return;
        exited_ = true;
        code_ = code;
        // Whatever it left running in its group goes with it.
        if (group_ > 0) ::kill(-group_, SIGKILL);
        LiveCommands().remove(this);
        emit exited(code);
    }

    QProcess process_;
    std::function<void(const QString&)> line_;
    QByteArray out_;
    QByteArray err_;
    pid_t group_ = 0;
    bool exited_ = false;
    int code_ = -1;
};

} // namespace

QString ServiceCommandLine::Text(const QString& program, const QStringList& arguments, bool windows) {
    QStringList words;
    words << (windows ? QuoteWindows(program) : QuotePosix(program));
    for (const QString& argument : arguments) words << (windows ? QuoteWindows(argument) : QuotePosix(argument));
    return words.join(u' ');
}

QString ServiceCommandLine::QuoteWindows(const QString& text) {
    bool plain = !text.isEmpty();
    for (QChar c : text)
        if (c.isSpace() || c == u'"') plain = false;
    if (plain) return text;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (QChar c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += u'"';
        } else {
            quoted += QString(backslashes, u'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString ServiceCommandLine::QuotePosix(const QString& text) {
    static const QString safe = QStringLiteral("-_./=:@");
    bool plain = !text.isEmpty();
    for (QChar c : text) {
        const auto category = c.category();
        const bool letter = category == QChar::Letter_Uppercase || category == QChar::Letter_Lowercase ||
                            category == QChar::Letter_Titlecase || category == QChar::Letter_Modifier ||
                            category == QChar::Letter_Other;
        if (!letter && category != QChar::Number_DecimalDigit && !safe.contains(c)) plain = false;
    }
    if (plain) return text;
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString ServiceCommandLine::QuotePowerShell(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

QCoro::Task<int> IRunningCommand::ExitedAsync(std::stop_token token) {
    QPointer<IRunningCommand> self(this);
    if (!HasExited()) co_await async::WaitSignal(this, &IRunningCommand::exited, token);
    if (!self) throw InvalidOperationError(QStringLiteral("The run is gone."));
    co_return ExitCode();
}

ServiceProcesses::ServiceProcesses(ServiceProcessesOptions options) : options_(std::move(options)) {}

QStringList ServiceProcesses::Candidates(bool elevated) const {
    const QString folder = options_.programFolder.value_or(QCoreApplication::applicationDirPath());
    QStringList candidates;
    candidates << QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("../cli/") + options_.toolName));
    candidates << QDir(folder).filePath(QStringLiteral("cli/") + options_.toolName);
    candidates << QDir(folder).filePath(options_.toolName);
    const QString path = options_.path.value_or(qEnvironmentVariable("PATH"));
    for (const QString& entry : path.split(QDir::listSeparator())) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty()) continue;
        // A relative entry would let a program planted in the current folder
        // run with administrator rights.
        if (elevated && QDir::isRelativePath(trimmed)) continue;
        candidates << QDir(trimmed).filePath(options_.toolName);
    }
    return candidates;
}

std::optional<QString> ServiceProcesses::FindQuillmar(bool elevated) {
    for (const QString& candidate : Candidates(elevated)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return std::nullopt;
}

QCoro::Task<ServiceRun> ServiceProcesses::RunElevatedAsync(QString program, QStringList arguments, std::stop_token token) {
    // The process outlives a cancelled wait: the command goes on running as
    // an administrator, and its object goes when it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::MergedChannels);
    auto output = std::make_shared<QByteArray>();
    const qsizetype limit = options_.maxOutputBytes;
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output, limit] {
        *output += process->readAllStandardOutput();
        if (output->size() > limit) output->remove(0, output->size() - limit);
    });
    QStringList launch{program};
    launch << arguments;
    process->start(options_.elevation, launch);
    if (!process->waitForStarted(-1)) {
        const QString problem = process->errorString();
        process->deleteLater();
        throw InvalidOperationError(QStringLiteral("The system did not start the command: ") + problem);
    }
    QPointer<QProcess> alive(process);
    try {
        if (process->state() != QProcess::NotRunning) co_await async::WaitSignal(process, &QProcess::finished, token);
    } catch (const OperationCanceledError&) {
        if (alive) {
            if (alive->state() == QProcess::NotRunning)
                alive->deleteLater();
            else
                QObject::connect(alive.data(), &QProcess::finished, alive.data(), &QObject::deleteLater);
        }
        throw;
    }
    ServiceRun run;
    if (alive) {
        *output += process->readAllStandardOutput();
        const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        process->deleteLater();
        if (code == kDeclined) co_return ServiceRun{false, -1, QString()};
        run.Ran = true;
        run.ExitCode = code;
    }
    run.Output = QString::fromUtf8(*output);
    co_return run;
}

void ServiceProcesses::OpenAdminTerminal(const QString& program, const QStringList& arguments) {
    // The terminal stays open once the command has ended, so the user can
    // read what it said: the user's shell follows it in the same terminal.
    // The command reaches that small script as its arguments, never inside
    // its text, so no path or name can change what runs.
    const QString thenShell = QStringLiteral("\"$@\"; exec \"${SHELL:-/bin/sh}\"");
    QStringList launch{QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), thenShell,
                       QStringLiteral("sh"), options_.terminalElevation, program};
    launch << arguments;
    if (!QProcess::startDetached(options_.terminal, launch))
        throw InvalidOperationError(QStringLiteral("The terminal %1 did not start.").arg(options_.terminal));
}

std::unique_ptr<IRunningCommand> ServiceProcesses::Start(const QString& program, const QStringList& arguments,
                                                         std::function<void(const QString&)> line) {
    return std::make_unique<RunningCommand>(program, arguments, std::move(line));
}

} // namespace quillmar::desktop

#include "moc_service_tool.cpp"
