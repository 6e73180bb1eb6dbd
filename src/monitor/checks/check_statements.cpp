#include "monitor/checks/check_statements.h"

#include <QStringList>

namespace quillmar::checks::statements {

QString ActivityWaits(bool azureDatabase) {
    return QStringLiteral("SELECT wait_type, wait_time_ms FROM ") + WaitView(azureDatabase).toString() +
           QStringLiteral(" WHERE wait_time_ms > 0");
}

QString Waits(bool azureDatabase) {
    return QStringLiteral("SELECT wait_type, wait_time_ms, waiting_tasks_count FROM ") +
           WaitView(azureDatabase).toString() + QStringLiteral(" WHERE wait_time_ms > 0");
}

namespace {

// The statement a request is running, cut from its batch by the request's
// offsets, with the FROM lines the blocking and long-query statements share.
QString CurrentStatementFrom() {
    return QStringLiteral(
        "CASE WHEN t.[text] IS NULL THEN NULL\r\n"
        "    WHEN r.statement_end_offset = -1 THEN SUBSTRING(t.[text], r.statement_start_offset / 2 + 1, 2147483647)\r\n"
        "    WHEN r.statement_end_offset > r.statement_start_offset THEN SUBSTRING(t.[text], r.statement_start_offset / 2 + 1, (r.statement_end_offset - r.statement_start_offset) / 2 + 1)\r\n"
        "    ELSE t.[text] END\r\n"
        "FROM sys.dm_exec_requests AS r\r\n"
        "JOIN sys.dm_exec_sessions AS s ON s.session_id = r.session_id\r\n"
        "OUTER APPLY sys.dm_exec_sql_text(r.sql_handle) AS t");
}

// The deadlock reports of the system_health files, each with its time in
// UTC as the column timestamp_utc. Before SQL Server 2017 the file target has
// no such column, so the time is taken from the event's timestamp attribute
// (UTC) in a derived table of the same shape.
QString DeadlockReports(bool timestampColumn) {
    if (timestampColumn) {
        return QStringLiteral("sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, NULL, NULL) "
                              "WHERE [object_name] = N'xml_deadlock_report' AND timestamp_utc >= @since");
    }
    return QStringLiteral(
        "(SELECT CONVERT(xml, event_data).value('(event/@timestamp)[1]', 'datetime2') AS timestamp_utc, event_data "
        "FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, NULL, NULL) "
        "WHERE [object_name] = N'xml_deadlock_report') AS d WHERE d.timestamp_utc >= @since");
}

} // namespace

const QString& BlockedRequests() {
    static const QString text =
        QStringLiteral("SELECT r.session_id, r.blocking_session_id, r.wait_time, ISNULL(r.wait_type, N''), "
                       "ISNULL(DB_NAME(r.database_id), N''), s.login_name, ISNULL(s.[host_name], N''), "
                       "ISNULL(s.[program_name], N''), ") +
        CurrentStatementFrom() + QStringLiteral("\r\nWHERE r.blocking_session_id > 0");
    return text;
}

QString BlockingHeads(const std::vector<int>& sessionIds) {
    QStringList ids;
    for (int id : sessionIds) ids.append(QString::number(id));
    return QStringLiteral(
               "SELECT s.session_id, s.[status], s.login_name, ISNULL(s.[host_name], N''), ISNULL(s.[program_name], N''), s.open_transaction_count, t.[text]\r\n"
               "FROM sys.dm_exec_sessions AS s\r\n"
               "LEFT JOIN sys.dm_exec_connections AS c ON c.session_id = s.session_id\r\n"
               "OUTER APPLY sys.dm_exec_sql_text(c.most_recent_sql_handle) AS t\r\n"
               "WHERE s.session_id IN (") +
           ids.join(QStringLiteral(", ")) + QStringLiteral(")");
}

const QString& LongRunningRequests() {
    static const QString text =
        QStringLiteral("SELECT TOP (@rows) r.session_id, r.total_elapsed_time, r.[status], r.command, "
                       "ISNULL(DB_NAME(r.database_id), N''), s.login_name, ISNULL(s.[host_name], N''), "
                       "ISNULL(s.[program_name], N''), ISNULL(r.wait_type, N''), r.cpu_time, r.logical_reads, ") +
        CurrentStatementFrom() +
        QStringLiteral("\r\nWHERE s.is_user_process = 1 AND r.session_id <> @@SPID AND r.total_elapsed_time >= @ms\r\n"
                       "    AND ISNULL(r.wait_type, N'') NOT IN (N'BROKER_RECEIVE_WAITFOR', N'SP_SERVER_DIAGNOSTICS_SLEEP', N'XE_LIVE_TARGET_TVF', N'TRACEWRITE')\r\n"
                       "ORDER BY r.total_elapsed_time DESC");
    return text;
}

const QString& DeadlockCount(bool timestampColumn) {
    static const QString current = QStringLiteral("SELECT COUNT(*) FROM ") + DeadlockReports(true);
    static const QString older = QStringLiteral("SELECT COUNT(*) FROM ") + DeadlockReports(false);
    return timestampColumn ? current : older;
}

const QString& RecentDeadlocks(bool timestampColumn) {
    static const QString current = QStringLiteral("SELECT TOP (@rows) timestamp_utc, CONVERT(nvarchar(max), event_data) FROM ") +
                                   DeadlockReports(true) + QStringLiteral(" ORDER BY timestamp_utc DESC");
    static const QString older = QStringLiteral("SELECT TOP (@rows) d.timestamp_utc, CONVERT(nvarchar(max), d.event_data) FROM ") +
                                 DeadlockReports(false) + QStringLiteral(" ORDER BY d.timestamp_utc DESC");
    return timestampColumn ? current : older;
}

std::vector<sql::StatementText> All() {
    return {
        {ServerProperties.Shape(), ServerProperties.Text()},
        {SystemInfo.Shape(), SystemInfo.Text()},
        {HostInfo.Shape(), HostInfo.Text()},
        {ActivityCounters.Shape(), ActivityCounters.Text()},
        {ActivityFiles.Shape(), ActivityFiles.Text()},
        {WaitingTasks.Shape(), WaitingTasks.Text()},
        {SchedulerMonitor.Shape(), SchedulerMonitor.Text()},
        {DatabaseResourceStats.Shape(), DatabaseResourceStats.Text()},
        {ServerMemory.Shape(), ServerMemory.Text()},
        {PendingMemoryGrants.Shape(), PendingMemoryGrants.Text()},
        {HadrEnabled.Shape(), HadrEnabled.Text()},
        {AvailabilityReplicas.Shape(), AvailabilityReplicas.Text()},
        {AvailabilityDatabases.Shape(), AvailabilityDatabases.Text()},
        {DeadlockRingBuffer.Shape(), DeadlockRingBuffer.Text()},
        {Volumes.Shape(), Volumes.Text()},
        {DatabaseSize.Shape(), DatabaseSize.Text()},
        {LogReuseWaits.Shape(), LogReuseWaits.Text()},
        {SqlPerfLogSpace.Shape(), SqlPerfLogSpace.Text()},
        {DatabaseLogSpace.Shape(), DatabaseLogSpace.Text()},
        {Backups.Shape(), Backups.Text()},
        {AgentState.Shape(), AgentState.Text()},
        {FailedJobs.Shape(), FailedJobs.Text()},
        {ActivityWaitsShape, ActivityWaits(false)},
        {ActivityWaitsShape, ActivityWaits(true)},
        {WaitsShape, Waits(false)},
        {WaitsShape, Waits(true)},
        {BlockedRequestsShape, BlockedRequests()},
        {BlockingHeadsShape, BlockingHeads({})},
        {LongRunningRequestsShape, LongRunningRequests()},
        {DeadlockCountShape, DeadlockCount(false)},
        {DeadlockCountShape, DeadlockCount(true)},
        {RecentDeadlocksShape, RecentDeadlocks(false)},
        {RecentDeadlocksShape, RecentDeadlocks(true)},
    };
}

bool FileTargetHasTimestamp(QStringView productVersion) {
    const qsizetype dot = productVersion.indexOf(u'.');
    bool ok = false;
    const int major = productVersion.left(dot < 0 ? productVersion.size() : dot).toInt(&ok);
    return ok && major >= 14;
}

} // namespace quillmar::checks::statements
