#include "desktop/service_view_model.h"

#include "base/async.h"
#include "base/errors.h"
#include "desktop/error_text.h"
#include "desktop/update_view_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace quillmar::desktop {

namespace {
const QString kProjectPlaceholder = QStringLiteral("<project file>");
} // namespace

ServiceViewModel::ServiceViewModel(ServiceTool tool, ProjectFunction project, std::shared_ptr<IServiceProcesses> processes,
                                   std::shared_ptr<IDialogService> dialogs, PostFunction post, QObject* parent)
    : ViewModelBase(parent), tool_(std::move(tool)), project_(std::move(project)),
      processes_(processes ? std::move(processes) : std::make_shared<ServiceProcesses>()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<NoDialogs>()), post_(std::move(post)) {
    if (!post_) {
        post_ = [this](std::function<void()> action) {
            QTimer::singleShot(0, this, std::move(action));
        };
    }
    // The elevated commands count as busy, and none starts while another runs.
    const auto elevated = CommandOptions().Busy().WhenIdle();
    refreshCommand_ = MakeAsyncCommand([this](std::stop_token) { return RefreshAsync(); });
    installCommand_ = MakeAsyncCommand([this](std::stop_token token) { return InstallAsync(std::move(token)); }, elevated);
    openTerminalCommand_ = MakeCommand([this] { OpenTerminal(); }, CommandOptions().WhenIdle());
    copyCommandCommand_ = MakeAsyncCommand([this](std::stop_token) { return CopyAsync(); });
    startCommand_ = MakeAsyncCommand([this](std::stop_token token) {
        return ElevatedAsync(ServiceArguments("start"), QStringLiteral("Started"), std::move(token));
    }, elevated);
    stopCommand_ = MakeAsyncCommand([this](std::stop_token token) {
        return ElevatedAsync(ServiceArguments("stop"), QStringLiteral("Stopped"), std::move(token));
    }, elevated);
    restartCommand_ = MakeAsyncCommand([this](std::stop_token token) {
        return ElevatedAsync(ServiceArguments("restart"), QStringLiteral("Restarted"), std::move(token));
    }, elevated);
    uninstallCommand_ = MakeAsyncCommand([this](std::stop_token token) { return UninstallAsync(std::move(token)); }, elevated);
    runHereCommand_ = MakeCommand([this] { RunHere(); });
    stopHereCommand_ = MakeCommand([this] { StopHere(); });
    poll_.setInterval(kRefreshInterval);
    connect(&poll_, &QTimer::timeout, refreshCommand_, &AsyncCommand::execute);
    // A collector running here ends with the program.
    if (QCoreApplication::instance() != nullptr)
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ServiceViewModel::Dispose);
}

ServiceViewModel::~ServiceViewModel() {
    EndWork();
    Dispose();
}

void ServiceViewModel::SetWatching(bool watching) {
    if (watching == poll_.isActive()) return;
    if (!watching) {
        poll_.stop();
        return;
    }
    refreshCommand_->execute();
    poll_.start();
}

QString ServiceViewModel::NotFoundText() {
    return QStringLiteral("The quillmar command was not found beside the app or on the PATH. Install it from ") +
           MakerLinks::WebSite().toString() + QStringLiteral(", or copy the command and run it where it is installed.");
}

OwnedTask<void> ServiceViewModel::RefreshAsync() {
    SetField(shownInstallLine_, InstallLine(), &ServiceViewModel::installLineChanged);
    try {
        if (!tool_.Status || !*tool_.Status) throw InvalidOperationError(QStringLiteral("No way to read the service's state."));
        auto status = tool_.Status;
        const ServiceState state = co_await (*status)(LifetimeToken());
        SetField(installed_, state.Installed, &ServiceViewModel::isInstalledChanged);
        SetField(serviceRunning_, state.Running, &ServiceViewModel::isServiceRunningChanged);
        SetField(stateText_,
                 state.Installed ? QStringLiteral("The service ") + tool_.ServiceName + QStringLiteral(" is ") + state.Text + u'.'
                                 : QStringLiteral("The service ") + tool_.ServiceName +
                                       QStringLiteral(" is not installed on this computer."),
                 &ServiceViewModel::stateTextChanged);
        SetField(installText_, state.Installed ? QStringLiteral("Install again") : QStringLiteral("Install service"),
                 &ServiceViewModel::installTextChanged);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        SetField(stateText_, QStringLiteral("The service's state could not be read: ") + ErrorText::Short(std::current_exception()),
                 &ServiceViewModel::stateTextChanged);
    }
}

std::optional<QString> ServiceViewModel::Project() {
    SetError(QString());
    SetMessage(QString());
    auto project = project_ ? project_() : std::nullopt;
    if (!project) SetError(QStringLiteral("Pick a project first."));
    return project;
}

std::optional<QString> ServiceViewModel::Quillmar(bool elevated) {
    auto tool = processes_->FindQuillmar(elevated);
    if (!tool) SetError(NotFoundText());
    return tool;
}

QStringList ServiceViewModel::InstallArguments(const QString& project) const {
    return {tool_.Command, QStringLiteral("service"), QStringLiteral("install"), QStringLiteral("--project"), project,
            QStringLiteral("--name"), tool_.ServiceName};
}

QStringList ServiceViewModel::ServiceArguments(const char* action) const {
    return {tool_.Command, QStringLiteral("service"), QString::fromLatin1(action), QStringLiteral("--name"), tool_.ServiceName};
}

QString ServiceViewModel::InstallLine() const {
    const auto tool = processes_->FindQuillmar(true);
    const auto project = project_ ? project_() : std::nullopt;
    // Shown and copied for a terminal on this system.
    return ServiceCommandLine::Text(tool.value_or(QStringLiteral("quillmar")), InstallArguments(project.value_or(kProjectPlaceholder)),
                                    false);
}

OwnedTask<void> ServiceViewModel::ElevatedAsync(QStringList arguments, QString doneWord, std::stop_token token) {
    SetError(QString());
    SetMessage(QString());
    const auto tool = Quillmar(true);
    if (!tool) co_return;
    std::exception_ptr canceled;
    try {
        auto processes = processes_;
        const ServiceRun run = co_await processes->RunElevatedAsync(*tool, arguments, token);
        SetOutput(run.Output.trimmed());
        if (!run.Ran)
            SetError(QStringLiteral("Nothing was changed, as the administrator prompt was turned down."));
        else if (run.ExitCode != 0)
            SetError(QStringLiteral("The service could not be changed. What the command said is below."));
        else
            SetMessage(doneWord + QStringLiteral(" the service ") + tool_.ServiceName + u'.');
    } catch (const OperationCanceledError&) {
        canceled = std::current_exception();
    } catch (...) {
        SetError(QStringLiteral("The command could not run as an administrator: ") + ErrorText::Short(std::current_exception()) +
                 QStringLiteral(" Copy the command and run it in a terminal opened as an administrator."));
    }
    co_await RefreshAsync();
    if (canceled) std::rethrow_exception(canceled);
}

OwnedTask<void> ServiceViewModel::InstallAsync(std::stop_token token) {
    const auto project = Project();
    if (!project) co_return;
    const QString done = installed_ ? QStringLiteral("Installed again") : QStringLiteral("Installed");
    co_await ElevatedAsync(InstallArguments(*project), done, std::move(token));
}

OwnedTask<void> ServiceViewModel::UninstallAsync(std::stop_token token) {
    auto dialogs = dialogs_;
    const bool yes = co_await dialogs->ConfirmAsync(
        QStringLiteral("Uninstall the service ") + tool_.ServiceName + u'?',
        QStringLiteral("It stops, and its program, project, log and saved passwords are removed from this computer. The "
                       "history store is kept."),
        token);
    if (!yes) co_return;
    co_await ElevatedAsync(ServiceArguments("uninstall"), QStringLiteral("Uninstalled"), std::move(token));
}

OwnedTask<void> ServiceViewModel::CopyAsync() {
    if (!copy_) co_return;
    auto copy = copy_;
    co_await copy(InstallLine());
    SetMessage(QStringLiteral("Copied the install command. Run it in a terminal opened as an administrator, or with sudo."));
}

void ServiceViewModel::OpenTerminal() {
    const auto project = Project();
    if (!project) return;
    const auto tool = Quillmar(true);
    if (!tool) return;
    try {
        processes_->OpenAdminTerminal(*tool, InstallArguments(*project));
        SetMessage(QStringLiteral("Opened a terminal as an administrator with the install command."));
    } catch (...) {
        SetError(QStringLiteral("A terminal could not be opened: ") + ErrorText::Short(std::current_exception()) +
                 QStringLiteral(" Copy the command instead."));
    }
}

void ServiceViewModel::RunHere() {
    if (running_) return;
    const auto project = Project();
    if (!project) return;
    const auto tool = Quillmar(false);
    if (!tool) return;
    lines_.clear();
    SetOutput(QString());
    const QStringList arguments{tool_.Command, tool_.RunCommand, QStringLiteral("--project"), *project,
                                QStringLiteral("--no-prompt")};
    auto post = post_;
    const auto addLine = WorkLifetime().Guard([this](const QString& line) { AddLine(line); });
    try {
        // Lines come from the reader threads; each is added on this thread.
        running_ = processes_->Start(*tool, arguments, [post, addLine](const QString& line) {
            post([addLine, line] { addLine(line); });
        });
    } catch (...) {
        SetError(QStringLiteral("The ") + tool_.Name + QStringLiteral(" could not start: ") +
                 ErrorText::Short(std::current_exception()));
        return;
    }
    SetField(runningHere_, true, &ServiceViewModel::isRunningHereChanged);
    SetMessage(QStringLiteral("The ") + tool_.Name + QStringLiteral(" runs here until you stop it or close the app."));
    Start(WatchAsync(running_.get()));
}

void ServiceViewModel::StopHere() {
    if (running_) running_->Stop();
}

void ServiceViewModel::AddLine(const QString& line) {
    lines_.push_back(line);
    while (lines_.size() > static_cast<std::size_t>(kMaxLines)) lines_.pop_front();
    QString text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += QStringLiteral("\r\n");
        text += lines_[i];
    }
    SetOutput(text);
}

OwnedTask<void> ServiceViewModel::WatchAsync(IRunningCommand* run) {
    QPointer<IRunningCommand> watched(run);
    int code = -1;
    try {
        code = co_await run->ExitedAsync(LifetimeToken());
    } catch (const quillmar::Error&) {
        // The run was disposed of (the program ends, or the view model goes).
        co_return;
    }
    // After the lines the run posted; a run replaced meanwhile changes nothing.
    post_(WorkLifetime().Guard([this, watched, code] {
        if (!watched || running_.get() != watched.data()) return;
        running_.reset();
        SetField(runningHere_, false, &ServiceViewModel::isRunningHereChanged);
        SetMessage(code != 0 ? QStringLiteral("The ") + tool_.Name + QStringLiteral(" stopped (exit code ") +
                                   QString::number(code) + QStringLiteral("). What it said is below.")
                             : QStringLiteral("The ") + tool_.Name + QStringLiteral(" stopped."));
    }));
}

void ServiceViewModel::Dispose() {
    running_.reset();
}

} // namespace quillmar::desktop

#include "moc_service_view_model.cpp"
