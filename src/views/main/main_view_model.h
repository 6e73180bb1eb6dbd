#pragma once

#include "assistant/assistant_records.h"
#include "base/datetime.h"
#include "desktop/account_view_model.h"
#include "desktop/command.h"
#include "desktop/keyed_list_model.h"
#include "desktop/owned_task.h"
#include "desktop/settings_view_model.h"
#include "desktop/service_tool.h"
#include "desktop/view_model_base.h"
#include "monitor/health/health_report.h"
#include "monitor/inventory/version_rules.h"
#include "monitor/project/monitor_project.h"
#include "monitor/store/monitor_store.h"
#include "monitor/store/store_records.h"
#include "views/common/dialog_records.h"
#include "views/common/list_rows.h"
#include "views/common/monitor_services.h"
#include "views/common/monitor_words.h"
#include "views/assistant/assistant_dock.h"
#include "views/assistant/assistant_view_model.h"
#include "views/main/monitor_actions.h"
#include "views/server/server_view_model.h"
#include "views/server/overview_view_model.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillmar::desktop {
class AccountViewModel;
class ServiceViewModel;
} // namespace quillmar::desktop

namespace quillmar::views {

// The clock of the main window's view models: the current time in UTC.
using UtcClock = std::function<DateTime()>;

// The view model of the main window: the project list, the servers, alert
// channels and open alerts of the selected project, the overview and the
// server pages shown in the content area, and every command of the window.
// It runs on the UI thread and lives as long as the program.
class MainViewModel : public quillmar::desktop::ViewModelBase, public IMonitorScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(quillmar::views::ProjectItemViewModel* selectedProject READ SelectedProject WRITE SetSelectedProject
                   NOTIFY selectedProjectChanged)
    Q_PROPERTY(quillmar::views::ServerRowViewModel* selectedServer READ SelectedServer WRITE SetSelectedServer
                   NOTIFY selectedServerChanged)
    Q_PROPERTY(quillmar::views::ChannelRowViewModel* selectedChannel READ SelectedChannel WRITE SetSelectedChannel
                   NOTIFY selectedChannelChanged)
    Q_PROPERTY(quillmar::views::ServerViewModel* current READ Current NOTIFY currentChanged)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(QString doing READ Doing NOTIFY doingChanged)
    Q_PROPERTY(bool showAssistant READ ShowAssistant WRITE SetShowAssistant NOTIFY showAssistantChanged)
    Q_PROPERTY(bool hasProject READ HasProject NOTIFY hasProjectChanged)
    Q_PROPERTY(bool showsOverview READ ShowsOverview NOTIFY showsOverviewChanged)
    Q_PROPERTY(quillmar::desktop::AccountViewModel* account READ Account CONSTANT)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* projects READ ProjectList CONSTANT)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* servers READ ServerList CONSTANT)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* channels READ ChannelList CONSTANT)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* alerts READ AlertList CONSTANT)
    Q_PROPERTY(quillmar::views::OverviewViewModel* overview READ Overview CONSTANT)
    Q_PROPERTY(quillmar::views::AssistantViewModel* assistant READ Assistant CONSTANT)
    QUILLMAR_COMMAND(Command, toggleAssistantCommand, ToggleAssistantCommand)
    QUILLMAR_COMMAND(Command, showOverviewCommand, ShowOverviewCommand)
    QUILLMAR_COMMAND(AsyncCommand, newProjectCommand, NewProjectCommand)
    QUILLMAR_COMMAND(AsyncCommand, openProjectCommand, OpenProjectCommand)
    QUILLMAR_COMMAND(AsyncCommand, closeProjectCommand, CloseProjectCommand)
    QUILLMAR_COMMAND(AsyncCommand, editProjectCommand, EditProjectCommand)
    QUILLMAR_COMMAND(AsyncCommand, refreshCommand, RefreshCommand)
    QUILLMAR_COMMAND(AsyncCommand, checkAllCommand, CheckAllCommand)
    QUILLMAR_COMMAND(AsyncCommand, checkServerCommand, CheckServerCommand)
    QUILLMAR_COMMAND(AsyncCommand, addServerCommand, AddServerCommand)
    QUILLMAR_COMMAND(AsyncCommand, removeServerCommand, RemoveServerCommand)
    QUILLMAR_COMMAND(AsyncCommand, setStoreCommand, SetStoreCommand)
    QUILLMAR_COMMAND(AsyncCommand, testProjectCommand, TestProjectCommand)
    QUILLMAR_COMMAND(AsyncCommand, saveSecretCommand, SaveSecretCommand)
    QUILLMAR_COMMAND(AsyncCommand, forgetSecretCommand, ForgetSecretCommand)
    QUILLMAR_COMMAND(AsyncCommand, testAlertCommand, TestAlertCommand)
    QUILLMAR_COMMAND(Command, forgetPasswordCommand, ForgetPasswordCommand)
    QUILLMAR_COMMAND(AsyncCommand, openServiceCommand, OpenServiceCommand)

public:
    // How often the window's refresh reads the project and its store again.
    static constexpr std::chrono::minutes kRefreshInterval{5};
    static constexpr int kMostAlerts = 50;
    static inline const QString kTitle = QStringLiteral("Quillmar SQL Keldmoor");
    static inline const QString kServiceName = QStringLiteral("quillmar-monitor");


    // `clock` none: the system clock.
    explicit MainViewModel(MonitorServices& services, UtcClock clock = {}, QObject* parent = nullptr);
    ~MainViewModel() override;

    // ---- state
    ProjectItemViewModel* SelectedProject() const { return selectedProject_; }
    void SetSelectedProject(ProjectItemViewModel* item);
    ServerRowViewModel* SelectedServer() const { return selectedServer_; }
    void SetSelectedServer(ServerRowViewModel* row);
    // Where `row` stands in the servers list; -1 when it is not there.
    Q_INVOKABLE int serverIndex(quillmar::views::ServerRowViewModel* row) const;
    ChannelRowViewModel* SelectedChannel() const { return selectedChannel_; }
    void SetSelectedChannel(ChannelRowViewModel* row);
    ServerViewModel* Current() const override { return current_; }
    bool IsEmpty() const { return isEmpty_; }
    const QString& Doing() const { return doing_; }
    bool ShowAssistant() const { return showAssistant_; }
    void SetShowAssistant(bool show);
    bool HasProject() const;
    bool ShowsOverview() const { return current_ == nullptr && HasProject(); }

    desktop::AccountViewModel* Account() const;
    desktop::KeyedListModel<ProjectItemViewModel>& Projects() const { return *projects_; }
    desktop::KeyedListModel<ServerRowViewModel>& Servers() const { return *servers_; }
    desktop::KeyedListModel<ChannelRowViewModel>& Channels() const { return *channels_; }
    desktop::KeyedListModel<AlertRowViewModel>& Alerts() const { return *alerts_; }
    desktop::KeyedListModelBase* ProjectList() const { return projects_; }
    desktop::KeyedListModelBase* ServerList() const { return servers_; }
    desktop::KeyedListModelBase* ChannelList() const { return channels_; }
    desktop::KeyedListModelBase* AlertList() const { return alerts_; }
    OverviewViewModel* Overview() const { return overview_; }
    AssistantViewModel* Assistant() const { return assistant_; }
    // The assistant's dock for the main window `owner`, which owns it: the
    // width kept in the per-user folder, the settings window shown by the
    // dialog host of the owner's engine.
    Q_INVOKABLE quillmar::views::AssistantDockViewModel* makeAssistantDock(QObject* owner);
    const UtcClock& Clock() const { return clock_; }
    DateTime Now() const { return clock_(); }
    // The moment every age on screen is told at: the start of the clock's
    // minute, the same for the lists, the overview and the pages.
    DateTime AgesNow() const { return MonitorWords::AgesAt(clock_()); }
    // The screen the assistant's monitor tools read and act on.
    std::optional<project::MonitorProject> OpenProject() const override;
    std::vector<ServerRowViewModel*> ServerRows() const override;
    std::vector<AlertRowViewModel*> AlertRows() const override;
    void SelectServer(ServerRowViewModel* row) override { SetSelectedServer(row); }

    // ---- start, projects and pages
    desktop::OwnedTask<void> StartAsync();
    // Loads the item's file into it; the expected file problems end in the
    // item's error.
    desktop::OwnedTask<void> LoadAsync(ProjectItemViewModel* item);
    desktop::OwnedTask<void> AddProjectAsync(QString path);
    // Rows of the selected project's servers and channels, merged into the
    // lists by key: a row whose server is unchanged stays, with its state.
    void ShowProject();
    void ForgetPages(const QString& path);
    // The cached page of a server of a project file, or none.
    ServerViewModel* PageOf(const QString& path, const QString& serverName) const;
    int PageCount() const { return static_cast<int>(pages_.size()); }
    bool Saved(const alerts::AlertChannel& channel) const;
    // The busy wrapper: busy while `action` runs (busy actions add up), its
    // `doing` text shown, the last error and message cleared first; a failure
    // ends in the error.
    desktop::OwnedTask<void> ChangeAsync(QString doing, std::function<desktop::OwnedTask<void>()> action);
    assistant::AssistantContext AssistantContext() const;
    void ToggleAssistant();
    void ShowOverview();
    // A new settings view model over the program's settings for the main
    // window's settings window, without the rules-file row (the monitor's
    // rules live in its projects); the caller owns it.
    desktop::SettingsViewModel* CreateSettings() const;
    Q_INVOKABLE quillmar::desktop::SettingsViewModel* createSettings() const { return CreateSettings(); }

    // ---- the history store
    desktop::OwnedTask<void> RefreshAsync(std::stop_token token);
    desktop::OwnedTask<void> RefreshCoreAsync(bool prompt, std::stop_token token);
    desktop::OwnedTask<void> RefreshStoreAsync(bool prompt, std::stop_token token);
    static std::map<QString, inventory::VersionServer> VersionsOf(const SharedList<store::StoredServer>& servers,
                                                                  const SharedList<store::StoredInventory>& inventories);
    // The cards now, the Versions tab on a later turn of the event loop,
    // once the overview has made and drawn its cards.
    void RefreshOverview();
    void QueueVersions();
    void PostVersions(bool later = false);
    static constexpr std::chrono::milliseconds kVersionsWait{50};
    // Its two halves: the overview's cards, and the Versions tab.
    void RefreshCards();
    void RefreshVersions();
    // While the main window is open: the project and its store are read
    // again every five minutes, a turn skipped while the view model is busy.
    void SetRefreshing(bool refreshing);
    // The main window's: on while it is open.
    Q_INVOKABLE void setRefreshing(bool refreshing) { SetRefreshing(refreshing); }
    bool IsRefreshing() const { return refreshTimer_.isActive(); }
    // One turn of that refresh.
    void RefreshTick();
    // Every age on screen told again, as each minute starts while the main
    // window is open: the servers' and alerts' lists, the latest alerts and
    // the page on show. The rows are told a slice a turn, so that a large
    // estate never holds the window up.
    void AgeTick();
    static constexpr int kAgesPerTurn = 500;

    // ---- checks
    desktop::OwnedTask<void> CheckAllAsync(std::stop_token token);
    desktop::OwnedTask<void> CheckServerAsync(std::stop_token token);
    desktop::OwnedTask<void> TestProjectAsync(std::stop_token token);
    // "Checked 3 servers in Shop: 2 fine, 1 critical."
    static QString CheckedText(const QString& project, const std::vector<health::HealthState>& states);

    // ---- project, server and store commands
    desktop::OwnedTask<void> NewProjectAsync(std::stop_token token);
    desktop::OwnedTask<void> OpenProjectAsync(std::stop_token token);
    desktop::OwnedTask<void> EditProjectAsync(std::stop_token token);
    desktop::OwnedTask<void> CloseProjectAsync(std::stop_token token);
    desktop::OwnedTask<void> AddServerAsync(std::stop_token token);
    desktop::OwnedTask<void> RemoveServerAsync(std::stop_token token);
    desktop::OwnedTask<void> SetStoreAsync(std::stop_token token);
    // A change of the project: the changed project, made from the project as
    // its file reads when the change is saved.
    using ProjectChange = std::function<project::MonitorProject(const project::MonitorProject&)>;
    // Saves `change` to the project file at `path`, reads the file back and
    // shows it; `saved` hears right after the file is written.
    desktop::OwnedTask<void> SaveAsync(QString path, ProjectChange change, QString message,
                                       std::function<void()> saved = {});
    ProjectFieldsCheck CheckProject(const ProjectFields& fields) const;
    static ServerFieldsCheck CheckServer(const ServerFields& fields, bool store,
                                         const std::vector<project::WatchedServer>& servers);
    static QString FileNameOf(const QString& name);

    // ---- secrets, alerts, passwords and the collector service
    desktop::OwnedTask<void> SaveSecretAsync(std::stop_token token);
    desktop::OwnedTask<void> ForgetSecretAsync(std::stop_token token);
    desktop::OwnedTask<void> TestAlertAsync(std::stop_token token);
    void ForgetPassword();
    desktop::OwnedTask<void> OpenServiceAsync(std::stop_token token);
    QCoro::Task<desktop::ServiceState> ReadServiceStateAsync(std::stop_token token) const;
    static desktop::ServiceState StateOf(const service::MonitorServiceStatus& status);
    // The collector-service view model, once "Service..." made it.
    desktop::ServiceViewModel* Service() const { return service_; }
    desktop::ServiceTool Tool() const;

signals:
    void selectedProjectChanged();
    void selectedServerChanged();
    void selectedChannelChanged();
    void currentChanged();
    void isEmptyChanged();
    void doingChanged();
    void showAssistantChanged();
    void hasProjectChanged();
    void showsOverviewChanged();

private:
    struct Doings;

    void SetCurrent(ServerViewModel* page);
    void SetIsEmpty(bool empty);
    // Announces HasProject and ShowsOverview, and re-evaluates the commands
    // that follow them, when they differ from what was last announced.
    void AnnounceProject();
    void OnSelectedProjectChanged(ProjectItemViewModel* item);
    void OnSelectedServerChanged(ServerRowViewModel* row);
    QString PageKey(const QString& path, const QString& serverName) const;
    void DropPage(const QString& key);
    void MergeChannels(const project::MonitorProject* project);
    void ClearAlerts();
    void ShowRow(const QString& path, const QString& serverName, ServerRowViewModel* row,
                 const health::HealthReport& report);
    void SelectFirstWithKey(const QString& serverKey);
    // Loads into a fresh project; the item keeps its last good project when
    // the file fails to load, and shows the failure.
    desktop::OwnedTask<bool> ReloadAsync(ProjectItemViewModel* item);
    // Loads the item's file; on the expected file problems the item shows
    // the error and, unless `keepLast`, loses its project.
    desktop::OwnedTask<bool> LoadIntoAsync(ProjectItemViewModel* item, bool keepLast);
    static std::optional<QString> LoadError(const std::exception_ptr& failure);

    desktop::OwnedTask<void> CheckAllRunAsync(project::MonitorProject project, QString path, std::stop_token token);
    desktop::OwnedTask<void> TestProjectRunAsync(project::MonitorProject project,
                                                 std::vector<project::WatchedServer> servers, std::stop_token token);
    desktop::OwnedTask<void> NewProjectRunAsync(NewProject made, std::optional<project::WatchedServer> store,
                                                std::stop_token token);
    desktop::OwnedTask<void> CloseProjectRunAsync(QPointer<ProjectItemViewModel> item);
    desktop::OwnedTask<void> SaveRunAsync(QString path, ProjectChange change, QString message,
                                          std::function<void()> saved);
    desktop::OwnedTask<void> AddProjectRunAsync(QString path);
    desktop::OwnedTask<void> SaveSecretRunAsync(QPointer<ChannelRowViewModel> row, QString secret);
    desktop::OwnedTask<void> ForgetSecretRunAsync(QPointer<ChannelRowViewModel> row);
    desktop::OwnedTask<void> TestAlertRunAsync(project::MonitorProject project, alerts::AlertChannel channel,
                                               std::stop_token token);
    void ReevaluateProjectCommands();
    void ReevaluateServerCommands();
    void ReevaluateChannelCommands();

    MonitorServices& services_;
    UtcClock clock_;

    desktop::KeyedListModel<ProjectItemViewModel>* projects_;
    desktop::KeyedListModel<ServerRowViewModel>* servers_;
    desktop::KeyedListModel<ChannelRowViewModel>* channels_;
    desktop::KeyedListModel<AlertRowViewModel>* alerts_;
    OverviewViewModel* overview_;
    AssistantViewModel* assistant_;

    // Pages by their key folded to one letter case; each owned here.
    std::map<QString, std::unique_ptr<ServerViewModel>> pages_;

    QPointer<ProjectItemViewModel> selectedProject_;
    // The selected item's project changes (a reload, a save, a file that
    // breaks or is mended) reach HasProject through this.
    QMetaObject::Connection selectedProjectWatch_;
    bool announcedHasProject_ = false;
    bool announcedShowsOverview_ = false;
    QPointer<ServerRowViewModel> selectedServer_;
    QPointer<ChannelRowViewModel> selectedChannel_;
    ServerViewModel* current_ = nullptr;
    bool isEmpty_ = false;
    QString doing_;
    std::unique_ptr<Doings> doings_;
    bool showAssistant_ = false;

    // Bumped by every change of the selected project: a store read started
    // for an earlier selection shows nothing.
    quint64 selection_ = 0;
    // What the last store read of the selected project gave.
    std::optional<store::EstateMetrics> metrics_;
    std::optional<std::map<QString, inventory::VersionServer>> versions_;
    // What the versions tab was last shown from: a refresh that would show it
    // from the same servers on the same day leaves it be.
    struct VersionsShown {
        std::vector<inventory::VersionServer> servers;
        // Per server: its check failed, so its version is an earlier check's.
        QList<bool> earlier;
        DateTime day;
        bool stored = false;
        bool operator==(const VersionsShown&) const = default;
    };
    std::optional<VersionsShown> versionsShown_;
    bool versionsPosted_ = false;
    // The project file the alerts in the list were read for.
    QString alertsPath_;

    QTimer refreshTimer_;
    // Fires as the clock's next minute starts.
    QTimer ageTimer_;
    void ArmAgeTimer();
    // Bumped by every AgeTick: the slices of an earlier tick stop.
    quint64 ageTicks_ = 0;
    void TellAgesFrom(int first, quint64 tick);
    desktop::ServiceViewModel* service_ = nullptr;
};

} // namespace quillmar::views
