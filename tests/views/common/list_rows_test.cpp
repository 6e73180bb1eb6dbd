#include "views/common/list_rows.h"

#include "monitor/alerts/alert_rules.h"

#include "qstring_printer.h"
#include "signal_log.h"
#include "utc.h"

#include <gtest/gtest.h>

namespace quillmar::views {
namespace {

using health::HealthReport;
using health::HealthState;
using project::MonitorSignIn;
using project::WatchedServer;
using quillmar::test::Utc;
using test::SignalLog;

const DateTime kNow = Utc(2024, 3, 1, 12, 0);

WatchedServer Watched(QString name = QStringLiteral("Shop live"), std::optional<QString> user = QStringLiteral("watcher")) {
    WatchedServer server;
    server.Name = std::move(name);
    server.Target.Server = QStringLiteral("sql01");
    server.Target.Database = QStringLiteral("Sales");
    server.Target.SignIn = sql::SqlSignIn::SqlLogin;
    server.Target.UserName = std::move(user);
    server.SignIn = MonitorSignIn::SqlLogin;
    return server;
}

// A reachable server's report with every area fine, checked at `checked`.
HealthReport Report(DateTime checked, int cpuPercent = 10) {
    HealthReport report;
    report.Target = Watched().Target;
    report.CheckedUtc = checked;
    report.Cpu.SqlPercent = cpuPercent;
    report.AvailabilityGroups.emplace();
    return report;
}

TEST(StateItemViewModel, FlagsWordAndChangeSignals) {
    struct Case {
        std::optional<HealthState> state;
        bool ok, warning, critical, failed;
        const char16_t* word;
    };
    const Case cases[] = {
        {HealthState::Ok, true, false, false, false, u"fine"},
        {HealthState::Warning, false, true, false, false, u"warning"},
        {HealthState::Critical, false, false, true, false, u"critical"},
        {HealthState::Failed, false, false, false, true, u"failed"},
        {HealthState::NotAvailable, false, false, false, false, u"not available"},
        {std::nullopt, false, false, false, false, u"not checked yet"},
    };
    StateItemViewModel item;
    SignalLog log(&item);
    EXPECT_EQ(item.StateText(), QStringLiteral("not checked yet"));
    EXPECT_EQ(item.StateNumber(), -1);
    for (const Case& c : cases) {
        item.SetState(c.state);
        EXPECT_EQ(item.IsOk(), c.ok);
        EXPECT_EQ(item.IsWarning(), c.warning);
        EXPECT_EQ(item.IsCritical(), c.critical);
        EXPECT_EQ(item.IsFailed(), c.failed);
        EXPECT_EQ(item.HasState(), c.state.has_value());
        EXPECT_EQ(item.StateText(), QString::fromUtf16(c.word));
        EXPECT_EQ(log.Take(), (QStringList{"stateChanged", "isOkChanged", "isWarningChanged", "isCriticalChanged",
                                           "isFailedChanged", "stateTextChanged"}));
        item.SetState(c.state);
        EXPECT_EQ(log.Take(), QStringList());
    }
}

TEST(ProjectItemViewModel, NameAndDescription) {
    ProjectItemViewModel item(QStringLiteral("/p/Shop.monitor.json"));
    SignalLog log(&item);
    EXPECT_EQ(item.Key(), QStringLiteral("/p/Shop.monitor.json"));
    EXPECT_EQ(item.Name(), QStringLiteral("Shop"));
    EXPECT_EQ(item.Description(), QStringLiteral("Shop.monitor.json"));

    item.SetError(QStringLiteral("Shop.monitor.json: the file is not JSON."));
    EXPECT_EQ(log.Take(), (QStringList{"errorChanged", "descriptionChanged", "hasErrorChanged"}));
    EXPECT_TRUE(item.HasError());
    EXPECT_EQ(item.Name(), QStringLiteral("Shop"));
    EXPECT_EQ(item.Description(), QStringLiteral("Shop.monitor.json: the file is not JSON."));
    item.SetError(QStringLiteral("Shop.monitor.json: the file is not JSON."));
    EXPECT_EQ(log.Take(), QStringList());
    item.SetError(std::nullopt);
    log.Take();

    project::MonitorProject project;
    project.Path = item.Path();
    project.Name = QStringLiteral("Production");
    project.Servers = SharedList<WatchedServer>({Watched()});
    item.SetProject(project);
    EXPECT_EQ(log.Take(), (QStringList{"projectChanged", "nameChanged", "descriptionChanged"}));
    EXPECT_EQ(item.Name(), QStringLiteral("Production"));
    EXPECT_EQ(item.Description(), QStringLiteral("1 server"));
    item.SetProject(project);
    EXPECT_EQ(log.Take(), QStringList());

    project.Servers = SharedList<WatchedServer>({Watched(), Watched("b"), Watched("c"), Watched("d")});
    project.Store = Watched(QStringLiteral("History store"));
    item.SetProject(project);
    EXPECT_EQ(item.Description(), QStringLiteral("4 servers, with history"));
    project.Name = QString();
    item.SetProject(project);
    EXPECT_EQ(item.Name(), QStringLiteral("Shop"));
}

TEST(ServerRowViewModel, LineOfAReport) {
    const auto withAreas = [](auto change) {
        HealthReport report = Report(kNow);
        change(report);
        return report;
    };
    const std::pair<HealthReport, const char16_t*> cases[] = {
        {withAreas([](HealthReport&) {}), u"All fine"},
        {withAreas([](HealthReport& r) {
             r.Cpu.State = HealthState::NotAvailable;
             r.Error = QStringLiteral("   ");
         }),
         u"All fine"},
        {withAreas([](HealthReport& r) {
             r.Disk.State = HealthState::Critical;
             r.Disk.Summary = QStringLiteral("D: has 3% free.");
         }),
         u"Disk space: D: has 3% free."},
        {withAreas([](HealthReport& r) {
             r.Cpu.State = HealthState::Warning;
             r.Cpu.Summary = QStringLiteral("CPU is high.");
             r.Disk.State = HealthState::Critical;
             r.Disk.Summary = QStringLiteral("D: has 3% free.");
             r.Backups.State = HealthState::Warning;
         }),
         u"Disk space: D: has 3% free. (and 2 more)"},
        // Failed ranks above Warning; equal states keep the areas' order.
        {withAreas([](HealthReport& r) {
             r.Memory.State = HealthState::Warning;
             r.Memory.Summary = QStringLiteral("Memory is low.");
             r.FailedJobs.State = HealthState::Failed;
             r.FailedJobs.Summary = QStringLiteral("Could not check: no access.");
             r.AvailabilityGroups->State = HealthState::Failed;
         }),
         u"Failed jobs: Could not check: no access. (and 2 more)"},
        {withAreas([](HealthReport& r) {
             r.Waits.State = HealthState::Warning;
             r.Waits.Summary = QStringLiteral("Waits on locks.");
             r.LogSpace.State = HealthState::Warning;
         }),
         u"Waits: Waits on locks. (and 1 more)"},
        {HealthReport::Unreachable(Watched().Target, kNow, QStringLiteral("Login failed for user 'watcher'.")),
         u"Login failed for user 'watcher'."},
    };
    for (const auto& [report, line] : cases) EXPECT_EQ(ServerRowViewModel::LineOf(report), QString::fromUtf16(line));
}

TEST(MetricValues, FindsEachNameOnceWithItsLastValue) {
    using health::HealthMetric;
    const MetricValues values = MetricValues::Of(SharedList<HealthMetric>(std::vector<HealthMetric>{
        {QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}, {QStringLiteral("c"), 3}, {QStringLiteral("a"), 4}}));
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at(QStringLiteral("a")), 4.0);
    EXPECT_EQ(values.at(QStringLiteral("b")), 2.0);
    ASSERT_NE(values.Find(QStringLiteral("c")), nullptr);
    EXPECT_EQ(*values.Find(QStringLiteral("c")), 3.0);
    EXPECT_EQ(values.Find(QStringLiteral("A")), nullptr); // names are compared ordinally
    EXPECT_THROW(values.at(QStringLiteral("d")), std::out_of_range);
    EXPECT_EQ(MetricValues().Find(QStringLiteral("a")), nullptr);

    // Equal when names and values are, whichever list the names came from.
    const MetricValues same = MetricValues::Of(SharedList<HealthMetric>(std::vector<HealthMetric>{
        {QStringLiteral("c"), 3}, {QStringLiteral("a"), 4}, {QStringLiteral("b"), 2}}));
    const MetricValues renamed = MetricValues::Of(SharedList<HealthMetric>(std::vector<HealthMetric>{
        {QStringLiteral("a"), 4}, {QStringLiteral("b"), 2}, {QStringLiteral("d"), 3}}));
    EXPECT_EQ(values, same);
    EXPECT_NE(values, renamed);
    EXPECT_EQ(MetricValues(), MetricValues::Of({}));
}

TEST(ServerRowViewModel, ShowKeepsTheLast120Samples) {
    ServerRowViewModel row(Watched());
    SignalLog log(&row);
    EXPECT_EQ(row.Key(), QStringLiteral("shop live"));
    EXPECT_EQ(row.Line(), QStringLiteral("Not checked yet"));
    EXPECT_EQ(row.When(), std::nullopt);
    EXPECT_EQ(row.Where(), QStringLiteral("sql01, Sales, SQL login watcher"));

    HealthReport first = Report(kNow.AddMinutes(-300), 1);
    first.Cpu.State = HealthState::Warning;
    first.Cpu.Summary = QStringLiteral("CPU is high.");
    row.Show(first, kNow);
    EXPECT_EQ(log.Take(), (QStringList{"stateChanged", "isOkChanged", "isWarningChanged", "isCriticalChanged",
                                       "isFailedChanged", "stateTextChanged", "lineChanged", "whenChanged"}));
    EXPECT_EQ(row.State(), HealthState::Warning);
    EXPECT_EQ(row.Line(), QStringLiteral("CPU: CPU is high."));
    EXPECT_EQ(row.When(), QStringLiteral("Checked 5 hours ago"));
    ASSERT_EQ(row.Samples().size(), 1u);
    EXPECT_EQ(row.Samples().front().CheckedUtc, first.CheckedUtc);
    EXPECT_EQ(row.Samples().front().Values.at(QStringLiteral("cpu.sql_percent")), 1.0);

    for (int i = 2; i <= 121; ++i) row.Show(Report(kNow.AddMinutes(-300 + i), i), kNow);
    ASSERT_EQ(row.Samples().size(), 120u);
    EXPECT_EQ(row.Samples().front().Values.at(QStringLiteral("cpu.sql_percent")), 2.0);
    EXPECT_EQ(row.Samples().back().Values.at(QStringLiteral("cpu.sql_percent")), 121.0);
    EXPECT_EQ(row.Samples().back().CheckedUtc, kNow.AddMinutes(-179));
    EXPECT_EQ(row.Report()->CheckedUtc, kNow.AddMinutes(-179));
    EXPECT_EQ(row.State(), HealthState::Ok);
    EXPECT_EQ(row.Line(), QStringLiteral("All fine"));
}

TEST(ServerRowViewModel, PasswordRequestKeepsStateAndTimeUntilTheNextCheck) {
    ServerRowViewModel row(Watched());
    row.Show(Report(kNow.AddSeconds(-30)), kNow);
    SignalLog log(&row);
    row.ShowNeedsPassword();
    EXPECT_EQ(log.Take(), (QStringList{"needsPasswordChanged", "lineChanged"}));
    EXPECT_TRUE(row.NeedsPassword());
    EXPECT_EQ(row.Line(), QStringLiteral("Needs the password for watcher: check it to type it"));
    EXPECT_EQ(row.State(), HealthState::Ok);
    EXPECT_EQ(row.When(), QStringLiteral("Checked just now"));

    // A stored result does not clear the request; the next live check does.
    store::StoredServer stored;
    stored.LastCheckedUtc = kNow;
    stored.LastState = HealthState::Critical;
    row.ShowStored(stored, std::nullopt, kNow);
    EXPECT_TRUE(row.NeedsPassword());
    row.Show(Report(kNow), kNow);
    EXPECT_FALSE(row.NeedsPassword());
}

TEST(ServerRowViewModel, StoredResultOnlyWhenNewerThanTheLiveCheck) {
    const DateTime live = kNow.AddMinutes(-10);
    store::StoredServer stored;
    stored.LastState = HealthState::Warning;
    store::AlertState alert;
    alert.Message = QStringLiteral("Disk D: on sql01 has 4% free.");

    struct Case {
        const char* name;
        std::optional<DateTime> lastChecked;
        std::optional<HealthState> lastState;
        bool withAlert;
        std::optional<HealthState> state;
        QString line;
        std::optional<QString> when;
    };
    const Case cases[] = {
        {"never checked by the collector", std::nullopt, HealthState::Warning, false, HealthState::Ok, "All fine",
         "Checked 10 minutes ago"},
        {"older than the live check", live.AddTicks(-1), HealthState::Warning, false, HealthState::Ok, "All fine",
         "Checked 10 minutes ago"},
        {"as old as the live check", live, HealthState::Critical, true, HealthState::Ok, "All fine",
         "Checked 10 minutes ago"},
        {"newer", live.AddTicks(1), HealthState::Warning, false, HealthState::Warning,
         "Warning, as the collector saw it", "Seen by the collector 10 minutes ago"},
        {"newer without a state", kNow.AddMinutes(-5), std::nullopt, false, std::nullopt,
         "Not checked yet, as the collector saw it", "Seen by the collector 5 minutes ago"},
        {"newer with an alert", kNow.AddSeconds(-5), HealthState::Critical, true, HealthState::Critical,
         "Disk D: on sql01 has 4% free.", "Seen by the collector just now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRowViewModel row(Watched());
        row.Show(Report(live), kNow);
        stored.LastCheckedUtc = c.lastChecked;
        stored.LastState = c.lastState;
        row.ShowStored(stored, c.withAlert ? std::optional(alert) : std::nullopt, kNow);
        EXPECT_EQ(row.State(), c.state);
        EXPECT_EQ(row.Line(), c.line);
        EXPECT_EQ(row.When(), c.when);
        // The live report and its sample stay.
        EXPECT_EQ(row.Report()->CheckedUtc, live);
        EXPECT_EQ(row.Samples().size(), 1u);
    }
    // Without a live check any stored check shows.
    ServerRowViewModel row(Watched());
    stored.LastCheckedUtc = kNow.AddDays(-3);
    stored.LastState = HealthState::Failed;
    row.ShowStored(stored, std::nullopt, kNow);
    EXPECT_EQ(row.Line(), QStringLiteral("Failed, as the collector saw it"));
    EXPECT_EQ(row.When(), QStringLiteral("Seen by the collector 3 days ago"));
}

// The ages of a row are told again at a later time: the same result, an
// older age, and a change notice only when the words differ.
TEST(ServerRowViewModel, AgesAreToldAgainAsTimePasses) {
    ServerRowViewModel row(Watched());
    row.TellAges(kNow);
    EXPECT_EQ(row.When(), std::nullopt) << "nothing shown, no age to tell";

    row.Show(Report(kNow.AddSeconds(-20)), kNow);
    SignalLog log(&row);
    row.TellAges(kNow.AddSeconds(30));
    EXPECT_EQ(log.Take(), QStringList()) << "still just now";
    row.TellAges(kNow.AddMinutes(5));
    EXPECT_EQ(log.Take(), QStringList{"whenChanged"});
    EXPECT_EQ(row.When(), QStringLiteral("Checked 5 minutes ago"));

    store::StoredServer stored;
    stored.LastCheckedUtc = kNow.AddMinutes(4);
    stored.LastState = HealthState::Warning;
    row.ShowStored(stored, std::nullopt, kNow.AddMinutes(5));
    EXPECT_EQ(row.When(), QStringLiteral("Seen by the collector 1 minute ago"));
    row.TellAges(kNow.AddHours(3));
    EXPECT_EQ(row.When(), QStringLiteral("Seen by the collector 3 hours ago"));
    // A password request keeps the time it was shown with, and its age moves on.
    row.ShowNeedsPassword();
    row.TellAges(kNow.AddDays(3));
    EXPECT_EQ(row.When(), QStringLiteral("Seen by the collector 3 days ago"));
}

TEST(AlertRowViewModel, TextsOfTheAlertAndItsAges) {
    store::AlertState alert;
    alert.Key = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    alert.ServerName = QStringLiteral("Shop live");
    alert.Rule = store::AlertRule::Unreachable;
    alert.State = HealthState::Critical;
    alert.Message = QStringLiteral("sql01 could not be reached.");
    alert.FiredUtc = kNow.AddHours(-3);
    alert.UpdatedUtc = kNow.AddSeconds(-20);
    AlertRowViewModel row(alert, kNow);
    EXPECT_EQ(row.Title(), QStringLiteral("Shop live: ") + alerts::AlertRules::TitleOf(store::AlertRule::Unreachable));
    EXPECT_EQ(row.Message(), QStringLiteral("sql01 could not be reached."));
    EXPECT_EQ(row.When(), QStringLiteral("Fired 3 hours ago, changed just now"));
    EXPECT_TRUE(row.IsCritical());
    EXPECT_EQ(row.Key(), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

    // Only its ages move on.
    SignalLog log(&row);
    row.TellAges(kNow.AddMinutes(10));
    EXPECT_EQ(log.Take(), QStringList{"whenChanged"});
    EXPECT_EQ(row.When(), QStringLiteral("Fired 3 hours ago, changed 10 minutes ago"));
    row.TellAges(kNow.AddMinutes(10));
    EXPECT_EQ(log.Take(), QStringList());
}

TEST(ChannelRowViewModel, KindAndDescription) {
    const auto channel = [](alerts::AlertChannelKind kind, std::optional<SharedList<QString>> to,
                            std::optional<QString> user) {
        alerts::AlertChannel made;
        made.Name = QStringLiteral(" Ops Mail ");
        made.Kind = kind;
        made.To = std::move(to);
        made.User = std::move(user);
        return made;
    };
    using alerts::AlertChannelKind;
    const SharedList<QString> two({QStringLiteral("dba@example.com"), QStringLiteral("ops@example.com")});
    struct Case {
        alerts::AlertChannel channel;
        const char16_t* kind;
        const char16_t* unsaved;
        const char16_t* saved;
    };
    const Case cases[] = {
        {channel(AlertChannelKind::Email, two, std::nullopt), u"Email to dba@example.com, ops@example.com",
         u"Email to dba@example.com, ops@example.com, needs no secret",
         u"Email to dba@example.com, ops@example.com, needs no secret"},
        {channel(AlertChannelKind::Email, std::nullopt, std::nullopt), u"Email to ", u"Email to , needs no secret",
         u"Email to , needs no secret"},
        {channel(AlertChannelKind::Email, two, QStringLiteral("mailer")), u"Email to dba@example.com, ops@example.com",
         u"Email to dba@example.com, ops@example.com, secret not saved",
         u"Email to dba@example.com, ops@example.com, secret saved"},
        {channel(AlertChannelKind::Teams, std::nullopt, std::nullopt), u"Teams", u"Teams, secret not saved",
         u"Teams, secret saved"},
        {channel(AlertChannelKind::Slack, std::nullopt, std::nullopt), u"Slack", u"Slack, secret not saved",
         u"Slack, secret saved"},
    };
    for (const Case& c : cases) {
        ChannelRowViewModel row(c.channel);
        EXPECT_EQ(row.Key(), QStringLiteral("ops mail"));
        EXPECT_EQ(row.Kind(), QString::fromUtf16(c.kind));
        EXPECT_EQ(row.Description(), QString::fromUtf16(c.unsaved));
        SignalLog log(&row);
        row.SetSecretSaved(true);
        EXPECT_EQ(log.Take(), (QStringList{"secretSavedChanged", "descriptionChanged"}));
        EXPECT_EQ(row.Description(), QString::fromUtf16(c.saved));
        row.SetSecretSaved(true);
        EXPECT_EQ(log.Take(), QStringList());
    }
}

} // namespace
} // namespace quillmar::views
