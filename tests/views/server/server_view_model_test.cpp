#include "views/server/server_view_model.h"

#include "monitor/details/detail_statements.h"
#include "monitor/details/server_details_service.h"
#include "monitor/health/health_metrics.h"
#include "monitor/store/monitor_store.h"
#include "views/common/monitor_words.h"

#include "qstring_printer.h"
#include "run_task.h"
#include "server_page_fixture.h"
#include "utc.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quillmar::views {
namespace {

using health::HealthArea;
using health::HealthReport;
using health::HealthState;
using project::WatchedServer;
using quillmar::test::RunTask;
using quillmar::test::Utc;
using test_support::ServerPageTest;

WatchedServer Offline(QString name = QStringLiteral("SQL01")) {
    return test_support::OfflineServer(std::move(name));
}

WatchedServer StoreServer() {
    WatchedServer store = Offline(QStringLiteral("store"));
    store.Target.Database = QStringLiteral("Monitor");
    return store;
}

// A live report of a reachable server with all its facts.
HealthReport Live(DateTime checked) {
    HealthReport report;
    report.CheckedUtc = checked;
    health::ServerFacts facts;
    facts.Name = QStringLiteral("SQL01");
    facts.Edition = QStringLiteral("Standard Edition (64-bit)");
    facts.Version = QStringLiteral("16.0.4135.4");
    facts.Cpus = 8;
    facts.MemoryMb = 32768;
    facts.HostPlatform = QStringLiteral("Windows");
    facts.StartedUtc = checked.AddDays(-3);
    report.Server = facts;
    report.AvailabilityGroups = health::AvailabilityHealth{};
    report.Activity = health::ServerActivity{};
    return report;
}

QStringList Titles(const ServerViewModel& page) {
    QStringList titles;
    for (int i = 0; i < page.Areas().Count(); ++i) titles << page.Areas().At(i)->Title();
    return titles;
}

TileViewModel* Tile(const ServerViewModel& page, QStringView title) {
    return page.Tiles().Find(title.toString());
}

TEST_F(ServerPageTest, StartsEmptyWithItsFixedChoices) {
    const auto page = Page(Offline());
    EXPECT_EQ(page->QueryOrders(), (QStringList{u"CPU"_qs, u"Time"_qs, u"Reads"_qs, u"Writes"_qs, u"Runs"_qs}));
    EXPECT_EQ(page->HourChoices(),
              (QStringList{u"The last hour"_qs, u"6 hours"_qs, u"24 hours"_qs, u"7 days"_qs, u"30 days"_qs}));
    EXPECT_EQ(page->QueryViews(), (QStringList{u"Totals"_qs, u"Per run"_qs}));
    EXPECT_EQ(page->QueryHours(), 2);
    EXPECT_EQ(page->HistoryHours(), 2);
    EXPECT_TRUE(page->QueryDatabase().isEmpty());
    EXPECT_EQ(page->CopyWords(), u"Copy"_qs);
    EXPECT_EQ(page->QuerySources().size(), 2);
    EXPECT_FALSE(page->HasReport());
    EXPECT_FALSE(page->Facts());
    EXPECT_EQ(page->Tab(), 0);
    EXPECT_EQ(page->Where(), MonitorWords::Where(page->Server()));
    // Without a store nothing of it can be read.
    EXPECT_FALSE(page->ReadTrendsCommand()->CanExecute());
    EXPECT_TRUE(page->CheckCommand()->CanExecute());
    // Hours clamp to the table.
    EXPECT_EQ(ServerViewModel::HoursAt(-3), 1);
    EXPECT_EQ(ServerViewModel::HoursAt(3), 168);
    EXPECT_EQ(ServerViewModel::HoursAt(9), 720);
    // The headers follow the per-run flag.
    page->SetQueriesPerRun(true);
    EXPECT_EQ((QStringList{page->CpuHeader(), page->TimeHeader(), page->ReadsHeader(), page->WritesHeader()}),
              (QStringList{u"CPU/RUN"_qs, u"TIME/RUN"_qs, u"READS/RUN"_qs, u"WRITES/RUN"_qs}));
}

TEST_F(ServerPageTest, UpdateTellsOfTheStoreTheSourcesAndThePlaceInOrder) {
    const auto page = Page(Offline());
    QStringList told;
    QObject::connect(page.get(), &ServerViewModel::hasStoreChanged, [&] { told << u"store"_qs; });
    QObject::connect(page.get(), &ServerViewModel::querySourcesChanged, [&] { told << u"sources"_qs; });
    QObject::connect(page.get(), &ServerViewModel::whereChanged, [&] { told << u"where"_qs; });
    project::MonitorProject project = page->Project();
    project.Store = StoreServer();
    page->Update(project, page->Server());
    EXPECT_EQ(told, (QStringList{u"store"_qs, u"sources"_qs, u"where"_qs}));
    EXPECT_EQ(page->QuerySources().last(), u"What the collector kept"_qs);
    EXPECT_TRUE(page->ReadTrendsCommand()->CanExecute());
}

TEST_F(ServerPageTest, TheQueryChoicesGateAndRepeatTheQueriesRead) {
    const auto page = Page(Offline());
    int reads = 0;
    desktop::AsyncCommand reader([&reads](std::stop_token) -> QCoro::Task<void> {
        ++reads;
        co_return;
    }, [&page] { return page->CanReadQueries(); });
    page->SetQueriesReader(&reader);
    QSignalSpy told(&reader, &desktop::AsyncCommand::canExecuteChanged);
    EXPECT_TRUE(reader.CanExecute());
    page->SetQuerySource(1);
    EXPECT_TRUE(page->NeedsDatabase());
    EXPECT_TRUE(page->NeedsHours());
    EXPECT_FALSE(reader.CanExecute());
    page->SetQueryDatabase(u"  "_qs);
    EXPECT_FALSE(reader.CanExecute());
    page->SetQueryDatabase(u"Sales"_qs);
    EXPECT_TRUE(reader.CanExecute());
    EXPECT_EQ(told.size(), 2);

    // Switching totals and per run reads again only once queries are shown.
    page->SetQueryView(1);
    EXPECT_EQ(reads, 0);
    page->SetHasQueries(true);
    page->SetQueryView(0);
    EXPECT_EQ(reads, 1);
    page->SetQueriesReader(nullptr);
}

TEST_F(ServerPageTest, FactsLeaveOutWhatIsNotKnown) {
    struct Case {
        const char* name;
        std::function<void(health::ServerFacts&)> change;
        std::optional<QString> facts;
    };
    const QString all = u"SQL01 \u00B7 Standard Edition (64-bit) \u00B7 16.0.4135.4 \u00B7 8 CPUs \u00B7 32 GB memory "
                        u"\u00B7 Windows \u00B7 started 3 days ago"_qs;
    const Case cases[] = {
        {"all", [](health::ServerFacts&) {}, all},
        {"one processor", [](health::ServerFacts& f) { f.Cpus = 1; },
         u"SQL01 \u00B7 Standard Edition (64-bit) \u00B7 16.0.4135.4 \u00B7 1 CPUs \u00B7 32 GB memory \u00B7 Windows "
         u"\u00B7 started 3 days ago"_qs},
        {"unknowns",
         [](health::ServerFacts& f) {
             f.Cpus.reset();
             f.MemoryMb.reset();
             f.StartedUtc.reset();
             f.HostPlatform = u"  "_qs;
         },
         u"SQL01 \u00B7 Standard Edition (64-bit) \u00B7 16.0.4135.4"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = Page(Offline());
        HealthReport report = Live(now);
        c.change(*report.Server);
        page->Show(report, false);
        EXPECT_EQ(page->Facts(), c.facts);
    }
    const auto page = Page(Offline());
    page->Show(HealthReport::Unreachable({}, now, u"Login timed out."_qs), false);
    EXPECT_FALSE(page->Facts());
}

TEST_F(ServerPageTest, ALiveReportIsSampledAndAStoredOneOpensTheHealthTab) {
    const auto page = Page(Offline());
    page->SetTab(ServerViewModel::InventoryTab);
    page->Show(Live(now.AddSeconds(-20)), false);
    EXPECT_EQ(page->Checked(), u"Checked "_qs + MonitorWords::Local(now.AddSeconds(-20)) + u" (just now)"_qs);
    EXPECT_EQ(page->Samples().size(), 1u);
    EXPECT_EQ(page->Tab(), ServerViewModel::InventoryTab);
    EXPECT_EQ(page->Overall()->State(), HealthState::Ok);
    EXPECT_EQ(page->Overall()->Line(), u"All fine"_qs);

    page->Show(Live(now.AddHours(-2)), true);
    EXPECT_EQ(page->Checked(), u"Stored check from "_qs + MonitorWords::Local(now.AddHours(-2)) + u" (2 hours ago)"_qs);
    EXPECT_EQ(page->Samples().size(), 1u);
    EXPECT_EQ(page->Tab(), ServerViewModel::HealthTab);
}

// The ages on the page move on when told again: when it was checked, when
// SQL Server started and when a job failed; nothing else is redrawn.
TEST_F(ServerPageTest, AgesOnThePageAreToldAgainAsTimePasses) {
    const auto page = Page(Offline());
    page->TellAges(now);
    EXPECT_FALSE(page->Checked()) << "no report, nothing to tell";

    HealthReport report = Live(now.AddSeconds(-20));
    report.FailedJobs.State = HealthState::Warning;
    report.FailedJobs.Summary = u"1 job failed."_qs;
    report.FailedJobs.Jobs = SharedList<health::FailedJob>({{u"Nightly"_qs, now.AddHours(-3), u"Step 2 failed."_qs}});
    page->Show(report, false);
    AreaViewModel* jobs = page->Areas().At(0);
    ASSERT_EQ(jobs->Area(), HealthArea::FailedJobs);
    EXPECT_EQ(jobs->Details(), QStringList{u"Nightly, 3 hours ago: Step 2 failed."_qs});
    const QString local = MonitorWords::Local(now.AddSeconds(-20));
    EXPECT_EQ(page->Checked(), u"Checked "_qs + local + u" (just now)"_qs);

    QSignalSpy checked(page.get(), &ServerViewModel::checkedChanged);
    QSignalSpy facts(page.get(), &ServerViewModel::factsChanged);
    QSignalSpy card(jobs, &AreaViewModel::cardChanged);
    QSignalSpy areas(page->AreasModel(), &QAbstractItemModel::rowsRemoved);
    page->TellAges(now.AddMinutes(5));
    EXPECT_EQ(page->Checked(), u"Checked "_qs + local + u" (5 minutes ago)"_qs);
    EXPECT_EQ(page->Areas().At(0), jobs) << "the cards stay";
    EXPECT_EQ(jobs->Details(), QStringList{u"Nightly, 3 hours ago: Step 2 failed."_qs});
    EXPECT_EQ(card.count(), 0) << "three hours are still three hours";
    EXPECT_EQ(facts.count(), 0);
    page->TellAges(now.AddDays(2));
    EXPECT_EQ(page->Checked(), u"Checked "_qs + local + u" (2 days ago)"_qs);
    EXPECT_EQ(jobs->Details(), QStringList{u"Nightly, 2 days ago: Step 2 failed."_qs});
    EXPECT_TRUE(page->Facts()->endsWith(u"started 5 days ago"_qs)) << page->Facts()->toStdString();
    EXPECT_EQ(checked.count(), 2);
    EXPECT_EQ(facts.count(), 1);
    EXPECT_EQ(card.count(), 1);
    EXPECT_EQ(areas.count(), 0);

    // A stored check keeps saying so.
    page->Show(Live(now.AddHours(-2)), true);
    page->TellAges(now.AddHours(1));
    EXPECT_EQ(page->Checked(), u"Stored check from "_qs + MonitorWords::Local(now.AddHours(-2)) + u" (3 hours ago)"_qs);
}

TEST_F(ServerPageTest, AreasThatNeedALookComeFirstWorstFirst) {
    const auto page = Page(Offline());
    HealthReport report = Live(now);
    report.LongQueries.State = HealthState::Warning;
    report.Disk.State = HealthState::Critical;
    report.Memory.State = HealthState::Critical;
    report.Backups.State = HealthState::NotAvailable;
    page->Show(report, false);
    EXPECT_EQ(Titles(*page), (QStringList{u"Memory"_qs, u"Disk space"_qs, u"Long queries"_qs, u"CPU"_qs, u"Waits"_qs,
                                         u"Blocking"_qs, u"Deadlocks"_qs, u"Log space"_qs, u"Backups"_qs,
                                         u"Failed jobs"_qs, u"Availability groups"_qs}));
    // A later report moves the cards it changes and keeps the card objects.
    AreaViewModel* memory = page->Areas().At(0);
    report.Memory.State = HealthState::Ok;
    report.Memory.Summary = u"Plenty."_qs;
    page->Show(report, false);
    EXPECT_EQ(Titles(*page).first(), u"Disk space"_qs);
    EXPECT_EQ(page->Areas().Find(static_cast<int>(HealthArea::Memory)), memory);
    EXPECT_EQ(memory->Summary(), u"Plenty."_qs);
    EXPECT_TRUE(memory->IsOk());
}

TEST_F(ServerPageTest, TilesAndNotesFollowTheChecksRunHere) {
    const auto page = Page(Offline());
    HealthReport first = Live(now.AddMinutes(-5));
    first.Activity->BatchRequestsPerSecond = 3.14;
    first.Activity->TransactionsPerSecond = 0;
    page->Show(first, false);
    EXPECT_EQ(page->Tiles().Count(), 14);
    EXPECT_EQ(Tile(*page, u"Batch requests/sec")->Value(), u"3.1"_qs);
    EXPECT_FALSE(Tile(*page, u"Batch requests/sec")->HasLine());
    EXPECT_EQ(Tile(*page, u"Page life")->Value(), u"-"_qs);
    EXPECT_EQ(page->TrendNote(), u"Check again to start the lines. Set a history store to keep them."_qs);
    EXPECT_EQ(page->ActivityNote(), std::nullopt);

    HealthReport second = Live(now);
    second.Activity->BatchRequestsPerSecond = 250.4;
    second.Activity->TransactionsPerSecond = 0;
    page->Show(second, false);
    TileViewModel* batches = Tile(*page, u"Batch requests/sec");
    EXPECT_EQ(batches->Value(), u"250"_qs);
    EXPECT_TRUE(batches->HasLine());
    EXPECT_EQ(batches->Caption(), u"High 250"_qs);
    // A line of zeros has no caption.
    EXPECT_TRUE(Tile(*page, u"Transactions/sec")->HasLine());
    EXPECT_FALSE(Tile(*page, u"Transactions/sec")->Caption());
    EXPECT_EQ(page->TrendNote(), u"The lines are the 2 checks run here."_qs);

    // An unreachable server has no figures at all.
    page->Show(HealthReport::Unreachable({}, now, u"Login timed out."_qs), false);
    for (int i = 0; i < page->Tiles().Count(); ++i) EXPECT_EQ(page->Tiles().At(i)->Value(), u"-"_qs);
    EXPECT_EQ(page->ActivityNote(), u"Login timed out."_qs);
    // A stored report from before sampling.
    HealthReport old = Live(now);
    old.Activity.reset();
    page->Show(old, true);
    EXPECT_EQ(page->ActivityNote(), u"This check was kept before Quillmar sampled what a server is doing."_qs);
}

TEST_F(ServerPageTest, The121stSampleDropsTheOldest) {
    const auto page = Page(Offline());
    for (int i = 0; i < 121; ++i) {
        HealthReport report = Live(now.AddMinutes(i - 121));
        report.Activity->BatchRequestsPerSecond = i;
        page->Show(report, false);
    }
    ASSERT_EQ(page->Samples().size(), 120u);
    EXPECT_EQ(page->Samples().front().CheckedUtc, now.AddMinutes(-120));
    EXPECT_EQ(page->Samples().front().Values.at(health::MetricNames::BatchRequestsPerSec.toString()), 1.0);
    EXPECT_EQ(page->TrendNote(), u"The lines are the 120 checks run here."_qs);
    EXPECT_EQ(Tile(*page, u"Batch requests/sec")->Points().size(), 120u);
}

TEST(ActivityTilesTest, FiguresAreWrittenByTheirFormat) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        double value;
        TileFormat format;
        QString text;
    };
    const Case cases[] = {
        {75, TileFormat::Seconds, u"75 seconds"_qs},    {7200, TileFormat::Seconds, u"2 hours"_qs},
        {3.14, TileFormat::Rate, u"3.1"_qs},            {250.4, TileFormat::Rate, u"250"_qs},
        {12345.6, TileFormat::Rate, u"12,346"_qs},      {0.125, TileFormat::Megabytes, u"0.13"_qs},
        {2, TileFormat::Megabytes, u"2"_qs},            {1234, TileFormat::Count, u"1,234"_qs},
    };
    for (const Case& c : cases) EXPECT_EQ(ActivityTiles::Write(c.value, c.format), c.text) << c.value;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ActivityTiles::Write(3.14, TileFormat::Rate), u"3,1"_qs);
    QLocale::setDefault(QLocale::c());
}

// ---- Against the simulator ----

TEST_F(ServerPageTest, EveryReadFillsItsTab) {
    const auto simulator = quillmar::test::StartSimulator(test_support::WholeServerScript());
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));

    Run(page->CheckCommand());
    EXPECT_EQ(page->Error(), QString());
    ASSERT_TRUE(page->HasReport());
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(*page->Report(), checked[0]);
    EXPECT_EQ(page->Report()->CheckedUtc, now);
    EXPECT_EQ(page->Areas().Count(), static_cast<int>(page->Report()->Checks().size()));
    EXPECT_TRUE(page->Facts());
    EXPECT_EQ(page->Samples().size(), 1u);
    EXPECT_FALSE(page->IsBusy());
    EXPECT_FALSE(page->Doing());

    Run(page->ReadFilesCommand());
    EXPECT_TRUE(page->HasFiles());
    EXPECT_GT(page->Files().Count(), 0);
    EXPECT_TRUE(page->FilesNote()->startsWith(u"Averages since SQL Server started, "_qs));

    Run(page->ReadSessionsCommand());
    EXPECT_TRUE(page->HasSessions());
    EXPECT_EQ(page->NoSessions(), page->Sessions().Count() == 0);
    EXPECT_TRUE(page->SessionsNote()->endsWith(u", read "_qs + MonitorWords::Local(now) + u'.'));

    Run(page->ReadBackupsCommand());
    EXPECT_TRUE(page->HasBackups());
    ASSERT_GT(page->Backups().Count(), 0);
    EXPECT_EQ(page->Backups().At(0)->DayCount(), 31);

    Run(page->ReadInventoryCommand());
    EXPECT_TRUE(page->HasInventory());
    EXPECT_FALSE(page->InventoryFactsText().isEmpty());
    EXPECT_TRUE(page->FindingsHeader());
    EXPECT_GT(page->Databases().Count(), 0);
    EXPECT_GT(page->Settings().Count(), 0);
    EXPECT_EQ(page->Error(), QString());

    // A second read merges: the rows stay the same objects.
    FileRowViewModel* file = page->Files().At(0);
    Run(page->ReadFilesCommand());
    EXPECT_EQ(page->Files().At(0), file);
}

TEST_F(ServerPageTest, EachKindOfServerFillsEveryTab) {
    struct Case {
        const char* check;
        const char* details;
        const char* inventory;
        const char* backupsNote;
    };
    const Case cases[] = {
        {"sqlserver-linux", "details-sqlserver", "inventory-sqlserver", nullptr},
        {"azure-sql-database", "details-azure-sql-database", "inventory-azure-sql-database",
         "Azure takes the backups itself, and keeps them for the days its retention policy says."},
        {"azure-sql-managed-instance", "details-azure-sql-managed-instance", "inventory-azure-sql-managed-instance",
         "Azure takes its own backups too. This shows the backups SQL Server keeps in msdb."},
        {"amazon-rds", "details-amazon-rds", "inventory-amazon-rds",
         "Amazon RDS takes its own backups as snapshots, which do not show here. This shows the backups SQL Server "
         "keeps in msdb, such as native backups."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        const auto simulator = quillmar::test::StartSimulator(test_support::WholeServerScript(
            QString::fromUtf8(c.check), QString::fromUtf8(c.details), QString::fromUtf8(c.inventory)));
        sql.Remember(*simulator);
        const auto page = Page(test_support::WatchedOn(*simulator, QString::fromUtf8(c.check)));
        for (desktop::AsyncCommand* read : {page->CheckCommand(), page->ReadFilesCommand(), page->ReadSessionsCommand(),
                                            page->ReadBackupsCommand(), page->ReadInventoryCommand()}) {
            Run(read);
            EXPECT_EQ(page->Error(), QString());
        }
        ASSERT_TRUE(page->HasReport());
        EXPECT_FALSE(page->Report()->Error);
        EXPECT_TRUE(page->HasFiles() && page->HasSessions() && page->HasBackups() && page->HasInventory());
        EXPECT_GT(page->Files().Count(), 0);
        if (c.backupsNote) {
            EXPECT_TRUE(page->BackupsNote()->endsWith(QString::fromUtf8(c.backupsNote)));
        }
        EXPECT_FALSE(page->InventoryFactsText().isEmpty());
    }
}

TEST_F(ServerPageTest, DetailTabsReadOnTheirFirstVisitUntilAReadSucceeds) {
    QJsonObject script = test_support::WholeServerScript();
    // The first files read fails; every later one answers.
    QJsonArray files = quillmar::test::Responses(script, details::statements::ServerFiles);
    files.prepend(quillmar::test::ErrorResponse(50000, u"The disk went away."_qs, 16));
    quillmar::test::SetResponses(script, details::statements::ServerFiles, files);
    const auto simulator = quillmar::test::StartSimulator(script);
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));

    page->SetTab(ServerViewModel::DataIoTab);
    EXPECT_TRUE(page->IsBusy());
    EXPECT_EQ(page->Doing(), u"Reading the files of SQL01"_qs);
    Settle(*page);
    EXPECT_FALSE(page->HasFiles());
    EXPECT_TRUE(page->Error().contains(u"The disk went away."_qs)) << page->Error().toStdString();

    page->SetTab(ServerViewModel::HealthTab);
    EXPECT_FALSE(page->IsBusy());
    page->SetTab(ServerViewModel::DataIoTab);
    Settle(*page);
    EXPECT_TRUE(page->HasFiles());
    EXPECT_EQ(page->Error(), QString());

    const qsizetype statements = simulator->Statements().size();
    page->SetTab(ServerViewModel::HealthTab);
    page->SetTab(ServerViewModel::DataIoTab);
    EXPECT_FALSE(page->IsBusy());
    EXPECT_EQ(simulator->Statements().size(), statements);

    // Sessions and backups likewise; inventory and top queries never.
    page->SetTab(ServerViewModel::SessionsTab);
    Settle(*page);
    EXPECT_TRUE(page->HasSessions());
    page->SetTab(ServerViewModel::BackupsTab);
    Settle(*page);
    EXPECT_TRUE(page->HasBackups());
    page->SetTab(ServerViewModel::InventoryTab);
    page->SetTab(ServerViewModel::TopQueriesTab);
    EXPECT_FALSE(page->IsBusy());
    EXPECT_FALSE(page->HasInventory());
}

TEST_F(ServerPageTest, RefusedSessionsShowTheirNoteAlone) {
    QJsonObject script = test_support::WholeServerScript();
    quillmar::test::SetResponses(script, details::statements::Sessions,
                       QJsonArray{quillmar::test::ErrorResponse(300, u"VIEW SERVER STATE permission was denied."_qs)});
    const auto simulator = quillmar::test::StartSimulator(script);
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    Run(page->ReadSessionsCommand());
    EXPECT_TRUE(page->HasSessions());
    EXPECT_EQ(page->Sessions().Count(), 0);
    EXPECT_EQ(page->SessionsNote(), details::ServerDetailsService::ViewServerStateNote);
    EXPECT_FALSE(page->NoSessions());
}

TEST_F(ServerPageTest, TheActivityTabReadsTheStoreWhenItsTrendsAreOldOrMissing) {
    QJsonArray points;
    points.append(QJsonArray{health::MetricNames::BatchRequestsPerSec.toString(), u"2026-11-01T09:10:00"_qs, 40.0});
    points.append(QJsonArray{health::MetricNames::BatchRequestsPerSec.toString(), u"2026-11-01T09:40:00"_qs, 80.0});
    const QJsonArray columns{QJsonObject{{u"name"_qs, u"Name"_qs}, {u"type"_qs, u"varchar(64)"_qs}},
                             QJsonObject{{u"name"_qs, u"CheckedUtc"_qs}, {u"type"_qs, u"datetime2(3)"_qs}},
                             QJsonObject{{u"name"_qs, u"Value"_qs}, {u"type"_qs, u"float"_qs}}};
    const QJsonObject answer{
        {u"match"_qs, QJsonObject{{u"equals"_qs, store::MonitorStore::MetricsStatement(14)}}},
        {u"responses"_qs, QJsonArray{QJsonObject{{u"columns"_qs, columns}, {u"rows"_qs, points}}}}};
    const auto storeSimulator = quillmar::test::StartSimulator(QJsonObject{{u"statements"_qs, QJsonArray{answer}}});
    sql.Remember(*storeSimulator);
    const auto page = Page(Offline(), test_support::WatchedOn(*storeSimulator, u"store"_qs, u"Monitor"_qs));

    HealthReport report = Live(now);
    report.Activity->BatchRequestsPerSecond = 12;
    report.Activity->TransactionsPerSecond = 5;
    page->Show(report, false);
    EXPECT_EQ(page->TrendNote(), u"The lines show the last hour from the history store once it is read."_qs);

    page->SetTab(ServerViewModel::ActivityTab);
    EXPECT_EQ(page->Doing(), u"Reading what SQL01 did over the last hour"_qs);
    Settle(*page);
    EXPECT_EQ(page->Error(), QString());
    EXPECT_EQ(page->TrendsReadAt(), now);
    EXPECT_EQ(page->TrendNote(), u"The lines are the last hour, from the history store."_qs);
    // The stored points draw their tile; a key the store kept nothing of
    // keeps its samples (one here: no line).
    EXPECT_TRUE(Tile(*page, u"Batch requests/sec")->HasLine());
    EXPECT_EQ(Tile(*page, u"Batch requests/sec")->Caption(), u"High 80"_qs);
    EXPECT_FALSE(Tile(*page, u"Transactions/sec")->HasLine());
    EXPECT_EQ(storeSimulator->Statements().size(), 1);

    // Five minutes on, the trends are still fresh; a moment later they are not.
    now = now.AddMinutes(5);
    page->SetTab(ServerViewModel::HealthTab);
    page->SetTab(ServerViewModel::ActivityTab);
    EXPECT_FALSE(page->IsBusy());
    now = now.AddSeconds(1);
    page->SetTab(ServerViewModel::HealthTab);
    page->SetTab(ServerViewModel::ActivityTab);
    Settle(*page);
    EXPECT_EQ(storeSimulator->Statements().size(), 2);
    EXPECT_EQ(page->TrendsReadAt(), now);

    // The project lost its store: no read, and a read forced by hand says why.
    project::MonitorProject project = page->Project();
    project.Store.reset();
    page->Update(project, page->Server());
    EXPECT_FALSE(page->ReadTrendsCommand()->CanExecute());
    RunTask(page->ReadTrendsAsync());
    EXPECT_EQ(page->Error(), ServerViewModel::NoStoreText());
    EXPECT_EQ(page->TrendsReadAt(), now);
}

// ---- The password flow ----

TEST_F(ServerPageTest, ACancelledPromptEndsTheReadQuietly) {
    const auto simulator = quillmar::test::StartSimulator(test_support::WholeServerScript());
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    windows->answers = {std::nullopt};
    Run(page->ReadFilesCommand());
    ASSERT_EQ(windows->prompts.size(), 1u);
    EXPECT_EQ(windows->prompts[0].user, u"monitor"_qs);
    EXPECT_FALSE(windows->prompts[0].reason);
    EXPECT_EQ(page->Error(), QString());
    EXPECT_FALSE(page->IsBusy());
    EXPECT_FALSE(page->Doing());
    EXPECT_FALSE(page->HasFiles());
    EXPECT_TRUE(simulator->Statements().isEmpty());
    // Cancelled, there is nothing to enter again: Check now asks anew.
    EXPECT_FALSE(page->NeedsPassword());
}

TEST_F(ServerPageTest, ARefusedPasswordIsAskedForOnceMore) {
    const auto simulator = quillmar::test::StartSimulator(test_support::WholeServerScript());
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    windows->answers = {u"wrong"_qs, quillmar::test::kSimulatorPassword};
    Run(page->ReadFilesCommand());
    ASSERT_EQ(windows->prompts.size(), 2u);
    EXPECT_FALSE(windows->prompts[0].reason);
    EXPECT_EQ(windows->prompts[1].reason, u"SQL Server refused the password. Type it again."_qs);
    EXPECT_EQ(page->Error(), QString());
    EXPECT_TRUE(page->HasFiles());

    // Refused twice: the second refusal is the error, with no third prompt.
    const auto other = quillmar::test::StartSimulator(test_support::WholeServerScript());
    const auto second = Page(test_support::WatchedOn(*other, u"SQL02"_qs));
    windows->prompts.clear();
    windows->answers = {u"wrong"_qs, u"wrong again"_qs, quillmar::test::kSimulatorPassword};
    Run(second->ReadSessionsCommand());
    EXPECT_EQ(windows->prompts.size(), 2u);
    EXPECT_EQ(second->Error(), u"SQL Server refused the password for monitor on "_qs + other->ServerName() +
                                   u". Enter it again."_qs);
    EXPECT_FALSE(second->HasSessions());
    EXPECT_FALSE(second->IsBusy());

    // Where the page says to enter it again, it can: the prompt comes back
    // saying why, and the read that failed runs again.
    EXPECT_TRUE(second->NeedsPassword());
    ASSERT_TRUE(second->EnterPasswordCommand()->CanExecute());
    windows->prompts.clear();
    Run(second->EnterPasswordCommand());
    ASSERT_EQ(windows->prompts.size(), 1u);
    EXPECT_EQ(windows->prompts[0].name, u"SQL02"_qs);
    EXPECT_EQ(windows->prompts[0].reason, ServerViewModel::RefusedReason());
    EXPECT_EQ(second->Error(), QString());
    EXPECT_TRUE(second->HasSessions());
    EXPECT_FALSE(second->NeedsPassword());
    EXPECT_FALSE(second->EnterPasswordCommand()->CanExecute());
}

// A read that waits until it is let go.
desktop::OwnedTask<void> Held(bool* released, int* runs) {
    ++*runs;
    while (!*released) co_await async::Delay(std::chrono::milliseconds(5), {});
}

TEST_F(ServerPageTest, AReadAskedForWhileAnotherRunsIsRefused) {
    const auto page = Page(Offline());
    bool released = false;
    int first = 0;
    int second = 0;
    QStringList busy;
    QObject::connect(page.get(), &ServerViewModel::isBusyChanged,
                     [&] { busy << (page->IsBusy() ? u"busy"_qs : u"idle"_qs); });
    auto running = page->ReadAsync(u"First"_qs, [&](std::stop_token) { return Held(&released, &first); });
    EXPECT_TRUE(page->IsBusy());
    EXPECT_FALSE(page->CheckCommand()->CanExecute());
    RunTask(page->ReadAsync(u"Second"_qs, [&](std::stop_token) { return Held(&released, &second); }));
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(page->IsBusy());
    EXPECT_EQ(page->Doing(), u"First"_qs);
    released = true;
    RunTask(std::move(running));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(busy, (QStringList{u"busy"_qs, u"idle"_qs}));
    EXPECT_TRUE(page->CheckCommand()->CanExecute());
}

TEST_F(ServerPageTest, ATabShownWhileTheCheckRunsReadsOnceThePageIsIdle) {
    const auto simulator = quillmar::test::StartSimulator(test_support::WholeServerScript());
    sql.Remember(*simulator);
    const auto page = Page(test_support::WatchedOn(*simulator, u"SQL01"_qs));
    bool released = false;
    int runs = 0;
    auto running = page->ReadAsync(u"Checking SQL01"_qs, [&](std::stop_token) { return Held(&released, &runs); });
    page->SetTab(ServerViewModel::DataIoTab);
    // Left again before the page is idle: only the tab on show reads then.
    page->SetTab(ServerViewModel::SessionsTab);
    EXPECT_EQ(page->Doing(), u"Checking SQL01"_qs);
    released = true;
    RunTask(std::move(running));
    EXPECT_TRUE(quillmar::test::WaitUntil([&] { return page->HasSessions() && !page->IsBusy(); }));
    EXPECT_FALSE(page->HasFiles());
    EXPECT_EQ(page->Error(), QString());
}

TEST_F(ServerPageTest, TheNotCheckedNoteSaysWhatThePageDoes) {
    const auto page = Page(Offline());
    QSignalSpy told(page.get(), &ServerViewModel::notCheckedChanged);
    EXPECT_EQ(page->NotChecked(), u"Not checked yet. Press Check now."_qs);
    bool released = false;
    int runs = 0;
    // The page's check: the note does not ask for what runs already.
    auto checking = page->ReadAsync(page->CheckingText(), [&](std::stop_token) { return Held(&released, &runs); });
    EXPECT_EQ(page->NotChecked(), u"Checking now. The results show here when the check is done."_qs);
    EXPECT_GT(told.count(), 0);
    released = true;
    RunTask(std::move(checking));
    EXPECT_EQ(page->NotChecked(), u"Not checked yet. Press Check now."_qs);
    // Another read: Check now waits for it.
    released = false;
    auto reading = page->ReadAsync(u"Reading the files of SQL01"_qs, [&](std::stop_token) { return Held(&released, &runs); });
    EXPECT_EQ(page->NotChecked(), u"Not checked yet. Press Check now when this read is done."_qs);
    released = true;
    RunTask(std::move(reading));
}

} // namespace
} // namespace quillmar::views
