#include "monitor/store/store_statements.h"

#include "monitor/store/monitor_store.h"

#include <QStringList>

namespace quillmar::store::statements {

QString WithNames(QStringView statement, qsizetype count) {
    QStringList placeholders;
    for (qsizetype i = 0; i < count; ++i) placeholders << QStringLiteral("@n%1").arg(i);
    return statement.toString().replace(QStringLiteral("(...)"), u'(' + placeholders.join(QStringLiteral(", ")) + u')');
}

std::vector<sql::StatementText> Reads() {
    return {
        {Servers.Shape(), Servers.Text()},
        {History.Shape(), History.Text()},
        {Metric.Shape(), Metric.Text()},
        {MetricsShape, WithNames(Metrics, 1)},
        {EstateMetricsShape, WithNames(EstateMetrics, 1)},
        {TopQueriesShape, MonitorStore::TopQueriesStatement(queries::TopQueryOrder::Cpu, false)},
        {Report.Shape(), Report.Text()},
        {Inventories.Shape(), Inventories.Text()},
        {OpenAlerts.Shape(), OpenAlerts.Text()},
        {Alerts.Shape(), Alerts.Text()},
    };
}

std::vector<sql::StatementText> All() {
    std::vector<sql::StatementText> all = Reads();
    all.push_back({Version.Shape(), Version.Text()});
    all.push_back({LockShape, MonitorStore::LockStatement()});
    return all;
}

} // namespace quillmar::store::statements
