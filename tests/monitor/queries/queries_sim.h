#pragma once

// What the tests of the top-query and plan reads share: the reads against a
// simulator serving one of the queries scripts, the requests it saw, and the
// scripts as JSON to change for one test.

#include "monitor/queries/query_plan_service.h"
#include "monitor/queries/top_query_service.h"
#include "record_printers.h"
#include "run_task.h"
#include "simulator_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace quillmar::queries::test {

// The time every test read begins at.
inline const DateTime kNow = DateTime::FromParts(2026, 12, 1, 9, 0, 0, 0, DateTimeKind::Utc);

struct QueryReads {
    std::unique_ptr<sqlsim::Simulator> simulator;
    quillmar::test::SimulatorSql sql;
    TopQueryService top{sql.Service, [] { return kNow; }};
    QueryPlanService plans{sql.Service, [] { return kNow; }};
    sql::SqlTarget target;

    explicit QueryReads(const QJsonObject& script) : simulator(quillmar::test::StartSimulator(script)) {
        sql.Remember(*simulator);
        target = quillmar::test::TargetOn(*simulator);
    }

    TopQueryReport Top(const TopQueryRequest& request, std::stop_token token = {}) {
        return quillmar::test::RunTask(top.ReadAsync(target, request, token), std::chrono::seconds(30));
    }
    QueryPlanReport Plan(const QueryPlanRequest& request, std::stop_token token = {}) {
        return quillmar::test::RunTask(plans.ReadAsync(target, request, token), std::chrono::seconds(30));
    }

    // The sp_executesql requests, in order of arrival.
    std::vector<sqlsim::RecordedRequest> Rpcs() const {
        std::vector<sqlsim::RecordedRequest> rpcs;
        for (sqlsim::RecordedRequest& request : simulator->Requests())
            if (request.kind == sqlsim::RequestKind::Rpc) rpcs.push_back(std::move(request));
        return rpcs;
    }
    // Every connection was closed.
    bool Closed() const {
        return quillmar::test::WaitUntil([this] { return simulator->OpenConnections() == 0; });
    }
};

// Replaces the responses of the script's statement whose match names
// `fragment` (in its equals or contains text); the first such statement.
void SetResponsesOf(QJsonObject& script, const QString& fragment, const QJsonArray& responses);

// A list of rows (a braced list of one QJsonArray would copy it instead).
QJsonArray RowList(std::initializer_list<QJsonArray> rows);

// One result set of the given columns ({name, type}) and rows.
QJsonObject Rows(const QJsonArray& columns, const QJsonArray& rows);
QJsonArray ColumnsOf(const QJsonObject& script, const QString& fragment);

} // namespace quillmar::queries::test
