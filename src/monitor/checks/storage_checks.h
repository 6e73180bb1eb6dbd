#pragma once

#include "monitor/health/health_records.h"
#include "monitor/health/server_records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <stop_token>

// The disk and log-space areas of a check. Azure SQL Database has no server
// disks or server-wide log statements: its size limit stands for the disk,
// and its own log is read.
namespace quillmar::checks {

struct CheckContext;

namespace StorageChecks {

// One file of an online database on its volume; mount point and volume name
// trimmed, NULL numbers read as 0 and NULL texts as the empty text.
struct VolumeRow {
    QString Database;
    QString Path;
    QString MountPoint;
    QString VolumeName;
    qint64 TotalMb = 0;
    qint64 FreeMb = 0;

    bool operator==(const VolumeRow&) const = default;
};

// The used and maximum size of an Azure SQL database, in megabytes.
struct DatabaseSizeRow {
    qint64 UsedMb = 0;
    qint64 MaxMb = 0;
    QString Database;

    bool operator==(const DatabaseSizeRow&) const = default;
};

// One database's log: size in megabytes and percent used (unrounded, NULL 0).
struct LogRow {
    QString Database;
    QString ReuseWait;
    double SizeMb = 0;
    double UsedPercent = 0;

    bool operator==(const LogRow&) const = default;
};

// The path up to, not including, its last "/" or "\"; a path without a
// separator, or whose only separator is its first character, whole.
QString Folder(QStringView path);

// The area records from the rows read.
health::DiskHealth Disk(std::span<const VolumeRow> rows, const health::HealthOptions& options);
health::DiskHealth DatabaseSize(const std::optional<DatabaseSizeRow>& row, const health::HealthOptions& options);
health::LogSpaceHealth Logs(std::span<const LogRow> rows, const health::HealthOptions& options);

QCoro::Task<health::DiskHealth> DiskAsync(const CheckContext& context, std::stop_token token);
QCoro::Task<health::LogSpaceHealth> LogSpaceAsync(const CheckContext& context, std::stop_token token);

} // namespace StorageChecks
} // namespace quillmar::checks
