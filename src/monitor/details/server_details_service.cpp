#include "monitor/details/server_details_service.h"

#include "base/errors.h"
#include "base/format.h"
#include "sql/column.h"

#include "monitor/details/detail_frame.h"
#include "monitor/details/detail_rules.h"
#include "monitor/details/detail_statements.h"
#include "monitor/health/monitor_text.h"
#include "tds/errors.h"

#include <utility>
#include <vector>

namespace quillmar::details {

namespace Column = sql::Column;
using sql::Row;
using health::ServerKind;

const QString ServerDetailsService::ViewServerStateNote =
    QStringLiteral("The sign-in needs VIEW SERVER STATE to see this. Grant it with: GRANT VIEW SERVER STATE TO [login];");
const QString ServerDetailsService::BackupHistoryNote =
    QStringLiteral("The sign-in needs to read msdb's backup history: a user in msdb that may read dbo.backupset.");
const QString ServerDetailsService::AzureDatabaseBackupsNote =
    QStringLiteral("Azure takes the backups itself, and keeps them for the days its retention policy says.");
const QString ServerDetailsService::ManagedInstanceBackupsNote =
    QStringLiteral("Azure takes its own backups too. This shows the backups SQL Server keeps in msdb.");
const QString ServerDetailsService::AmazonRdsBackupsNote =
    QStringLiteral("Amazon RDS takes its own backups as snapshots, which do not show here. This shows the backups "
                   "SQL Server keeps in msdb, such as native backups.");

namespace {

// Megabytes and milliseconds are shown with one decimal, halves to even.
double OneDecimal(double value) { return format::Round(value, 1); }

std::optional<QString> TextOrNone(const Row& row, int ordinal) {
    if (row.IsNull(ordinal)) return std::nullopt;
    return Column::Text(row, ordinal);
}

} // namespace

ServerDetailsService::ServerDetailsService(std::shared_ptr<sql::ISqlService> sql, std::function<DateTime()> utcNow)
    : sql_(std::move(sql)), utcNow_(std::move(utcNow)) {
    if (!sql_) throw ArgumentMissingError(QStringLiteral("sql"));
    if (!utcNow_) throw ArgumentMissingError(QStringLiteral("utcNow"));
}

FileLatency ServerDetailsService::ReadFile(const Row& row) {
    FileLatency file;
    file.Database = Column::Text(row, 0);
    file.File = Column::Text(row, 1);
    file.Path = Column::Text(row, 2);
    file.Type = Column::Text(row, 3);
    file.SizeMb = OneDecimal(Column::Double(row, 4).value_or(0));
    file.Reads = Column::Long(row, 5).value_or(0);
    file.Writes = Column::Long(row, 6).value_or(0);
    file.ReadMb = OneDecimal(Column::Double(row, 7).value_or(0) / 1048576.0);
    file.WrittenMb = OneDecimal(Column::Double(row, 8).value_or(0) / 1048576.0);
    file.ReadLatencyMs = DetailRules::LatencyMs(Column::Long(row, 9).value_or(0), file.Reads);
    file.WriteLatencyMs = DetailRules::LatencyMs(Column::Long(row, 10).value_or(0), file.Writes);
    file.State = DetailRules::LatencyState(file.ReadLatencyMs, file.Reads, file.WriteLatencyMs, file.Writes);
    return file;
}

SessionInfo ServerDetailsService::ReadSession(const Row& row) {
    SessionInfo session;
    session.SessionId = Column::Int(row, 0).value_or(0);
    session.Login = Column::Text(row, 1);
    session.Host = Column::Text(row, 2);
    session.Program = Column::Text(row, 3);
    session.Database = Column::Text(row, 4);
    session.Status = Column::Text(row, 5);
    if (const auto command = TextOrNone(row, 6)) session.Command = command->trimmed();
    session.CpuMs = Column::Long(row, 7).value_or(0);
    session.Reads = Column::Long(row, 8).value_or(0);
    session.Writes = Column::Long(row, 9).value_or(0);
    session.LoginUtc = Column::Utc(row, 10);
    session.LastBatchUtc = Column::Utc(row, 11);
    session.WaitType = TextOrNone(row, 12);
    session.WaitMs = Column::Long(row, 13);
    session.BlockedBy = Column::Int(row, 14);
    session.Blocking = 0;
    session.OpenTransactions = Column::Int(row, 15).value_or(0);
    if (const auto statement = TextOrNone(row, 16)) session.Statement = health::MonitorText::Shorten(statement, 2000);
    session.State = health::HealthState::Ok;
    return session;
}

QCoro::Task<FileIoReport> ServerDetailsService::FileIoAsync(sql::SqlTarget target, std::stop_token token) const {
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const DateTime readUtc = utcNow_();
    const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(std::move(target), token);
    try {
        const ServerKind kind = co_await KindAsync(*session, token);
        const sql::Statement& files =
            kind == ServerKind::AzureSqlDatabase ? statements::DatabaseFiles : statements::ServerFiles;
        std::vector<FileLatency> rows = co_await ListAsync<FileLatency>(*session, files, &ReadFile, token);
        const std::optional<DateTime> since = co_await StartedAsync(*session, token);
        co_return FileIoReport{readUtc, since, SharedList<FileLatency>(DetailRules::OrderFiles(std::move(rows))),
                               std::nullopt};
    } catch (const tds::SqlServerError& error) {
        if (!IsPermission(error, token)) throw;
    }
    co_return FileIoReport{readUtc, std::nullopt, {}, ViewServerStateNote};
}

QCoro::Task<SessionsReport> ServerDetailsService::SessionsAsync(sql::SqlTarget target, std::stop_token token) const {
    const std::shared_ptr<sql::ISqlService> sql = sql_;
    const DateTime readUtc = utcNow_();
    const std::unique_ptr<sql::ISqlSession> session = co_await sql->OpenAsync(std::move(target), token);
    try {
        const std::vector<SessionInfo> rows =
            co_await ListAsync<SessionInfo>(*session, statements::Sessions, &ReadSession, token);
        co_return SessionsReport{readUtc, DetailRules::Sessions(rows), std::nullopt};
    } catch (const tds::SqlServerError& error) {
        if (!IsPermission(error, token)) throw;
    }
    co_return SessionsReport{readUtc, {}, ViewServerStateNote};
}

} // namespace quillmar::details
