#include "views/server/area_view_model.h"
#include "views/server/detail_rows.h"

#include "views/common/monitor_words.h"

#include "qstring_printer.h"
#include "utc.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quillmar::views {
namespace {

using health::HealthArea;
using health::HealthReport;
using health::HealthState;
using quillmar::test::Utc;

const DateTime kNow = Utc(2026, 11, 1, 10);

// The English culture the texts are written for, in UTC; both restored.
class RowTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (const char* zone = std::getenv("TZ")) oldZone_ = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        if (oldZone_) {
            setenv("TZ", oldZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> oldZone_;
};

template <typename T>
SharedList<T> ListOf(std::vector<T> items) {
    return SharedList<T>(std::move(items));
}

QStringList Details(const HealthReport& report, HealthArea area) {
    return AreaViewModel::DetailsOf(report, area, kNow);
}

TEST_F(RowTextsTest, AreaDetailsTakeTheirRowsAndCutToTen) {
    HealthReport report;
    std::vector<health::WaitInfo> waits;
    for (int i = 0; i < 8; ++i) waits.push_back({u"WAIT"_qs + QString::number(i), u"why"_qs, 0, 0, 45.25});
    report.Waits.Top = ListOf(waits);
    std::vector<health::BlockedSession> blocked;
    for (int i = 0; i < 15; ++i) {
        health::BlockedSession session;
        session.SessionId = 60 + i;
        session.BlockedBy = 57;
        session.WaitSeconds = 95;
        session.Database = u"Sales"_qs;
        session.Statement = u"UPDATE   t\n SET x = 1"_qs;
        blocked.push_back(session);
    }
    report.Blocking.Blocked = ListOf(blocked);

    const QStringList waitLines = Details(report, HealthArea::Waits);
    ASSERT_EQ(waitLines.size(), 5);
    EXPECT_EQ(waitLines[0], u"WAIT0: 45.3%, why"_qs);
    const QStringList blockedLines = Details(report, HealthArea::Blocking);
    ASSERT_EQ(blockedLines.size(), 10);
    EXPECT_EQ(blockedLines[0], u"Session 60 waits on 57 for 2 minutes in Sales: UPDATE t SET x = 1"_qs);

    // Whatever the user's culture, one decimal with a point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Details(report, HealthArea::Waits)[0], u"WAIT0: 45.3%, why"_qs);
}

TEST_F(RowTextsTest, AreaDetailLinesAsTheCardsShowThem) {
    HealthReport report;
    health::RunningQuery query;
    query.SessionId = 77;
    query.Seconds = 45;
    query.Database = u"Sales"_qs;
    query.Statement = QString(300, u'x');
    report.LongQueries.Queries = ListOf(std::vector{query});
    health::DeadlockProcess loser{u"p1"_qs, true, u"Sales"_qs, u"app"_qs};
    health::DeadlockProcess survivor{u"p2"_qs, false, u"Sales"_qs, u"etl"_qs};
    health::DeadlockProcess other{u"p3"_qs, true, u"HR"_qs, u"web"_qs};
    report.Deadlocks.Recent = ListOf(std::vector{
        health::DeadlockInfo{kNow.AddHours(-1), ListOf(std::vector{loser, survivor, other})},
        health::DeadlockInfo{kNow.AddHours(-2), ListOf(std::vector{survivor})}});
    report.Disk.Volumes = ListOf(std::vector{health::VolumeSpace{u"D:\\"_qs, 2048, 100, 4.88, HealthState::Critical, {}}});
    report.LogSpace.Databases = ListOf(std::vector{
        health::LogSpace{u"Sales"_qs, 2048, 80, QString(), HealthState::Warning},
        health::LogSpace{u"HR"_qs, 10, 5, u"NOTHING"_qs, HealthState::Ok}});
    health::DatabaseBackup late;
    late.Database = u"Sales"_qs;
    late.State = HealthState::Critical;
    late.Note = u"No full backup for 9 days."_qs;
    health::DatabaseBackup fine = late;
    fine.Database = u"HR"_qs;
    fine.State = HealthState::Ok;
    report.Backups.Databases = ListOf(std::vector{late, fine});
    report.FailedJobs.Jobs = ListOf(std::vector{health::FailedJob{u"Nightly"_qs, kNow.AddHours(-3), u"Step 2  failed."_qs}});
    health::AvailabilityHealth groups;
    groups.Replicas = ListOf(std::vector{
        health::AvailabilityReplica{u"AG1"_qs, u"SQL02"_qs, u"SECONDARY"_qs, u"DISCONNECTED"_qs, u"NOT_HEALTHY"_qs,
                                    HealthState::Critical},
        health::AvailabilityReplica{u"AG1"_qs, u"SQL01"_qs, u"PRIMARY"_qs, u"CONNECTED"_qs, u"HEALTHY"_qs,
                                    HealthState::Ok}});
    report.AvailabilityGroups = groups;

    struct Case {
        HealthArea area;
        QStringList lines;
    };
    const Case cases[] = {
        {HealthArea::LongQueries,
         {u"Session 77, 45 seconds in Sales: "_qs + QString(120, u'x') + QChar(0x2026)}},
        {HealthArea::Deadlocks,
         {MonitorWords::Local(kNow.AddHours(-1)) + u": app in Sales lost, web in HR lost"_qs,
          MonitorWords::Local(kNow.AddHours(-2)) + u": "_qs}},
        {HealthArea::Disk, {u"D:\\: 4.9% free of 2 GB"_qs}},
        {HealthArea::LogSpace, {u"Sales: 80.0% used of 2 GB, waiting on "_qs}},
        {HealthArea::Backups, {u"Sales: No full backup for 9 days."_qs}},
        // Aged against the card's now, not the check's time.
        {HealthArea::FailedJobs, {u"Nightly, 3 hours ago: Step 2 failed."_qs}},
        {HealthArea::AvailabilityGroups, {u"AG1 on SQL02: SECONDARY, NOT_HEALTHY"_qs}},
        {HealthArea::Cpu, {}},
        {HealthArea::Memory, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Details(report, c.area), c.lines) << static_cast<int>(c.area);

    // Rows that are all fine, and a stored deadlock result without its list.
    HealthReport quiet;
    quiet.LogSpace.Databases = ListOf(std::vector{health::LogSpace{u"HR"_qs, 10, 5, u"NOTHING"_qs, HealthState::Ok}});
    quiet.Backups.Databases = ListOf(std::vector{fine});
    quiet.AvailabilityGroups = health::AvailabilityHealth{};
    quiet.AvailabilityGroups->Replicas = ListOf(std::vector{groups.Replicas[1]});
    for (HealthArea area : {HealthArea::LogSpace, HealthArea::Backups, HealthArea::AvailabilityGroups, HealthArea::Deadlocks}) {
        const AreaViewModel card(quiet, area, kNow);
        EXPECT_FALSE(card.HasDetails()) << static_cast<int>(area);
    }
    const AreaViewModel card(report, HealthArea::LongQueries, kNow);
    EXPECT_EQ(card.Title(), u"Long queries"_qs);
    EXPECT_TRUE(card.HasDetails());
}

details::SessionInfo Session(int id) {
    details::SessionInfo session;
    session.SessionId = id;
    session.Login = u"app"_qs;
    session.Host = u"web01"_qs;
    session.Program = u"Shop"_qs;
    session.Database = u"Sales"_qs;
    session.Status = u"sleeping"_qs;
    session.CpuMs = 1500;
    return session;
}

TEST_F(RowTextsTest, SessionRowsTellWhoWaitsAndBlocks) {
    struct Case {
        const char* name;
        std::function<void(details::SessionInfo&)> change;
        QString doing, wait, blocking, who;
    };
    const Case cases[] = {
        {"idle", [](details::SessionInfo&) {}, u"sleeping"_qs, QString(), QString(), u"app \u00B7 web01 \u00B7 Shop"_qs},
        {"blocked and blocking",
         [](details::SessionInfo& s) {
             s.Command = u"UPDATE"_qs;
             s.WaitType = u"LCK_M_X"_qs;
             s.WaitMs = 2500;
             s.BlockedBy = 57;
             s.Blocking = 2;
             s.OpenTransactions = 1;
             s.Host = u" "_qs;
         },
         u"UPDATE"_qs, u"LCK_M_X 2.5 s"_qs, u"blocked by 57, blocks 2, 1 open transaction"_qs, u"app \u00B7 Shop"_qs},
        {"wait without time",
         [](details::SessionInfo& s) {
             s.WaitType = u"PAGEIOLATCH_SH"_qs;
             s.OpenTransactions = 3;
         },
         u"sleeping"_qs, u"PAGEIOLATCH_SH 0 ms"_qs, u"3 open transactions"_qs, u"app \u00B7 web01 \u00B7 Shop"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        details::SessionInfo session = Session(61);
        c.change(session);
        const SessionRowViewModel row(session, kNow);
        EXPECT_EQ(row.Id(), u"61"_qs);
        EXPECT_EQ(row.Doing(), c.doing);
        EXPECT_EQ(row.Wait(), c.wait);
        EXPECT_EQ(row.Blocking(), c.blocking);
        EXPECT_EQ(row.Who(), c.who);
        EXPECT_EQ(row.Cpu(), u"1.5 s"_qs);
        EXPECT_EQ(row.LastBatch(), QString());
        EXPECT_FALSE(row.HasStatement());
    }
    details::SessionInfo session = Session(62);
    session.LastBatchUtc = kNow.AddMinutes(-5);
    session.Statement = u"SELECT 1"_qs;
    // Aged against the read, whatever the clock says later.
    const SessionRowViewModel row(session, kNow.AddMinutes(-30));
    EXPECT_EQ(row.LastBatch(), u"just now"_qs);
    EXPECT_EQ(row.Statement(), u"SELECT 1"_qs);
}

TEST_F(RowTextsTest, NotesOfTheDetailTabs) {
    details::SessionsReport sessions;
    sessions.ReadUtc = kNow;
    const QString read = u", read "_qs + MonitorWords::Local(kNow) + u'.';
    EXPECT_EQ(DetailTexts::SessionsNote(sessions), u"0 user sessions, 0 running"_qs + read);
    sessions.Sessions = ListOf(std::vector{Session(51)});
    EXPECT_EQ(DetailTexts::SessionsNote(sessions), u"1 user session, 0 running"_qs + read);
    std::vector<details::SessionInfo> twelve;
    for (int i = 0; i < 12; ++i) {
        details::SessionInfo s = Session(51 + i);
        if (i < 3) s.Command = u"SELECT"_qs;
        if (i == 0) s.BlockedBy = 52;
        twelve.push_back(s);
    }
    sessions.Sessions = ListOf(twelve);
    EXPECT_EQ(DetailTexts::SessionsNote(sessions), u"12 user sessions, 3 running, 1 blocked"_qs + read);
    sessions.Note = u"The sign-in needs VIEW SERVER STATE."_qs;
    EXPECT_EQ(DetailTexts::SessionsNote(sessions), u"The sign-in needs VIEW SERVER STATE."_qs);

    details::FileIoReport files;
    files.ReadUtc = kNow;
    files.SinceUtc = kNow.AddDays(-3);
    EXPECT_EQ(DetailTexts::FilesNote(files),
              u"Averages since SQL Server started, 3 days ago. Reads or writes taking 20 ms or more on average are a "
              u"warning, 50 ms critical, once there are 100 of them."_qs);
    files.SinceUtc.reset();
    EXPECT_TRUE(DetailTexts::FilesNote(files).startsWith(u"Averages since SQL Server started. Reads"_qs));

    details::BackupCalendar calendar;
    calendar.From = Utc(2026, 10, 2);
    calendar.To = Utc(2026, 11, 1);
    const QString range = u"2 Oct to 1 Nov, by the server's date: green a full backup, blue a differential, pale log "
                          u"backups only. Hover a day for its backups."_qs;
    EXPECT_EQ(DetailTexts::BackupsNote(calendar), range);
    calendar.Note = u"Azure takes its own backups too."_qs;
    EXPECT_EQ(DetailTexts::BackupsNote(calendar), range + u" Azure takes its own backups too."_qs);
}

TEST_F(RowTextsTest, FileRowsWriteCountsSizesAndLatencies) {
    details::FileLatency file{u"Sales"_qs, u"Sales_log"_qs, u"L:\\Sales_log.ldf"_qs, u"log"_qs, 4096, 0, 5000, 0, 1536,
                              std::nullopt, 21.25, HealthState::Warning};
    const FileRowViewModel row(file);
    EXPECT_EQ(row.Type(), u"log"_qs);
    EXPECT_EQ(row.Size(), u"4 GB"_qs);
    EXPECT_EQ(row.Read(), u"0 (0 MB)"_qs);
    EXPECT_EQ(row.Written(), u"5,000 (1.5 GB)"_qs);
    EXPECT_EQ(row.ReadLatency(), u"-"_qs);
    EXPECT_EQ(row.WriteLatency(), u"21.3 ms"_qs);
    EXPECT_TRUE(row.IsWarning());
    file.Type = u"ROWS"_qs;
    EXPECT_EQ(FileRowViewModel(file).Type(), u"data"_qs);
}

TEST_F(RowTextsTest, BackupCellsAndRows) {
    struct Case {
        details::BackupDay day;
        bool brush;
        QString color;
        double opacity;
        QString backups;
    };
    const DateTime date = Utc(2026, 11, 1);
    const Case cases[] = {
        {{date, 0, 0, 0, 0}, false, {}, 0, u"no backups"_qs},
        {{date, 0, 1, 0, 300}, true, u"#3794ff"_qs, 1, u"1 differential, 300 MB"_qs},
        {{date, 0, 0, 24, 12}, true, u"#2e9e4f"_qs, 0.35, u"24 log backups, 12 MB"_qs},
        {{date, 2, 0, 24, 1536}, true, u"#2e9e4f"_qs, 1, u"2 full backups, 24 log backups, 1.5 GB"_qs},
    };
    for (const Case& c : cases) {
        const BackupCellViewModel cell(c.day);
        EXPECT_EQ(cell.HasBrush(), c.brush) << c.backups.toStdString();
        if (c.brush) {
            EXPECT_EQ(cell.Color().name(), c.color);
        }
        EXPECT_EQ(cell.Opacity(), c.opacity);
        EXPECT_EQ(cell.Tip(), u"Sun 1 Nov: "_qs + c.backups);
    }
    details::DatabaseBackups backups;
    backups.Database = u"Sales"_qs;
    backups.RecoveryModel = u"BULK_LOGGED"_qs;
    backups.State = HealthState::Critical;
    backups.Days = ListOf(std::vector{cases[0].day, details::BackupDay{date.AddDays(1), 1, 0, 0, 10}});
    BackupRowViewModel row(backups);
    EXPECT_EQ(row.Recovery(), u"bulk-logged"_qs);
    EXPECT_TRUE(row.IsCritical());
    ASSERT_EQ(row.DayCount(), 2);
    // A later read keeps the cells of days that did not change.
    BackupCellViewModel* first = row.DayAt(0);
    backups.Days = ListOf(std::vector{cases[0].day, details::BackupDay{date.AddDays(1), 1, 0, 3, 20}});
    row.Reset(backups);
    EXPECT_EQ(row.DayAt(0), first);
    EXPECT_EQ(row.DayAt(1)->Tip(), u"Mon 2 Nov: 1 full backup, 3 log backups, 20 MB"_qs);
}

TEST_F(RowTextsTest, InventoryFactsHeadersAndLines) {
    inventory::InventoryServer server;
    EXPECT_EQ(DetailTexts::InventoryFacts(server), QString());
    server.Release = u"SQL Server 2022"_qs;
    server.Edition = u"Standard Edition (64-bit)"_qs;
    server.Version = u"16.0.4135.4"_qs;
    server.Level = u"RTM"_qs;
    server.Collation = u"Latin1_General_CI_AS"_qs;
    EXPECT_EQ(DetailTexts::InventoryFacts(server),
              u"SQL Server 2022 \u00B7 Standard Edition (64-bit) \u00B7 16.0.4135.4 RTM \u00B7 Latin1_General_CI_AS"_qs);
    server.Update = u"CU12"_qs;
    server.SupportEnds = Utc(2033, 1, 11);
    server.Cpus = 8;
    server.MemoryMb = 16384;
    EXPECT_EQ(DetailTexts::InventoryFacts(server),
              u"SQL Server 2022 \u00B7 Standard Edition (64-bit) \u00B7 16.0.4135.4 RTM CU12 \u00B7 support ends "
              u"1/11/33 \u00B7 8 CPUs \u00B7 16 GB memory \u00B7 Latin1_General_CI_AS"_qs);

    EXPECT_EQ(DetailTexts::FindingsHeader(0), u"Nothing to look at"_qs);
    EXPECT_EQ(DetailTexts::FindingsHeader(3), u"What to look at (3)"_qs);

    inventory::InventoryDatabase database;
    database.Name = u"Sales"_qs;
    database.State = u"ONLINE"_qs;
    database.RecoveryModel = u"FULL"_qs;
    database.CompatibilityLevel = 160;
    database.DataMb = 1229;
    database.LogMb = 256;
    database.Owner = u"sa"_qs;
    EXPECT_EQ(DetailTexts::DatabaseLine(database),
              (LineViewModel{u"Sales"_qs, u"ONLINE, FULL, level 160, data 1.2 GB, log 256 MB, owner sa"_qs}));
    EXPECT_EQ(DetailTexts::SettingLine({u"max server memory (MB)"_qs, 2147483647}),
              (LineViewModel{u"max server memory (MB)"_qs, u"2,147,483,647"_qs}));
    EXPECT_EQ(DetailTexts::LoginLine({u"sysadmin"_qs, u"old_admin"_qs, u"SQL_LOGIN"_qs, true}),
              (LineViewModel{u"old_admin"_qs, u"sysadmin, SQL_LOGIN, turned off"_qs}));
    EXPECT_EQ(DetailTexts::LoginLine({u"sysadmin"_qs, u"sa"_qs, u"SQL_LOGIN"_qs, false}).Detail,
              u"sysadmin, SQL_LOGIN"_qs);

    EXPECT_EQ(DetailTexts::UniqueKeys({u"a"_qs, u"b"_qs, u"a"_qs, u"a#2"_qs, u"a"_qs}),
              (QStringList{u"a"_qs, u"b"_qs, u"a#2"_qs, u"a#2#2"_qs, u"a#3"_qs}));
}

} // namespace
} // namespace quillmar::views
