#pragma once

#include "base/datetime.h"
#include "desktop/command.h"
#include "desktop/keyed_list_model.h"
#include "desktop/view_model_base.h"
#include "monitor/details/detail_records.h"
#include "monitor/health/health_report.h"
#include "monitor/inventory/inventory_records.h"
#include "monitor/project/monitor_project.h"
#include "monitor/store/store_records.h"
#include "views/common/list_rows.h"
#include "views/common/monitor_services.h"
#include "views/common/state_item_view_model.h"
#include "views/server/activity_tiles.h"
#include "views/server/area_view_model.h"
#include "views/server/detail_rows.h"

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>

Q_MOC_INCLUDE("views/server/history_tab_view_model.h")
Q_MOC_INCLUDE("views/server/top_queries_view_model.h")

namespace quillmar::views {

class TopQueriesViewModel;
class HistoryTabViewModel;

// The state and line at the top of a server page.
class StateLine : public quillmar::views::StateItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString line READ LineText NOTIFY lineChanged FINAL)
    Q_PROPERTY(bool hasLine READ HasLine NOTIFY lineChanged FINAL)

public:
    explicit StateLine(QObject* parent = nullptr);
    const std::optional<QString>& Line() const { return line_; }
    QString LineText() const { return line_.value_or(QString()); }
    bool HasLine() const { return line_.has_value(); }
    void SetLine(std::optional<QString> line);
    // Sets the state, then the line.
    void Show(std::optional<health::HealthState> state, std::optional<QString> line);

signals:
    void lineChanged();

private:
    std::optional<QString> line_;
};

// The page of one watched server: the state line, the check and its facts,
// and eight tabs (0 Health, 1 Activity, 2 Top queries, 3 Inventory,
// 4 History, 5 Data I/O, 6 Sessions, 7 Backups). The main view model keeps
// one page per project file and server, puts live reports on it and hands it
// the reloaded project. Every read of the page runs through ReadAsync, which
// keeps the page busy, asks for missing or refused SQL-login passwords and
// turns a failure into the page's error. Lists are keyed row models merged
// on each read, so a view keeps its place.
class ServerViewModel : public quillmar::desktop::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its owner")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString where READ Where NOTIFY whereChanged FINAL)
    Q_PROPERTY(bool hasStore READ HasStore NOTIFY hasStoreChanged FINAL)
    Q_PROPERTY(quillmar::views::StateLine* overall READ Overall CONSTANT FINAL)
    Q_PROPERTY(bool hasReport READ HasReport NOTIFY reportChanged FINAL)
    Q_PROPERTY(QString reportError READ ReportErrorText NOTIFY reportChanged FINAL)
    Q_PROPERTY(bool hasReportError READ HasReportError NOTIFY reportChanged FINAL)
    Q_PROPERTY(QString checked READ CheckedText NOTIFY checkedChanged FINAL)
    Q_PROPERTY(bool hasChecked READ HasChecked NOTIFY checkedChanged FINAL)
    Q_PROPERTY(QString facts READ FactsText NOTIFY factsChanged FINAL)
    Q_PROPERTY(bool hasFacts READ HasFacts NOTIFY factsChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* areas READ AreasModel CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* tiles READ TilesModel CONSTANT FINAL)
    Q_PROPERTY(QString activityNote READ ActivityNoteText NOTIFY activityNoteChanged FINAL)
    Q_PROPERTY(bool hasActivityNote READ HasActivityNote NOTIFY activityNoteChanged FINAL)
    Q_PROPERTY(QString trendNote READ TrendNoteText NOTIFY trendNoteChanged FINAL)
    Q_PROPERTY(bool hasTrendNote READ HasTrendNote NOTIFY trendNoteChanged FINAL)
    Q_PROPERTY(int tab READ Tab WRITE SetTab NOTIFY tabChanged FINAL)
    Q_PROPERTY(QString doing READ DoingText NOTIFY doingChanged FINAL)
    Q_PROPERTY(bool hasDoing READ HasDoing NOTIFY doingChanged FINAL)
    Q_PROPERTY(QString notChecked READ NotChecked NOTIFY notCheckedChanged FINAL)
    Q_PROPERTY(bool needsPassword READ NeedsPassword NOTIFY needsPasswordChanged FINAL)

    // Top queries and History: the choices and flags the page keeps.
    Q_PROPERTY(QStringList queryOrders READ QueryOrders CONSTANT FINAL)
    Q_PROPERTY(int queryOrder READ QueryOrder WRITE SetQueryOrder NOTIFY queryOrderChanged FINAL)
    Q_PROPERTY(QStringList querySources READ QuerySources NOTIFY querySourcesChanged FINAL)
    Q_PROPERTY(int querySource READ QuerySource WRITE SetQuerySource NOTIFY querySourceChanged FINAL)
    Q_PROPERTY(bool needsDatabase READ NeedsDatabase NOTIFY needsDatabaseChanged FINAL)
    Q_PROPERTY(bool needsHours READ NeedsHours NOTIFY needsHoursChanged FINAL)
    Q_PROPERTY(QString queryDatabase READ QueryDatabase WRITE SetQueryDatabase NOTIFY queryDatabaseChanged FINAL)
    Q_PROPERTY(QStringList hourChoices READ HourChoices CONSTANT FINAL)
    Q_PROPERTY(int queryHours READ QueryHours WRITE SetQueryHours NOTIFY queryHoursChanged FINAL)
    Q_PROPERTY(QStringList queryViews READ QueryViews CONSTANT FINAL)
    Q_PROPERTY(int queryView READ QueryView WRITE SetQueryView NOTIFY queryViewChanged FINAL)
    Q_PROPERTY(bool queriesPerRun READ QueriesPerRun NOTIFY queriesPerRunChanged FINAL)
    Q_PROPERTY(QString cpuHeader READ CpuHeader NOTIFY queriesPerRunChanged FINAL)
    Q_PROPERTY(QString timeHeader READ TimeHeader NOTIFY queriesPerRunChanged FINAL)
    Q_PROPERTY(QString readsHeader READ ReadsHeader NOTIFY queriesPerRunChanged FINAL)
    Q_PROPERTY(QString writesHeader READ WritesHeader NOTIFY queriesPerRunChanged FINAL)
    Q_PROPERTY(QString copyWords READ CopyWords NOTIFY copyWordsChanged FINAL)
    Q_PROPERTY(QString queryNote READ QueryNoteText NOTIFY queryNoteChanged FINAL)
    Q_PROPERTY(bool hasQueryNote READ HasQueryNote NOTIFY queryNoteChanged FINAL)
    Q_PROPERTY(bool hasQueries READ HasQueries NOTIFY hasQueriesChanged FINAL)
    Q_PROPERTY(bool noQueries READ NoQueries NOTIFY noQueriesChanged FINAL)
    Q_PROPERTY(quillmar::views::TopQueriesViewModel* topQueries READ TopQueries CONSTANT FINAL)
    Q_PROPERTY(quillmar::views::HistoryTabViewModel* history READ History CONSTANT FINAL)
    Q_PROPERTY(int historyHours READ HistoryHours WRITE SetHistoryHours NOTIFY historyHoursChanged FINAL)
    Q_PROPERTY(bool hasHistory READ HasHistory NOTIFY hasHistoryChanged FINAL)

    // Data I/O, Sessions, Backups and Inventory.
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* files READ FilesModel CONSTANT FINAL)
    Q_PROPERTY(QString filesNote READ FilesNoteText NOTIFY filesNoteChanged FINAL)
    Q_PROPERTY(bool hasFiles READ HasFiles NOTIFY hasFilesChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* sessions READ SessionsModel CONSTANT FINAL)
    Q_PROPERTY(QString sessionsNote READ SessionsNoteText NOTIFY sessionsNoteChanged FINAL)
    Q_PROPERTY(bool hasSessions READ HasSessions NOTIFY hasSessionsChanged FINAL)
    Q_PROPERTY(bool noSessions READ NoSessions NOTIFY noSessionsChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* backups READ BackupsModel CONSTANT FINAL)
    Q_PROPERTY(QString backupsNote READ BackupsNoteText NOTIFY backupsNoteChanged FINAL)
    Q_PROPERTY(bool hasBackups READ HasBackups NOTIFY hasBackupsChanged FINAL)
    Q_PROPERTY(QString inventoryFacts READ InventoryFactsText NOTIFY inventoryFactsChanged FINAL)
    Q_PROPERTY(bool hasInventory READ HasInventory NOTIFY hasInventoryChanged FINAL)
    Q_PROPERTY(QString findingsHeader READ FindingsHeaderText NOTIFY findingsHeaderChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* findings READ FindingsModel CONSTANT FINAL)
    Q_PROPERTY(QString databasesNote READ DatabasesNoteText NOTIFY databasesNoteChanged FINAL)
    Q_PROPERTY(bool hasDatabasesNote READ HasDatabasesNote NOTIFY databasesNoteChanged FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* databases READ DatabasesModel CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* settings READ SettingsModel CONSTANT FINAL)
    Q_PROPERTY(quillmar::desktop::KeyedListModelBase* logins READ LoginsModel CONSTANT FINAL)

    QUILLMAR_COMMAND(AsyncCommand, checkCommand, CheckCommand)
    QUILLMAR_COMMAND(AsyncCommand, readTrendsCommand, ReadTrendsCommand)
    QUILLMAR_COMMAND(AsyncCommand, readFilesCommand, ReadFilesCommand)
    QUILLMAR_COMMAND(AsyncCommand, readSessionsCommand, ReadSessionsCommand)
    QUILLMAR_COMMAND(AsyncCommand, readBackupsCommand, ReadBackupsCommand)
    QUILLMAR_COMMAND(AsyncCommand, readInventoryCommand, ReadInventoryCommand)
    QUILLMAR_COMMAND(AsyncCommand, enterPasswordCommand, EnterPasswordCommand)

public:
    enum TabIndex { HealthTab = 0, ActivityTab, TopQueriesTab, InventoryTab, HistoryTab, DataIoTab, SessionsTab, BackupsTab };
    Q_ENUM(TabIndex)

    // The source of the current time (UTC).
    using Clock = std::function<DateTime()>;
    // Receives the report of each of the page's own checks.
    using OnChecked = std::function<void(const health::HealthReport&)>;
    // One read of the page: given a token that stops when the page goes.
    using Work = std::function<desktop::OwnedTask<void>(std::stop_token)>;
    // Whose SQL-login password a read needs: the page's server's, or the
    // history store's (the History tab, stored checks, the trends and the
    // queries the collector kept read the store alone).
    enum class ReadsFrom { Server, Store };

    // The hours of the HourChoices entries.
    static constexpr std::array<int, 5> HourValues{1, 6, 24, 168, 720};
    // The hours of entry `index`, clamped to the table.
    static int HoursAt(int index);
    // After this age the Activity tab reads the trends again.
    static constexpr TimeSpan TrendsMaxAge = TimeSpan::FromTicks(5 * TimeSpan::TicksPerMinute);
    // The four small charts of the History tab: metric, title and unit.
    struct ChartMetric {
        QStringView metric;
        QStringView title;
        QStringView unit;
    };
    static const std::array<ChartMetric, 4>& ChartMetrics();
    // The live samples kept for the Activity tab's lines.
    static constexpr int kMaxSamples = ServerRowViewModel::kMaxSamples;

    // `clock` none: the system clock. Reads nothing and starts nothing.
    ServerViewModel(const MonitorServices& services, project::MonitorProject project, project::WatchedServer server,
                    OnChecked onChecked, Clock clock = {}, QObject* parent = nullptr);
    ~ServerViewModel() override;

    // The page's server; the main view model and the assistant's tools read it.
    const project::WatchedServer& Server() const { return server_; }
    const project::MonitorProject& Project() const { return project_; }
    const MonitorServices& Services() const { return services_; }
    DateTime Now() const { return clock_(); }

    const QString& Name() const { return server_.Name; }
    QString Where() const;
    bool HasStore() const { return project_.Store.has_value(); }
    StateLine* Overall() const { return overall_; }
    const std::optional<health::HealthReport>& Report() const { return report_; }
    bool HasReport() const { return report_.has_value(); }
    // The report's own error, for the Health tab (none without a report).
    QString ReportErrorText() const { return HasReportError() ? *report_->Error : QString(); }
    bool HasReportError() const { return report_ && report_->Error.has_value(); }
    const std::optional<QString>& Checked() const { return checked_; }
    QString CheckedText() const { return checked_.value_or(QString()); }
    bool HasChecked() const { return checked_.has_value(); }
    const std::optional<QString>& Facts() const { return facts_; }
    QString FactsText() const { return facts_.value_or(QString()); }
    bool HasFacts() const { return facts_.has_value(); }
    desktop::KeyedListModel<AreaViewModel, int>& Areas() const { return *areas_; }
    desktop::KeyedListModelBase* AreasModel() const { return areas_; }
    desktop::KeyedListModel<TileViewModel, QString>& Tiles() const { return *tiles_; }
    desktop::KeyedListModelBase* TilesModel() const { return tiles_; }
    const std::optional<QString>& ActivityNote() const { return activityNote_; }
    QString ActivityNoteText() const { return activityNote_.value_or(QString()); }
    bool HasActivityNote() const { return activityNote_.has_value(); }
    const std::optional<QString>& TrendNote() const { return trendNote_; }
    QString TrendNoteText() const { return trendNote_.value_or(QString()); }
    bool HasTrendNote() const { return trendNote_.has_value(); }
    int Tab() const { return tab_; }
    // Stores the tab, runs the tab's first-visit read, then tells the view.
    void SetTab(int tab);
    const std::optional<QString>& Doing() const { return doing_; }
    QString DoingText() const { return doing_.value_or(QString()); }
    bool HasDoing() const { return doing_.has_value(); }
    // The note of the Health and Activity tabs before the first check: what
    // to do, or what the page is doing meanwhile.
    QString NotChecked() const;
    // The last read ended for a password that is missing or was refused:
    // the page offers to enter it (EnterPasswordCommand), which asks for it
    // and runs that read again.
    bool NeedsPassword() const { return again_.has_value(); }

    // The activity samples of the live reports shown here, oldest first.
    const std::deque<ServerSample>& Samples() const { return samples_; }
    // The history store's points of the last hour, none before a read.
    const std::optional<store::MetricMap>& Trends() const { return trends_; }
    const std::optional<DateTime>& TrendsReadAt() const { return trendsReadAt_; }

    // Top queries and History: choices and flags. The rows, the selected
    // query, the charts and the commands of those two tabs (reading the
    // queries and the history, copying a query, showing its plan, opening a
    // stored check) are built in the files that read those tabs, on
    // ReadAsync, Show, Services, Project, Server, Now, HoursAt and
    // ChartMetrics; their read command is handed to SetQueriesReader so that
    // a change of QueryView, QuerySource or QueryDatabase reaches it.
    // The Top queries and History tabs' own parts, children of the page.
    TopQueriesViewModel* TopQueries() const { return topQueries_; }
    HistoryTabViewModel* History() const { return history_; }
    static const QStringList& QueryOrders();
    int QueryOrder() const { return queryOrder_; }
    void SetQueryOrder(int order);
    // "The plan cache now", "A database's Query Store", and with a history
    // store "What the collector kept"; a new list on every read.
    QStringList QuerySources() const;
    int QuerySource() const { return querySource_; }
    void SetQuerySource(int source);
    bool NeedsDatabase() const { return querySource_ == 1; }
    bool NeedsHours() const { return querySource_ != 0; }
    const QString& QueryDatabase() const { return queryDatabase_; }
    void SetQueryDatabase(const QString& database);
    static const QStringList& HourChoices();
    int QueryHours() const { return queryHours_; }
    void SetQueryHours(int hours);
    static const QStringList& QueryViews();
    int QueryView() const { return queryView_; }
    // Stores the view, reads the queries again when some are shown, then
    // tells the view.
    void SetQueryView(int view);
    bool QueriesPerRun() const { return queriesPerRun_; }
    void SetQueriesPerRun(bool perRun);
    QString CpuHeader() const;
    QString TimeHeader() const;
    QString ReadsHeader() const;
    QString WritesHeader() const;
    const QString& CopyWords() const { return copyWords_; }
    void SetCopyWords(const QString& words);
    const std::optional<QString>& QueryNote() const { return queryNote_; }
    QString QueryNoteText() const { return queryNote_.value_or(QString()); }
    bool HasQueryNote() const { return queryNote_.has_value(); }
    void SetQueryNote(std::optional<QString> note);
    bool HasQueries() const { return hasQueries_; }
    void SetHasQueries(bool has);
    bool NoQueries() const { return noQueries_; }
    void SetNoQueries(bool none);
    int HistoryHours() const { return historyHours_; }
    void SetHistoryHours(int hours);
    bool HasHistory() const { return hasHistory_; }
    void SetHasHistory(bool has);
    // Reading the queries again (the view changed after a read) runs this;
    // the top-queries tab sets it to its read command.
    void SetQueriesReader(desktop::AsyncCommand* read) { readQueries_ = read; }

    // Data I/O, Sessions, Backups and Inventory.
    desktop::KeyedListModel<FileRowViewModel, QString>& Files() const { return *files_; }
    desktop::KeyedListModelBase* FilesModel() const { return files_; }
    const std::optional<QString>& FilesNote() const { return filesNote_; }
    QString FilesNoteText() const { return filesNote_.value_or(QString()); }
    bool HasFiles() const { return hasFiles_; }
    desktop::KeyedListModel<SessionRowViewModel, QString>& Sessions() const { return *sessions_; }
    desktop::KeyedListModelBase* SessionsModel() const { return sessions_; }
    const std::optional<QString>& SessionsNote() const { return sessionsNote_; }
    QString SessionsNoteText() const { return sessionsNote_.value_or(QString()); }
    bool HasSessions() const { return hasSessions_; }
    // A sessions read found no other session (and was not refused): the
    // tab says so. A refused read shows only its note.
    bool NoSessions() const { return noSessions_; }
    desktop::KeyedListModel<BackupRowViewModel, QString>& Backups() const { return *backups_; }
    desktop::KeyedListModelBase* BackupsModel() const { return backups_; }
    const std::optional<QString>& BackupsNote() const { return backupsNote_; }
    QString BackupsNoteText() const { return backupsNote_.value_or(QString()); }
    bool HasBackups() const { return hasBackups_; }
    const std::optional<QString>& InventoryFacts() const { return inventoryFacts_; }
    QString InventoryFactsText() const { return inventoryFacts_.value_or(QString()); }
    bool HasInventory() const { return hasInventory_; }
    const std::optional<QString>& FindingsHeader() const { return findingsHeader_; }
    QString FindingsHeaderText() const { return findingsHeader_.value_or(QString()); }
    desktop::KeyedListModel<FindingViewModel, QString>& Findings() const { return *findings_; }
    desktop::KeyedListModelBase* FindingsModel() const { return findings_; }
    const std::optional<QString>& DatabasesNote() const { return databasesNote_; }
    QString DatabasesNoteText() const { return databasesNote_.value_or(QString()); }
    bool HasDatabasesNote() const { return databasesNote_.has_value(); }
    desktop::KeyedListModel<LineRowViewModel, QString>& Databases() const { return *databases_; }
    desktop::KeyedListModelBase* DatabasesModel() const { return databases_; }
    desktop::KeyedListModel<LineRowViewModel, QString>& Settings() const { return *settings_; }
    desktop::KeyedListModelBase* SettingsModel() const { return settings_; }
    desktop::KeyedListModel<LineRowViewModel, QString>& Logins() const { return *logins_; }
    desktop::KeyedListModelBase* LoginsModel() const { return logins_; }

    // The page may start a read: it is not busy.
    bool CanRead() const { return !IsBusy(); }
    // It may read the history store: not busy, and the project has one.
    bool CanReadHistory() const { return !IsBusy() && HasStore(); }
    // It may read the top queries: not busy, and a database is named when
    // the source is a Query Store.
    bool CanReadQueries() const { return !IsBusy() && (querySource_ != 1 || !queryDatabase_.trimmed().isEmpty()); }

    // Puts a report on the page; `stored` for one read back from the history
    // store (then the Health tab is selected), false for a live check.
    void Show(const health::HealthReport& report, bool stored);
    // Tells the ages of the report on show again (when it was checked, when
    // SQL Server started, when jobs failed), at `now`.
    void TellAges(DateTime now);
    // Takes the reloaded project and server; tells the views of the store,
    // the query sources and the place. Reads nothing.
    void Update(project::MonitorProject project, project::WatchedServer server);

    // Runs one read of the page: busy while it runs, with `doing` as what it
    // does and the error cleared. Missing SQL-login passwords of what it
    // reads from are asked for first (a cancelled prompt ends the read
    // quietly); a password refused during the read is asked for once more
    // and the work runs again once. Any other failure becomes the page's
    // error; a password failure also makes NeedsPassword true. Never fails.
    // A read asked for while another runs is refused, so two reads never
    // share the busy state.
    desktop::OwnedTask<void> ReadAsync(QString doing, Work work, ReadsFrom from = ReadsFrom::Server);

    // The SQL access of the page's server (asking the account for its
    // credential when it signs in with one).
    desktop::OwnedTask<std::shared_ptr<sql::ISqlService>> SqlAsync(std::stop_token token);

    desktop::OwnedTask<void> CheckAsync();
    desktop::OwnedTask<void> ReadTrendsAsync();
    desktop::OwnedTask<void> ReadFilesAsync();
    desktop::OwnedTask<void> ReadSessionsAsync();
    desktop::OwnedTask<void> ReadBackupsAsync();
    desktop::OwnedTask<void> ReadInventoryAsync();
    // Runs again the read that ended for a password, asking for it first.
    desktop::OwnedTask<void> EnterPasswordAsync();

    // Records a live report's figures (at most 120 samples).
    void Sample(const health::HealthReport& report);
    // The check's time and the server's facts of the report on show, their
    // ages told at `now`.
    void TellCheckedAndFacts(DateTime now);
    // Builds the tiles and their notes from the report, trends and samples.
    void ShowTiles();
    // Fills the Inventory tab.
    void ShowInventory(const inventory::ServerInventory& inventory);

    // The sentence asked with a password SQL Server refused.
    static QString RefusedReason() { return QStringLiteral("SQL Server refused the password. Type it again."); }
    static QString NoStoreText() { return QStringLiteral("This project has no history store."); }
    // What the page's check is doing.
    QString CheckingText() const { return QStringLiteral("Checking ") + Name(); }

signals:
    void whereChanged();
    void hasStoreChanged();
    void reportChanged();
    void checkedChanged();
    void factsChanged();
    void activityNoteChanged();
    void trendNoteChanged();
    void tabChanged();
    void doingChanged();
    void notCheckedChanged();
    void needsPasswordChanged();
    void queryOrderChanged();
    void querySourcesChanged();
    void querySourceChanged();
    void needsDatabaseChanged();
    void needsHoursChanged();
    void queryDatabaseChanged();
    void queryHoursChanged();
    void queryViewChanged();
    void queriesPerRunChanged();
    void copyWordsChanged();
    void queryNoteChanged();
    void hasQueriesChanged();
    void noQueriesChanged();
    void historyHoursChanged();
    void hasHistoryChanged();
    void filesNoteChanged();
    void hasFilesChanged();
    void sessionsNoteChanged();
    void hasSessionsChanged();
    void noSessionsChanged();
    void backupsNoteChanged();
    void hasBackupsChanged();
    void inventoryFactsChanged();
    void hasInventoryChanged();
    void findingsHeaderChanged();
    void databasesNoteChanged();

private:
    // One read as asked for, with the reason its first password prompt
    // gives (a password refused before).
    struct PageRead {
        QString doing;
        Work work;
        ReadsFrom from = ReadsFrom::Server;
        std::optional<QString> reason;
    };
    desktop::OwnedTask<void> StartRead(PageRead read);
    // The read itself, run by the read command so that the page is busy
    // exactly while it runs.
    desktop::OwnedTask<void> RunRead(PageRead read, std::stop_token token);
    void SetAgain(std::optional<PageRead> again);
    std::vector<project::WatchedServer> PasswordServers(ReadsFrom from) const;
    desktop::OwnedTask<void> CheckWork(std::stop_token token);
    desktop::OwnedTask<void> TrendsWork(std::stop_token token);
    desktop::OwnedTask<void> FilesWork(std::stop_token token);
    desktop::OwnedTask<void> SessionsWork(std::stop_token token);
    desktop::OwnedTask<void> BackupsWork(std::stop_token token);
    desktop::OwnedTask<void> InventoryWork(std::stop_token token);
    void OnTabChanged(int tab);
    // Runs a tab's first-visit read; while another read keeps the page busy,
    // the read waits until the page is idle.
    void ReadTab(desktop::AsyncCommand* command);
    void OnQueryViewChanged(int view);
    static void ExecuteWhenItCan(desktop::AsyncCommand* command);

    const MonitorServices& services_;
    project::MonitorProject project_;
    project::WatchedServer server_;
    OnChecked onChecked_;
    Clock clock_;

    desktop::AsyncCommand* read_ = nullptr;
    PageRead pending_;
    // The read that ended for a password, to run again once it is entered.
    std::optional<PageRead> again_;

    StateLine* overall_;
    std::optional<health::HealthReport> report_;
    std::optional<QString> checked_;
    // The report on show was read back from the history store.
    bool shownStored_ = false;
    std::optional<QString> facts_;
    desktop::KeyedListModel<AreaViewModel, int>* areas_;
    desktop::KeyedListModel<TileViewModel, QString>* tiles_;
    std::optional<QString> activityNote_;
    std::optional<QString> trendNote_;
    int tab_ = 0;
    bool tabReadWaits_ = false;
    std::optional<QString> doing_;
    std::deque<ServerSample> samples_;
    std::optional<store::MetricMap> trends_;
    std::optional<DateTime> trendsReadAt_;

    int queryOrder_ = 0;
    int querySource_ = 0;
    QString queryDatabase_;
    int queryHours_ = 2;
    int queryView_ = 0;
    bool queriesPerRun_ = false;
    QString copyWords_ = QStringLiteral("Copy");
    std::optional<QString> queryNote_;
    bool hasQueries_ = false;
    bool noQueries_ = false;
    int historyHours_ = 2;
    bool hasHistory_ = false;
    desktop::AsyncCommand* readQueries_ = nullptr;
    TopQueriesViewModel* topQueries_ = nullptr;
    HistoryTabViewModel* history_ = nullptr;

    desktop::KeyedListModel<FileRowViewModel, QString>* files_;
    std::optional<QString> filesNote_;
    bool hasFiles_ = false;
    desktop::KeyedListModel<SessionRowViewModel, QString>* sessions_;
    std::optional<QString> sessionsNote_;
    bool hasSessions_ = false;
    bool noSessions_ = false;
    desktop::KeyedListModel<BackupRowViewModel, QString>* backups_;
    std::optional<QString> backupsNote_;
    bool hasBackups_ = false;
    std::optional<QString> inventoryFacts_;
    bool hasInventory_ = false;
    std::optional<QString> findingsHeader_;
    desktop::KeyedListModel<FindingViewModel, QString>* findings_;
    std::optional<QString> databasesNote_;
    desktop::KeyedListModel<LineRowViewModel, QString>* databases_;
    desktop::KeyedListModel<LineRowViewModel, QString>* settings_;
    desktop::KeyedListModel<LineRowViewModel, QString>* logins_;
};

} // namespace quillmar::views
