#include "views/common/monitor_words.h"

#include "base/format.h"
#include "monitor/health/health_rules.h"

#include <QLocale>

namespace quillmar::views::MonitorWords {

using health::HealthArea;
using health::HealthState;
using project::MonitorSignIn;

QString State(std::optional<HealthState> state) {
    if (!state) return QStringLiteral("not checked yet");
    switch (*state) {
    case HealthState::Ok: return QStringLiteral("fine");
    case HealthState::Warning: return QStringLiteral("warning");
    case HealthState::Critical: return QStringLiteral("critical");
    case HealthState::NotAvailable: return QStringLiteral("not available");
    case HealthState::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("not checked yet");
}

QString Area(HealthArea area) {
    switch (area) {
    case HealthArea::Cpu: return QStringLiteral("CPU");
    case HealthArea::Memory: return QStringLiteral("Memory");
    case HealthArea::Waits: return QStringLiteral("Waits");
    case HealthArea::Blocking: return QStringLiteral("Blocking");
    case HealthArea::Deadlocks: return QStringLiteral("Deadlocks");
    case HealthArea::LongQueries: return QStringLiteral("Long queries");
    case HealthArea::Disk: return QStringLiteral("Disk space");
    case HealthArea::LogSpace: return QStringLiteral("Log space");
    case HealthArea::Backups: return QStringLiteral("Backups");
    case HealthArea::FailedJobs: return QStringLiteral("Failed jobs");
    case HealthArea::AvailabilityGroups: break;
    }
    return QStringLiteral("Availability groups");
}

QString SignIn(const project::WatchedServer& server) {
    switch (server.SignIn) {
    case MonitorSignIn::Windows: return QStringLiteral("Windows sign-in");
    case MonitorSignIn::ManagedIdentity: return QStringLiteral("Azure managed identity");
    case MonitorSignIn::SqlLogin: return QStringLiteral("SQL login ") + server.Target.UserName.value_or(QString());
    case MonitorSignIn::Entra: break;
    }
    return QStringLiteral("Quillmar account");
}

QString Where(const project::WatchedServer& server) {
    QString text = server.Target.Server;
    if (!format::EqualsIgnoreCase(server.Target.Database, u"master")) text += QStringLiteral(", ") + server.Target.Database;
    return text + QStringLiteral(", ") + SignIn(server);
}

QString Ago(DateTime time, DateTime now) {
    const TimeSpan age = now - time;
    if (age.TotalSeconds() < 60) return QStringLiteral("just now");
    return health::HealthRules::Age(age) + QStringLiteral(" ago");
}

DateTime AgesAt(DateTime now) {
    const qint64 ticks = now.Ticks();
    return DateTime::FromTicks(ticks - ticks % TimeSpan::TicksPerMinute, now.Kind());
}

QString Milliseconds(double ms) {
    if (ms < 1'000) return format::Format(ms, u"0") + QStringLiteral(" ms");
    if (ms < 60'000) return format::Format(ms / 1'000, u"0.0") + QStringLiteral(" s");
    if (ms < 3'600'000) return format::Format(ms / 60'000, u"0.0") + QStringLiteral(" min");
    return format::Format(ms / 3'600'000, u"0.0") + QStringLiteral(" h");
}

QString Local(DateTime utc) {
    // The local wall-clock fields as our own time zone rules give them; Qt
    // only writes them in the locale's pattern.
    const DateTime local = utc.WithKind(DateTimeKind::Utc).ToLocalTime();
    return QLocale().toString(local.ToQDateTime(), QLocale::ShortFormat);
}

} // namespace quillmar::views::MonitorWords
