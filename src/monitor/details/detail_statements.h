#pragma once

#include "sql/sql_session.h"

#include <QStringView>

#include <vector>

// Every statement the server details send, in one place. Statements of several
// lines are joined by CR LF with no trailing line break; they go to the server
// exactly as written here, and the simulator scripts match on these texts.
namespace quillmar::details::statements {

// The engine edition and whether the rdsadmin database exists.
inline constexpr sql::DeclaredColumn KindColumns[] = {sql::IntegerColumn(), sql::IntegerColumn()};
inline constexpr sql::Statement Kind{u"Kind",
    u"SELECT CONVERT(int, SERVERPROPERTY('EngineEdition')), CASE WHEN DB_ID(N'rdsadmin') IS NULL THEN 0 ELSE 1 END",
    KindColumns};

// When SQL Server last started, moved to UTC by the server's present offset
// in whole minutes.
inline constexpr sql::DeclaredColumn StartedColumns[] = {sql::DateColumn()};
inline constexpr sql::Statement Started{u"Started",
    u"SELECT DATEADD(minute, DATEDIFF(minute, GETDATE(), GETUTCDATE()), sqlserver_start_time) FROM sys.dm_os_sys_info",
    StartedColumns};

// The files of every database with their I/O since SQL Server started.
inline constexpr sql::DeclaredColumn ServerFilesColumns[] = {
    sql::TextColumn(), sql::TextColumn(u"name"), sql::TextColumn(u"physical_name"), sql::TextColumn(u"type_desc"),
    sql::NumberColumn(), sql::IntegerColumn(u"num_of_reads"), sql::IntegerColumn(u"num_of_writes"),
    sql::IntegerColumn(u"num_of_bytes_read"), sql::IntegerColumn(u"num_of_bytes_written"),
    sql::IntegerColumn(u"io_stall_read_ms"), sql::IntegerColumn(u"io_stall_write_ms")
};
inline constexpr sql::Statement ServerFiles{u"ServerFiles",
    u"SELECT ISNULL(DB_NAME(f.database_id), N''), mf.[name], mf.physical_name, mf.type_desc, CONVERT(bigint, mf.size) * 8 / 1024.0,\r\n"
    u"    f.num_of_reads, f.num_of_writes, f.num_of_bytes_read, f.num_of_bytes_written, f.io_stall_read_ms, f.io_stall_write_ms\r\n"
    u"FROM sys.dm_io_virtual_file_stats(NULL, NULL) AS f\r\n"
    u"JOIN sys.master_files AS mf ON mf.database_id = f.database_id AND mf.[file_id] = f.[file_id]",
    ServerFilesColumns};

// Azure SQL Database: the files of the connection's own database.
inline constexpr sql::Statement DatabaseFiles{u"DatabaseFiles",
    u"SELECT DB_NAME(), df.[name], df.physical_name, df.type_desc, CONVERT(bigint, df.size) * 8 / 1024.0,\r\n"
    u"    f.num_of_reads, f.num_of_writes, f.num_of_bytes_read, f.num_of_bytes_written, f.io_stall_read_ms, f.io_stall_write_ms\r\n"
    u"FROM sys.dm_io_virtual_file_stats(DB_ID(), NULL) AS f\r\n"
    u"JOIN sys.database_files AS df ON df.[file_id] = f.[file_id]",
    ServerFilesColumns};

// Up to 500 user sessions other than the reading one, those with a current
// request first, then by CPU; their times moved to UTC.
inline constexpr sql::DeclaredColumn SessionsColumns[] = {
    sql::IntegerColumn(u"session_id"), sql::TextColumn(u"login_name"), sql::TextColumn(), sql::TextColumn(),
    sql::TextColumn(), sql::TextColumn(u"status"), sql::TextColumn(u"command"), sql::IntegerColumn(),
    sql::IntegerColumn(), sql::IntegerColumn(), sql::DateColumn(), sql::DateColumn(), sql::TextColumn(u"wait_type"),
    sql::IntegerColumn(), sql::IntegerColumn(), sql::IntegerColumn(u"open_transaction_count"), sql::TextColumn()
};
inline constexpr sql::Statement Sessions{u"Sessions",
    u"DECLARE @offset int = DATEDIFF(minute, GETDATE(), GETUTCDATE());\r\n"
    u"SELECT TOP (500) s.session_id, s.login_name, ISNULL(s.[host_name], N''), ISNULL(s.[program_name], N''), ISNULL(DB_NAME(s.database_id), N''), s.[status],\r\n"
    u"    r.command, CONVERT(bigint, ISNULL(r.cpu_time, s.cpu_time)), CONVERT(bigint, ISNULL(r.logical_reads, s.logical_reads)), CONVERT(bigint, ISNULL(r.writes, s.writes)),\r\n"
    u"    DATEADD(minute, @offset, s.login_time), DATEADD(minute, @offset, s.last_request_start_time),\r\n"
    u"    r.wait_type, CONVERT(bigint, r.wait_time), NULLIF(r.blocking_session_id, 0), s.open_transaction_count,\r\n"
    u"    CASE WHEN r.[sql_handle] IS NULL THEN NULL ELSE SUBSTRING(t.[text], r.statement_start_offset / 2 + 1, (CASE r.statement_end_offset WHEN -1 THEN DATALENGTH(t.[text]) ELSE r.statement_end_offset END - r.statement_start_offset) / 2 + 1) END\r\n"
    u"FROM sys.dm_exec_sessions AS s\r\n"
    u"LEFT JOIN sys.dm_exec_requests AS r ON r.session_id = s.session_id\r\n"
    u"OUTER APPLY sys.dm_exec_sql_text(r.[sql_handle]) AS t\r\n"
    u"WHERE s.is_user_process = 1 AND s.session_id <> @@SPID\r\n"
    u"ORDER BY CASE WHEN r.session_id IS NULL THEN 1 ELSE 0 END, CONVERT(bigint, ISNULL(r.cpu_time, s.cpu_time)) DESC",
    SessionsColumns};

// The server's local date.
inline constexpr sql::DeclaredColumn ServerDateColumns[] = {sql::DateColumn()};
inline constexpr sql::Statement ServerDate{u"ServerDate",
    u"SELECT CONVERT(date, GETDATE())",
    ServerDateColumns};

// Every database but tempdb and snapshots, by name.
inline constexpr sql::DeclaredColumn BackupDatabasesColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"recovery_model_desc")
};
inline constexpr sql::Statement BackupDatabases{u"BackupDatabases",
    u"SELECT [name], recovery_model_desc FROM sys.databases WHERE database_id <> 2 AND source_database_id IS NULL "
    u"ORDER BY [name]",
    BackupDatabasesColumns};

// Backups per database and finishing date since @from (date): full backups
// are types D, F and P, differentials I, G and Q, logs L; sizes in megabytes.
inline constexpr sql::DeclaredColumn BackupDaysColumns[] = {
    sql::TextColumn(u"database_name"), sql::DateColumn(), sql::IntegerColumn(), sql::IntegerColumn(),
    sql::IntegerColumn(), sql::NumberColumn()
};
inline constexpr sql::Statement BackupDays{u"BackupDays",
    u"SELECT b.database_name, CONVERT(date, b.backup_finish_date),\r\n"
    u"    SUM(CASE WHEN b.[type] IN ('D', 'F', 'P') THEN 1 ELSE 0 END), SUM(CASE WHEN b.[type] IN ('I', 'G', 'Q') THEN 1 ELSE 0 END), SUM(CASE WHEN b.[type] = 'L' THEN 1 ELSE 0 END),\r\n"
    u"    SUM(b.backup_size) / 1048576.0\r\n"
    u"FROM msdb.dbo.backupset AS b\r\n"
    u"WHERE b.backup_finish_date >= @from\r\n"
    u"GROUP BY b.database_name, CONVERT(date, b.backup_finish_date)",
    BackupDaysColumns};
inline constexpr QStringView BackupDaysFrom = u"@from";

// Hours since each database name's last full and last log backup, over the
// whole history, counted against the server's local time.
inline constexpr sql::DeclaredColumn LastBackupsColumns[] = {
    sql::TextColumn(u"database_name"), sql::IntegerColumn(), sql::IntegerColumn()
};
inline constexpr sql::Statement LastBackups{u"LastBackups",
    u"SELECT b.database_name, DATEDIFF(hour, MAX(CASE WHEN b.[type] IN ('D', 'F', 'P') THEN b.backup_finish_date END), GETDATE()), DATEDIFF(hour, MAX(CASE WHEN b.[type] = 'L' THEN b.backup_finish_date END), GETDATE())\r\n"
    u"FROM msdb.dbo.backupset AS b\r\n"
    u"GROUP BY b.database_name",
    LastBackupsColumns};

// Every statement with its shape.
inline std::vector<sql::StatementText> All() {
    return {
        {Kind.Shape(), Kind.Text()},
        {Started.Shape(), Started.Text()},
        {ServerFiles.Shape(), ServerFiles.Text()},
        {DatabaseFiles.Shape(), DatabaseFiles.Text()},
        {Sessions.Shape(), Sessions.Text()},
        {ServerDate.Shape(), ServerDate.Text()},
        {BackupDatabases.Shape(), BackupDatabases.Text()},
        {BackupDays.Shape(), BackupDays.Text()},
        {LastBackups.Shape(), LastBackups.Text()},
    };
}

} // namespace quillmar::details::statements
