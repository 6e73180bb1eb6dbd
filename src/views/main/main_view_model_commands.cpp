// The main view model's project, server and store commands, channel
// secrets, test alerts, saved passwords and the collector service.

#include "views/main/main_view_model.h"

#include "base/errors.h"
#include "base/format.h"
#include "core/secrets.h"
#include "desktop/dialog_service.h"
#include "desktop/service_view_model.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/alerts/alert_sender.h"
#include "monitor/alerts/monitor_alerts.h"
#include "monitor/project/project_file.h"
#include "monitor/store/monitor_store.h"
#include "sql/sql_passwords.h"
#include "views/common/monitor_windows.h"
#include "views/common/project_store.h"

#include <QDir>
#include <QFileInfo>

namespace quillmar::views {

using desktop::OwnedTask;
using project::MonitorProject;
using project::WatchedServer;

namespace {

std::optional<QString> Trimmed(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString SignInWord(project::MonitorSignIn signIn) {
    switch (signIn) {
    case project::MonitorSignIn::Windows:
        return QStringLiteral("windows");
    case project::MonitorSignIn::ManagedIdentity:
        return QStringLiteral("managedIdentity");
    case project::MonitorSignIn::SqlLogin:
        return QStringLiteral("sql");
    default:
        return QStringLiteral("entra");
    }
}

} // namespace

// ---------------------------------------------------------------- dialog checks

QString MainViewModel::FileNameOf(const QString& name) {
    QString stem = format::InvariantLower(name.trimmed());
    for (QChar& c : stem)
        if (!c.isLetter() && !c.isDigit()) c = u'-';
    qsizetype begin = 0;
    qsizetype end = stem.size();
    while (begin < end && stem[begin] == u'-') ++begin;
    while (end > begin && stem[end - 1] == u'-') --end;
    stem = stem.mid(begin, end - begin);
    return stem.isEmpty() ? QStringLiteral("estate") : stem;
}

ServerFieldsCheck MainViewModel::CheckServer(const ServerFields& fields, bool store,
                                             const std::vector<WatchedServer>& servers) {
    WatchedServer server;
    try {
        server = MonitorProject::ServerFrom(Trimmed(fields.Name), fields.Server, Trimmed(fields.Database),
                                            SignInWord(fields.SignIn), Trimmed(fields.User), Trimmed(fields.ClientId),
                                            fields.TrustServerCertificate, store, Trimmed(fields.Group));
    } catch (const project::MonitorProjectException& e) {
        return ServerFieldsCheck{std::nullopt, e.Problem()};
    }
    for (const auto& other : servers)
        if (format::EqualsIgnoreCase(other.Name, server.Name))
            return ServerFieldsCheck{std::nullopt, QStringLiteral("The project already has a server named ") +
                                                       server.Name + u'.'};
    const QString key = store::MonitorStore::KeyOf(server.Target);
    for (const auto& other : servers)
        if (store::MonitorStore::KeyOf(other.Target) == key)
            return ServerFieldsCheck{std::nullopt, QStringLiteral("The project already watches ") +
                                                       server.Target.Server + u'.'};
    return ServerFieldsCheck{server, std::nullopt};
}

ProjectFieldsCheck MainViewModel::CheckProject(const ProjectFields& fields) const {
    const QString name = fields.Project.trimmed();
    if (name.isEmpty()) return ProjectFieldsCheck{std::nullopt, QStringLiteral("Type a name for the project.")};
    const QString path = services_.Projects().PathFor(MonitorProject::WithSuffix(FileNameOf(name)));
    if (QFileInfo::exists(path))
        return ProjectFieldsCheck{std::nullopt, QStringLiteral("A project called ") + name +
                                                    QStringLiteral(" is already there, at ") + path +
                                                    QStringLiteral(". Open it, or pick another name.")};
    const ServerFieldsCheck server = CheckServer(fields.Server, false, {});
    if (server.Problem) return ProjectFieldsCheck{std::nullopt, server.Problem};
    return ProjectFieldsCheck{NewProject{name, path, *server.Server, fields.WithStore}, std::nullopt};
}

// ---------------------------------------------------------------- projects

OwnedTask<void> MainViewModel::NewProjectAsync(std::stop_token token) {
    auto check = [this](const ProjectFields& fields) { return CheckProject(fields); };
    const std::optional<NewProject> made = co_await services_.Windows().AskProjectAsync(std::move(check), token);
    if (!made) co_return;
    std::optional<WatchedServer> store;
    if (made->WithStore) {
        auto storeCheck = [](const ServerFields& fields) { return CheckServer(fields, true, {}); };
        store = co_await services_.Windows().AskServerAsync(QStringLiteral("History store for ") + made->Name, true,
                                                            std::move(storeCheck), token);
    }
    const NewProject project = *made;
    std::function<OwnedTask<void>()> action = [this, project, store, token] {
        return NewProjectRunAsync(project, store, token);
    };
    co_await ChangeAsync(QStringLiteral("Saving the project"), std::move(action));
}

OwnedTask<void> MainViewModel::NewProjectRunAsync(NewProject made, std::optional<WatchedServer> store,
                                                  std::stop_token token) {
    const QString folder = QFileInfo(made.Path).absolutePath();
    if (!QDir().mkpath(folder)) throw IoError(QStringLiteral("Could not make the folder ") + folder + u'.');
    SharedList<WatchedServer> servers(std::vector<WatchedServer>{made.Server});
    const project::CollectorSettings collector{300, 30, 4, 20, 24};
    const health::HealthOptions limits;
    const QString path = co_await MonitorProject::SaveAsync(made.Path, made.Name, std::move(store), std::move(servers),
                                                            collector, limits, std::nullopt, token);
    co_await AddProjectAsync(path);
    SetMessage(QStringLiteral("Made ") + made.Name + QStringLiteral(", saved as ") + path +
               QStringLiteral(". Check its servers here, or run the collector around the clock with quillmar monitor "
                              "service install."));
}

OwnedTask<void> MainViewModel::OpenProjectAsync(std::stop_token token) {
    const std::optional<QString> path = co_await services_.Windows().PickProjectAsync(token);
    if (!path) co_return;
    const QString chosen = *path;
    std::function<OwnedTask<void>()> action = [this, chosen] { return AddProjectRunAsync(chosen); };
    co_await ChangeAsync(QStringLiteral("Opening the project"), std::move(action));
}

OwnedTask<void> MainViewModel::AddProjectRunAsync(QString path) { co_await AddProjectAsync(std::move(path)); }

OwnedTask<void> MainViewModel::EditProjectAsync(std::stop_token token) {
    if (selectedProject_ == nullptr) co_return;
    co_await services_.Windows().OpenFileAsync(selectedProject_->Path(), token);
}

OwnedTask<void> MainViewModel::CloseProjectAsync(std::stop_token token) {
    const QPointer<ProjectItemViewModel> item = selectedProject_.data();
    if (item == nullptr) co_return;
    const bool yes = co_await services_.Dialogs().ConfirmAsync(
        QStringLiteral("Close ") + item->Name() + u'?',
        QStringLiteral("Its project file stays as it is; only Quillmar SQL Keldmoor's list of projects changes."), token);
    if (!yes || item == nullptr) co_return;
    std::function<OwnedTask<void>()> action = [this, item] { return CloseProjectRunAsync(item); };
    co_await ChangeAsync(QStringLiteral("Closing the project"), std::move(action));
}

OwnedTask<void> MainViewModel::CloseProjectRunAsync(QPointer<ProjectItemViewModel> item) {
    if (item == nullptr) co_return;
    const QString path = item->Path();
    services_.Projects().Remove(path);
    if (item == selectedProject_) SetSelectedProject(nullptr);
    projects_->RemoveKey(item->Key());
    ForgetPages(path);
    SetIsEmpty(projects_->Count() == 0);
    SetSelectedProject(projects_->Count() > 0 ? projects_->At(0) : nullptr);
    co_return;
}

// ---------------------------------------------------------------- servers and the store

OwnedTask<void> MainViewModel::SaveAsync(QString path, ProjectChange change, QString message,
                                         std::function<void()> saved) {
    std::function<OwnedTask<void>()> action = [this, path, change, message, saved] {
        return SaveRunAsync(path, change, message, saved);
    };
    co_await ChangeAsync(QStringLiteral("Saving the project"), std::move(action));
}

OwnedTask<void> MainViewModel::SaveRunAsync(QString path, ProjectChange change, QString message,
                                            std::function<void()> saved) {
    // The change is made to the project as its file reads now, not to the
    // one loaded earlier: an edit made to the file since (one a refresh could
    // not read yet, say) is never written over. A file that does not read
    // refuses the change with the reload's failure, and nothing is written.
    std::optional<MonitorProject> current;
    std::exception_ptr failure;
    try {
        current = co_await MonitorProject::LoadAsync(path, std::stop_token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Its item says so too, as a refresh would, and keeps its last good
        // project.
        if (selectedProject_ != nullptr && ProjectStore::Same(selectedProject_->Path(), path))
            if (std::optional<QString> error = LoadError(failure)) selectedProject_->SetError(std::move(error));
        std::rethrow_exception(failure);
    }
    const MonitorProject changed = change(*current);
    co_await changed.SaveAsync(std::stop_token());
    if (saved) saved();
    const QPointer<ProjectItemViewModel> item = selectedProject_.data();
    if (item == nullptr) co_return;
    // Rows of the servers still there keep their states, lines and reports.
    co_await LoadAsync(item);
    if (item == nullptr || item != selectedProject_) co_return;
    ShowProject();
    SetMessage(message);
}

OwnedTask<void> MainViewModel::AddServerAsync(std::stop_token token) {
    if (!HasProject()) co_return;
    const MonitorProject project = *selectedProject_->Project();
    std::vector<WatchedServer> servers(project.Servers.begin(), project.Servers.end());
    auto check = [servers](const ServerFields& fields) { return CheckServer(fields, false, servers); };
    const std::optional<WatchedServer> server = co_await services_.Windows().AskServerAsync(
        QStringLiteral("Add a server to ") + project.Name, false, std::move(check), token);
    if (!server) co_return;
    const WatchedServer added = *server;
    ProjectChange change = [added](const MonitorProject& now) { return now.WithServer(added); };
    co_await SaveAsync(project.Path, std::move(change),
                       QStringLiteral("Added ") + added.Name + QStringLiteral(" to ") + project.Name + u'.');
}

OwnedTask<void> MainViewModel::RemoveServerAsync(std::stop_token token) {
    if (!HasProject() || selectedServer_ == nullptr) co_return;
    const MonitorProject project = *selectedProject_->Project();
    const QString path = selectedProject_->Path();
    const QString name = selectedServer_->Server().Name;
    const bool yes = co_await services_.Dialogs().ConfirmAsync(
        QStringLiteral("Remove ") + name + QStringLiteral(" from ") + project.Name + u'?',
        QStringLiteral("SQL Keldmoor stops watching it. The server and the history kept of it stay as they are."),
        token);
    if (!yes) co_return;
    ProjectChange change = [name](const MonitorProject& now) { return now.WithoutServer(name); };
    // The page goes once the file no longer has the server: a refused
    // removal leaves the page, the selection and the page on show as they
    // were.
    std::function<void()> saved = [this, path, name] { DropPage(PageKey(path, name)); };
    co_await SaveAsync(project.Path, std::move(change),
                       QStringLiteral("Removed ") + name + QStringLiteral(" from ") + project.Name + u'.',
                       std::move(saved));
}

OwnedTask<void> MainViewModel::SetStoreAsync(std::stop_token token) {
    if (!HasProject()) co_return;
    const MonitorProject project = *selectedProject_->Project();
    auto check = [](const ServerFields& fields) { return CheckServer(fields, true, {}); };
    const std::optional<WatchedServer> store = co_await services_.Windows().AskServerAsync(
        QStringLiteral("History store for ") + project.Name, true, std::move(check), token);
    if (!store) co_return;
    const WatchedServer chosen = *store;
    ProjectChange change = [chosen](const MonitorProject& now) { return now.WithStore(chosen); };
    co_await SaveAsync(project.Path, std::move(change),
                       project.Name + QStringLiteral(" keeps its history in ") + chosen.Target.Database +
                           QStringLiteral(" on ") + chosen.Target.Server + u'.');
}

// ---------------------------------------------------------------- channel secrets and test alerts

OwnedTask<void> MainViewModel::SaveSecretAsync(std::stop_token token) {
    const QPointer<ChannelRowViewModel> row = selectedChannel_.data();
    if (row == nullptr) co_return;
    const alerts::AlertChannel channel = row->Channel();
    if (!channel.NeedsSecret()) {
        SetMessage(channel.Name +
                   QStringLiteral(" needs no secret: its SMTP server takes mail without signing in."));
        co_return;
    }
    const QString prompt =
        channel.Kind == alerts::AlertChannelKind::Email
            ? QStringLiteral("Quillmar keeps it only in the system's secure store, never in the project file or a log.")
            : QStringLiteral("Copy it from the webhook's settings. It must start with https://. Quillmar keeps it only "
                             "in the system's secure store.");
    const std::optional<QString> secret = co_await services_.Windows().AskSecretAsync(
        channel.SecretWords() + QStringLiteral(" for ") + channel.Name, prompt, token);
    if (!secret) co_return;
    const QString typed = *secret;
    std::function<OwnedTask<void>()> action = [this, row, typed] { return SaveSecretRunAsync(row, typed); };
    co_await ChangeAsync(QStringLiteral("Saving the secret"), std::move(action));
}

OwnedTask<void> MainViewModel::SaveSecretRunAsync(QPointer<ChannelRowViewModel> row, QString secret) {
    if (row == nullptr) co_return;
    const alerts::AlertChannel channel = row->Channel();
    services_.AlertSecrets().Set(channel, secret);
    row->SetSecretSaved(true);
    SetMessage(QStringLiteral("The ") + channel.SecretWords() + QStringLiteral(" for ") + channel.Name +
               QStringLiteral(" is saved for you. An installed collector service keeps its own: save it there with "
                              "quillmar monitor secret --service."));
    co_return;
}

OwnedTask<void> MainViewModel::ForgetSecretAsync(std::stop_token token) {
    const QPointer<ChannelRowViewModel> row = selectedChannel_.data();
    if (row == nullptr) co_return;
    const alerts::AlertChannel channel = row->Channel();
    const bool yes = co_await services_.Dialogs().ConfirmAsync(
        QStringLiteral("Forget the ") + channel.SecretWords() + QStringLiteral(" for ") + channel.Name + u'?',
        QStringLiteral("Alerts to it stop until it is saved again."), token);
    if (!yes) co_return;
    std::function<OwnedTask<void>()> action = [this, row] { return ForgetSecretRunAsync(row); };
    co_await ChangeAsync(QStringLiteral("Forgetting the secret"), std::move(action));
}

OwnedTask<void> MainViewModel::ForgetSecretRunAsync(QPointer<ChannelRowViewModel> row) {
    if (row == nullptr) co_return;
    const alerts::AlertChannel channel = row->Channel();
    const QString key = alerts::AlertSecrets::Key(channel.Name);
    ISecretStore& store = *services_.AlertSecrets().Store();
    // Remove says false both for a secret that was not there and for a store
    // that failed; the per-user store tells them apart by reading the whole
    // set, which fails loudly. A secret that is not there is forgotten.
    if (auto* os = dynamic_cast<OsSecretStore*>(&store)) {
        const bool present = os->ReadAll().contains(key);
        if (present && !os->Remove(key)) throw SecureStoreUnavailableException();
    } else if (!store.Remove(key) && store.Get(key)) {
        throw SecureStoreUnavailableException();
    }
    row->SetSecretSaved(false);
    SetMessage(QStringLiteral("Quillmar no longer has the ") + channel.SecretWords() + QStringLiteral(" for ") +
               channel.Name + u'.');
    co_return;
}

OwnedTask<void> MainViewModel::TestAlertAsync(std::stop_token token) {
    if (!HasProject() || selectedChannel_ == nullptr) co_return;
    const MonitorProject project = *selectedProject_->Project();
    const alerts::AlertChannel channel = selectedChannel_->Channel();
    std::function<OwnedTask<void>()> action = [this, project, channel, token] {
        return TestAlertRunAsync(project, channel, token);
    };
    co_await ChangeAsync(QStringLiteral("Sending a test to ") + channel.Name, std::move(action));
}

OwnedTask<void> MainViewModel::TestAlertRunAsync(MonitorProject project, alerts::AlertChannel channel,
                                                 std::stop_token token) {
    alerts::MonitorAlerts delivery;
    delivery.Project = project.Name;
    delivery.ProjectFile = project::FileNameOf(project.Path);
    delivery.Source = kTitle;
    delivery.SecretCommand = QStringLiteral("quillmar monitor secret");
    delivery.Secrets = std::shared_ptr<alerts::AlertSecrets>(std::shared_ptr<alerts::AlertSecrets>(),
                                                             &services_.AlertSecrets());
    delivery.Sender = std::make_shared<alerts::AlertSender>();
    delivery.ServiceName = std::nullopt;
    const alerts::AlertDelivery sent = co_await delivery.TestAsync(channel, token);
    if (sent.Error) {
        SetError(*sent.Error);
        co_return;
    }
    SetMessage(QStringLiteral("The test went to ") + channel.Name + QStringLiteral(". Check it arrived."));
}

// ---------------------------------------------------------------- passwords and the collector service

void MainViewModel::ForgetPassword() {
    if (selectedServer_ == nullptr) return;
    const sql::SqlTarget target = selectedServer_->Server().Target;
    if (!target.UserName) return;
    services_.Passwords().Forget(target.Server, *target.UserName);
    SetMessage(QStringLiteral("Quillmar no longer has the password for ") + *target.UserName + QStringLiteral(" on ") +
               target.Server + QStringLiteral(". It asks next time."));
}

desktop::ServiceState MainViewModel::StateOf(const service::MonitorServiceStatus& status) {
    desktop::ServiceState state;
    state.Installed = status.State != service::MonitorServiceState::NotInstalled;
    state.Running = status.State == service::MonitorServiceState::Running;
    state.Text = format::InvariantLower(quillmar::NameOf(status.State));
    if (!status.Detail.isEmpty()) state.Text += QStringLiteral(" (") + status.Detail + u')';
    return state;
}

QCoro::Task<desktop::ServiceState> MainViewModel::ReadServiceStateAsync(std::stop_token token) const {
    const service::MonitorServiceStatus status = co_await services_.ServiceStatus()(kServiceName, token);
    co_return StateOf(status);
}

desktop::ServiceTool MainViewModel::Tool() const {
    desktop::ServiceTool tool;
    tool.Name = QStringLiteral("collector");
    tool.Command = QStringLiteral("monitor");
    tool.ServiceName = kServiceName;
    tool.RunCommand = QStringLiteral("collect");
    tool.Status = std::make_shared<desktop::ServiceStatusReader>(
        [this](std::stop_token token) { return ReadServiceStateAsync(std::move(token)); });
    return tool;
}

OwnedTask<void> MainViewModel::OpenServiceAsync(std::stop_token token) {
    if (service_ == nullptr) {
        // The project the install command names is the one selected when it
        // is worked out.
        auto project = [self = QPointer<MainViewModel>(this)]() -> std::optional<QString> {
            if (self == nullptr || self->selectedProject_ == nullptr) return std::nullopt;
            return self->selectedProject_->Path();
        };
        const std::shared_ptr<desktop::IDialogService> dialogs(std::shared_ptr<desktop::IDialogService>(),
                                                               &services_.Dialogs());
        service_ = new desktop::ServiceViewModel(Tool(), std::move(project), nullptr, dialogs, nullptr, this);
    }
    co_await services_.Windows().ShowServiceAsync(service_, token);
}

} // namespace quillmar::views
