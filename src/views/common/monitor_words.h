#pragma once

#include "base/datetime.h"
#include "monitor/health/health_state.h"
#include "monitor/project/monitor_project.h"

#include <QString>

#include <optional>

// The words every view of the monitor uses for states, areas, sign-ins,
// ages, durations and local times. Numbers are written in the invariant
// culture; only Local follows the user's locale and time zone.
namespace quillmar::views::MonitorWords {

// "fine", "warning", "critical", "not available", "failed"; no state (or a
// value outside the enumeration) is "not checked yet".
QString State(std::optional<health::HealthState> state);

// The area's display name ("CPU", "Disk space", ...); a value beyond the
// enumeration is "Availability groups".
QString Area(health::HealthArea area);

// How the server signs in: "Windows sign-in", "Azure managed identity",
// "SQL login <user>", else "Quillmar account".
QString SignIn(const project::WatchedServer& server);

// The server, its database unless it is master (any letter case), and how
// it signs in, joined by ", ".
QString Where(const project::WatchedServer& server);

// "just now" under 60 seconds (a time after `now` too), else the age and
// " ago" ("5 minutes ago", "3 hours ago", "2 days ago").
QString Ago(DateTime time, DateTime now);

// The moment every age on screen is told at, for a clock that reads `now`:
// the start of its minute. Two texts of one time made in the same minute so
// read the same, wherever they are and whenever in the minute they were
// made, and all of them move on together when the next minute starts.
DateTime AgesAt(DateTime now);

// "850 ms", "12.5 s", "3.0 min", "1.2 h": the unit is chosen on the value as
// it is, then the number rounded (halves away from zero), so 999.6 is
// "1000 ms".
QString Milliseconds(double ms);

// The moment in the local time zone, in the locale's short date and time
// form. The time is taken as UTC whatever kind it carries.
QString Local(DateTime utc);

} // namespace quillmar::views::MonitorWords
