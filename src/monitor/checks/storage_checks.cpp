#include "monitor/checks/storage_checks.h"

#include "base/format.h"
#include "monitor/checks/check_context.h"
#include "monitor/checks/check_limits.h"
#include "monitor/checks/check_statements.h"
#include "sql/column.h"
#include "monitor/health/health_rules.h"
#include "monitor/health/monitor_text.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace quillmar::checks::StorageChecks {

using health::HealthState;
namespace HealthRules = health::HealthRules;
namespace MonitorText = health::MonitorText;

namespace {

HealthState FreeState(double freePercent, const health::HealthOptions& options) {
    return StateAtOrBelow(freePercent, options.DiskWarningFreePercent, options.DiskCriticalFreePercent);
}

// part × 100 / whole, rounded to 1 decimal; 0 when the whole is 0 or less.
double Percent(qint64 part, qint64 whole) {
    if (whole <= 0) return 0;
    return format::Round(static_cast<double>(part) * 100 / static_cast<double>(whole), 1);
}

// The key under which texts that differ only in letter case meet.
QString CaseKey(QStringView text) { return format::InvariantUpper(text); }

struct Volume {
    QString key;
    VolumeRow first;
    std::vector<QString> databases;
};

// The reuse wait of each database, by name: the exact name first, then the
// first name that differs only in letter case (a server with a case-sensitive
// collation may hold both).
class ReuseWaits {
public:
    void Add(const QString& database, const QString& wait) {
        if (!exact_.contains(database)) exact_.insert(database, wait);
        const QString key = CaseKey(database);
        if (!folded_.contains(key)) folded_.insert(key, wait);
    }
    QString Of(const QString& database) const {
        const auto found = exact_.constFind(database);
        if (found != exact_.constEnd()) return *found;
        return folded_.value(CaseKey(database));
    }

private:
    QHash<QString, QString> exact_;
    QHash<QString, QString> folded_;
};

} // namespace

QString Folder(QStringView path) {
    const qsizetype last = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (last <= 0) return path.toString();
    return path.left(last).toString();
}

health::DiskHealth Disk(std::span<const VolumeRow> rows, const health::HealthOptions& options) {
    if (rows.empty()) {
        return {HealthState::NotAvailable, QStringLiteral("The server did not say how much space its disks have."), {}};
    }

    std::vector<Volume> volumes;
    QHash<QString, std::size_t> slot;
    for (const VolumeRow& row : rows) {
        const QString key = row.MountPoint.isEmpty() ? Folder(row.Path) : row.MountPoint;
        const QString folded = CaseKey(key);
        auto found = slot.constFind(folded);
        if (found == slot.constEnd()) {
            found = slot.insert(folded, volumes.size());
            volumes.push_back({key, row, {}});
        }
        std::vector<QString>& databases = volumes[*found].databases;
        const bool known = std::any_of(databases.begin(), databases.end(),
                                       [&](const QString& name) { return format::EqualsIgnoreCase(name, row.Database); });
        if (!known) databases.push_back(row.Database);
    }

    std::vector<health::VolumeSpace> spaces;
    spaces.reserve(volumes.size());
    for (Volume& volume : volumes) {
        std::sort(volume.databases.begin(), volume.databases.end(), [](const QString& a, const QString& b) {
            return format::CompareOrdinalIgnoreCase(a, b) < 0;
        });
        QString name = volume.key;
        if (!volume.first.VolumeName.isEmpty()) name += QStringLiteral(" (") + volume.first.VolumeName + QStringLiteral(")");
        const double free = Percent(volume.first.FreeMb, volume.first.TotalMb);
        spaces.push_back({name, volume.first.TotalMb, volume.first.FreeMb, free, FreeState(free, options),
                          SharedList<QString>(std::move(volume.databases))});
    }
    std::stable_sort(spaces.begin(), spaces.end(), [](const health::VolumeSpace& a, const health::VolumeSpace& b) {
        return a.FreePercent < b.FreePercent;
    });

    const HealthState state = HealthRules::Worst(spaces, &health::VolumeSpace::State);
    const health::VolumeSpace& fullest = spaces.front();
    const QString summary = QStringLiteral("The fullest disk, ") + fullest.Volume + QStringLiteral(", has ") +
                            format::Format(fullest.FreePercent, u"0") + QStringLiteral("% free (") +
                            MonitorText::Megabytes(static_cast<double>(fullest.FreeMb)) + QStringLiteral(" of ") +
                            MonitorText::Megabytes(static_cast<double>(fullest.TotalMb)) + QStringLiteral(").");
    return {state, summary, SharedList<health::VolumeSpace>(std::move(spaces))};
}

health::DiskHealth DatabaseSize(const std::optional<DatabaseSizeRow>& row, const health::HealthOptions& options) {
    if (!row || row->MaxMb <= 0) return {HealthState::Ok, QStringLiteral("The database has no fixed size limit."), {}};
    const qint64 free = std::max<qint64>(0, row->MaxMb - row->UsedMb);
    const double percent = Percent(free, row->MaxMb);
    const HealthState state = FreeState(percent, options);
    const QString summary = QStringLiteral("The database uses ") + MonitorText::Megabytes(static_cast<double>(row->UsedMb)) +
                            QStringLiteral(" of its ") + MonitorText::Megabytes(static_cast<double>(row->MaxMb)) +
                            QStringLiteral(" limit, so ") + format::Format(percent, u"0") + QStringLiteral("% is free.");
    return {state, summary,
            std::vector<health::VolumeSpace>{{QStringLiteral("Database size"), row->MaxMb, free, percent, state,
                                              SharedList<QString>{row->Database}}}};
}

health::LogSpaceHealth Logs(std::span<const LogRow> rows, const health::HealthOptions& options) {
    if (rows.empty()) {
        return {HealthState::NotAvailable, QStringLiteral("The server did not say how full its logs are."), {}};
    }
    std::vector<health::LogSpace> logs;
    logs.reserve(rows.size());
    for (const LogRow& row : rows) {
        const HealthState state = HealthRules::LogFreesItself(row.ReuseWait)
                                      ? HealthState::Ok
                                      : StateAtOrAbove(row.UsedPercent, options.LogWarningPercent, options.LogCriticalPercent);
        logs.push_back({row.Database, format::Round(row.SizeMb, 1), format::Round(row.UsedPercent, 1), row.ReuseWait,
                        state});
    }
    std::stable_sort(logs.begin(), logs.end(), [](const health::LogSpace& a, const health::LogSpace& b) {
        const int severityA = HealthRules::Severity(a.State);
        const int severityB = HealthRules::Severity(b.State);
        if (severityA != severityB) return severityA > severityB;
        return a.UsedPercent > b.UsedPercent;
    });

    const HealthState state = HealthRules::Worst(logs, &health::LogSpace::State);
    const health::LogSpace& first = logs.front();
    const QString used = format::Format(first.UsedPercent, u"0");
    const QString size = MonitorText::Megabytes(first.SizeMb);
    const QString summary =
        state == HealthState::Ok
            ? QStringLiteral("No log is filling up. The fullest, for ") + first.Database + QStringLiteral(", is ") +
                  used + QStringLiteral("% full of ") + size + QStringLiteral(".")
            : QStringLiteral("The log for ") + first.Database + QStringLiteral(" is ") + used +
                  QStringLiteral("% full of ") + size + QStringLiteral(", ") +
                  HealthRules::LogReuseMeaning(first.ReuseWait) + QStringLiteral(".");
    logs.resize(std::min(logs.size(), static_cast<std::size_t>(std::max(0, options.MaxRows))));
    return {state, summary, SharedList<health::LogSpace>(std::move(logs))};
}

QCoro::Task<health::DiskHealth> DiskAsync(const CheckContext& context, std::stop_token token) {
    if (context.IsAzureDatabase()) {
        const std::vector<DatabaseSizeRow> rows = co_await context.ListAsync<DatabaseSizeRow>(
            statements::DatabaseSize,
            [](const Row& row) {
                return DatabaseSizeRow{Column::Long(row, 0).value_or(0), Column::Long(row, 1).value_or(0),
                                       Column::Text(row, 2)};
            },
            token);
        co_return DatabaseSize(rows.empty() ? std::nullopt : std::optional<DatabaseSizeRow>(rows.front()),
                               context.Options);
    }
    const std::vector<VolumeRow> rows = co_await context.ListAsync<VolumeRow>(
        statements::Volumes,
        [](const Row& row) {
            return VolumeRow{Column::Text(row, 0),           Column::Text(row, 1),
                             Column::Text(row, 2).trimmed(), Column::Text(row, 3).trimmed(),
                             Column::Long(row, 4).value_or(0), Column::Long(row, 5).value_or(0)};
        },
        token);
    co_return Disk(rows, context.Options);
}

QCoro::Task<health::LogSpaceHealth> LogSpaceAsync(const CheckContext& context, std::stop_token token) {
    if (context.IsAzureDatabase()) {
        const std::vector<LogRow> rows = co_await context.ListAsync<LogRow>(
            statements::DatabaseLogSpace,
            [](const Row& row) {
                return LogRow{Column::Text(row, 0), Column::Text(row, 3), Column::Double(row, 1).value_or(0),
                              Column::Double(row, 2).value_or(0)};
            },
            token);
        co_return Logs(rows, context.Options);
    }

    ReuseWaits waits;
    co_await context.ForEachRowAsync(
        statements::LogReuseWaits,
        [&waits](const Row& row) { waits.Add(Column::Text(row, 0), Column::Text(row, 1)); }, token);
    const std::vector<LogRow> rows = co_await context.ListAsync<LogRow>(
        statements::SqlPerfLogSpace,
        [&waits](const Row& row) {
            const QString database = Column::Text(row, 0);
            return LogRow{database, waits.Of(database), Column::Double(row, 1).value_or(0),
                          Column::Double(row, 2).value_or(0)};
        },
        token);
    co_return Logs(rows, context.Options);
}

} // namespace quillmar::checks::StorageChecks
