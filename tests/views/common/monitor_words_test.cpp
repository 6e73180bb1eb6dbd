#include "views/common/monitor_words.h"

#include "qstring_printer.h"
#include "utc.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace quillmar::views {
namespace {

using health::HealthArea;
using health::HealthState;
using project::MonitorSignIn;
using project::WatchedServer;
using quillmar::test::Utc;

WatchedServer Server(QString server, QString database, MonitorSignIn signIn, std::optional<QString> user = {}) {
    WatchedServer watched;
    watched.Name = QStringLiteral("Shop");
    watched.Target.Server = std::move(server);
    watched.Target.Database = std::move(database);
    watched.Target.UserName = std::move(user);
    watched.SignIn = signIn;
    return watched;
}

TEST(MonitorWords, StatesAndAreas) {
    const std::pair<std::optional<HealthState>, const char16_t*> states[] = {
        {HealthState::Ok, u"fine"},
        {HealthState::Warning, u"warning"},
        {HealthState::Critical, u"critical"},
        {HealthState::NotAvailable, u"not available"},
        {HealthState::Failed, u"failed"},
        {std::nullopt, u"not checked yet"},
        {static_cast<HealthState>(5), u"not checked yet"},
        {static_cast<HealthState>(-1), u"not checked yet"},
    };
    for (const auto& [state, word] : states) EXPECT_EQ(MonitorWords::State(state), QString::fromUtf16(word));

    const char16_t* areas[] = {u"CPU",       u"Memory",    u"Waits",   u"Blocking",    u"Deadlocks",
                               u"Long queries", u"Disk space", u"Log space", u"Backups", u"Failed jobs",
                               u"Availability groups", u"Availability groups"};
    for (int area = 0; area < 12; ++area)
        EXPECT_EQ(MonitorWords::Area(static_cast<HealthArea>(area)), QString::fromUtf16(areas[area])) << area;
}

TEST(MonitorWords, WhereAndSignIn) {
    const std::pair<WatchedServer, const char16_t*> cases[] = {
        {Server("sql01", "master", MonitorSignIn::Windows), u"sql01, Windows sign-in"},
        {Server("sql01", "MASTER", MonitorSignIn::Windows), u"sql01, Windows sign-in"},
        {Server("sql01", "Master", MonitorSignIn::ManagedIdentity), u"sql01, Azure managed identity"},
        {Server("sql01", "Sales", MonitorSignIn::SqlLogin, QStringLiteral("watcher")), u"sql01, Sales, SQL login watcher"},
        {Server("sql01", "Sales", MonitorSignIn::SqlLogin), u"sql01, Sales, SQL login "},
        {Server("x.database.windows.net", "master", MonitorSignIn::Entra), u"x.database.windows.net, Quillmar account"},
        {Server("sql01", " master", static_cast<MonitorSignIn>(9)), u"sql01,  master, Quillmar account"},
    };
    for (const auto& [server, where] : cases) EXPECT_EQ(MonitorWords::Where(server), QString::fromUtf16(where));
}

TEST(MonitorWords, Ago) {
    const DateTime now = Utc(2024, 3, 1, 12, 0, 0);
    const std::pair<TimeSpan, const char16_t*> cases[] = {
        {TimeSpan::FromMilliseconds(59'900), u"just now"},
        {TimeSpan::Zero, u"just now"},
        {TimeSpan::FromSeconds(-3600), u"just now"},
        {TimeSpan::FromSeconds(60), u"1 minute ago"},
        {TimeSpan::FromSeconds(150), u"2 minutes ago"},  // 2.5 rounds to even
        {TimeSpan::FromSeconds(210), u"4 minutes ago"},  // 3.5 rounds to even
        {TimeSpan::FromMinutes(89.5), u"90 minutes ago"},
        {TimeSpan::FromMinutes(90), u"2 hours ago"},
        {TimeSpan::FromHours(2.5), u"2 hours ago"},
        {TimeSpan::FromHours(47.9), u"48 hours ago"},
        {TimeSpan::FromHours(48), u"2 days ago"},
        {TimeSpan::FromDays(1500), u"1,500 days ago"},
    };
    for (const auto& [age, words] : cases)
        EXPECT_EQ(MonitorWords::Ago(now - age, now), QString::fromUtf16(words)) << age.ToString().toStdString();
}

// Ages are told at the start of the clock's minute, so two texts of one time
// made at different seconds of a minute agree, and move on when it turns.
TEST(MonitorWords, AgesAreToldAtTheStartOfTheMinute) {
    const DateTime minute = Utc(2024, 3, 1, 12, 5, 0);
    for (const DateTime now : {minute, minute.AddSeconds(1), minute.AddMilliseconds(59'999)}) {
        EXPECT_EQ(MonitorWords::AgesAt(now), minute) << now.ToString().toStdString();
        EXPECT_EQ(MonitorWords::AgesAt(now).Kind(), DateTimeKind::Utc);
    }
    EXPECT_EQ(MonitorWords::AgesAt(minute.AddSeconds(60)), minute.AddMinutes(1));
    const DateTime checked = minute.AddSeconds(-90);
    EXPECT_EQ(MonitorWords::Ago(checked, MonitorWords::AgesAt(minute.AddSeconds(10))),
              MonitorWords::Ago(checked, MonitorWords::AgesAt(minute.AddSeconds(50))));
}

TEST(MonitorWords, Milliseconds) {
    const std::pair<double, const char16_t*> cases[] = {
        {0, u"0 ms"},          {0.5, u"1 ms"},         {999.4, u"999 ms"},     {999.6, u"1000 ms"},
        {1'000, u"1.0 s"},     {1'250, u"1.3 s"},      {59'999, u"60.0 s"},    {60'000, u"1.0 min"},
        {90'000, u"1.5 min"},  {3'599'999, u"60.0 min"}, {3'600'000, u"1.0 h"}, {12'345'678, u"3.4 h"},
        {360'000'000, u"100.0 h"}, {-5, u"-5 ms"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(MonitorWords::Milliseconds(ms), QString::fromUtf16(text)) << ms;
}

// The local zone and the locale of a test, put back afterwards.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) oldZone_ = zone;
        oldLocale_ = QLocale();
    }
    void TearDown() override {
        if (oldZone_) {
            setenv("TZ", oldZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        QLocale::setDefault(oldLocale_);
    }
    static void Use(const char* zone, const QLocale& locale) {
        setenv("TZ", zone, 1);
        tzset();
        QLocale::setDefault(locale);
    }

private:
    std::optional<std::string> oldZone_;
    QLocale oldLocale_;
};

TEST_F(LocalZone, LocalTimeInTheZoneAndTheLocalesShortForm) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale germany(QLocale::German, QLocale::Germany);
    Use("Europe/Berlin", us);
    const DateTime winter = Utc(2024, 1, 15, 13, 5);
    const DateTime summer = Utc(2024, 7, 15, 13, 5);
    EXPECT_EQ(MonitorWords::Local(winter), us.toString(QDateTime(QDate(2024, 1, 15), QTime(14, 5)), QLocale::ShortFormat));
    EXPECT_EQ(MonitorWords::Local(summer), us.toString(QDateTime(QDate(2024, 7, 15), QTime(15, 5)), QLocale::ShortFormat));
    EXPECT_TRUE(MonitorWords::Local(summer).contains(QStringLiteral("3:05"))) << MonitorWords::Local(summer).toStdString();
    // Whatever kind the time carries, it is read as UTC.
    EXPECT_EQ(MonitorWords::Local(summer.WithKind(DateTimeKind::Local)), MonitorWords::Local(summer));
    EXPECT_EQ(MonitorWords::Local(summer.WithKind(DateTimeKind::Unspecified)), MonitorWords::Local(summer));

    Use("America/New_York", germany);
    EXPECT_EQ(MonitorWords::Local(Utc(2024, 1, 1, 3, 30)), QStringLiteral("31.12.23 22:30"));
}

} // namespace
} // namespace quillmar::views
