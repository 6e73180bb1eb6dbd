#pragma once

#include "sql/sql_session.h"

#include <QStringView>

#include <vector>

// Every statement the top-query and plan reads send, in one place. Lines are
// joined by CR LF with no trailing line break; they go to the server exactly
// as written here (after "{0}" is filled in), and the simulator scripts match
// on these texts. Outside values travel only as parameters.
namespace quillmar::queries::statements {

// The plan of the hash's most CPU-expensive cached statement.
inline constexpr sql::DeclaredColumn PlanCachePlanColumns[] = {sql::TextColumn(u"query_plan")};
inline constexpr sql::Statement PlanCachePlan{u"PlanCachePlan",
    u"SELECT TOP (1) p.query_plan\r\n"
    u"FROM sys.dm_exec_query_stats AS s\r\n"
    u"CROSS APPLY sys.dm_exec_text_query_plan(s.plan_handle, s.statement_start_offset, s.statement_end_offset) AS p\r\n"
    u"WHERE s.query_hash = CONVERT(binary(8), @hash, 1) AND p.query_plan IS NOT NULL\r\n"
    u"ORDER BY s.total_worker_time DESC",
    PlanCachePlanColumns};

// The most recently run plan Query Store kept for the hash, in the
// connection's database.
inline constexpr sql::DeclaredColumn QueryStorePlanColumns[] = {sql::TextColumn(u"query_plan")};
inline constexpr sql::Statement QueryStorePlan{u"QueryStorePlan",
    u"SELECT TOP (1) p.query_plan\r\n"
    u"FROM sys.query_store_plan AS p\r\n"
    u"JOIN sys.query_store_query AS q ON q.query_id = p.query_id\r\n"
    u"WHERE q.query_hash = CONVERT(binary(8), @hash, 1) AND p.query_plan IS NOT NULL\r\n"
    u"ORDER BY p.last_execution_time DESC",
    QueryStorePlanColumns};

// The state of Query Store in the connection's database.
inline constexpr sql::DeclaredColumn QueryStoreStateColumns[] = {sql::TextColumn(u"actual_state_desc")};
inline constexpr sql::Statement QueryStoreState{u"QueryStoreState",
    u"SELECT actual_state_desc FROM sys.database_query_store_options",
    QueryStoreStateColumns};

// The heaviest query hashes of the instance: figures summed over every cached
// plan of the hash, database and text from its most CPU-expensive entry, the
// last run moved to UTC by the server's present offset. "{0}" is the order
// expression.
inline constexpr sql::DeclaredColumn PlanCacheQueriesColumns[] = {
    sql::TextColumn(), sql::TextColumn(), sql::TextColumn(), sql::IntegerColumn(u"execs"), sql::NumberColumn(u"cpu"),
    sql::NumberColumn(u"duration"), sql::IntegerColumn(u"reads"), sql::IntegerColumn(u"writes"),
    sql::IntegerColumn(u"plans"), sql::DateColumn()
};
inline constexpr sql::ResultShape PlanCacheQueriesShape{u"PlanCacheQueries", PlanCacheQueriesColumns};
inline constexpr QStringView PlanCacheQueries =
    u"DECLARE @offset int = DATEDIFF(minute, GETDATE(), GETUTCDATE());\r\n"
    u"WITH q AS (\r\n"
    u"SELECT query_hash, SUM(execution_count) AS execs, SUM(total_worker_time) / 1000.0 AS cpu, SUM(total_elapsed_time) / 1000.0 AS duration,\r\n"
    u"SUM(total_logical_reads) AS reads, SUM(total_logical_writes) AS writes, COUNT(DISTINCT plan_handle) AS plans, MAX(last_execution_time) AS last_run\r\n"
    u"FROM sys.dm_exec_query_stats\r\n"
    u"GROUP BY query_hash)\r\n"
    u"SELECT TOP (@count) CONVERT(varchar(18), q.query_hash, 1), ISNULL(s.db, N''), ISNULL(s.statement, N''), q.execs, q.cpu, q.duration, q.reads, q.writes, q.plans, DATEADD(minute, @offset, q.last_run)\r\n"
    u"FROM q\r\n"
    u"OUTER APPLY (\r\n"
    u"SELECT TOP (1) DB_NAME(CONVERT(int, (SELECT pa.[value] FROM sys.dm_exec_plan_attributes(x.plan_handle) AS pa WHERE pa.attribute = N'dbid'))) AS db,\r\n"
    u"SUBSTRING(t.[text], x.statement_start_offset / 2 + 1, (CASE x.statement_end_offset WHEN -1 THEN DATALENGTH(t.[text]) ELSE x.statement_end_offset END - x.statement_start_offset) / 2 + 1) AS statement\r\n"
    u"FROM sys.dm_exec_query_stats AS x\r\n"
    u"CROSS APPLY sys.dm_exec_sql_text(x.sql_handle) AS t\r\n"
    u"WHERE x.query_hash = q.query_hash\r\n"
    u"ORDER BY x.total_worker_time DESC) AS s\r\n"
    u"ORDER BY {0} DESC";

// The heaviest query hashes of the connection's database over the last
// @hours hours: totals rebuilt from the per-interval averages, the smallest
// text of the hash. "{0}" is the order expression.
inline constexpr sql::DeclaredColumn QueryStoreQueriesColumns[] = {
    sql::TextColumn(), sql::TextColumn(), sql::TextColumn(), sql::IntegerColumn(), sql::NumberColumn(),
    sql::NumberColumn(), sql::IntegerColumn(), sql::IntegerColumn(), sql::IntegerColumn(), sql::DateColumn()
};
inline constexpr sql::ResultShape QueryStoreQueriesShape{u"QueryStoreQueries", QueryStoreQueriesColumns};
inline constexpr QStringView QueryStoreQueries =
    u"SELECT TOP (@count) CONVERT(varchar(18), q.query_hash, 1), DB_NAME(), MIN(qt.query_sql_text), SUM(rs.count_executions),\r\n"
    u"SUM(rs.avg_cpu_time * rs.count_executions) / 1000.0, SUM(rs.avg_duration * rs.count_executions) / 1000.0,\r\n"
    u"CONVERT(bigint, SUM(rs.avg_logical_io_reads * rs.count_executions)), CONVERT(bigint, SUM(rs.avg_logical_io_writes * rs.count_executions)),\r\n"
    u"COUNT(DISTINCT p.plan_id), CONVERT(datetime2, SWITCHOFFSET(MAX(rs.last_execution_time), '+00:00'))\r\n"
    u"FROM sys.query_store_runtime_stats AS rs\r\n"
    u"JOIN sys.query_store_runtime_stats_interval AS i ON i.runtime_stats_interval_id = rs.runtime_stats_interval_id\r\n"
    u"JOIN sys.query_store_plan AS p ON p.plan_id = rs.plan_id\r\n"
    u"JOIN sys.query_store_query AS q ON q.query_id = p.query_id\r\n"
    u"JOIN sys.query_store_query_text AS qt ON qt.query_text_id = q.query_text_id\r\n"
    u"WHERE i.end_time >= DATEADD(hour, -@hours, SYSUTCDATETIME())\r\n"
    u"GROUP BY q.query_hash\r\n"
    u"ORDER BY {0} DESC";

// The waits by category of the listed hashes over the last @hours hours.
// "{0}" is the list of the hash parameters ("@h0, @h1, ...").
inline constexpr sql::DeclaredColumn QueryStoreWaitsColumns[] = {
    sql::TextColumn(), sql::TextColumn(u"wait_category_desc"), sql::IntegerColumn()
};
inline constexpr sql::ResultShape QueryStoreWaitsShape{u"QueryStoreWaits", QueryStoreWaitsColumns};
inline constexpr QStringView QueryStoreWaits =
    u"SELECT CONVERT(varchar(18), q.query_hash, 1), ws.wait_category_desc, SUM(ws.total_query_wait_time_ms)\r\n"
    u"FROM sys.query_store_wait_stats AS ws\r\n"
    u"JOIN sys.query_store_runtime_stats_interval AS i ON i.runtime_stats_interval_id = ws.runtime_stats_interval_id\r\n"
    u"JOIN sys.query_store_plan AS p ON p.plan_id = ws.plan_id\r\n"
    u"JOIN sys.query_store_query AS q ON q.query_id = p.query_id\r\n"
    u"WHERE i.end_time >= DATEADD(hour, -@hours, SYSUTCDATETIME()) AND CONVERT(varchar(18), q.query_hash, 1) IN ({0})\r\n"
    u"GROUP BY q.query_hash, ws.wait_category_desc";

// Every statement with its shape, "{0}" left in.
inline std::vector<sql::StatementText> All() {
    return {
        {PlanCachePlan.Shape(), PlanCachePlan.Text()},
        {QueryStorePlan.Shape(), QueryStorePlan.Text()},
        {QueryStoreState.Shape(), QueryStoreState.Text()},
        {PlanCacheQueriesShape, PlanCacheQueries.toString()},
        {QueryStoreQueriesShape, QueryStoreQueries.toString()},
        {QueryStoreWaitsShape, QueryStoreWaits.toString()},
    };
}

} // namespace quillmar::queries::statements
