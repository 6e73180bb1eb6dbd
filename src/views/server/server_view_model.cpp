#include "views/server/server_view_model.h"

#include "views/server/history_tab_view_model.h"
#include "views/server/top_queries_view_model.h"

#include "base/errors.h"
#include "desktop/error_text.h"
#include "monitor/checks/health_check_service.h"
#include "monitor/details/server_details_service.h"
#include "monitor/health/health_metrics.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/monitor_text.h"
#include "monitor/inventory/inventory_service.h"
#include "sql/sql_passwords.h"
#include "views/common/monitor_words.h"

#include <algorithm>

namespace quillmar::views {

using desktop::AsyncCommand;
using desktop::CommandOptions;
using desktop::OwnedTask;
using health::HealthReport;
using health::HealthState;
using project::WatchedServer;

StateLine::StateLine(QObject* parent) : StateItemViewModel(parent) {}

void StateLine::SetLine(std::optional<QString> line) {
    SetField(line_, std::move(line), &StateLine::lineChanged);
}

void StateLine::Show(std::optional<HealthState> state, std::optional<QString> line) {
    SetState(state);
    SetLine(std::move(line));
}

namespace {
// The rows of the detail lists carry their key as their object name.
template <typename Row>
QString ByName(const Row& row) {
    return row.objectName();
}
} // namespace

int ServerViewModel::HoursAt(int index) {
    return HourValues[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(HourValues.size()) - 1))];
}

const std::array<ServerViewModel::ChartMetric, 4>& ServerViewModel::ChartMetrics() {
    namespace M = health::MetricNames;
    static const std::array<ChartMetric, 4> metrics{{
        {M::CpuSqlPercent, u"SQL Server CPU", u"%"},
        {M::MemoryUsedPercent, u"Memory used", u"%"},
        {M::DiskMinFreePercent, u"Least free disk", u"%"},
        {M::BlockingSessions, u"Blocked sessions", u""},
    }};
    return metrics;
}

ServerViewModel::ServerViewModel(const MonitorServices& services, project::MonitorProject project, WatchedServer server,
                                 OnChecked onChecked, Clock clock, QObject* parent)
    : ViewModelBase(parent),
      services_(services),
      project_(std::move(project)),
      server_(std::move(server)),
      onChecked_(std::move(onChecked)),
      clock_(clock ? std::move(clock) : Clock([] { return DateTime::UtcNow(); })),
      overall_(new StateLine(this)),
      areas_(new desktop::KeyedListModel<AreaViewModel, int>(
          [](const AreaViewModel& area) { return static_cast<int>(area.Area()); }, this)),
      tiles_(new desktop::KeyedListModel<TileViewModel, QString>(
          [](const TileViewModel& tile) { return tile.Title(); }, this)),
      files_(new desktop::KeyedListModel<FileRowViewModel, QString>(ByName<FileRowViewModel>, this)),
      sessions_(new desktop::KeyedListModel<SessionRowViewModel, QString>(ByName<SessionRowViewModel>, this)),
      backups_(new desktop::KeyedListModel<BackupRowViewModel, QString>(ByName<BackupRowViewModel>, this)),
      findings_(new desktop::KeyedListModel<FindingViewModel, QString>(ByName<FindingViewModel>, this)),
      databases_(new desktop::KeyedListModel<LineRowViewModel, QString>(ByName<LineRowViewModel>, this)),
      settings_(new desktop::KeyedListModel<LineRowViewModel, QString>(ByName<LineRowViewModel>, this)),
      logins_(new desktop::KeyedListModel<LineRowViewModel, QString>(ByName<LineRowViewModel>, this)) {
    // The one command every read runs in: the page is busy while it runs.
    read_ = MakeAsyncCommand([this](std::stop_token token) { return RunRead(std::exchange(pending_, {}), token); },
                             CommandOptions().Busy());
    const auto idle = [] { return CommandOptions().WhenIdle(); };
    checkCommand_ = MakeAsyncCommand([this](std::stop_token) { return CheckAsync(); }, idle());
    readTrendsCommand_ =
        MakeAsyncCommand([this](std::stop_token) { return ReadTrendsAsync(); }, idle().If([this] { return HasStore(); }));
    readFilesCommand_ = MakeAsyncCommand([this](std::stop_token) { return ReadFilesAsync(); }, idle());
    readSessionsCommand_ = MakeAsyncCommand([this](std::stop_token) { return ReadSessionsAsync(); }, idle());
    readBackupsCommand_ = MakeAsyncCommand([this](std::stop_token) { return ReadBackupsAsync(); }, idle());
    readInventoryCommand_ = MakeAsyncCommand([this](std::stop_token) { return ReadInventoryAsync(); }, idle());
    enterPasswordCommand_ =
        MakeAsyncCommand([this](std::stop_token) { return EnterPasswordAsync(); }, idle().If([this] { return NeedsPassword(); }));
    enterPasswordCommand_->DependsOn(this, &ServerViewModel::needsPasswordChanged);
    connect(this, &ServerViewModel::isBusyChanged, this, &ServerViewModel::notCheckedChanged);
    connect(this, &ServerViewModel::doingChanged, this, &ServerViewModel::notCheckedChanged);
    topQueries_ = new TopQueriesViewModel(*this);
    history_ = new HistoryTabViewModel(*this);
    // A tab shown while another read ran could not read then: it reads once
    // the page is idle again, if it is still the tab on show.
    connect(this, &ServerViewModel::isBusyChanged, this, [this] {
        if (IsBusy() || !tabReadWaits_) return;
        tabReadWaits_ = false;
        QMetaObject::invokeMethod(this, WorkLifetime().Guard([this] { OnTabChanged(tab_); }), Qt::QueuedConnection);
    });
}

ServerViewModel::~ServerViewModel() {
    EndWork();
    // The tabs' parts read the page while they go.
    delete history_;
    delete topQueries_;
}

QString ServerViewModel::Where() const {
    return MonitorWords::Where(server_);
}

void ServerViewModel::SetTab(int tab) {
    if (tab == tab_) return;
    tab_ = tab;
    OnTabChanged(tab);
    emit tabChanged();
}

void ServerViewModel::ExecuteWhenItCan(AsyncCommand* command) {
    if (command != nullptr && command->CanExecute()) command->execute();
}

void ServerViewModel::ReadTab(AsyncCommand* command) {
    if (command->CanExecute()) {
        command->execute();
    } else if (IsBusy()) {
        tabReadWaits_ = true;
    }
}

void ServerViewModel::OnTabChanged(int tab) {
    switch (tab) {
    case ActivityTab:
        if (!HasStore()) return;
        if (trends_ && trendsReadAt_ && clock_() - *trendsReadAt_ <= TrendsMaxAge) return;
        ReadTab(readTrendsCommand_);
        return;
    case DataIoTab:
        if (!hasFiles_) ReadTab(readFilesCommand_);
        return;
    case SessionsTab:
        if (!hasSessions_) ReadTab(readSessionsCommand_);
        return;
    case BackupsTab:
        if (!hasBackups_) ReadTab(readBackupsCommand_);
        return;
    default: return;
    }
}

// ---- Top queries and History: choices and flags ----

const QStringList& ServerViewModel::QueryOrders() {
    static const QStringList orders{QStringLiteral("CPU"), QStringLiteral("Time"), QStringLiteral("Reads"),
                                    QStringLiteral("Writes"), QStringLiteral("Runs")};
    return orders;
}

void ServerViewModel::SetQueryOrder(int order) {
    SetField(queryOrder_, order, &ServerViewModel::queryOrderChanged);
}

QStringList ServerViewModel::QuerySources() const {
    QStringList sources{QStringLiteral("The plan cache now"), QStringLiteral("A database's Query Store")};
    if (HasStore()) sources << QStringLiteral("What the collector kept");
    return sources;
}

void ServerViewModel::SetQuerySource(int source) {
    if (source == querySource_) return;
    querySource_ = source;
    emit querySourceChanged();
    emit needsDatabaseChanged();
    emit needsHoursChanged();
    if (readQueries_ != nullptr) readQueries_->Reevaluate();
}

void ServerViewModel::SetQueryDatabase(const QString& database) {
    if (SetField(queryDatabase_, database, &ServerViewModel::queryDatabaseChanged) && readQueries_ != nullptr)
        readQueries_->Reevaluate();
}

const QStringList& ServerViewModel::HourChoices() {
    static const QStringList choices{QStringLiteral("The last hour"), QStringLiteral("6 hours"),
                                     QStringLiteral("24 hours"), QStringLiteral("7 days"), QStringLiteral("30 days")};
    return choices;
}

void ServerViewModel::SetQueryHours(int hours) {
    SetField(queryHours_, hours, &ServerViewModel::queryHoursChanged);
}

const QStringList& ServerViewModel::QueryViews() {
    static const QStringList views{QStringLiteral("Totals"), QStringLiteral("Per run")};
    return views;
}

void ServerViewModel::SetQueryView(int view) {
    if (view == queryView_) return;
    queryView_ = view;
    OnQueryViewChanged(view);
    emit queryViewChanged();
}

void ServerViewModel::OnQueryViewChanged(int) {
    // Switching between totals and per-run figures reads the queries again.
    if (hasQueries_) ExecuteWhenItCan(readQueries_);
}

void ServerViewModel::SetQueriesPerRun(bool perRun) {
    SetField(queriesPerRun_, perRun, &ServerViewModel::queriesPerRunChanged);
}

QString ServerViewModel::CpuHeader() const {
    return queriesPerRun_ ? QStringLiteral("CPU/RUN") : QStringLiteral("CPU");
}
QString ServerViewModel::TimeHeader() const {
    return queriesPerRun_ ? QStringLiteral("TIME/RUN") : QStringLiteral("TIME");
}
QString ServerViewModel::ReadsHeader() const {
    return queriesPerRun_ ? QStringLiteral("READS/RUN") : QStringLiteral("READS");
}
QString ServerViewModel::WritesHeader() const {
    return queriesPerRun_ ? QStringLiteral("WRITES/RUN") : QStringLiteral("WRITES");
}

void ServerViewModel::SetCopyWords(const QString& words) {
    SetField(copyWords_, words, &ServerViewModel::copyWordsChanged);
}

void ServerViewModel::SetQueryNote(std::optional<QString> note) {
    SetField(queryNote_, std::move(note), &ServerViewModel::queryNoteChanged);
}

void ServerViewModel::SetHasQueries(bool has) {
    SetField(hasQueries_, has, &ServerViewModel::hasQueriesChanged);
}

void ServerViewModel::SetNoQueries(bool none) {
    SetField(noQueries_, none, &ServerViewModel::noQueriesChanged);
}

void ServerViewModel::SetHistoryHours(int hours) {
    SetField(historyHours_, hours, &ServerViewModel::historyHoursChanged);
}

void ServerViewModel::SetHasHistory(bool has) {
    SetField(hasHistory_, has, &ServerViewModel::hasHistoryChanged);
}

// ---- Show and Update ----

void ServerViewModel::Show(const HealthReport& report, bool stored) {
    const DateTime now = MonitorWords::AgesAt(clock_());
    if (report_ != report) {
        report_ = report;
        emit reportChanged();
    }
    shownStored_ = stored;
    overall_->Show(report.Overall(), ServerRowViewModel::LineOf(report));
    TellCheckedAndFacts(now);

    // The areas that need a look first, worst first; the rest after them,
    // each group in area order.
    std::vector<health::IHealthCheck> checks = report.Checks().Items();
    const auto needsLook = [](const health::IHealthCheck& check) {
        return check.State != HealthState::Ok && check.State != HealthState::NotAvailable;
    };
    std::stable_sort(checks.begin(), checks.end(), [&](const health::IHealthCheck& a, const health::IHealthCheck& b) {
        const bool lookA = needsLook(a);
        const bool lookB = needsLook(b);
        if (lookA != lookB) return lookA;
        return lookA && health::HealthRules::Severity(a.State) > health::HealthRules::Severity(b.State);
    });
    areas_->Merge(
        checks, [](const health::IHealthCheck& check) { return static_cast<int>(check.Area); },
        [&](const health::IHealthCheck& check) { return std::make_unique<AreaViewModel>(report, check.Area, now); },
        [&](AreaViewModel& area, const health::IHealthCheck&) { area.Reset(report, now); });

    if (!stored) Sample(report);
    ShowTiles();
    if (stored) SetTab(HealthTab);
}

void ServerViewModel::TellCheckedAndFacts(DateTime now) {
    const HealthReport& report = *report_;
    SetField(checked_,
             std::optional<QString>((shownStored_ ? QStringLiteral("Stored check from") : QStringLiteral("Checked")) +
                                    u' ' + MonitorWords::Local(report.CheckedUtc) + QStringLiteral(" (") +
                                    MonitorWords::Ago(report.CheckedUtc, now) + u')'),
             &ServerViewModel::checkedChanged);

    std::optional<QString> facts;
    if (report.Server) {
        const health::ServerFacts& server = *report.Server;
        QStringList items;
        const auto add = [&items](const std::optional<QString>& item) {
            if (item && !item->trimmed().isEmpty()) items << *item;
        };
        add(server.Name);
        add(server.Edition);
        add(server.Version);
        if (server.Cpus) add(QString::number(*server.Cpus) + QStringLiteral(" CPUs"));
        if (server.MemoryMb)
            add(health::MonitorText::Megabytes(static_cast<double>(*server.MemoryMb)) + QStringLiteral(" memory"));
        add(server.HostPlatform);
        if (server.StartedUtc) add(QStringLiteral("started ") + MonitorWords::Ago(*server.StartedUtc, now));
        facts = items.join(QStringLiteral(" \u00B7 "));
    }
    SetField(facts_, std::move(facts), &ServerViewModel::factsChanged);
}

void ServerViewModel::TellAges(DateTime now) {
    if (!report_) return;
    TellCheckedAndFacts(now);
    for (int i = 0; i < areas_->Count(); ++i) areas_->At(i)->Reset(*report_, now);
}

void ServerViewModel::Update(project::MonitorProject project, WatchedServer server) {
    project_ = std::move(project);
    server_ = std::move(server);
    emit hasStoreChanged();
    emit querySourcesChanged();
    emit whereChanged();
    // A source the list no longer holds (the collector's, once the store is
    // gone) falls back to the plan cache: the box shows what a read takes.
    if (querySource_ >= QuerySources().size()) SetQuerySource(0);
    // Whether the store can be read follows the project: the buttons that
    // read it must not stay enabled for a store that is gone.
    readTrendsCommand_->Reevaluate();
    if (readQueries_ != nullptr) readQueries_->Reevaluate();
}

// ---- Activity ----

void ServerViewModel::Sample(const HealthReport& report) {
    samples_.push_back({MetricValues::Of(health::HealthMetrics::From(report)), report.CheckedUtc});
    while (samples_.size() > static_cast<std::size_t>(kMaxSamples)) samples_.pop_front();
}

void ServerViewModel::ShowTiles() {
    if (!report_) {
        tiles_->Clear();
        return;
    }
    std::map<QString, double> current;
    for (const health::HealthMetric& metric : health::HealthMetrics::From(*report_))
        current.insert_or_assign(metric.Name, static_cast<double>(metric.Value));

    std::vector<std::unique_ptr<TileViewModel>> made;
    for (const ActivityTiles::Row& row : ActivityTiles::Table()) {
        const QString key = row.key.toString();
        std::vector<store::MetricPoint> series;
        // Stored points draw a tile's line when the store kept any for it;
        // otherwise the samples of the checks run here do.
        const auto stored = trends_ ? trends_->find(key) : store::MetricMap::const_iterator();
        if (trends_ && stored != trends_->end() && !stored->second.empty()) {
            series = stored->second.Items();
        } else {
            for (const ServerSample& sample : samples_) {
                if (const double* value = sample.Values.Find(key)) series.push_back({sample.CheckedUtc, *value});
            }
        }
        std::optional<QString> caption;
        if (series.size() >= 2) {
            double high = series.front().Value;
            for (const store::MetricPoint& point : series) high = std::max(high, point.Value);
            if (high > 0) caption = QStringLiteral("High ") + ActivityTiles::Write(high, row.format);
        }
        const auto figure = current.find(key);
        QString value = figure != current.end() ? ActivityTiles::Write(figure->second, row.format) : QStringLiteral("-");
        made.push_back(std::make_unique<TileViewModel>(row.title.toString(), std::move(value),
                                                       desktop::Sparkline::Of(series, false), std::move(caption)));
    }
    tiles_->Merge(
        made, [](const std::unique_ptr<TileViewModel>& tile) { return tile->Title(); },
        [](const std::unique_ptr<TileViewModel>& tile) {
            return std::make_unique<TileViewModel>(tile->Title(), tile->Value(), tile->Points(), tile->Caption());
        },
        [](TileViewModel& tile, const std::unique_ptr<TileViewModel>& next) { tile.Take(*next); });

    std::optional<QString> activityNote;
    if (report_->Activity) {
        activityNote = report_->Activity->Note;
    } else if (report_->Error) {
        activityNote = report_->Error;
    } else {
        activityNote = QStringLiteral("This check was kept before Quillmar sampled what a server is doing.");
    }
    SetField(activityNote_, std::move(activityNote), &ServerViewModel::activityNoteChanged);

    QString trendNote;
    if (trends_) {
        trendNote = QStringLiteral("The lines are the last hour, from the history store.");
    } else if (samples_.size() < 2 && HasStore()) {
        trendNote = QStringLiteral("The lines show the last hour from the history store once it is read.");
    } else if (samples_.size() < 2) {
        trendNote = QStringLiteral("Check again to start the lines. Set a history store to keep them.");
    } else {
        trendNote = QStringLiteral("The lines are the ") + QString::number(samples_.size()) +
                    QStringLiteral(" checks run here.");
    }
    SetField(trendNote_, std::optional<QString>(std::move(trendNote)), &ServerViewModel::trendNoteChanged);
}

// ---- Reads ----

QString ServerViewModel::NotChecked() const {
    if (!IsBusy()) return QStringLiteral("Not checked yet. Press Check now.");
    if (doing_ == CheckingText()) return QStringLiteral("Checking now. The results show here when the check is done.");
    return QStringLiteral("Not checked yet. Press Check now when this read is done.");
}

// A read asks only for the passwords it needs: a server whose own password
// is refused still shows what the history store kept of it.
std::vector<WatchedServer> ServerViewModel::PasswordServers(ReadsFrom from) const {
    std::vector<WatchedServer> servers;
    if (from == ReadsFrom::Server) servers.push_back(server_);
    if (from == ReadsFrom::Store && project_.Store) servers.push_back(*project_.Store);
    return servers;
}

OwnedTask<void> ServerViewModel::ReadAsync(QString doing, Work work, ReadsFrom from) {
    // Member by member: GCC 12 mishandles a braced temporary in a coroutine.
    PageRead read;
    read.doing = std::move(doing);
    read.work = std::move(work);
    read.from = from;
    co_await StartRead(std::move(read));
}

OwnedTask<void> ServerViewModel::StartRead(PageRead read) {
    // A second read while one runs would end the busy state under the first.
    if (IsBusy() || !read.work) co_return;
    pending_ = std::move(read);
    co_await read_->ExecuteAsync();
}

OwnedTask<void> ServerViewModel::EnterPasswordAsync() {
    if (!again_) co_return;
    PageRead read = *again_;
    co_await StartRead(std::move(read));
}

void ServerViewModel::SetAgain(std::optional<PageRead> again) {
    const bool before = again_.has_value();
    again_ = std::move(again);
    if (before != again_.has_value()) emit needsPasswordChanged();
}

OwnedTask<void> ServerViewModel::RunRead(PageRead read, std::stop_token token) {
    SetField(doing_, std::optional<QString>(read.doing), &ServerViewModel::doingChanged);
    SetError(QString());
    SetMessage(QString());
    SetAgain(std::nullopt);
    try {
        const std::vector<WatchedServer> servers = PasswordServers(read.from);
        PasswordsKnown known = co_await services_.EnsurePasswordsAsync(servers, read.reason, token);
        if (known.NotRemembered) SetMessage(*known.NotRemembered);
        if (known.Known) {
            bool askAgain = false;
            bool refused = false;
            try {
                co_await read.work(token);
            } catch (const SqlPasswordRequiredException& required) {
                askAgain = true;
                refused = required.WasRefused();
            }
            if (askAgain) {
                const std::optional<QString> reason = refused ? std::optional<QString>(RefusedReason()) : std::nullopt;
                known = co_await services_.EnsurePasswordsAsync(servers, reason, token);
                if (known.NotRemembered) SetMessage(*known.NotRemembered);
                if (known.Known) co_await read.work(token);
            }
        }
    } catch (const SqlPasswordRequiredException& required) {
        // The error says to enter it again: the page offers the way to.
        SetError(desktop::ErrorText::Short(std::current_exception()));
        read.reason = required.WasRefused() ? std::optional<QString>(RefusedReason()) : std::nullopt;
        SetAgain(std::move(read));
    } catch (...) {
        SetError(desktop::ErrorText::Short(std::current_exception()));
    }
    SetField(doing_, std::optional<QString>(), &ServerViewModel::doingChanged);
}

OwnedTask<std::shared_ptr<sql::ISqlService>> ServerViewModel::SqlAsync(std::stop_token token) {
    const std::vector<WatchedServer> servers{server_};
    const SqlLookup lookup = co_await services_.SqlForAsync(servers, token);
    co_return lookup(server_);
}

OwnedTask<void> ServerViewModel::CheckAsync() {
    co_await ReadAsync(CheckingText(), [this](std::stop_token token) { return CheckWork(token); });
}

OwnedTask<void> ServerViewModel::CheckWork(std::stop_token token) {
    std::shared_ptr<sql::ISqlService> sql = co_await SqlAsync(token);
    checks::CheckEnvironment environment;
    environment.UtcNow = clock_;
    const checks::HealthCheckService service(std::move(sql), std::move(environment));
    const HealthReport report = co_await service.CheckAsync(server_.Target, project_.Limits, token);
    Show(report, false);
    if (onChecked_) onChecked_(report);
}

OwnedTask<void> ServerViewModel::ReadTrendsAsync() {
    co_await ReadAsync(QStringLiteral("Reading what ") + Name() + QStringLiteral(" did over the last hour"),
                       [this](std::stop_token token) { return TrendsWork(token); }, ReadsFrom::Store);
}

OwnedTask<void> ServerViewModel::TrendsWork(std::stop_token token) {
    const std::shared_ptr<store::MonitorStore> store = co_await services_.StoreAsync(project_, token);
    if (!store) throw health::MonitorException(NoStoreText());
    const DateTime now = clock_();
    QStringList names;
    for (const ActivityTiles::Row& row : ActivityTiles::Table()) names << row.key.toString();
    store::MetricMap trends = co_await store->MetricsAsync(server_.Target, names, now.AddHours(-1), now, token);
    trends_ = std::move(trends);
    trendsReadAt_ = now;
    ShowTiles();
}

namespace {

// Keys of the items, made unique, paired with the items for a merge.
template <typename Item, typename KeyOf>
std::vector<std::pair<QString, Item>> Keyed(const SharedList<Item>& items, KeyOf keyOf) {
    QStringList keys;
    for (const Item& item : items) keys << keyOf(item);
    keys = DetailTexts::UniqueKeys(std::move(keys));
    std::vector<std::pair<QString, Item>> keyed;
    keyed.reserve(items.size());
    qsizetype i = 0;
    for (const Item& item : items) keyed.emplace_back(keys[i++], item);
    return keyed;
}

template <typename Row, typename Item, typename Make, typename Reset>
void MergeKeyed(desktop::KeyedListModel<Row, QString>& list, const std::vector<std::pair<QString, Item>>& items,
                Make make, Reset reset) {
    list.Merge(
        items, [](const auto& item) { return item.first; },
        [&](const auto& item) {
            auto row = make(item.second);
            row->setObjectName(item.first);
            return row;
        },
        [&](Row& row, const auto& item) { reset(row, item.second); });
}

template <typename Row>
void MergeLines(desktop::KeyedListModel<Row, QString>& list, const std::vector<LineViewModel>& lines) {
    QStringList keys;
    for (const LineViewModel& line : lines) keys << line.Name;
    keys = DetailTexts::UniqueKeys(std::move(keys));
    std::vector<std::pair<QString, LineViewModel>> keyed;
    for (std::size_t i = 0; i < lines.size(); ++i) keyed.emplace_back(keys[static_cast<qsizetype>(i)], lines[i]);
    MergeKeyed(list, keyed, [](const LineViewModel& line) { return std::make_unique<LineRowViewModel>(line); },
               [](LineRowViewModel& row, const LineViewModel& line) { row.Reset(line); });
}

} // namespace

OwnedTask<void> ServerViewModel::ReadFilesAsync() {
    co_await ReadAsync(QStringLiteral("Reading the files of ") + Name(),
                       [this](std::stop_token token) { return FilesWork(token); });
}

OwnedTask<void> ServerViewModel::FilesWork(std::stop_token token) {
    std::shared_ptr<sql::ISqlService> sql = co_await SqlAsync(token);
    const details::ServerDetailsService service(std::move(sql), clock_);
    const details::FileIoReport report = co_await service.FileIoAsync(server_.Target, token);
    MergeKeyed(*files_,
               Keyed(report.Files, [](const details::FileLatency& file) { return file.Database + u'|' + file.File; }),
               [](const details::FileLatency& file) { return std::make_unique<FileRowViewModel>(file); },
               [](FileRowViewModel& row, const details::FileLatency& file) { row.Reset(file); });
    SetField(filesNote_, std::optional<QString>(DetailTexts::FilesNote(report)), &ServerViewModel::filesNoteChanged);
    SetField(hasFiles_, true, &ServerViewModel::hasFilesChanged);
}

OwnedTask<void> ServerViewModel::ReadSessionsAsync() {
    co_await ReadAsync(QStringLiteral("Reading the sessions of ") + Name(),
                       [this](std::stop_token token) { return SessionsWork(token); });
}

OwnedTask<void> ServerViewModel::SessionsWork(std::stop_token token) {
    std::shared_ptr<sql::ISqlService> sql = co_await SqlAsync(token);
    const details::ServerDetailsService service(std::move(sql), clock_);
    const details::SessionsReport report = co_await service.SessionsAsync(server_.Target, token);
    const DateTime readUtc = report.ReadUtc;
    MergeKeyed(*sessions_,
               Keyed(report.Sessions, [](const details::SessionInfo& session) { return QString::number(session.SessionId); }),
               [readUtc](const details::SessionInfo& session) { return std::make_unique<SessionRowViewModel>(session, readUtc); },
               [readUtc](SessionRowViewModel& row, const details::SessionInfo& session) { row.Reset(session, readUtc); });
    SetField(sessionsNote_, std::optional<QString>(DetailTexts::SessionsNote(report)),
             &ServerViewModel::sessionsNoteChanged);
    SetField(hasSessions_, true, &ServerViewModel::hasSessionsChanged);
    // A refused read has its note alone: an empty list there says nothing
    // about the server's sessions.
    SetField(noSessions_, report.Sessions.empty() && !report.Note, &ServerViewModel::noSessionsChanged);
}

OwnedTask<void> ServerViewModel::ReadBackupsAsync() {
    co_await ReadAsync(QStringLiteral("Reading the backups of ") + Name(),
                       [this](std::stop_token token) { return BackupsWork(token); });
}

OwnedTask<void> ServerViewModel::BackupsWork(std::stop_token token) {
    std::shared_ptr<sql::ISqlService> sql = co_await SqlAsync(token);
    const details::ServerDetailsService service(std::move(sql), clock_);
    const details::BackupCalendar calendar = co_await service.BackupCalendarAsync(server_.Target, token);
    MergeKeyed(*backups_, Keyed(calendar.Databases, [](const details::DatabaseBackups& database) { return database.Database; }),
               [](const details::DatabaseBackups& database) { return std::make_unique<BackupRowViewModel>(database); },
               [](BackupRowViewModel& row, const details::DatabaseBackups& database) { row.Reset(database); });
    SetField(backupsNote_, std::optional<QString>(DetailTexts::BackupsNote(calendar)), &ServerViewModel::backupsNoteChanged);
    SetField(hasBackups_, true, &ServerViewModel::hasBackupsChanged);
}

OwnedTask<void> ServerViewModel::ReadInventoryAsync() {
    co_await ReadAsync(QStringLiteral("Reading the inventory of ") + Name(),
                       [this](std::stop_token token) { return InventoryWork(token); });
}

OwnedTask<void> ServerViewModel::InventoryWork(std::stop_token token) {
    std::shared_ptr<sql::ISqlService> sql = co_await SqlAsync(token);
    const inventory::InventoryService service(std::move(sql), clock_);
    const inventory::ServerInventory inventory = co_await service.ReadAsync(server_.Target, token);
    ShowInventory(inventory);
}

void ServerViewModel::ShowInventory(const inventory::ServerInventory& inventory) {
    SetField(inventoryFacts_, std::optional<QString>(DetailTexts::InventoryFacts(inventory.Server)),
             &ServerViewModel::inventoryFactsChanged);
    SetField(findingsHeader_, std::optional<QString>(DetailTexts::FindingsHeader(inventory.Findings.size())),
             &ServerViewModel::findingsHeaderChanged);
    MergeKeyed(*findings_,
               Keyed(inventory.Findings,
                     [](const inventory::InventoryFinding& finding) { return finding.Subject + u'|' + finding.Message; }),
               [](const inventory::InventoryFinding& finding) { return std::make_unique<FindingViewModel>(finding); },
               [](FindingViewModel& row, const inventory::InventoryFinding& finding) { row.Reset(finding); });
    SetField(databasesNote_, inventory.DatabasesNote, &ServerViewModel::databasesNoteChanged);
    std::vector<LineViewModel> lines;
    for (const inventory::InventoryDatabase& database : inventory.Databases) lines.push_back(DetailTexts::DatabaseLine(database));
    MergeLines(*databases_, lines);
    lines.clear();
    for (const inventory::InventorySetting& setting : inventory.Settings) lines.push_back(DetailTexts::SettingLine(setting));
    MergeLines(*settings_, lines);
    lines.clear();
    for (const inventory::InventoryLogin& login : inventory.Logins) lines.push_back(DetailTexts::LoginLine(login));
    // A login may hold several powerful roles: one line each.
    MergeLines(*logins_, lines);
    SetField(hasInventory_, true, &ServerViewModel::hasInventoryChanged);
}

} // namespace quillmar::views

#include "moc_server_view_model.cpp"
