#pragma once

#include "sql/sql_session.h"

#include <QString>
#include <QStringView>

#include <vector>

// Every statement a health check sends, in one place. Statements of several
// lines are joined by CR LF with no trailing line break; they go to the server
// exactly as written here, and the simulator scripts match on these texts.
namespace quillmar::checks::statements {

// The first statement on a check's connection: every later statement waits at
// most five seconds for a lock and is the preferred deadlock victim.
inline constexpr QStringView SessionOptions = sql::kLowPriorityOptions;

// Server facts.
inline constexpr sql::DeclaredColumn ServerPropertiesColumns[] = {
    sql::TextColumn(), sql::TextColumn(), sql::TextColumn(), sql::IntegerColumn(), sql::IntegerColumn()
};
inline constexpr sql::Statement ServerProperties{u"ServerProperties",
    u"SELECT CONVERT(nvarchar(256), SERVERPROPERTY('ServerName')), CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), "
    u"CONVERT(nvarchar(128), SERVERPROPERTY('Edition')), CONVERT(int, SERVERPROPERTY('EngineEdition')), "
    u"CASE WHEN DB_ID(N'rdsadmin') IS NULL THEN 0 ELSE 1 END",
    ServerPropertiesColumns};
inline constexpr sql::DeclaredColumn SystemInfoColumns[] = {
    sql::DateColumn(), sql::IntegerColumn(u"cpu_count"), sql::IntegerColumn()
};
inline constexpr sql::Statement SystemInfo{u"SystemInfo",
    u"SELECT DATEADD(minute, DATEDIFF(minute, GETDATE(), GETUTCDATE()), sqlserver_start_time), cpu_count, "
    u"physical_memory_kb / 1024 FROM sys.dm_os_sys_info",
    SystemInfoColumns};
inline constexpr sql::DeclaredColumn HostInfoColumns[] = {sql::TextColumn(u"host_platform")};
inline constexpr sql::Statement HostInfo{u"HostInfo",
    u"SELECT host_platform FROM sys.dm_os_host_info",
    HostInfoColumns};

// Activity sampler: the cumulative performance counters of one sample.
inline constexpr sql::DeclaredColumn ActivityCountersColumns[] = {sql::TextColumn(), sql::IntegerColumn(u"cntr_value")};
inline constexpr sql::Statement ActivityCounters{u"ActivityCounters",
    u"SELECT RTRIM(counter_name), cntr_value\r\n"
    u"FROM sys.dm_os_performance_counters\r\n"
    u"WHERE ([object_name] LIKE N'%:SQL Statistics%' AND counter_name IN (N'Batch Requests/sec', N'SQL Compilations/sec', N'SQL Re-Compilations/sec'))\r\n"
    u"    OR ([object_name] LIKE N'%:Access Methods%' AND counter_name IN (N'Page Splits/sec', N'Full Scans/sec'))\r\n"
    u"    OR ([object_name] LIKE N'%:General Statistics%' AND counter_name IN (N'User Connections', N'Logins/sec'))\r\n"
    u"    OR ([object_name] LIKE N'%:Databases%' AND counter_name = N'Transactions/sec' AND instance_name = N'_Total')",
    ActivityCountersColumns};
inline constexpr sql::DeclaredColumn ActivityFilesColumns[] = {
    sql::IntegerColumn(u"database_id"), sql::IntegerColumn(u"file_id"), sql::IntegerColumn(u"num_of_bytes_read"),
    sql::IntegerColumn(u"num_of_bytes_written"), sql::IntegerColumn(u"num_of_reads"),
    sql::IntegerColumn(u"num_of_writes")
};
inline constexpr sql::Statement ActivityFiles{u"ActivityFiles",
    u"SELECT database_id, file_id, num_of_bytes_read, num_of_bytes_written, num_of_reads, num_of_writes "
    u"FROM sys.dm_io_virtual_file_stats(NULL, NULL)",
    ActivityFilesColumns};
inline constexpr sql::DeclaredColumn WaitingTasksColumns[] = {sql::IntegerColumn()};
inline constexpr sql::Statement WaitingTasks{u"WaitingTasks",
    u"SELECT COUNT(*) FROM sys.dm_os_waiting_tasks AS w JOIN sys.dm_exec_sessions AS s ON s.session_id = w.session_id "
    u"WHERE s.is_user_process = 1 AND s.session_id <> @@SPID",
    WaitingTasksColumns};

// The wait view: database-scoped on Azure SQL Database, server-wide elsewhere.
inline constexpr QStringView DatabaseWaitView = u"sys.dm_db_wait_stats";
inline constexpr QStringView ServerWaitView = u"sys.dm_os_wait_stats";
inline QStringView WaitView(bool azureDatabase) { return azureDatabase ? DatabaseWaitView : ServerWaitView; }
// The sampler's wait time and the waits check's rows, over the chosen view.
QString ActivityWaits(bool azureDatabase);
QString Waits(bool azureDatabase);

// CPU and memory.
inline constexpr sql::DeclaredColumn SchedulerMonitorColumns[] = {sql::IntegerColumn(), sql::IntegerColumn()};
inline constexpr sql::Statement SchedulerMonitor{u"SchedulerMonitor",
    u"SELECT TOP (5)\r\n"
    u"    x.value('(./Record/SchedulerMonitorEvent/SystemHealth/ProcessUtilization)[1]', 'int'),\r\n"
    u"    x.value('(./Record/SchedulerMonitorEvent/SystemHealth/SystemIdle)[1]', 'int')\r\n"
    u"FROM (SELECT CONVERT(xml, record) AS x, [timestamp] FROM sys.dm_os_ring_buffers WHERE ring_buffer_type = N'RING_BUFFER_SCHEDULER_MONITOR' AND record LIKE N'%<SystemHealth>%') AS r\r\n"
    u"ORDER BY r.[timestamp] DESC",
    SchedulerMonitorColumns};
inline constexpr sql::DeclaredColumn DatabaseResourceStatsColumns[] = {
    sql::NumberColumn(u"avg_cpu_percent"), sql::NumberColumn(u"avg_memory_usage_percent")
};
inline constexpr sql::Statement DatabaseResourceStats{u"DatabaseResourceStats",
    u"SELECT TOP (20) avg_cpu_percent, avg_memory_usage_percent FROM sys.dm_db_resource_stats ORDER BY end_time DESC",
    DatabaseResourceStatsColumns};
inline constexpr sql::DeclaredColumn ServerMemoryColumns[] = {
    sql::IntegerColumn(), sql::IntegerColumn(), sql::TextColumn(u"system_memory_state_desc"), sql::IntegerColumn(),
    sql::IntegerColumn(u"process_physical_memory_low"), sql::IntegerColumn(), sql::IntegerColumn(),
    sql::IntegerColumn()
};
inline constexpr sql::Statement ServerMemory{u"ServerMemory",
    u"SELECT m.total_physical_memory_kb / 1024, m.available_physical_memory_kb / 1024, m.system_memory_state_desc,\r\n"
    u"    p.physical_memory_in_use_kb / 1024, p.process_physical_memory_low, i.committed_target_kb / 1024,\r\n"
    u"    (SELECT TOP (1) cntr_value FROM sys.dm_os_performance_counters WHERE counter_name = N'Page life expectancy' AND [object_name] LIKE N'%Buffer Manager%'),\r\n"
    u"    (SELECT TOP (1) cntr_value FROM sys.dm_os_performance_counters WHERE counter_name = N'Memory Grants Pending' AND [object_name] LIKE N'%Memory Manager%')\r\n"
    u"FROM sys.dm_os_sys_memory AS m CROSS JOIN sys.dm_os_process_memory AS p CROSS JOIN sys.dm_os_sys_info AS i",
    ServerMemoryColumns};
inline constexpr sql::DeclaredColumn PendingMemoryGrantsColumns[] = {sql::IntegerColumn()};
inline constexpr sql::Statement PendingMemoryGrants{u"PendingMemoryGrants",
    u"SELECT COUNT(*) FROM sys.dm_exec_query_memory_grants WHERE grant_time IS NULL",
    PendingMemoryGrantsColumns};

// Availability groups.
inline constexpr sql::DeclaredColumn HadrEnabledColumns[] = {sql::IntegerColumn()};
inline constexpr sql::Statement HadrEnabled{u"HadrEnabled",
    u"SELECT CONVERT(int, SERVERPROPERTY('IsHadrEnabled'))",
    HadrEnabledColumns};
inline constexpr sql::DeclaredColumn AvailabilityReplicasColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"replica_server_name"), sql::TextColumn(), sql::TextColumn(),
    sql::TextColumn()
};
inline constexpr sql::Statement AvailabilityReplicas{u"AvailabilityReplicas",
    u"SELECT ag.[name], ar.replica_server_name, ISNULL(ars.role_desc, N''), ISNULL(ars.connected_state_desc, N''), ISNULL(ars.synchronization_health_desc, N'')\r\n"
    u"FROM sys.availability_groups AS ag\r\n"
    u"JOIN sys.availability_replicas AS ar ON ar.group_id = ag.group_id\r\n"
    u"LEFT JOIN sys.dm_hadr_availability_replica_states AS ars ON ars.replica_id = ar.replica_id",
    AvailabilityReplicasColumns};
inline constexpr sql::DeclaredColumn AvailabilityDatabasesColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(), sql::TextColumn(u"replica_server_name"), sql::TextColumn(),
    sql::TextColumn(), sql::IntegerColumn(u"is_suspended"), sql::TextColumn()
};
inline constexpr sql::Statement AvailabilityDatabases{u"AvailabilityDatabases",
    u"SELECT ag.[name], ISNULL(DB_NAME(drs.database_id), N''), ar.replica_server_name, ISNULL(drs.synchronization_state_desc, N''), ISNULL(drs.synchronization_health_desc, N''), drs.is_suspended, ISNULL(drs.suspend_reason_desc, N'')\r\n"
    u"FROM sys.dm_hadr_database_replica_states AS drs\r\n"
    u"JOIN sys.availability_replicas AS ar ON ar.replica_id = drs.replica_id\r\n"
    u"JOIN sys.availability_groups AS ag ON ag.group_id = drs.group_id",
    AvailabilityDatabasesColumns};

// Blocking, deadlocks and long-running queries.
// The blocked requests (first blocking statement).
const QString& BlockedRequests();
// The sessions at the heads of the chains, by their ids (whole numbers only,
// never text from outside).
QString BlockingHeads(const std::vector<int>& sessionIds);
// The user requests running at least @ms milliseconds, longest first, at most
// @rows of them.
const QString& LongRunningRequests();
// The deadlock reports of the system_health session's files since @since:
// their number, and the newest @rows of them. The file target has the
// timestamp_utc column from SQL Server 2017 (version 14) on; older servers
// read the time from each event's own timestamp instead.
const QString& DeadlockCount(bool timestampColumn);
const QString& RecentDeadlocks(bool timestampColumn);
// Whether the file target of this product version has timestamp_utc; an
// unreadable version is taken as an older one, whose form works everywhere.
bool FileTargetHasTimestamp(QStringView productVersion);
// The system_health ring buffer (Managed Instance).
inline constexpr sql::DeclaredColumn DeadlockRingBufferColumns[] = {sql::TextColumn()};
inline constexpr sql::Statement DeadlockRingBuffer{u"DeadlockRingBuffer",
    u"SELECT CONVERT(nvarchar(max), t.target_data) FROM sys.dm_xe_session_targets AS t JOIN sys.dm_xe_sessions AS s "
    u"ON s.[address] = t.event_session_address WHERE s.[name] = N'system_health' AND t.target_name = N'ring_buffer'",
    DeadlockRingBufferColumns};

// Disk and log space.
inline constexpr sql::DeclaredColumn VolumesColumns[] = {
    sql::TextColumn(), sql::TextColumn(u"physical_name"), sql::TextColumn(), sql::TextColumn(), sql::IntegerColumn(),
    sql::IntegerColumn()
};
inline constexpr sql::Statement Volumes{u"Volumes",
    u"SELECT DB_NAME(f.database_id), f.physical_name, ISNULL(v.volume_mount_point, N''), ISNULL(v.logical_volume_name, N''), v.total_bytes / 1048576, v.available_bytes / 1048576\r\n"
    u"FROM sys.master_files AS f\r\n"
    u"CROSS APPLY sys.dm_os_volume_stats(f.database_id, f.[file_id]) AS v\r\n"
    u"WHERE f.database_id IN (SELECT database_id FROM sys.databases WHERE [state] = 0)",
    VolumesColumns};
inline constexpr sql::DeclaredColumn DatabaseSizeColumns[] = {
    sql::IntegerColumn(), sql::IntegerColumn(), sql::TextColumn()
};
inline constexpr sql::Statement DatabaseSize{u"DatabaseSize",
    u"SELECT SUM(CAST(FILEPROPERTY([name], 'SpaceUsed') AS bigint)) * 8 / 1024, "
    u"CONVERT(bigint, DATABASEPROPERTYEX(DB_NAME(), 'MaxSizeInBytes')) / 1048576, DB_NAME() "
    u"FROM sys.database_files WHERE [type] = 0",
    DatabaseSizeColumns};
inline constexpr sql::DeclaredColumn LogReuseWaitsColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"log_reuse_wait_desc")
};
inline constexpr sql::Statement LogReuseWaits{u"LogReuseWaits",
    u"SELECT [name], log_reuse_wait_desc FROM sys.databases",
    LogReuseWaitsColumns};
inline constexpr sql::DeclaredColumn SqlPerfLogSpaceColumns[] = {
    sql::TextColumn(u"Database Name"), sql::NumberColumn(u"Log Size (MB)"), sql::NumberColumn(u"Log Space Used (%)"),
    sql::IntegerColumn(u"Status")
};
inline constexpr sql::Statement SqlPerfLogSpace{u"SqlPerfLogSpace",
    u"DBCC SQLPERF(LOGSPACE) WITH NO_INFOMSGS",
    SqlPerfLogSpaceColumns};
inline constexpr sql::DeclaredColumn DatabaseLogSpaceColumns[] = {
    sql::TextColumn(), sql::NumberColumn(), sql::NumberColumn(u"used_log_space_in_percent"), sql::TextColumn()
};
inline constexpr sql::Statement DatabaseLogSpace{u"DatabaseLogSpace",
    u"SELECT DB_NAME(), total_log_size_in_bytes / 1048576.0, used_log_space_in_percent, "
    u"(SELECT log_reuse_wait_desc FROM sys.databases WHERE database_id = DB_ID()) FROM sys.dm_db_log_space_usage",
    DatabaseLogSpaceColumns};

// Backups, SQL Server Agent and failed jobs.
inline constexpr sql::DeclaredColumn BackupsColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"recovery_model_desc"), sql::IntegerColumn(u"is_read_only"),
    sql::DateColumn(), sql::DateColumn(), sql::DateColumn()
};
inline constexpr sql::Statement Backups{u"Backups",
    u"DECLARE @offset int = DATEDIFF(minute, GETDATE(), GETUTCDATE());\r\n"
    u"SELECT d.[name], d.recovery_model_desc, d.is_read_only,\r\n"
    u"    DATEADD(minute, @offset, MAX(CASE WHEN b.[type] = 'D' THEN b.backup_finish_date END)),\r\n"
    u"    DATEADD(minute, @offset, MAX(CASE WHEN b.[type] = 'I' THEN b.backup_finish_date END)),\r\n"
    u"    DATEADD(minute, @offset, MAX(CASE WHEN b.[type] = 'L' THEN b.backup_finish_date END))\r\n"
    u"FROM sys.databases AS d\r\n"
    u"JOIN sys.database_recovery_status AS rs ON rs.database_id = d.database_id\r\n"
    u"LEFT JOIN msdb.dbo.backupset AS b ON b.database_name = d.[name] AND b.family_guid = rs.family_guid\r\n"
    u"WHERE d.[name] <> N'tempdb' AND d.[state] = 0 AND d.source_database_id IS NULL\r\n"
    u"GROUP BY d.[name], d.recovery_model_desc, d.is_read_only",
    BackupsColumns};
inline constexpr sql::DeclaredColumn AgentStateColumns[] = {sql::TextColumn(u"status_desc")};
inline constexpr sql::Statement AgentState{u"AgentState",
    u"SELECT status_desc FROM sys.dm_server_services WHERE servicename LIKE N'SQL Server Agent%'",
    AgentStateColumns};
inline constexpr sql::DeclaredColumn FailedJobsColumns[] = {
    sql::TextColumn(u"name"), sql::DateColumn(), sql::TextColumn()
};
inline constexpr sql::Statement FailedJobs{u"FailedJobs",
    u"DECLARE @offset int = DATEDIFF(minute, GETDATE(), GETUTCDATE());\r\n"
    u"SELECT TOP (@rows) j.[name], DATEADD(minute, @offset, x.run_at), ISNULL(h.[message], N'')\r\n"
    u"FROM msdb.dbo.sysjobhistory AS h\r\n"
    u"JOIN msdb.dbo.sysjobs AS j ON j.job_id = h.job_id\r\n"
    u"CROSS APPLY (SELECT DATETIMEFROMPARTS(h.run_date / 10000, h.run_date / 100 % 100, h.run_date % 100, h.run_time / 10000, h.run_time / 100 % 100, h.run_time % 100, 0) AS run_at) AS x\r\n"
    u"WHERE h.step_id = 0 AND h.run_status = 0 AND h.run_date > 0 AND x.run_at >= DATEADD(hour, -@hours, GETDATE())\r\n"
    u"ORDER BY x.run_at DESC",
    FailedJobsColumns};

// Every statement with its shape, each form of those made by the functions
// above once (BlockingHeads with an empty list).
std::vector<sql::StatementText> All();

// The columns of the statements made by the functions above.
inline constexpr sql::DeclaredColumn ActivityWaitsColumns[] = {
    sql::TextColumn(u"wait_type"), sql::IntegerColumn(u"wait_time_ms")
};
inline constexpr sql::ResultShape ActivityWaitsShape{u"ActivityWaits", ActivityWaitsColumns};
inline constexpr sql::DeclaredColumn WaitsColumns[] = {
    sql::TextColumn(u"wait_type"), sql::IntegerColumn(u"wait_time_ms"), sql::IntegerColumn(u"waiting_tasks_count")
};
inline constexpr sql::ResultShape WaitsShape{u"Waits", WaitsColumns};
inline constexpr sql::DeclaredColumn BlockedRequestsColumns[] = {
    sql::IntegerColumn(u"session_id"), sql::IntegerColumn(u"blocking_session_id"), sql::IntegerColumn(u"wait_time"),
    sql::TextColumn(), sql::TextColumn(), sql::TextColumn(u"login_name"), sql::TextColumn(), sql::TextColumn(),
    sql::TextColumn()
};
inline constexpr sql::ResultShape BlockedRequestsShape{u"BlockedRequests", BlockedRequestsColumns};
inline constexpr sql::DeclaredColumn BlockingHeadsColumns[] = {
    sql::IntegerColumn(u"session_id"), sql::TextColumn(u"status"), sql::TextColumn(u"login_name"), sql::TextColumn(),
    sql::TextColumn(), sql::IntegerColumn(u"open_transaction_count"), sql::TextColumn(u"text")
};
inline constexpr sql::ResultShape BlockingHeadsShape{u"BlockingHeads", BlockingHeadsColumns};
inline constexpr sql::DeclaredColumn LongRunningRequestsColumns[] = {
    sql::IntegerColumn(u"session_id"), sql::IntegerColumn(u"total_elapsed_time"), sql::TextColumn(u"status"),
    sql::TextColumn(u"command"), sql::TextColumn(), sql::TextColumn(u"login_name"), sql::TextColumn(),
    sql::TextColumn(), sql::TextColumn(), sql::IntegerColumn(u"cpu_time"), sql::IntegerColumn(u"logical_reads"),
    sql::TextColumn()
};
inline constexpr sql::ResultShape LongRunningRequestsShape{u"LongRunningRequests", LongRunningRequestsColumns};
inline constexpr sql::DeclaredColumn DeadlockCountColumns[] = {sql::IntegerColumn()};
inline constexpr sql::ResultShape DeadlockCountShape{u"DeadlockCount", DeadlockCountColumns};
inline constexpr sql::DeclaredColumn RecentDeadlocksColumns[] = {sql::DateColumn(u"timestamp_utc"), sql::TextColumn()};
inline constexpr sql::ResultShape RecentDeadlocksShape{u"RecentDeadlocks", RecentDeadlocksColumns};

} // namespace quillmar::checks::statements
