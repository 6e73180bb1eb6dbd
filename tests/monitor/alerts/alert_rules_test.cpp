#include "monitor/alerts/alert_rules.h"

#include "base/datetime.h"
#include "record_printers.h"

#include <gtest/gtest.h>

namespace quillmar::alerts {
namespace {

using health::HealthState;

TEST(AlertRulesTest, TableJoinsNamesTitlesAndLevels) {
    ASSERT_EQ(AlertRules::All().size(), 34u);
    for (std::size_t i = 0; i < AlertRules::Table().size(); ++i) {
        const auto& entry = AlertRules::Table()[i];
        EXPECT_EQ(static_cast<std::size_t>(entry.Rule), i);
        // Every file name is the member name with a lower-case first letter.
        QString member = quillmar::NameOf(entry.Rule);
        member[0] = member[0].toLower();
        EXPECT_EQ(entry.FileName.toString(), member);
    }
    EXPECT_EQ(AlertRules::NameOf(AlertRule::Waits), u"waits"_qs);
    EXPECT_EQ(AlertRules::TitleOf(AlertRule::Unreachable), u"Server down"_qs);
    EXPECT_EQ(AlertRules::TitleOf(AlertRule::AgentStopped), u"SQL Server Agent"_qs);
    EXPECT_EQ(AlertRules::TitleOf(AlertRule::AwsResource), u"AWS resource"_qs);
    EXPECT_EQ(AlertRules::AreaOf(AlertRule::FailedJobs), std::nullopt);
    EXPECT_EQ(AlertRules::AreaOf(AlertRule::LogSpace), health::HealthArea::LogSpace);
    EXPECT_EQ(AlertRules::DefaultLevelOf(AlertRule::Waits), AlertLevel::Off);
    EXPECT_EQ(AlertRules::DefaultLevelOf(AlertRule::CheckFailed), AlertLevel::Off);
    EXPECT_EQ(AlertRules::DefaultLevelOf(AlertRule::Cpu), AlertLevel::Warning);
    // A number the collector wrote that no rule has.
    EXPECT_EQ(AlertRules::NameOf(static_cast<AlertRule>(40)), u"40"_qs);
    EXPECT_EQ(AlertRules::TitleOf(static_cast<AlertRule>(-1)), u"-1"_qs);
}

TEST(AlertRulesTest, ParseByTrimmedFileNameIgnoringCase) {
    EXPECT_EQ(AlertRules::Parse(u" LongQueries "), AlertRule::LongQueries);
    EXPECT_EQ(AlertRules::Parse(u"AWSRESOURCE"), AlertRule::AwsResource);
    EXPECT_EQ(AlertRules::Parse(u"Long queries"), std::nullopt);
    EXPECT_EQ(AlertRules::Parse(u""), std::nullopt);
}

DateTime At(int hour, int minute) { return DateTime::FromParts(2026, 3, 1, hour, minute, 0, 0, DateTimeKind::Utc); }

store::AlertState Alert(int id, std::optional<DateTime> resolved, DateTime updated, HealthState state) {
    store::AlertState alert;
    alert.Message = QString::number(id);
    alert.ResolvedUtc = resolved;
    alert.UpdatedUtc = updated;
    alert.State = state;
    return alert;
}

QStringList Ids(const std::vector<store::AlertState>& alerts) {
    QStringList ids;
    for (const auto& a : alerts) ids << a.Message;
    return ids;
}

TEST(AlertRulesTest, LatestSortsByTimeThenSeverityAndKeepsTies) {
    const std::vector<store::AlertState> alerts{
        Alert(1, std::nullopt, At(10, 3), HealthState::Warning),
        Alert(2, At(10, 5), At(10, 0), HealthState::Ok),
        Alert(3, std::nullopt, At(10, 3), HealthState::Critical),
        Alert(4, std::nullopt, At(10, 3), HealthState::Warning),
        Alert(5, std::nullopt, At(9, 0), HealthState::Failed),
    };
    EXPECT_EQ(Ids(AlertRules::Latest(alerts, 50)), (QStringList{u"2"_qs, u"3"_qs, u"1"_qs, u"4"_qs, u"5"_qs}));
    EXPECT_EQ(Ids(AlertRules::Latest(alerts, 2)), (QStringList{u"2"_qs, u"3"_qs}));
    EXPECT_TRUE(AlertRules::Latest(alerts, -1).empty());
    EXPECT_TRUE(AlertRules::Latest(alerts, 0).empty());
}

TEST(AlertChannelTest, SecretWordsAndNeed) {
    AlertChannel mail;
    mail.Kind = AlertChannelKind::Email;
    EXPECT_FALSE(mail.NeedsSecret());
    EXPECT_EQ(mail.SecretWords(), u"SMTP password for "_qs);
    mail.User = u"joe"_qs;
    EXPECT_TRUE(mail.NeedsSecret());
    AlertChannel teams;
    teams.Kind = AlertChannelKind::Teams;
    EXPECT_TRUE(teams.NeedsSecret());
    EXPECT_EQ(teams.SecretWords(), u"Teams webhook address"_qs);
    EXPECT_TRUE(teams.ToString().endsWith(u"NeedsSecret = True, SecretWords = Teams webhook address }"));
}

} // namespace
} // namespace quillmar::alerts
