#include "sql/column.h"
#include "monitor/queries/top_query_service.h"
#include "monitor/store/monitor_store.h"
#include "monitor/store/stored_document.h"

#include <QHash>
#include <QSet>

#include <cstdlib>
#include <utility>

namespace quillmar::store {
namespace {

using sql::Row;
namespace Column = sql::Column;

sql::SqlParameter Utc2(const char16_t* name, const DateTime& value) {
    return sql::SqlParameter::DateTime2(QString::fromUtf16(name), 7, tds::SqlDateTime{value.Ticks()});
}

sql::SqlParameter Most(int most) { return sql::SqlParameter::Int(QStringLiteral("@most"), most >= 1 ? most : 1); }

sql::SqlParameter Key(const sql::SqlTarget& target) {
    return sql::SqlParameter::NVarChar(QStringLiteral("@key"), 400, MonitorStore::KeyOf(target));
}

void AddNames(QList<sql::SqlParameter>& parameters, const QStringList& names) {
    for (qsizetype i = 0; i < names.size(); ++i)
        parameters << sql::SqlParameter::VarChar(QStringLiteral("@n%1").arg(i), 64, names[i]);
}

DateTime UtcOf(const Row& row, int ordinal) { return Column::Utc(row, ordinal).value_or(DateTime{}); }

std::optional<QString> OptionalText(const Row& row, int ordinal) {
    if (row.IsNull(ordinal)) return std::nullopt;
    return Column::Text(row, ordinal);
}

template <typename E>
E NumberOf(const Row& row, int ordinal) {
    return static_cast<E>(Column::Int(row, ordinal).value_or(0));
}

template <typename E>
std::optional<E> OptionalNumberOf(const Row& row, int ordinal) {
    if (row.IsNull(ordinal)) return std::nullopt;
    return NumberOf<E>(row, ordinal);
}

// The ordinal of the column so named (ignoring case); InvalidOperationError
// naming it when the result has none.
int OrdinalOf(const Row& row, const char16_t* name) {
    const QString wanted = QString::fromUtf16(name);
    const QList<sql::ResultColumn>& columns = row.Columns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].Name.compare(wanted, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    }
    throw InvalidOperationError(QStringLiteral("The alert row has no column %1.").arg(wanted));
}

QUuid GuidOf(const Row& row, int ordinal) {
    if (const auto* guid = std::get_if<QUuid>(&row.Value(ordinal))) return *guid;
    throw InvalidOperationError(QStringLiteral("The alert key is not a uniqueidentifier."));
}

struct NamedPoint {
    QString Name;
    MetricPoint Point;
};

struct KeyedPoint {
    QString Key;
    NamedPoint Named;
};

// One series per requested name, each holding the rows of that name
// (compared ordinally) in row order.
template <typename It>
MetricMap SeriesOf(const QStringList& names, It first, It last) {
    std::map<QString, std::vector<MetricPoint>> points;
    for (const QString& name : names) points[name];
    for (It it = first; it != last; ++it) {
        const auto found = points.find(it->Name);
        if (found != points.end()) found->second.push_back(it->Point);
    }
    MetricMap series;
    for (auto& [name, list] : points) series.emplace(name, MetricSeries(std::move(list)));
    return series;
}

struct HistoryRow {
    qint64 CheckId = 0;
    DateTime CheckedUtc;
    health::HealthState Overall = health::HealthState::Ok;
    std::optional<QString> Error;
    std::optional<health::HealthArea> Area;
    health::HealthState State = health::HealthState::NotAvailable;
    QString Summary;
};

QList<sql::SqlParameter> HistoryParameters(const sql::SqlTarget& target, const DateTime& from, const DateTime& to,
                                           int most) {
    return {Most(most), Key(target), Utc2(u"@from", from), Utc2(u"@to", to)};
}

QList<sql::SqlParameter> MetricParameters(const sql::SqlTarget& target, const QString& name, const DateTime& from,
                                          const DateTime& to) {
    return {Key(target),
            sql::SqlParameter::VarChar(QStringLiteral("@name"), 64,
                                       name.isNull() ? std::nullopt : std::optional<QString>(name)),
            Utc2(u"@from", from), Utc2(u"@to", to)};
}

QList<sql::SqlParameter> MetricsParameters(const std::optional<sql::SqlTarget>& target, const QStringList& names,
                                           const DateTime& from, const DateTime& to) {
    QList<sql::SqlParameter> parameters;
    if (target) parameters << Key(*target);
    parameters << Utc2(u"@from", from) << Utc2(u"@to", to);
    AddNames(parameters, names);
    return parameters;
}

QList<sql::SqlParameter> TopQueryParameters(const sql::SqlTarget& target, const DateTime& from, const DateTime& to,
                                            int most) {
    return {Most(most), Key(target), Utc2(u"@from", from), Utc2(u"@to", to)};
}

QList<sql::SqlParameter> AlertsParameters(const DateTime& from, int most) { return {Most(most), Utc2(u"@from", from)}; }

// The largest shift in days that can keep a date representable.
constexpr int kMaxShiftDays = 3'652'059;

template <typename T>
SharedList<T> ListOf(std::vector<T> rows) {
    return SharedList<T>(std::move(rows));
}

QString Verb(const char16_t* verb) { return QString::fromUtf16(verb); }

} // namespace

// ---------------------------------------------------------------- statements

QString MonitorStore::ServersStatement() { return statements::Servers.Text(); }
QString MonitorStore::HistoryStatement() { return statements::History.Text(); }
QString MonitorStore::MetricStatement() { return statements::Metric.Text(); }
QString MonitorStore::MetricsStatement(qsizetype names) { return statements::WithNames(statements::Metrics, names); }
QString MonitorStore::EstateMetricsStatement(qsizetype names) {
    return statements::WithNames(statements::EstateMetrics, names);
}

QString MonitorStore::TopQueriesStatement(queries::TopQueryOrder order, bool perRun) {
    using queries::TopQueryOrder;
    QString expression;
    switch (order) {
    case TopQueryOrder::Duration: expression = QStringLiteral("SUM(s.DurationMs)"); break;
    case TopQueryOrder::Reads: expression = QStringLiteral("SUM(s.Reads)"); break;
    case TopQueryOrder::Writes: expression = QStringLiteral("SUM(s.Writes)"); break;
    case TopQueryOrder::Executions: expression = QStringLiteral("SUM(s.Executions)"); break;
    default: expression = QStringLiteral("SUM(s.CpuMs)"); break;
    }
    if (perRun && order != TopQueryOrder::Executions)
        expression = queries::TopQueryService::PerRunOf(expression, QStringLiteral("SUM(s.Executions)"));
    return statements::TopQueries.toString() + u' ' + expression + QStringLiteral(" DESC");
}

QString MonitorStore::ReportStatement() { return statements::Report.Text(); }
QString MonitorStore::InventoriesStatement() { return statements::Inventories.Text(); }
QString MonitorStore::OpenAlertsStatement() { return statements::OpenAlerts.Text(); }
QString MonitorStore::AlertsStatement() { return statements::Alerts.Text(); }

QStringList MonitorStore::CleanNames(const QStringList& names) {
    QStringList clean;
    QSet<QString> seen;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed)) continue;
        seen.insert(trimmed);
        clean << trimmed;
    }
    return clean;
}

QString MonitorStore::InventoryNullText() { return QStringLiteral("A stored inventory could not be read."); }

QString MonitorStore::InventoryDamagedText(const QString& name, const QString& problem) {
    return QStringLiteral("The stored inventory of ") + name + QStringLiteral(" could not be read: ") + problem;
}

QString MonitorStore::Decompress(QByteArrayView blob) { return document::Decompress(blob); }

// ---------------------------------------------------------------- rows

AlertState MonitorStore::AlertFrom(const Row& row) {
    auto at = [&row](const char16_t* name) { return OrdinalOf(row, name); };
    AlertState alert;
    alert.Key = GuidOf(row, at(u"AlertKey"));
    alert.ServerKey = Column::Text(row, at(u"ServerKey"));
    alert.ServerName = Column::Text(row, at(u"Name"));
    alert.Server = Column::Text(row, at(u"Server"));
    alert.Database = Column::Text(row, at(u"Database"));
    alert.Rule = NumberOf<AlertRule>(row, at(u"Rule"));
    alert.State = NumberOf<health::HealthState>(row, at(u"State"));
    alert.WorstState = NumberOf<health::HealthState>(row, at(u"WorstState"));
    alert.Message = Column::Text(row, at(u"Message"));
    alert.FiredUtc = UtcOf(row, at(u"FiredUtc"));
    alert.UpdatedUtc = UtcOf(row, at(u"UpdatedUtc"));
    alert.LastSentUtc = UtcOf(row, at(u"LastSentUtc"));
    alert.ResolvedUtc = Column::Utc(row, at(u"ResolvedUtc"));
    return alert;
}

// ---------------------------------------------------------------- reads

QCoro::Task<SharedList<StoredServer>> MonitorStore::ServersAsync(std::stop_token token) const {
    std::vector<StoredServer> rows = co_await ReadRowsAsync<StoredServer>(
        Verb(u"read the servers"), statements::Servers.Shape(), ServersStatement(), {},
        [](const Row& row) {
            StoredServer server;
            server.ServerId = Column::Int(row, 0).value_or(0);
            server.Server = Column::Text(row, 1);
            server.Database = Column::Text(row, 2);
            server.Name = OptionalText(row, 3);
            server.Kind = OptionalNumberOf<health::ServerKind>(row, 4);
            server.Version = OptionalText(row, 5);
            server.FirstSeenUtc = UtcOf(row, 6);
            server.LastCheckedUtc = Column::Utc(row, 7);
            server.LastState = OptionalNumberOf<health::HealthState>(row, 8);
            return server;
        },
        token);
    co_return ListOf(std::move(rows));
}

QCoro::Task<SharedList<CheckSummary>> MonitorStore::HistoryAsync(sql::SqlTarget target, DateTime from, DateTime to,
                                                                 int most, std::stop_token token) const {
    const std::vector<HistoryRow> rows = co_await ReadRowsAsync<HistoryRow>(
        Verb(u"read the history"), statements::History.Shape(), HistoryStatement(),
        HistoryParameters(target, from, to, most),
        [](const Row& row) {
            HistoryRow r;
            r.CheckId = Column::Long(row, 0).value_or(0);
            r.CheckedUtc = UtcOf(row, 1);
            r.Overall = NumberOf<health::HealthState>(row, 2);
            r.Error = OptionalText(row, 3);
            r.Area = OptionalNumberOf<health::HealthArea>(row, 4);
            if (!row.IsNull(5)) r.State = NumberOf<health::HealthState>(row, 5);
            r.Summary = Column::Text(row, 6);
            return r;
        },
        token);
    // One summary per check, in the order of the check's first row (newest
    // first), its areas in the order of its rows (by area).
    std::vector<CheckSummary> checks;
    std::vector<std::vector<AreaSummary>> areas;
    QHash<qint64, std::size_t> indexOf;
    for (const HistoryRow& row : rows) {
        auto found = indexOf.constFind(row.CheckId);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(row.CheckId, checks.size());
            checks.push_back(CheckSummary{row.CheckId, row.CheckedUtc, row.Overall, {}, row.Error});
            areas.emplace_back();
        }
        if (row.Area) areas[*found].push_back(AreaSummary{*row.Area, row.State, row.Summary});
    }
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i].Areas = SharedList<AreaSummary>(std::move(areas[i]));
    co_return ListOf(std::move(checks));
}

QCoro::Task<MetricSeries> MonitorStore::MetricAsync(sql::SqlTarget target, QString name, DateTime from, DateTime to,
                                                    std::stop_token token) const {
    std::vector<MetricPoint> points = co_await ReadRowsAsync<MetricPoint>(
        Verb(u"read the chart"), statements::Metric.Shape(), MetricStatement(),
        MetricParameters(target, name, from, to),
        [](const Row& row) { return MetricPoint{UtcOf(row, 0), Column::Double(row, 1).value_or(0)}; }, token);
    co_return MetricSeries(std::move(points));
}

QCoro::Task<MetricMap> MonitorStore::MetricsAsync(sql::SqlTarget target, QStringList names, DateTime from, DateTime to,
                                                  std::stop_token token) const {
    const QStringList clean = CleanNames(names);
    if (clean.isEmpty()) co_return MetricMap{};
    const std::vector<NamedPoint> rows = co_await ReadRowsAsync<NamedPoint>(
        Verb(u"read the charts"), statements::MetricsShape, MetricsStatement(clean.size()),
        MetricsParameters(target, clean, from, to),
        [](const Row& row) {
            return NamedPoint{Column::Text(row, 0), MetricPoint{UtcOf(row, 1), Column::Double(row, 2).value_or(0)}};
        },
        token);
    co_return SeriesOf(clean, rows.begin(), rows.end());
}

QCoro::Task<MetricMap> MonitorStore::BaselineAsync(sql::SqlTarget target, QStringList names, DateTime from,
                                                   DateTime to, int days, std::stop_token token) const {
    if (days > kMaxShiftDays || days < -kMaxShiftDays) {
        throw ArgumentOutOfRangeError(
            QStringLiteral("The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"),
            QStringLiteral("value"));
    }
    const DateTime earlierFrom = from.AddDays(-days);
    const DateTime earlierTo = to.AddDays(-days);
    const MetricMap earlier = co_await MetricsAsync(std::move(target), std::move(names), earlierFrom, earlierTo, token);
    MetricMap shifted;
    for (const auto& [name, series] : earlier) {
        std::vector<MetricPoint> points;
        points.reserve(series.size());
        for (const MetricPoint& point : series) points.push_back(MetricPoint{point.TimeUtc.AddDays(days), point.Value});
        shifted.emplace(name, MetricSeries(std::move(points)));
    }
    co_return shifted;
}

QCoro::Task<EstateMetrics> MonitorStore::EstateMetricsAsync(QStringList names, DateTime from, DateTime to,
                                                            std::stop_token token) const {
    const QStringList clean = CleanNames(names);
    if (clean.isEmpty()) co_return EstateMetrics{};
    const std::vector<KeyedPoint> rows = co_await ReadRowsAsync<KeyedPoint>(
        Verb(u"read the overview"), statements::EstateMetricsShape, EstateMetricsStatement(clean.size()),
        MetricsParameters(std::nullopt, clean, from, to),
        [](const Row& row) {
            return KeyedPoint{Column::Text(row, 0), NamedPoint{Column::Text(row, 1), MetricPoint{UtcOf(row, 2),
                                                               Column::Double(row, 3).value_or(0)}}};
        },
        token);
    // Rows of one server come together (the statement orders by key), but a
    // collation may put keys that differ ordinally side by side: group by
    // the exact key.
    std::map<QString, std::vector<NamedPoint>> byKey;
    for (const KeyedPoint& row : rows) byKey[row.Key].push_back(row.Named);
    EstateMetrics estate;
    for (const auto& [key, points] : byKey) estate.emplace(key, SeriesOf(clean, points.begin(), points.end()));
    co_return estate;
}

QCoro::Task<SharedList<queries::TopQuery>> MonitorStore::TopQueriesAsync(sql::SqlTarget target, DateTime from,
                                                                         DateTime to, queries::TopQueryOrder order,
                                                                         int most, std::stop_token token,
                                                                         bool perRun) const {
    std::vector<queries::TopQuery> rows = co_await ReadRowsAsync<queries::TopQuery>(
        Verb(u"read the top queries"), statements::TopQueriesShape, TopQueriesStatement(order, perRun),
        TopQueryParameters(target, from, to, most),
        [](const Row& row) {
            queries::TopQuery query;
            query.QueryHash = Column::Text(row, 0);
            query.Database = Column::Text(row, 1);
            query.Text = Column::Text(row, 2);
            query.Executions = Column::Long(row, 3).value_or(0);
            query.CpuMs = Column::Double(row, 4).value_or(0);
            query.DurationMs = Column::Double(row, 5).value_or(0);
            query.Reads = Column::Long(row, 6).value_or(0);
            query.Writes = Column::Long(row, 7).value_or(0);
            query.Plans = 0;
            query.LastRunUtc = Column::Utc(row, 8);
            return query;
        },
        token);
    co_return ListOf(std::move(rows));
}

QCoro::Task<SharedList<AlertState>> MonitorStore::OpenAlertsAsync(std::stop_token token) const {
    std::vector<AlertState> rows = co_await ReadRowsAsync<AlertState>(
        Verb(u"read the open alerts"), statements::OpenAlerts.Shape(), OpenAlertsStatement(), {},
        [](const Row& row) { return AlertFrom(row); }, token);
    co_return ListOf(std::move(rows));
}

QCoro::Task<SharedList<AlertState>> MonitorStore::AlertsAsync(DateTime from, int most, std::stop_token token) const {
    std::vector<AlertState> rows = co_await ReadRowsAsync<AlertState>(
        Verb(u"read the alerts"), statements::Alerts.Shape(), AlertsStatement(), AlertsParameters(from, most),
        [](const Row& row) { return AlertFrom(row); }, token);
    co_return ListOf(std::move(rows));
}

} // namespace quillmar::store
