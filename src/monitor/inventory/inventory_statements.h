#pragma once

#include "sql/sql_session.h"

#include <QStringView>

#include <vector>

// Every statement an inventory read sends, in one place. Statements of several
// lines are joined by CR LF with no trailing line break; they go to the server
// exactly as written here, and the simulator scripts match on these texts.
// None takes a parameter. The first statement on the connection is the
// session options of a health check (checks::statements::SessionOptions).
namespace quillmar::inventory::statements {

// What the server is: one row of 11 columns.
inline constexpr sql::DeclaredColumn ServerColumns[] = {
    sql::TextColumn(), sql::TextColumn(), sql::TextColumn(), sql::TextColumn(), sql::TextColumn(), sql::TextColumn(),
    sql::IntegerColumn(), sql::TextColumn(), sql::IntegerColumn(), sql::IntegerColumn(), sql::IntegerColumn()
};
inline constexpr sql::Statement Server{u"Server",
    u"SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ServerName')), CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), "
    u"CONVERT(nvarchar(128), SERVERPROPERTY('ProductLevel')), CONVERT(nvarchar(128), SERVERPROPERTY('ProductUpdateLevel')), "
    u"CONVERT(nvarchar(128), SERVERPROPERTY('ProductUpdateReference')), CONVERT(nvarchar(128), SERVERPROPERTY('Edition')), "
    u"CONVERT(int, SERVERPROPERTY('EngineEdition')), CONVERT(nvarchar(128), SERVERPROPERTY('Collation')), "
    u"CONVERT(int, SERVERPROPERTY('IsClustered')), CONVERT(int, SERVERPROPERTY('IsHadrEnabled')), "
    u"CASE WHEN DB_ID(N'rdsadmin') IS NULL THEN 0 ELSE 1 END",
    ServerColumns};

// Logical processors and physical memory in megabytes.
inline constexpr sql::DeclaredColumn SystemColumns[] = {sql::IntegerColumn(u"cpu_count"), sql::IntegerColumn()};
inline constexpr sql::Statement System{u"System",
    u"SELECT cpu_count, physical_memory_kb / 1024 FROM sys.dm_os_sys_info",
    SystemColumns};

// The nine settings the inventory shows, by name.
inline constexpr sql::DeclaredColumn SettingsColumns[] = {sql::TextColumn(u"name"), sql::IntegerColumn()};
inline constexpr sql::Statement Settings{u"Settings",
    u"SELECT [name], CONVERT(bigint, value_in_use) FROM sys.configurations\r\n"
    u"WHERE [name] IN (N'max server memory (MB)', N'min server memory (MB)', N'max degree of parallelism', "
    u"N'cost threshold for parallelism', N'optimize for ad hoc workloads', N'backup compression default', "
    u"N'remote admin connections', N'xp_cmdshell', N'clr enabled')\r\n"
    u"ORDER BY [name]",
    SettingsColumns};

// Members of the three powerful server roles, by role, then member.
inline constexpr sql::DeclaredColumn RoleMembersColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"name"), sql::TextColumn(u"type_desc"),
    sql::IntegerColumn(u"is_disabled")
};
inline constexpr sql::Statement RoleMembers{u"RoleMembers",
    u"SELECT r.[name], m.[name], m.type_desc, m.is_disabled\r\n"
    u"FROM sys.server_role_members AS rm\r\n"
    u"JOIN sys.server_principals AS r ON r.principal_id = rm.role_principal_id\r\n"
    u"JOIN sys.server_principals AS m ON m.principal_id = rm.member_principal_id\r\n"
    u"WHERE r.[name] IN (N'sysadmin', N'securityadmin', N'serveradmin')\r\n"
    u"ORDER BY r.[name], m.[name]",
    RoleMembersColumns};

// Enabled SQL logins whose password policy is off, and the sa login
// (principal 1) whenever it is enabled.
inline constexpr sql::DeclaredColumn SqlLoginsColumns[] = {
    sql::TextColumn(u"name"), sql::IntegerColumn(u"principal_id")
};
inline constexpr sql::Statement SqlLogins{u"SqlLogins",
    u"SELECT [name], principal_id FROM sys.sql_logins WHERE is_disabled = 0 AND (is_policy_checked = 0 OR "
    u"principal_id = 1) ORDER BY [name]",
    SqlLoginsColumns};

// Every database but snapshots, by name, with its creation time moved to UTC
// by the server's present offset. Sizes are in 8 KB pages, so the sum times 8
// over 1024 is whole megabytes.
inline constexpr sql::DeclaredColumn AllDatabasesColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"state_desc"), sql::TextColumn(u"recovery_model_desc"),
    sql::IntegerColumn(u"compatibility_level"), sql::TextColumn(), sql::IntegerColumn(), sql::IntegerColumn(),
    sql::TextColumn(), sql::DateColumn(), sql::IntegerColumn(u"is_read_only"),
    sql::IntegerColumn(u"is_auto_close_on"), sql::IntegerColumn(u"is_auto_shrink_on"), sql::TextColumn(),
    sql::IntegerColumn(u"is_trustworthy_on")
};
inline constexpr sql::Statement AllDatabases{u"AllDatabases",
    u"DECLARE @offset int = DATEDIFF(minute, GETDATE(), GETUTCDATE());\r\n"
    u"SELECT d.[name], d.state_desc, d.recovery_model_desc, d.[compatibility_level], ISNULL(d.collation_name, N''),\r\n"
    u"    (SELECT ISNULL(SUM(CONVERT(bigint, f.size)), 0) * 8 / 1024 FROM sys.master_files AS f WHERE f.database_id = d.database_id AND f.[type] = 0),\r\n"
    u"    (SELECT ISNULL(SUM(CONVERT(bigint, f.size)), 0) * 8 / 1024 FROM sys.master_files AS f WHERE f.database_id = d.database_id AND f.[type] = 1),\r\n"
    u"    ISNULL(SUSER_SNAME(d.owner_sid), N''), DATEADD(minute, @offset, d.create_date),\r\n"
    u"    d.is_read_only, d.is_auto_close_on, d.is_auto_shrink_on, ISNULL(d.page_verify_option_desc, N''), d.is_trustworthy_on\r\n"
    u"FROM sys.databases AS d\r\n"
    u"WHERE d.source_database_id IS NULL\r\n"
    u"ORDER BY d.[name]",
    AllDatabasesColumns};

// Azure SQL Database: the connection's own database, one row of the same
// columns, with no owner and the creation time as the server gives it.
inline constexpr sql::DeclaredColumn CurrentDatabaseColumns[] = {
    sql::TextColumn(u"name"), sql::TextColumn(u"state_desc"), sql::TextColumn(u"recovery_model_desc"),
    sql::IntegerColumn(u"compatibility_level"), sql::TextColumn(), sql::IntegerColumn(), sql::IntegerColumn(),
    sql::TextColumn(), sql::DateColumn(u"create_date"), sql::IntegerColumn(u"is_read_only"),
    sql::IntegerColumn(u"is_auto_close_on"), sql::IntegerColumn(u"is_auto_shrink_on"), sql::TextColumn(),
    sql::IntegerColumn(u"is_trustworthy_on")
};
inline constexpr sql::Statement CurrentDatabase{u"CurrentDatabase",
    u"SELECT d.[name], d.state_desc, d.recovery_model_desc, d.[compatibility_level], ISNULL(d.collation_name, N''),\r\n"
    u"    (SELECT ISNULL(SUM(CONVERT(bigint, f.size)), 0) * 8 / 1024 FROM sys.database_files AS f WHERE f.[type] = 0),\r\n"
    u"    (SELECT ISNULL(SUM(CONVERT(bigint, f.size)), 0) * 8 / 1024 FROM sys.database_files AS f WHERE f.[type] = 1),\r\n"
    u"    N'', d.create_date,\r\n"
    u"    d.is_read_only, d.is_auto_close_on, d.is_auto_shrink_on, ISNULL(d.page_verify_option_desc, N''), d.is_trustworthy_on\r\n"
    u"FROM sys.databases AS d\r\n"
    u"WHERE d.database_id = DB_ID()",
    CurrentDatabaseColumns};

// Every statement with its shape.
inline std::vector<sql::StatementText> All() {
    return {
        {Server.Shape(), Server.Text()},
        {System.Shape(), System.Text()},
        {Settings.Shape(), Settings.Text()},
        {RoleMembers.Shape(), RoleMembers.Text()},
        {SqlLogins.Shape(), SqlLogins.Text()},
        {AllDatabases.Shape(), AllDatabases.Text()},
        {CurrentDatabase.Shape(), CurrentDatabase.Text()},
    };
}

} // namespace quillmar::inventory::statements
