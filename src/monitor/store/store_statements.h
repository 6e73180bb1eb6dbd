#pragma once

#include "sql/sql_session.h"

#include <QString>
#include <QStringView>

#include <vector>

// Every statement of the history store that reads rows, with the columns of
// its first result: the session checks them before the first row, so a store
// whose tables answer with other columns fails the read with a message naming
// the statement and the column instead of being misread. Statements of
// several lines are joined by CR LF with no trailing line break.
namespace quillmar::store::statements {

inline constexpr sql::DeclaredColumn ServersColumns[] = {
    sql::IntegerColumn(u"ServerId"), sql::TextColumn(u"Server"),       sql::TextColumn(u"Database"),
    sql::TextColumn(u"Name"),        sql::IntegerColumn(u"Kind"),      sql::TextColumn(u"Version"),
    sql::DateColumn(u"FirstSeenUtc"), sql::DateColumn(u"LastCheckedUtc"), sql::IntegerColumn(u"LastState")};
inline constexpr sql::Statement Servers{u"StoreServers",
    u"SELECT ServerId, [Server], [Database], [Name], Kind, [Version], FirstSeenUtc, LastCheckedUtc, LastState "
    u"FROM quillmar.MonitoredServer ORDER BY ISNULL([Name], [Server]), [Database]",
    ServersColumns};

inline constexpr sql::DeclaredColumn HistoryColumns[] = {
    sql::IntegerColumn(u"CheckId"), sql::DateColumn(u"CheckedUtc"), sql::IntegerColumn(u"Overall"),
    sql::TextColumn(u"Error"),      sql::IntegerColumn(u"Area"),    sql::IntegerColumn(u"State"),
    sql::TextColumn(u"Summary")};
inline constexpr sql::Statement History{u"StoreHistory",
    u"SELECT c.CheckId, c.CheckedUtc, c.Overall, c.Error, a.Area, a.[State], a.Summary\r\n"
    u"FROM (SELECT TOP (@most) h.CheckId, h.CheckedUtc, h.Overall, h.Error FROM quillmar.HealthCheck AS h JOIN quillmar.MonitoredServer AS s ON s.ServerId = h.ServerId WHERE s.ServerKey = @key AND h.CheckedUtc >= @from AND h.CheckedUtc <= @to ORDER BY h.CheckedUtc DESC, h.CheckId DESC) AS c\r\n"
    u"LEFT JOIN quillmar.HealthArea AS a ON a.CheckId = c.CheckId\r\n"
    u"ORDER BY c.CheckedUtc DESC, c.CheckId DESC, a.Area",
    HistoryColumns};

inline constexpr sql::DeclaredColumn MetricColumns[] = {sql::DateColumn(u"CheckedUtc"), sql::FloatColumn(u"Value")};
inline constexpr sql::Statement Metric{u"StoreMetric",
    u"SELECT h.CheckedUtc, m.[Value]\r\n"
    u"FROM quillmar.Metric AS m\r\n"
    u"JOIN quillmar.HealthCheck AS h ON h.CheckId = m.CheckId\r\n"
    u"JOIN quillmar.MonitoredServer AS s ON s.ServerId = h.ServerId\r\n"
    u"WHERE s.ServerKey = @key AND m.[Name] = @name AND h.CheckedUtc >= @from AND h.CheckedUtc <= @to\r\n"
    u"ORDER BY h.CheckedUtc, h.CheckId",
    MetricColumns};

// The metrics of one server by name; "(...)" is the list of the name
// parameters ("(@n0, @n1, ...)").
inline constexpr sql::DeclaredColumn MetricsColumns[] = {
    sql::TextColumn(u"Name"), sql::DateColumn(u"CheckedUtc"), sql::FloatColumn(u"Value")};
inline constexpr sql::ResultShape MetricsShape{u"StoreMetrics", MetricsColumns};
inline constexpr QStringView Metrics =
    u"SELECT m.[Name], h.CheckedUtc, m.[Value]\r\n"
    u"FROM quillmar.Metric AS m\r\n"
    u"JOIN quillmar.HealthCheck AS h ON h.CheckId = m.CheckId\r\n"
    u"JOIN quillmar.MonitoredServer AS s ON s.ServerId = h.ServerId\r\n"
    u"WHERE s.ServerKey = @key AND m.[Name] IN (...) AND h.CheckedUtc >= @from AND h.CheckedUtc <= @to\r\n"
    u"ORDER BY m.[Name], h.CheckedUtc, h.CheckId";

// The metrics of every server by name; "(...)" as above.
inline constexpr sql::DeclaredColumn EstateMetricsColumns[] = {
    sql::TextColumn(u"ServerKey"), sql::TextColumn(u"Name"), sql::DateColumn(u"CheckedUtc"),
    sql::FloatColumn(u"Value")};
inline constexpr sql::ResultShape EstateMetricsShape{u"StoreEstateMetrics", EstateMetricsColumns};
inline constexpr QStringView EstateMetrics =
    u"SELECT s.ServerKey, m.[Name], h.CheckedUtc, m.[Value]\r\n"
    u"FROM quillmar.HealthCheck AS h\r\n"
    u"JOIN quillmar.Metric AS m ON m.CheckId = h.CheckId\r\n"
    u"JOIN quillmar.MonitoredServer AS s ON s.ServerId = h.ServerId\r\n"
    u"WHERE h.CheckedUtc >= @from AND h.CheckedUtc <= @to AND m.[Name] IN (...)\r\n"
    u"ORDER BY s.ServerKey, m.[Name], h.CheckedUtc, h.CheckId";

// The stored totals by query hash; the order expression and " DESC" follow.
// The sums keep their columns' types: bigint counts, float milliseconds.
inline constexpr sql::DeclaredColumn TopQueriesColumns[] = {
    sql::TextColumn(u"QueryHash"), sql::TextColumn(),    sql::TextColumn(),    sql::IntegerColumn(),
    sql::FloatColumn(),            sql::FloatColumn(),   sql::IntegerColumn(), sql::IntegerColumn(),
    sql::DateColumn()};
inline constexpr sql::ResultShape TopQueriesShape{u"StoreTopQueries", TopQueriesColumns};
inline constexpr QStringView TopQueries =
    u"SELECT TOP (@most) s.QueryHash, MAX(s.[Database]), ISNULL(MAX(t.[Text]), N''), SUM(s.Executions), SUM(s.CpuMs), SUM(s.DurationMs), SUM(s.Reads), SUM(s.Writes), MAX(h.CheckedUtc)\r\n"
    u"FROM quillmar.QueryStat AS s\r\n"
    u"JOIN quillmar.HealthCheck AS h ON h.CheckId = s.CheckId\r\n"
    u"JOIN quillmar.MonitoredServer AS m ON m.ServerId = h.ServerId\r\n"
    u"LEFT JOIN quillmar.QueryText AS t ON t.QueryHash = s.QueryHash\r\n"
    u"WHERE m.ServerKey = @key AND h.CheckedUtc >= @from AND h.CheckedUtc <= @to\r\n"
    u"GROUP BY s.QueryHash\r\n"
    u"ORDER BY";

inline constexpr sql::DeclaredColumn ReportColumns[] = {sql::BinaryColumn(u"Report")};
inline constexpr sql::Statement Report{u"StoreReport", u"SELECT Report FROM quillmar.HealthCheck WHERE CheckId = @id",
                                       ReportColumns};

inline constexpr sql::DeclaredColumn InventoriesColumns[] = {
    sql::TextColumn(u"Name"), sql::DateColumn(u"ReadUtc"), sql::IntegerColumn(u"Findings"),
    sql::BinaryColumn(u"Inventory")};
inline constexpr sql::Statement Inventories{u"StoreInventories",
    u"SELECT [Name], ReadUtc, Findings, Inventory FROM quillmar.Inventory ORDER BY [Name], ServerKey",
    InventoriesColumns};

// Both alert reads give the same columns (an alert is read from them by
// name, see MonitorStore::AlertFrom).
inline constexpr sql::DeclaredColumn AlertColumns[] = {
    sql::GuidColumn(u"AlertKey"),  sql::TextColumn(u"ServerKey"),   sql::TextColumn(u"Server"),
    sql::TextColumn(u"Database"),  sql::TextColumn(u"Name"),        sql::IntegerColumn(u"Rule"),
    sql::IntegerColumn(u"State"),  sql::IntegerColumn(u"WorstState"), sql::TextColumn(u"Message"),
    sql::DateColumn(u"FiredUtc"),  sql::DateColumn(u"UpdatedUtc"),  sql::DateColumn(u"LastSentUtc"),
    sql::DateColumn(u"ResolvedUtc")};
inline constexpr sql::Statement OpenAlerts{u"StoreOpenAlerts",
    u"SELECT AlertKey, ServerKey, [Server], [Database], [Name], [Rule], [State], WorstState, Message, FiredUtc, "
    u"UpdatedUtc, LastSentUtc, ResolvedUtc FROM quillmar.Alert WHERE ResolvedUtc IS NULL ORDER BY FiredUtc",
    AlertColumns};
inline constexpr sql::Statement Alerts{u"StoreAlerts",
    u"SELECT TOP (@most) AlertKey, ServerKey, [Server], [Database], [Name], [Rule], [State], WorstState, Message, "
    u"FiredUtc, UpdatedUtc, LastSentUtc, ResolvedUtc FROM quillmar.Alert WHERE FiredUtc >= @from OR ResolvedUtc IS "
    u"NULL ORDER BY FiredUtc DESC",
    AlertColumns};

// The upgrade's reads. The version: NULL without a version table, 0 for a
// version table without rows (so that its store is completed instead of
// running step 1 into the table that is already there).
inline constexpr sql::DeclaredColumn VersionColumns[] = {sql::IntegerColumn()};
inline constexpr sql::Statement Version{u"StoreVersion",
    u"IF OBJECT_ID(N'quillmar.StoreVersion') IS NULL SELECT CAST(NULL AS int) "
    u"ELSE EXEC (N'SELECT ISNULL(MAX(Version), 0) FROM quillmar.StoreVersion');",
    VersionColumns};
// sp_getapplock's result: granted (0 or 1) or not (below 0). The text names
// the lock and its time-out (see MonitorStore::LockStatement).
inline constexpr sql::DeclaredColumn LockColumns[] = {sql::IntegerColumn()};
inline constexpr sql::ResultShape LockShape{u"StoreLock", LockColumns};

// "(@n0, @n1, ...)" in place of the "(...)" of a statement.
QString WithNames(QStringView statement, qsizetype count);

// The reads of the store's tables, each text made from parts in one form:
// what a server can describe once the store is made.
std::vector<sql::StatementText> Reads();
// The reads and the upgrade's lock and version.
std::vector<sql::StatementText> All();

} // namespace quillmar::store::statements
