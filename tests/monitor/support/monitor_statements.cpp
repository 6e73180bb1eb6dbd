#include "monitor_statements.h"

#include "monitor/checks/check_statements.h"
#include "monitor/details/detail_statements.h"
#include "monitor/inventory/inventory_statements.h"
#include "monitor/queries/query_statements.h"
#include "monitor/queries/top_query_service.h"

namespace quillmar::test {

std::vector<sql::StatementText> MonitorStatements() {
    std::vector<sql::StatementText> all;
    for (auto list : {checks::statements::All(), details::statements::All(), inventory::statements::All(),
                      queries::statements::All()}) {
        for (sql::StatementText& statement : list) all.push_back(std::move(statement));
    }
    for (sql::StatementText& statement : all) {
        const QStringView name = statement.Shape.Statement;
        QString part = QStringLiteral("@h0");
        if (name == u"PlanCacheQueries")
            part = queries::TopQueryService::OrderColumn(queries::TopQueryOrder::Cpu, false, false);
        if (name == u"QueryStoreQueries")
            part = queries::TopQueryService::OrderColumn(queries::TopQueryOrder::Cpu, true, false);
        statement.Text.replace(QStringLiteral("{0}"), part);
    }
    return all;
}

} // namespace quillmar::test
