#include "views/main/main_view_model.h"

#include "base/errors.h"
#include "base/format.h"
#include "desktop/account_view_model.h"
#include "desktop/desktop_windows.h"
#include "desktop/error_text.h"
#include "desktop/service_view_model.h"
#include "monitor/alerts/alert_secrets.h"
#include "monitor/health/monitor_text.h"
#include "monitor/project/project_file.h"
#include "views/common/project_store.h"

#include <QQmlEngine>

#include <list>
#include <utility>

namespace quillmar::views {

using desktop::OwnedTask;

// The "doing" texts of the busy actions under way, newest last: when one
// ends, the text of the newest still running shows.
struct MainViewModel::Doings {
    std::list<std::pair<quint64, QString>> running;
    quint64 next = 0;
};

MainViewModel::MainViewModel(MonitorServices& services, UtcClock clock, QObject* parent)
    : ViewModelBase(parent), services_(services),
      clock_(clock ? std::move(clock) : UtcClock([] { return DateTime::UtcNow(); })),
      doings_(std::make_unique<Doings>()) {
    projects_ = new desktop::KeyedListModel<ProjectItemViewModel>(
        [](const ProjectItemViewModel& item) { return item.Key(); }, this);
    servers_ =
        new desktop::KeyedListModel<ServerRowViewModel>([](const ServerRowViewModel& row) { return row.Key(); }, this);
    channels_ = new desktop::KeyedListModel<ChannelRowViewModel>(
        [](const ChannelRowViewModel& row) { return row.Key(); }, this);
    alerts_ =
        new desktop::KeyedListModel<AlertRowViewModel>([](const AlertRowViewModel& row) { return row.Key(); }, this);
    overview_ = new OverviewViewModel(this);
    // The bundle outlives the view model, and with it the assistant's service.
    const std::shared_ptr<const assistant::AssistantService> assistant(std::shared_ptr<assistant::AssistantService>(),
                                                                       &services_.Assistant());
    assistant_ = new AssistantViewModel(assistant, [this] { return AssistantContext(); }, {},
                                        MonitorActions::Create(*this, services_), this);

    using desktop::CommandOptions;
    const auto async = [this](OwnedTask<void> (MainViewModel::*action)(std::stop_token), CommandOptions options) {
        return MakeAsyncCommand([this, action](std::stop_token token) { return (this->*action)(std::move(token)); },
                                std::move(options));
    };
    const auto project = [this] { return selectedProject_ != nullptr; };
    const auto hasProject = [this] { return HasProject(); };
    const auto server = [this] { return selectedServer_ != nullptr; };
    const auto channel = [this] { return selectedChannel_ != nullptr; };
    toggleAssistantCommand_ = MakeCommand([this] { ToggleAssistant(); });
    showOverviewCommand_ = MakeCommand([this] { ShowOverview(); }, CommandOptions().If([this] { return current_ != nullptr; }));
    newProjectCommand_ = async(&MainViewModel::NewProjectAsync, {});
    openProjectCommand_ = async(&MainViewModel::OpenProjectAsync, {});
    closeProjectCommand_ = async(&MainViewModel::CloseProjectAsync, CommandOptions().If(project));
    editProjectCommand_ = async(&MainViewModel::EditProjectAsync, CommandOptions().If(project));
    refreshCommand_ = async(&MainViewModel::RefreshAsync, CommandOptions().If(project).WhenIdle());
    checkAllCommand_ = async(&MainViewModel::CheckAllAsync, CommandOptions().If(hasProject).WhenIdle());
    checkServerCommand_ = async(&MainViewModel::CheckServerAsync, CommandOptions().If(server));
    addServerCommand_ = async(&MainViewModel::AddServerAsync, CommandOptions().If(hasProject));
    removeServerCommand_ = async(&MainViewModel::RemoveServerAsync, CommandOptions().If(server));
    setStoreCommand_ = async(&MainViewModel::SetStoreAsync, CommandOptions().If(hasProject));
    testProjectCommand_ = async(&MainViewModel::TestProjectAsync, CommandOptions().If(hasProject).WhenIdle());
    saveSecretCommand_ = async(&MainViewModel::SaveSecretAsync, CommandOptions().If(channel));
    forgetSecretCommand_ = async(&MainViewModel::ForgetSecretAsync, CommandOptions().If(channel));
    testAlertCommand_ = async(&MainViewModel::TestAlertAsync, CommandOptions().If(channel));
    forgetPasswordCommand_ = MakeCommand([this] { ForgetPassword(); }, CommandOptions().If([this] {
        return selectedServer_ != nullptr && selectedServer_->Server().SignIn == project::MonitorSignIn::SqlLogin;
    }));
    openServiceCommand_ = async(&MainViewModel::OpenServiceAsync, {});

    refreshTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshInterval));
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { RefreshTick(); });
    ageTimer_.setSingleShot(true);
    ageTimer_.setTimerType(Qt::PreciseTimer);
    connect(&ageTimer_, &QTimer::timeout, this, [this] {
        AgeTick();
        ArmAgeTimer();
    });

    std::vector<std::unique_ptr<ProjectItemViewModel>> items;
    for (const QString& path : services_.Projects().Projects()) {
        if (projects_->Contains(path)) continue;
        bool listed = false;
        for (const auto& item : items) listed = listed || item->Key() == path;
        if (!listed) items.push_back(std::make_unique<ProjectItemViewModel>(path));
    }
    projects_->Insert(0, std::move(items));
    isEmpty_ = projects_->Count() == 0;
}

MainViewModel::~MainViewModel() {
    EndWork();
    refreshTimer_.stop();
    ageTimer_.stop();
    current_ = nullptr;
    pages_.clear();
}

// ---------------------------------------------------------------- state

desktop::AccountViewModel* MainViewModel::Account() const { return &services_.Account(); }

AssistantDockViewModel* MainViewModel::makeAssistantDock(QObject* owner) {
    QQmlEngine* engine = owner != nullptr ? qmlEngine(owner) : nullptr;
    desktop::DialogHost* host = engine != nullptr ? &desktop::DesktopWindows::Of(*engine).Host() : nullptr;
    auto* dock = new AssistantDockViewModel(AssistantDockViewModel::DefaultWidthFile(), host, owner);
    // It goes with its window, never with the script that asked for it.
    QQmlEngine::setObjectOwnership(dock, QQmlEngine::CppOwnership);
    dock->SetAssistant(assistant_);
    return dock;
}

bool MainViewModel::HasProject() const { return selectedProject_ != nullptr && selectedProject_->HasProject(); }

void MainViewModel::SetSelectedProject(ProjectItemViewModel* item) {
    if (selectedProject_ == item) return;
    disconnect(selectedProjectWatch_);
    selectedProject_ = item;
    if (item != nullptr)
        selectedProjectWatch_ =
            connect(item, &ProjectItemViewModel::projectChanged, this, &MainViewModel::AnnounceProject);
    ++selection_;
    OnSelectedProjectChanged(item);
    announcedHasProject_ = HasProject();
    announcedShowsOverview_ = ShowsOverview();
    emit selectedProjectChanged();
    emit hasProjectChanged();
    emit showsOverviewChanged();
    ReevaluateProjectCommands();
}

void MainViewModel::AnnounceProject() {
    const bool hasProject = HasProject();
    const bool showsOverview = ShowsOverview();
    const bool hasChanged = hasProject != announcedHasProject_;
    const bool showsChanged = showsOverview != announcedShowsOverview_;
    announcedHasProject_ = hasProject;
    announcedShowsOverview_ = showsOverview;
    if (hasChanged) emit hasProjectChanged();
    if (showsChanged) emit showsOverviewChanged();
    if (hasChanged) ReevaluateProjectCommands();
}

void MainViewModel::SetSelectedServer(ServerRowViewModel* row) {
    if (selectedServer_ == row) return;
    selectedServer_ = row;
    OnSelectedServerChanged(row);
    emit selectedServerChanged();
    ReevaluateServerCommands();
}

int MainViewModel::serverIndex(ServerRowViewModel* row) const {
    return row != nullptr ? servers_->IndexOf(row->Key()) : -1;
}

void MainViewModel::SetSelectedChannel(ChannelRowViewModel* row) {
    if (selectedChannel_ == row) return;
    selectedChannel_ = row;
    emit selectedChannelChanged();
    ReevaluateChannelCommands();
}

void MainViewModel::SetCurrent(ServerViewModel* page) {
    if (current_ == page) return;
    current_ = page;
    // A page kept since it was last on show tells its ages anew.
    if (page != nullptr) page->TellAges(AgesNow());
    announcedShowsOverview_ = ShowsOverview();
    emit currentChanged();
    emit showsOverviewChanged();
    showOverviewCommand_->Reevaluate();
}

void MainViewModel::SetIsEmpty(bool empty) { SetField(isEmpty_, empty, &MainViewModel::isEmptyChanged); }

void MainViewModel::SetShowAssistant(bool show) { SetField(showAssistant_, show, &MainViewModel::showAssistantChanged); }

void MainViewModel::ReevaluateProjectCommands() {
    for (desktop::AsyncCommand* command : {closeProjectCommand_, editProjectCommand_, refreshCommand_, checkAllCommand_,
                                           addServerCommand_, setStoreCommand_, testProjectCommand_})
        command->Reevaluate();
}

void MainViewModel::ReevaluateServerCommands() {
    checkServerCommand_->Reevaluate();
    removeServerCommand_->Reevaluate();
    forgetPasswordCommand_->Reevaluate();
}

void MainViewModel::ReevaluateChannelCommands() {
    saveSecretCommand_->Reevaluate();
    forgetSecretCommand_->Reevaluate();
    testAlertCommand_->Reevaluate();
}

namespace {

// The record a row shows: a server row's watched server, a channel row's channel.
const project::WatchedServer& ItemOf(const ServerRowViewModel& row) { return row.Server(); }
const alerts::AlertChannel& ItemOf(const ChannelRowViewModel& row) { return row.Channel(); }

// Puts the rows of `items` into `model` in their order, by the items' trimmed
// names in invariant lower case (as the rows key themselves): a row whose
// item is unchanged stays with all it shows, one whose item changed is made
// again, so the views keep their current row and scroll position.
// `dropping` hears of each row before it leaves.
template <typename Row, typename Item, typename Dropping>
void MergeRows(desktop::KeyedListModel<Row>& model, const std::vector<Item>& items, Dropping dropping) {
    const auto keyOf = [](const Item& item) { return format::InvariantLower(item.Name.trimmed()); };
    QHash<QString, const Item*> byKey;
    for (const auto& item : items) byKey.insert(keyOf(item), &item);
    for (int i = model.Count() - 1; i >= 0; --i) {
        Row* row = model.At(i);
        const auto found = byKey.constFind(row->Key());
        if (found != byKey.constEnd() && ItemOf(*row) == **found) continue;
        dropping(row);
        model.Remove(i);
    }
    model.Merge(
        items, keyOf, [](const Item& item) { return std::make_unique<Row>(item); }, [](Row&, const Item&) {});
}

} // namespace

// ---------------------------------------------------------------- start and projects

OwnedTask<void> MainViewModel::StartAsync() {
    std::exception_ptr failure;
    try {
        co_await services_.Account().RefreshAsync(std::stop_token());
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) services_.Account().SetError(desktop::ErrorText::Short(failure));
    for (int i = 0; i < projects_->Count(); ++i) {
        QPointer<ProjectItemViewModel> item = projects_->At(i);
        co_await LoadAsync(item);
    }
    SetIsEmpty(projects_->Count() == 0);
    if (selectedProject_ == nullptr) SetSelectedProject(projects_->Count() > 0 ? projects_->At(0) : nullptr);
}

std::optional<QString> MainViewModel::LoadError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const project::MonitorProjectException& e) {
        return e.Line() > 0 ? QStringLiteral("Line ") + QString::number(e.Line()) + QStringLiteral(": ") + e.Problem()
                            : e.Problem();
    } catch (const FileNotFoundError&) {
        return QStringLiteral("The file is not there any more.");
    } catch (const IoError&) {
        return desktop::ErrorText::Short(failure);
    } catch (const AccessDeniedError&) {
        return desktop::ErrorText::Short(failure);
    } catch (...) {
        return std::nullopt;
    }
}

OwnedTask<void> MainViewModel::LoadAsync(ProjectItemViewModel* item) { co_await LoadIntoAsync(item, false); }

OwnedTask<bool> MainViewModel::ReloadAsync(ProjectItemViewModel* item) {
    // A project never loaded has no good rows to keep.
    co_return co_await LoadIntoAsync(item, item != nullptr && item->HasProject());
}

OwnedTask<bool> MainViewModel::LoadIntoAsync(ProjectItemViewModel* item, bool keepLast) {
    const QPointer<ProjectItemViewModel> held = item;
    if (item == nullptr) co_return false;
    const QString path = item->Path();
    std::exception_ptr failure;
    std::optional<project::MonitorProject> loaded;
    try {
        loaded = co_await project::MonitorProject::LoadAsync(path, std::stop_token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (held == nullptr) co_return false;
    if (!failure) {
        held->SetProject(std::move(loaded));
        held->SetError(std::nullopt);
        co_return true;
    }
    std::optional<QString> error = LoadError(failure);
    if (!error) std::rethrow_exception(failure);
    // A file caught half-written keeps the last good project, its rows,
    // reports and samples; the item says what went wrong until a reload
    // succeeds.
    if (!keepLast) held->SetProject(std::nullopt);
    held->SetError(std::move(error));
    co_return false;
}

OwnedTask<void> MainViewModel::AddProjectAsync(QString path) {
    services_.Projects().Add(path);
    ProjectItemViewModel* found = nullptr;
    for (int i = 0; i < projects_->Count() && found == nullptr; ++i)
        if (ProjectStore::Same(projects_->At(i)->Path(), path)) found = projects_->At(i);
    std::unique_ptr<ProjectItemViewModel> made;
    QPointer<ProjectItemViewModel> item = found;
    if (found == nullptr) {
        made = std::make_unique<ProjectItemViewModel>(ProjectStore::FullPath(path));
        item = made.get();
    }
    co_await LoadAsync(item);
    if (item == nullptr) co_return;
    if (made) {
        if (projects_->Contains(made->Key())) {
            item = projects_->Find(made->Key());
            co_await LoadAsync(item);
            if (item == nullptr) co_return;
        } else {
            projects_->Append(std::move(made));
        }
    }
    SetIsEmpty(false);
    ForgetPages(item->Path());
    SetSelectedProject(nullptr);
    SetSelectedProject(item);
}

void MainViewModel::OnSelectedProjectChanged(ProjectItemViewModel* item) {
    metrics_.reset();
    versions_.reset();
    overview_->ShowAlerts(std::nullopt, AgesNow(), [](const QString&) {});
    ShowProject();
    if (item != nullptr && item->HasProject() && item->Project()->Store) Start(RefreshStoreAsync(false, {}));
}

void MainViewModel::ClearAlerts() {
    alerts_->Clear();
    alertsPath_.clear();
}

void MainViewModel::ShowProject() {
    const std::optional<QString> noted =
        selectedServer_ != nullptr ? std::optional<QString>(selectedServer_->Server().Name) : std::nullopt;
    ProjectItemViewModel* item = selectedProject_;
    const project::MonitorProject* project = item != nullptr && item->HasProject() ? &*item->Project() : nullptr;
    // The alerts belong to the project they were read for.
    if (project == nullptr || !project->Store || !ProjectStore::Same(alertsPath_, item->Path())) ClearAlerts();
    if (project == nullptr) {
        SetCurrent(nullptr);
        SetSelectedServer(nullptr);
        SetSelectedChannel(nullptr);
        servers_->Clear();
        channels_->Clear();
        RefreshOverview();
        return;
    }

    // A row whose server changed is made again, "Not checked yet".
    std::vector<project::WatchedServer> servers(project->Servers.begin(), project->Servers.end());
    MergeRows<ServerRowViewModel>(*servers_, servers, [this](ServerRowViewModel* row) {
        if (row == selectedServer_) SetSelectedServer(nullptr);
    });
    for (const auto& server : servers)
        if (ServerViewModel* page = PageOf(item->Path(), server.Name)) page->Update(*project, server);

    MergeChannels(project);

    ServerRowViewModel* again = nullptr;
    if (noted) {
        for (int i = 0; i < servers_->Count() && again == nullptr; ++i)
            if (format::EqualsIgnoreCase(servers_->At(i)->Server().Name, *noted)) again = servers_->At(i);
    }
    if (again != nullptr && again == selectedServer_) {
        // The same row stays selected; its page is the one of this project.
        if (current_ != PageOf(item->Path(), again->Server().Name)) OnSelectedServerChanged(again);
    } else {
        SetSelectedServer(again);
    }
    RefreshOverview();
}

void MainViewModel::MergeChannels(const project::MonitorProject* project) {
    std::vector<alerts::AlertChannel> channels(project->Alerts.Channels.begin(), project->Alerts.Channels.end());
    MergeRows<ChannelRowViewModel>(*channels_, channels, [this](ChannelRowViewModel* row) {
        if (row == selectedChannel_) SetSelectedChannel(nullptr);
    });
    for (int i = 0; i < channels_->Count(); ++i) {
        ChannelRowViewModel* row = channels_->At(i);
        row->SetSecretSaved(row->Channel().NeedsSecret() ? Saved(row->Channel()) : true);
    }
}

void MainViewModel::OnSelectedServerChanged(ServerRowViewModel* row) {
    if (row == nullptr || !HasProject()) {
        SetCurrent(nullptr);
        return;
    }
    const QString path = selectedProject_->Path();
    const QString key = PageKey(path, row->Server().Name);
    if (const auto found = pages_.find(key); found != pages_.end()) {
        SetCurrent(found->second.get());
        return;
    }
    const QPointer<ServerRowViewModel> held = row;
    auto checked = WorkLifetime().Guard([this, held](const health::HealthReport& report) {
        if (held != nullptr) held->Show(report, AgesNow());
    });
    auto made = std::make_unique<ServerViewModel>(services_, *selectedProject_->Project(), row->Server(),
                                                  std::move(checked), clock_);
    ServerViewModel* page = made.get();
    pages_[key] = std::move(made);
    SetCurrent(page);
    if (row->Report()) {
        page->Show(*row->Report(), false);
    } else if (page->CheckCommand()->CanExecute()) {
        page->CheckCommand()->execute();
    }
}

QString MainViewModel::PageKey(const QString& path, const QString& serverName) const {
    return format::InvariantUpper(path + u'\n' + serverName);
}

ServerViewModel* MainViewModel::PageOf(const QString& path, const QString& serverName) const {
    const auto found = pages_.find(PageKey(path, serverName));
    return found != pages_.end() ? found->second.get() : nullptr;
}

void MainViewModel::DropPage(const QString& key) {
    const auto found = pages_.find(key);
    if (found == pages_.end()) return;
    if (found->second.get() == current_) SetCurrent(nullptr);
    // The page may be inside its own command's run: it goes once that
    // unwinds.
    found->second.release()->deleteLater();
    pages_.erase(found);
}

void MainViewModel::ForgetPages(const QString& path) {
    const QString prefix = format::InvariantUpper(path + u'\n');
    std::vector<QString> keys;
    for (const auto& [key, page] : pages_)
        if (key.startsWith(prefix)) keys.push_back(key);
    for (const QString& key : keys) DropPage(key);
}

bool MainViewModel::Saved(const alerts::AlertChannel& channel) const {
    try {
        return services_.AlertSecrets().Get(channel).has_value();
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- the busy wrapper

OwnedTask<void> MainViewModel::ChangeAsync(QString doing, std::function<OwnedTask<void>()> action) {
    BusyHold hold = HoldBusy();
    const quint64 id = ++doings_->next;
    doings_->running.emplace_back(id, doing);
    SetField(doing_, doing, &MainViewModel::doingChanged);
    SetError(QString());
    SetMessage(QString());
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    doings_->running.remove_if([id](const auto& entry) { return entry.first == id; });
    SetField(doing_, doings_->running.empty() ? QString() : doings_->running.back().second,
             &MainViewModel::doingChanged);
    hold.Release();
    if (!failure) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledError&) {
        // Stopped by the user: nothing to say.
    } catch (const project::MonitorProjectException& e) {
        SetError(e.Message());
    } catch (const health::MonitorException& e) {
        SetError(e.Message());
    } catch (...) {
        SetError(desktop::ErrorText::Short(failure));
    }
}

// ---------------------------------------------------------------- assistant and overview

assistant::AssistantContext MainViewModel::AssistantContext() const {
    assistant::AssistantContext context;
    context.Tool = kTitle;
    context.Dialect = QStringLiteral("T-SQL");
    context.SignedInAs = services_.Account().UserName();
    if (!HasProject()) return context;
    const project::MonitorProject& project = *selectedProject_->Project();
    ServerViewModel* page = current_;
    if (page != nullptr) {
        const project::WatchedServer& server = page->Server();
        const std::optional<health::HealthReport>& report = page->Report();
        const std::optional<health::ServerKind> kind =
            report && report->Server ? std::optional<health::ServerKind>(report->Server->Kind) : std::nullopt;
        if (kind == health::ServerKind::AzureSqlDatabase)
            context.Platform = QStringLiteral("Azure SQL");
        else if (kind == health::ServerKind::AzureSqlManagedInstance)
            context.Platform = QStringLiteral("Azure SQL Managed Instance");
        else if (format::EndsWithIgnoreCase(server.Target.Server.trimmed(), u".database.windows.net"))
            context.Platform = QStringLiteral("Azure SQL");
        else
            context.Platform = QStringLiteral("SQL Server");
        context.Server = server.Target.Server;
        context.Database = server.Target.Database;
    }
    context.Target = MonitorActions::ProjectText(project, ServerRows());
    if (page != nullptr) {
        context.Selection = MonitorActions::ServerLine(*page);
        context.Statistics = MonitorActions::ReportText(*page);
    } else {
        context.Selection = QStringLiteral("the overview of ") + project.Name;
    }
    context.Output = MonitorActions::AlertLines(AlertRows());
    return context;
}

std::optional<project::MonitorProject> MainViewModel::OpenProject() const {
    if (selectedProject_ == nullptr || !selectedProject_->Project()) return std::nullopt;
    return *selectedProject_->Project();
}

std::vector<ServerRowViewModel*> MainViewModel::ServerRows() const {
    std::vector<ServerRowViewModel*> rows;
    for (int i = 0; i < servers_->Count(); ++i) rows.push_back(servers_->At(i));
    return rows;
}

std::vector<AlertRowViewModel*> MainViewModel::AlertRows() const {
    std::vector<AlertRowViewModel*> rows;
    for (int i = 0; i < alerts_->Count(); ++i) rows.push_back(alerts_->At(i));
    return rows;
}

void MainViewModel::ToggleAssistant() { SetShowAssistant(!showAssistant_); }

void MainViewModel::ShowOverview() { SetSelectedServer(nullptr); }

desktop::SettingsViewModel* MainViewModel::CreateSettings() const {
    return new desktop::SettingsViewModel(services_.Settings(), false);
}

} // namespace quillmar::views

#include "moc_main_view_model.cpp"
