#include "views/server/area_view_model.h"

#include "base/format.h"
#include "monitor/health/monitor_text.h"
#include "views/common/monitor_words.h"

namespace quillmar::views {

using health::HealthArea;
using health::HealthReport;
using health::HealthState;
using health::MonitorText::Megabytes;
using health::MonitorText::Seconds;
using health::MonitorText::Shorten;

namespace {

constexpr int kStatementLength = 120;

QString OneDecimal(double value) {
    return format::Format(value, u"0.0");
}

// Lines from the rows until the card has its fill.
template <typename Rows, typename Keep, typename Line>
QStringList LinesOf(const Rows& rows, std::size_t most, Keep keep, Line line) {
    QStringList lines;
    std::size_t taken = 0;
    for (const auto& row : rows) {
        if (lines.size() >= AreaViewModel::kMaxDetails || taken >= most) break;
        ++taken;
        if (keep(row)) lines << line(row);
    }
    return lines;
}

template <typename Rows, typename Line>
QStringList AllLines(const Rows& rows, Line line) {
    return LinesOf(rows, rows.size(), [](const auto&) { return true; }, line);
}

template <typename Rows, typename Line>
QStringList NotOkLines(const Rows& rows, Line line) {
    return LinesOf(rows, rows.size(), [](const auto& row) { return row.State != HealthState::Ok; }, line);
}

} // namespace

AreaViewModel::AreaViewModel(const HealthReport& report, HealthArea area, DateTime now, QObject* parent)
    : StateItemViewModel(parent), check_(CheckOf(report, area)) {
    SetState(check_.State);
    details_ = DetailsOf(report, area, now);
}

QString AreaViewModel::Title() const {
    return MonitorWords::Area(check_.Area);
}

void AreaViewModel::Reset(const HealthReport& report, DateTime now) {
    health::IHealthCheck check = CheckOf(report, check_.Area);
    QStringList details = DetailsOf(report, check_.Area, now);
    SetState(check.State);
    if (check == check_ && details == details_) return;
    check_ = std::move(check);
    details_ = std::move(details);
    emit cardChanged();
}

health::IHealthCheck AreaViewModel::CheckOf(const HealthReport& report, HealthArea area) {
    for (const health::IHealthCheck& check : report.Checks())
        if (check.Area == area) return check;
    return {HealthState::NotAvailable, QString(), area};
}

QStringList AreaViewModel::DetailsOf(const HealthReport& report, HealthArea area, DateTime now) {
    switch (area) {
    case HealthArea::Waits:
        return LinesOf(report.Waits.Top, 5, [](const auto&) { return true; }, [](const health::WaitInfo& wait) {
            return wait.Type + QStringLiteral(": ") + OneDecimal(wait.Percent) + QStringLiteral("%, ") + wait.Meaning;
        });
    case HealthArea::Blocking:
        return AllLines(report.Blocking.Blocked, [](const health::BlockedSession& blocked) {
            return QStringLiteral("Session ") + QString::number(blocked.SessionId) + QStringLiteral(" waits on ") +
                   QString::number(blocked.BlockedBy) + QStringLiteral(" for ") + Seconds(blocked.WaitSeconds) +
                   QStringLiteral(" in ") + blocked.Database + QStringLiteral(": ") +
                   Shorten(blocked.Statement, kStatementLength);
        });
    case HealthArea::Deadlocks:
        // A stored report may carry no list: no lines then.
        if (!report.Deadlocks.Recent) return {};
        return AllLines(*report.Deadlocks.Recent, [](const health::DeadlockInfo& deadlock) {
            QStringList victims;
            for (const health::DeadlockProcess& process : deadlock.Processes)
                if (process.Victim) victims << process.Login + QStringLiteral(" in ") + process.Database + QStringLiteral(" lost");
            return MonitorWords::Local(deadlock.TimeUtc) + QStringLiteral(": ") + victims.join(QStringLiteral(", "));
        });
    case HealthArea::LongQueries:
        return AllLines(report.LongQueries.Queries, [](const health::RunningQuery& query) {
            return QStringLiteral("Session ") + QString::number(query.SessionId) + QStringLiteral(", ") +
                   Seconds(query.Seconds) + QStringLiteral(" in ") + query.Database + QStringLiteral(": ") +
                   Shorten(query.Statement, kStatementLength);
        });
    case HealthArea::Disk:
        return AllLines(report.Disk.Volumes, [](const health::VolumeSpace& volume) {
            return volume.Volume + QStringLiteral(": ") + OneDecimal(volume.FreePercent) + QStringLiteral("% free of ") +
                   Megabytes(static_cast<double>(volume.TotalMb));
        });
    case HealthArea::LogSpace:
        return NotOkLines(report.LogSpace.Databases, [](const health::LogSpace& log) {
            return log.Database + QStringLiteral(": ") + OneDecimal(log.UsedPercent) + QStringLiteral("% used of ") +
                   Megabytes(log.SizeMb) + QStringLiteral(", waiting on ") + log.ReuseWait;
        });
    case HealthArea::Backups:
        return NotOkLines(report.Backups.Databases, [](const health::DatabaseBackup& backup) {
            return backup.Database + QStringLiteral(": ") + backup.Note;
        });
    case HealthArea::FailedJobs:
        return AllLines(report.FailedJobs.Jobs, [now](const health::FailedJob& job) {
            return job.Job + QStringLiteral(", ") + MonitorWords::Ago(job.RunUtc, now) + QStringLiteral(": ") +
                   Shorten(job.Message, kStatementLength);
        });
    case HealthArea::AvailabilityGroups:
        if (!report.AvailabilityGroups) return {};
        return NotOkLines(report.AvailabilityGroups->Replicas, [](const health::AvailabilityReplica& replica) {
            return replica.Group + QStringLiteral(" on ") + replica.Replica + QStringLiteral(": ") + replica.Role +
                   QStringLiteral(", ") + replica.Health;
        });
    case HealthArea::Cpu:
    case HealthArea::Memory:
        break;
    }
    return {};
}

} // namespace quillmar::views

#include "moc_area_view_model.cpp"
