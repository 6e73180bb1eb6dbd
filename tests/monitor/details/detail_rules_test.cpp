#include "monitor/details/detail_rules.h"

#include "record_printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillmar;
using namespace quillmar::details;
using health::HealthState;

namespace {

DateTime RuleDay(int y, int m, int d) { return DateTime::FromParts(y, m, d); }

FileLatency RuleFile(const char* database, const char* file, std::optional<double> read, qint64 reads,
                 std::optional<double> write = std::nullopt, qint64 writes = 0) {
    FileLatency f;
    f.Database = QString::fromUtf8(database);
    f.File = QString::fromUtf8(file);
    f.Reads = reads;
    f.Writes = writes;
    f.ReadLatencyMs = read;
    f.WriteLatencyMs = write;
    f.State = DetailRules::LatencyState(read, reads, write, writes);
    return f;
}

std::vector<QString> FileNames(const std::vector<FileLatency>& files) {
    std::vector<QString> names;
    for (const auto& f : files) names.push_back(f.File);
    return names;
}

SessionInfo RuleSession(int id, std::optional<int> blockedBy = std::nullopt, qint64 cpu = 0, bool request = true) {
    SessionInfo s;
    s.SessionId = id;
    s.BlockedBy = blockedBy;
    s.CpuMs = cpu;
    if (request) s.Command = QStringLiteral("SELECT");
    return s;
}

struct SessionMark {
    int id;
    HealthState state;
    int blocking;
    bool operator==(const SessionMark&) const = default;
};

void PrintTo(const SessionMark& m, std::ostream* out) {
    *out << m.id << "/" << quillmar::NameOf(m.state).toStdString() << "/" << m.blocking;
}

std::vector<SessionMark> Marks(const SharedList<SessionInfo>& sessions) {
    std::vector<SessionMark> marks;
    for (const auto& s : sessions) marks.push_back({s.SessionId, s.State, s.Blocking});
    return marks;
}

} // namespace

TEST(DetailRules, LatencyMsRoundsHalvesToEven) {
    EXPECT_EQ(DetailRules::LatencyMs(1999, 100), 20.0);
    EXPECT_EQ(DetailRules::LatencyMs(49500, 99), 500.0);
    EXPECT_EQ(DetailRules::LatencyMs(25, 100), 0.2); // 0.25 to even
    EXPECT_EQ(DetailRules::LatencyMs(75, 100), 0.8); // 0.75 to even
    EXPECT_EQ(DetailRules::LatencyMs(10, 3), 3.3);
    EXPECT_EQ(DetailRules::LatencyMs(0, 7), 0.0);
    EXPECT_EQ(DetailRules::LatencyMs(500, 0), std::nullopt);
    EXPECT_EQ(DetailRules::LatencyMs(500, -1), std::nullopt);
}

TEST(DetailRules, LatencyStateBorders) {
    struct Case {
        std::optional<double> read;
        qint64 reads;
        std::optional<double> write;
        qint64 writes;
        HealthState state;
    };
    const Case cases[] = {
        {DetailRules::LatencyMs(1999, 100), 100, std::nullopt, 0, HealthState::Warning}, // 19.99 rounds to 20.0
        {19.9, 100, std::nullopt, 0, HealthState::Ok},
        {49.9, 100, std::nullopt, 0, HealthState::Warning},
        {50.0, 100, std::nullopt, 0, HealthState::Critical},
        {500.0, 99, std::nullopt, 0, HealthState::Ok}, // under the floor
        {std::nullopt, 0, 20.0, 100, HealthState::Warning},
        {30.0, 100, 60.0, 99, HealthState::Warning}, // the write latency is under its floor
        {30.0, 100, 60.0, 100, HealthState::Critical},
        {std::nullopt, 0, std::nullopt, 0, HealthState::Ok},
        {std::nullopt, 500, std::nullopt, 500, HealthState::Ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetailRules::LatencyState(c.read, c.reads, c.write, c.writes), c.state)
            << c.read.value_or(-1) << " " << c.reads << " " << c.write.value_or(-1) << " " << c.writes;
    }
}

TEST(DetailRules, FilesGoBySeverityWorstLatencyThenDatabase) {
    const std::vector<FileLatency> files{
        RuleFile("gamma", "g1", 1.0, 1000),
        RuleFile("Beta", "b1", 1.0, 1000),
        RuleFile("alpha", "a1", 1.0, 1000),
        RuleFile("Beta", "b2", 1.0, 1000, 1.0, 1000),
        RuleFile("x", "slow-few", 500.0, 99), // Ok, but its latency sorts it first among Ok files
        RuleFile("x", "warning", 25.0, 100),
        RuleFile("x", "critical-write", 1.0, 100, 50.0, 100),
        RuleFile("x", "critical", 80.0, 100),
        RuleFile("x", "idle", std::nullopt, 0),
    };
    EXPECT_EQ(FileNames(DetailRules::OrderFiles(files)),
              (std::vector<QString>{"critical", "critical-write", "warning", "slow-few", "a1", "b1", "b2", "g1",
                                    "idle"}));
}

TEST(DetailRules, SessionsMarkBlockingAndOrderChainsFirst) {
    struct Case {
        const char* label;
        std::vector<SessionInfo> sessions;
        std::vector<SessionMark> marks;
    };
    const Case cases[] = {
        {"one blocker",
         {RuleSession(50, std::nullopt, 900), RuleSession(60, 55), RuleSession(55, std::nullopt, 1), RuleSession(70)},
         {{55, HealthState::Critical, 1}, {60, HealthState::Warning, 0}, {50, HealthState::Ok, 0},
          {70, HealthState::Ok, 0}}},
        {"a chain: blocked outranks blocking",
         {RuleSession(70, 60), RuleSession(60, 55), RuleSession(55)},
         {{55, HealthState::Critical, 1}, {60, HealthState::Warning, 1}, {70, HealthState::Warning, 0}}},
        {"a blocker not in the list",
         {RuleSession(80, 5), RuleSession(81)},
         {{80, HealthState::Warning, 0}, {81, HealthState::Ok, 0}}},
        {"a negative blocker",
         {RuleSession(1), RuleSession(90, -1)},
         {{90, HealthState::Warning, 0}, {1, HealthState::Ok, 0}}},
        {"blocking itself",
         {RuleSession(2), RuleSession(95, 95)},
         {{95, HealthState::Warning, 1}, {2, HealthState::Ok, 0}}},
        {"requests before idle sessions, then CPU, then id",
         {RuleSession(10, std::nullopt, 5, false), RuleSession(11, std::nullopt, 1, true), RuleSession(9, std::nullopt, 5, false),
          RuleSession(12, std::nullopt, 7, true), RuleSession(8, std::nullopt, 1, true), RuleSession(7, std::nullopt, 100, false)},
         {{12, HealthState::Ok, 0}, {8, HealthState::Ok, 0}, {11, HealthState::Ok, 0}, {7, HealthState::Ok, 0},
          {9, HealthState::Ok, 0}, {10, HealthState::Ok, 0}}},
        {"two blockers by CPU", {RuleSession(20), RuleSession(21, 20), RuleSession(30, std::nullopt, 50), RuleSession(31, 30)},
         {{30, HealthState::Critical, 1}, {20, HealthState::Critical, 1}, {21, HealthState::Warning, 0},
          {31, HealthState::Warning, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Marks(DetailRules::Sessions(c.sessions)), c.marks) << c.label;

    // The records given are copied, not changed.
    const std::vector<SessionInfo> given{RuleSession(60, 55), RuleSession(55)};
    const auto marked = DetailRules::Sessions(given);
    EXPECT_EQ(given[1].State, HealthState::Ok);
    EXPECT_EQ(given[1].Blocking, 0);
    SessionInfo expectedHead = given[1];
    expectedHead.State = HealthState::Critical;
    expectedHead.Blocking = 1;
    EXPECT_EQ(marked[0], expectedHead);
}

TEST(DetailRules, Ago) {
    const std::pair<int, const char*> cases[] = {
        {-5, "less than an hour ago"}, {0, "less than an hour ago"}, {1, "60 minutes ago"}, {2, "2 hours ago"},
        {30, "30 hours ago"},          {47, "47 hours ago"},         {48, "2 days ago"},    {169, "7 days ago"},
        {200, "8 days ago"},
    };
    for (const auto& [hours, text] : cases) EXPECT_EQ(DetailRules::Ago(hours), QString::fromUtf8(text)) << hours;
}

TEST(DetailRules, BackupStateAndSummaryBorders) {
    struct Case {
        const char* model;
        std::optional<int> full;
        std::optional<int> log;
        HealthState state;
        const char* summary;
    };
    const Case cases[] = {
        {"FULL", std::nullopt, 1, HealthState::Critical, "Never had a full backup."},
        {"SIMPLE", std::nullopt, std::nullopt, HealthState::Critical, "Never had a full backup."},
        {"SIMPLE", 168, std::nullopt, HealthState::Ok, "Its last full backup was 7 days ago."},
        {"SIMPLE", 169, std::nullopt, HealthState::Warning, "Its last full backup was 7 days ago."},
        {"FULL", 169, 1, HealthState::Warning, "Its last full backup was 7 days ago."},
        {"SIMPLE", 10, std::nullopt, HealthState::Ok, "Its last full backup was 10 hours ago."},
        {"SIMPLE", 0, std::nullopt, HealthState::Ok, "Its last full backup was less than an hour ago."},
        {"SIMPLE", -2, std::nullopt, HealthState::Ok, "Its last full backup was less than an hour ago."},
        {"FULL", 5, std::nullopt, HealthState::Warning,
         "It is in full recovery but has never had a log backup, so its log keeps growing."},
        {"full", 168, std::nullopt, HealthState::Warning,
         "It is in full recovery but has never had a log backup, so its log keeps growing."},
        {"BULK_LOGGED", 24, 30, HealthState::Warning,
         "It is in bulk-logged recovery but its last log backup was 30 hours ago."},
        {"FULL", 24, 25, HealthState::Warning, "It is in full recovery but its last log backup was 25 hours ago."},
        {"FULL", 24, 24, HealthState::Ok, "Its last full backup was 24 hours ago, its last log backup 24 hours ago."},
        {"FULL", 1, 0, HealthState::Ok,
         "Its last full backup was 60 minutes ago, its last log backup less than an hour ago."},
    };
    for (const Case& c : cases) {
        const DatabaseBackups backups = DetailRules::Backups(QStringLiteral("Sales"), QString::fromUtf8(c.model), {},
                                                             RuleDay(2026, 3, 1), RuleDay(2026, 3, 31), c.full, c.log);
        EXPECT_EQ(backups.State, c.state) << c.summary;
        EXPECT_EQ(backups.Summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(backups.HoursSinceFull, c.full);
        EXPECT_EQ(backups.HoursSinceLog, c.log);
        EXPECT_EQ(backups.RecoveryModel, QString::fromUtf8(c.model));
    }
}

TEST(DetailRules, BackupDaysCoverTheWindowAndSumEachDate) {
    const DateTime from = RuleDay(2026, 2, 28);
    const DateTime to = RuleDay(2026, 3, 30);
    const std::vector<BackupDay> rows{
        {RuleDay(2026, 3, 5), 1, 0, 3, 100.25},
        {RuleDay(2026, 3, 5), 0, 1, 2, 0.5},  // a second name of the same database on the same date
        {RuleDay(2026, 3, 6), 0, 1, 2, 10.0},
        {RuleDay(2026, 2, 27), 1, 0, 0, 5.0}, // before the window
        {RuleDay(2026, 3, 31), 1, 0, 0, 5.0}, // after it
        {RuleDay(2026, 2, 28), 0, 0, 4, 1.0},
    };
    const DatabaseBackups backups = DetailRules::Backups(QStringLiteral("Sales"), QStringLiteral("FULL"), rows, from,
                                                         to, 20, 1);
    ASSERT_EQ(backups.Days.size(), 31u);
    for (std::size_t i = 0; i < 31; ++i) EXPECT_EQ(backups.Days[i].Date, from.AddDays(static_cast<double>(i)));
    EXPECT_EQ(backups.Days[0], (BackupDay{from, 0, 0, 4, 1.0}));
    EXPECT_EQ(backups.Days[0].Kind(), BackupDayKind::Log);
    EXPECT_EQ(backups.Days[5], (BackupDay{RuleDay(2026, 3, 5), 1, 1, 5, 100.75}));
    EXPECT_EQ(backups.Days[5].Kind(), BackupDayKind::Full);
    EXPECT_EQ(backups.Days[6], (BackupDay{RuleDay(2026, 3, 6), 0, 1, 2, 10.0}));
    EXPECT_EQ(backups.Days[6].Kind(), BackupDayKind::Differential);
    EXPECT_EQ(backups.Days[30], (BackupDay{to, 0, 0, 0, 0}));
    EXPECT_EQ(backups.Days[30].Kind(), BackupDayKind::None);
    EXPECT_EQ(backups.Days[5].ToString(),
              "BackupDay { Date = 03/05/2026, Full = 1, Differential = 1, Log = 5, SizeMb = 100.75, Kind = Full }");
    // Kind takes no part in equality: it follows from the counts.
    EXPECT_NE(backups.Days[5], (BackupDay{RuleDay(2026, 3, 5), 0, 1, 5, 100.75}));
}

TEST(DetailRules, CalendarMatchesNamesIgnoringCaseAndOrdersBySeverity) {
    const DateTime from = RuleDay(2026, 3, 1);
    const DateTime to = RuleDay(2026, 3, 31);
    const std::vector<DetailRules::NamedDatabase> databases{
        {QStringLiteral("master"), QStringLiteral("SIMPLE")},
        {QStringLiteral("Sales"), QStringLiteral("FULL")},
        {QStringLiteral("archive"), QStringLiteral("SIMPLE")},
        {QStringLiteral("Billing"), QStringLiteral("FULL")},
        {QStringLiteral("model"), QStringLiteral("FULL")},
    };
    const std::vector<DetailRules::NamedDay> days{
        {QStringLiteral("SALES"), {RuleDay(2026, 3, 9), 1, 0, 0, 50.0}},
        {QStringLiteral("sales"), {RuleDay(2026, 3, 9), 0, 0, 2, 1.0}},
        {QStringLiteral("Dropped"), {RuleDay(2026, 3, 9), 1, 0, 0, 9.0}},
    };
    const std::vector<DetailRules::LastBackups> last{
        {QStringLiteral("sales"), 30, 2},
        {QStringLiteral("Sales"), 1, 1}, // a second row of the same name does not count
        {QStringLiteral("MASTER"), 10, std::nullopt},
        {QStringLiteral("Billing"), 20, std::nullopt},
        {QStringLiteral("model"), 200, 1},
        {QStringLiteral("Dropped"), 1, 1},
    };
    const auto calendar = DetailRules::Calendar(databases, days, last, from, to);
    std::vector<QString> names;
    for (const auto& d : calendar) names.push_back(d.Database);
    // archive never had a full backup; Billing and model are late; master and Sales are fine.
    EXPECT_EQ(names, (std::vector<QString>{"archive", "Billing", "model", "master", "Sales"}));
    EXPECT_EQ(calendar[0].State, HealthState::Critical);
    EXPECT_EQ(calendar[1].State, HealthState::Warning);
    EXPECT_EQ(calendar[2].State, HealthState::Warning);
    const DatabaseBackups& sales = calendar[4];
    EXPECT_EQ(sales.HoursSinceFull, 30);
    EXPECT_EQ(sales.HoursSinceLog, 2);
    EXPECT_EQ(sales.Days[8], (BackupDay{RuleDay(2026, 3, 9), 1, 0, 2, 51.0}));
    EXPECT_EQ(calendar[3].HoursSinceFull, 10);
}
