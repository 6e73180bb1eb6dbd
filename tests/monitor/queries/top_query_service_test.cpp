#include "monitor/queries/top_query_service.h"

#include "base/errors.h"
#include "monitor/health/monitor_text.h"
#include "queries_sim.h"
#include "tds/errors.h"
#include "utc.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimer>

#include <vector>

using namespace quillmar;
using namespace quillmar::queries;
using namespace Qt::StringLiterals;
using queries::test::kNow;
using queries::test::QueryReads;
using quillmar::test::ReadScript;
using sqlsim::RecordedParameter;

namespace {

const QString kQueryStoreQueries = u"FROM sys.query_store_runtime_stats AS rs"_s;
const QString kPlanCacheQueries = u"FROM sys.dm_exec_query_stats\r\nGROUP BY query_hash)"_s;
const QString kWaits = u"FROM sys.query_store_wait_stats AS ws"_s;
const QString kState = u"SELECT actual_state_desc FROM sys.database_query_store_options"_s;

using ::quillmar::test::Utc;

TopQueryRequest Request(TopQuerySource source, std::optional<QString> database = std::nullopt, int count = 50,
                        int hours = 24) {
    TopQueryRequest request;
    request.Source = source;
    request.Database = std::move(database);
    request.Count = count;
    request.Hours = hours;
    return request;
}

TopQuery Query(const QString& hash, const QString& database, const QString& text, qint64 executions, double cpu,
               double duration, qint64 reads, qint64 writes, int plans, std::optional<DateTime> lastRun,
               std::optional<std::vector<QueryWait>> waits = std::nullopt) {
    TopQuery query{hash, database, text, executions, cpu, duration, reads, writes, plans, lastRun, std::nullopt};
    if (waits) query.Waits = SharedList<QueryWait>(std::move(*waits));
    return query;
}

// The plan-cache rows of the script, read without FullText.
std::vector<TopQuery> PlanCacheQueries() {
    return {
        Query(u"0x1A2B3C4D5E6F7081"_s, u"Sales"_s, u"SELECT o.Id, o.Total FROM dbo.Orders AS o WHERE o.CustomerId = @p1"_s,
              1200, 45000.5, 60000.25, 9000000, 12, 2, Utc(2026, 11, 30, 22, 15)),
        Query(u"0x00000000000000FF"_s, {}, {}, 0, 0, 0, 0, 0, 1, Utc(2026, 11, 29, 8, 0)),
        // Every column NULL but the hash.
        Query(u"0xABCDEF0123456789"_s, {}, {}, 0, 0, 0, 0, 0, 0, std::nullopt),
    };
}

// The Query Store rows of the script with the waits of the script.
std::vector<TopQuery> QueryStoreQueries() {
    return {
        Query(u"0x1A2B3C4D5E6F7081"_s, u"Sales"_s, u"SELECT o.Id, o.Total FROM dbo.Orders AS o WHERE o.CustomerId = @p1"_s,
              300, 1500.25, 2000.5, 40000, 10, 2, Utc(2026, 11, 30, 21, 0).AddTicks(1234567),
              // Largest first; the two of 120 in the server's order.
              std::vector<QueryWait>{{u"Buffer IO"_s, 900}, {u"CPU"_s, 120}, {u"Memory"_s, 120}}),
        Query(u"0x0102030405060708"_s, u"Sales"_s, u"UPDATE dbo.Stock SET Qty = Qty - 1 WHERE Id = @id"_s, 50, 20, 9000,
              500, 50, 1, Utc(2026, 11, 30, 20, 30), std::vector<QueryWait>{{u"Lock"_s, 8000}, {u"Network IO"_s, 0}}),
        // No row in the waits: an empty list, not an absent one.
        Query(u"0x0A0B0C0D0E0F1011"_s, u"Sales"_s, u"EXEC dbo.Report"_s, 0, 0, 0, 0, 0, 1, std::nullopt,
              std::vector<QueryWait>{}),
    };
}

// Compares two queries member by member, their waits by content.
void ExpectQuery(const TopQuery& actual, TopQuery expected) {
    ASSERT_EQ(actual.Waits.has_value(), expected.Waits.has_value()) << actual.QueryHash.toStdString();
    if (actual.Waits) {
        EXPECT_EQ(actual.Waits->Items(), expected.Waits->Items()) << actual.QueryHash.toStdString();
    }
    expected.Waits = actual.Waits;
    EXPECT_EQ(actual, expected);
}

// Compares a whole report, its queries by content.
void ExpectReport(const TopQueryReport& actual, TopQueryReport expected, const std::vector<TopQuery>& queries) {
    ASSERT_EQ(actual.Queries.size(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) ExpectQuery(actual.Queries[i], queries[i]);
    expected.Queries = actual.Queries;
    EXPECT_EQ(actual, expected);
}

RecordedParameter Int(const QString& name, int value) {
    return quillmar::test::Typed(name, u"int"_s, QString::number(value));
}

// The recorded parameter of that name.
std::optional<RecordedParameter> ParameterOf(const sqlsim::RecordedRequest& request, const QString& name) {
    for (const RecordedParameter& parameter : request.parameters)
        if (parameter.name == name) return parameter;
    return std::nullopt;
}

} // namespace

TEST(TopQueries, PlanCacheGivesTheWholeQueriesWithoutWaits) {
    QueryReads reads(ReadScript(u"queries-plan-cache"_s));
    // A database named for the plan cache is ignored: the instance is read
    // through the target's own database.
    TopQueryRequest request = Request(TopQuerySource::PlanCache, u"Sales"_s);
    request.OrderBy = TopQueryOrder::Reads;
    const TopQueryReport report = reads.Top(request);

    ExpectReport(report, {reads.target, kNow, TopQuerySource::PlanCache, TopQueryOrder::Reads, {}, std::nullopt, false},
                 PlanCacheQueries());
    ASSERT_EQ(reads.simulator->Logins().size(), 1u);
    EXPECT_EQ(reads.simulator->Logins()[0].database, u"master"_s);
    const auto rpcs = reads.Rpcs();
    ASSERT_EQ(rpcs.size(), 1u);
    EXPECT_EQ(rpcs[0].parameters, std::vector<RecordedParameter>{Int(u"@count"_s, 50)});
    EXPECT_EQ(reads.simulator->Requests().size(), 1u);
    EXPECT_TRUE(reads.Closed());
}

TEST(TopQueries, QueryStoreGivesTheQueriesWithTheirWaits) {
    QueryReads reads(ReadScript(u"queries-query-store"_s));
    TopQueryRequest request = Request(TopQuerySource::QueryStore, u"  Sales "_s);
    request.OrderBy = TopQueryOrder::Duration;
    request.PerRun = true;
    const TopQueryReport report = reads.Top(request);

    // The report names the target as given, though the connection went to
    // the requested database.
    ExpectReport(report,
                 {reads.target, kNow, TopQuerySource::QueryStore, TopQueryOrder::Duration, {}, std::nullopt, true},
                 QueryStoreQueries());
    ASSERT_EQ(reads.simulator->Logins().size(), 1u);
    EXPECT_EQ(reads.simulator->Logins()[0].database, u"Sales"_s);

    const auto requests = reads.simulator->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].kind, sqlsim::RequestKind::Batch);
    EXPECT_EQ(requests[0].text, kState);
    EXPECT_EQ(requests[1].parameters, (std::vector<RecordedParameter>{Int(u"@count"_s, 50), Int(u"@hours"_s, 24)}));
    EXPECT_TRUE(requests[2].text.endsWith(u"IN (@h0, @h1, @h2)\r\nGROUP BY q.query_hash, ws.wait_category_desc"_s))
        << requests[2].text.toStdString();
    EXPECT_EQ(requests[2].parameters,
              (std::vector<RecordedParameter>{Int(u"@hours"_s, 24),
                                              {u"@h0"_s, u"varchar(18)"_s, u"varchar(18)"_s, u"0x1A2B3C4D5E6F7081"_s},
                                              {u"@h1"_s, u"varchar(18)"_s, u"varchar(18)"_s, u"0x0102030405060708"_s},
                                              {u"@h2"_s, u"varchar(18)"_s, u"varchar(18)"_s, u"0x0A0B0C0D0E0F1011"_s}}));
    EXPECT_TRUE(reads.Closed());
}

TEST(TopQueries, OrderExpressions) {
    struct Case {
        TopQueryOrder order;
        bool perRun;
        const char16_t* planCache;
        const char16_t* queryStore;
    };
    const Case cases[] = {
        {TopQueryOrder::Cpu, false, u"q.cpu", u"SUM(rs.avg_cpu_time * rs.count_executions)"},
        {TopQueryOrder::Duration, false, u"q.duration", u"SUM(rs.avg_duration * rs.count_executions)"},
        {TopQueryOrder::Reads, false, u"q.reads", u"SUM(rs.avg_logical_io_reads * rs.count_executions)"},
        {TopQueryOrder::Writes, false, u"q.writes", u"SUM(rs.avg_logical_io_writes * rs.count_executions)"},
        {TopQueryOrder::Executions, false, u"q.execs", u"SUM(rs.count_executions)"},
        {TopQueryOrder::Cpu, true, u"CONVERT(float, q.cpu) / NULLIF(q.execs, 0)",
         u"CONVERT(float, SUM(rs.avg_cpu_time * rs.count_executions)) / NULLIF(SUM(rs.count_executions), 0)"},
        {TopQueryOrder::Writes, true, u"CONVERT(float, q.writes) / NULLIF(q.execs, 0)",
         u"CONVERT(float, SUM(rs.avg_logical_io_writes * rs.count_executions)) / NULLIF(SUM(rs.count_executions), 0)"},
        // Executions are never averaged.
        {TopQueryOrder::Executions, true, u"q.execs", u"SUM(rs.count_executions)"},
        // An order without a member counts as Cpu.
        {static_cast<TopQueryOrder>(9), false, u"q.cpu", u"SUM(rs.avg_cpu_time * rs.count_executions)"},
        {static_cast<TopQueryOrder>(-1), true, u"CONVERT(float, q.cpu) / NULLIF(q.execs, 0)",
         u"CONVERT(float, SUM(rs.avg_cpu_time * rs.count_executions)) / NULLIF(SUM(rs.count_executions), 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order) * 10 + c.perRun);
        EXPECT_EQ(TopQueryService::OrderColumn(c.order, false, c.perRun), QString::fromUtf16(c.planCache));
        EXPECT_EQ(TopQueryService::OrderColumn(c.order, true, c.perRun), QString::fromUtf16(c.queryStore));
    }
}

TEST(TopQueries, StatementsSentEndWithTheOrderExpression) {
    QueryReads planCache(ReadScript(u"queries-plan-cache"_s));
    QueryReads queryStore(ReadScript(u"queries-query-store"_s));
    for (const TopQueryOrder order : {TopQueryOrder::Cpu, TopQueryOrder::Writes, TopQueryOrder::Executions}) {
        for (const bool perRun : {false, true}) {
            TopQueryRequest request = Request(TopQuerySource::PlanCache);
            request.OrderBy = order;
            request.PerRun = perRun;
            planCache.simulator->ClearRecords();
            const TopQueryReport fromCache = planCache.Top(request);
            EXPECT_EQ(fromCache.OrderBy, order);
            EXPECT_EQ(fromCache.PerRun, perRun);
            ASSERT_EQ(planCache.Rpcs().size(), 1u);
            const QString cacheText = planCache.Rpcs()[0].text;
            EXPECT_TRUE(cacheText.endsWith(u"\r\nORDER BY "_s + TopQueryService::OrderColumn(order, false, perRun) +
                                           u" DESC"_s))
                << cacheText.toStdString();

            request.Source = TopQuerySource::QueryStore;
            request.Database = u"Sales"_s;
            queryStore.simulator->ClearRecords();
            queryStore.Top(request);
            ASSERT_GE(queryStore.Rpcs().size(), 1u);
            const QString storeText = queryStore.Rpcs()[0].text;
            EXPECT_TRUE(storeText.endsWith(u"\r\nGROUP BY q.query_hash\r\nORDER BY "_s +
                                           TopQueryService::OrderColumn(order, true, perRun) + u" DESC"_s))
                << storeText.toStdString();
            EXPECT_FALSE(cacheText.contains(u"{0}"_s) || storeText.contains(u"{0}"_s));
        }
    }
}

TEST(TopQueries, CountAndHoursAreClamped) {
    struct Case {
        int count;
        int hours;
        int sentCount;
        int sentHours;
    };
    const Case cases[] = {{500, 24, 200, 24}, {200, 1, 200, 1}, {0, 0, 1, 1}, {-5, -3, 1, 1}, {37, 168, 37, 168}};
    QueryReads planCache(ReadScript(u"queries-plan-cache"_s));
    QueryReads queryStore(ReadScript(u"queries-query-store"_s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        planCache.simulator->ClearRecords();
        planCache.Top(Request(TopQuerySource::PlanCache, std::nullopt, c.count, c.hours));
        ASSERT_EQ(planCache.Rpcs().size(), 1u);
        // Hours are not used for the plan cache.
        EXPECT_EQ(planCache.Rpcs()[0].parameters, std::vector<RecordedParameter>{Int(u"@count"_s, c.sentCount)});

        queryStore.simulator->ClearRecords();
        queryStore.Top(Request(TopQuerySource::QueryStore, u"Sales"_s, c.count, c.hours));
        const auto rpcs = queryStore.Rpcs();
        ASSERT_EQ(rpcs.size(), 2u);
        EXPECT_EQ(rpcs[0].parameters,
                  (std::vector<RecordedParameter>{Int(u"@count"_s, c.sentCount), Int(u"@hours"_s, c.sentHours)}));
        EXPECT_EQ(ParameterOf(rpcs[1], u"@hours"_s), Int(u"@hours"_s, c.sentHours));
    }
}

TEST(TopQueries, TwoHundredQueriesSendTwoHundredHashParameters) {
    QJsonObject script = ReadScript(u"queries-query-store"_s);
    QJsonArray rows;
    for (int i = 0; i < 250; ++i) {
        const QString hash = u"0x"_s + QString::number(0xF000 + i, 16).toUpper().rightJustified(16, u'0');
        rows.append(QJsonArray{hash, u"Sales"_s, u"SELECT "_s + QString::number(i), 1, 1.0, 1.0, 1, 0, 1, QJsonValue()});
    }
    // The server answers TOP (@count); this one honours the 200 it is sent.
    QJsonArray sent = rows;
    while (sent.size() > 200) sent.removeLast();
    queries::test::SetResponsesOf(script, kQueryStoreQueries,
                         {queries::test::Rows(queries::test::ColumnsOf(script, kQueryStoreQueries), sent)});
    queries::test::SetResponsesOf(script, kWaits,
                         {queries::test::Rows(queries::test::ColumnsOf(script, kWaits),
                                     {QJsonArray{u"0x000000000000F0C7"_s, u"Lock"_s, 70},
                                      QJsonArray{u"0x000000000000F000"_s, u"CPU"_s, 5}})});
    QueryReads reads(script);
    const TopQueryReport report = reads.Top(Request(TopQuerySource::QueryStore, u"Sales"_s, 500, 6));

    const auto rpcs = reads.Rpcs();
    ASSERT_EQ(rpcs.size(), 2u);
    EXPECT_EQ(ParameterOf(rpcs[0], u"@count"_s), Int(u"@count"_s, 200));
    const std::vector<RecordedParameter>& parameters = rpcs[1].parameters;
    ASSERT_EQ(parameters.size(), 201u);
    EXPECT_EQ(parameters[0], Int(u"@hours"_s, 6));
    QStringList names;
    for (int i = 0; i < 200; ++i) {
        const RecordedParameter expected =
            quillmar::test::Typed(u"@h"_s + QString::number(i), u"varchar(18)"_s, sent[i].toArray()[0].toString());
        EXPECT_EQ(parameters[static_cast<std::size_t>(i) + 1], expected);
        names.append(expected.name);
    }
    EXPECT_TRUE(rpcs[1].text.contains(u"IN ("_s + names.join(u", "_s) + u")\r\n"_s));

    ASSERT_EQ(report.Queries.size(), 200u);
    ASSERT_EQ(report.Queries[0].Waits->Items(), (std::vector<QueryWait>{{u"CPU"_s, 5}}));
    ASSERT_EQ(report.Queries[199].Waits->Items(), (std::vector<QueryWait>{{u"Lock"_s, 70}}));
    for (std::size_t i = 1; i < 199; ++i) EXPECT_TRUE(report.Queries[i].Waits->empty());
}

TEST(TopQueries, WaitsWithoutTheirViewLeaveEveryQueryWithEmptyWaits) {
    QJsonObject script = ReadScript(u"queries-query-store"_s);
    queries::test::SetResponsesOf(script, kWaits,
                         {quillmar::test::ErrorResponse(208, u"Invalid object name 'sys.query_store_wait_stats'."_s)});
    QueryReads reads(script);
    const TopQueryReport report = reads.Top(Request(TopQuerySource::QueryStore, u"Sales"_s));

    std::vector<TopQuery> expected = QueryStoreQueries();
    for (TopQuery& query : expected) query.Waits = SharedList<QueryWait>();
    ExpectReport(report, {reads.target, kNow, TopQuerySource::QueryStore, TopQueryOrder::Cpu, {}, std::nullopt, false},
                 expected);
    EXPECT_TRUE(reads.Closed());
}

TEST(TopQueries, OtherSqlErrorsReachTheCaller) {
    struct Case {
        QString statement;
        int number;
    };
    const Case cases[] = {
        {kWaits, 229},         // only 208 on the waits is passed over
        {kQueryStoreQueries, 208},
        {kState, 208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        QJsonObject script = ReadScript(u"queries-query-store"_s);
        queries::test::SetResponsesOf(script, c.statement, {quillmar::test::ErrorResponse(c.number)});
        QueryReads reads(script);
        try {
            reads.Top(Request(TopQuerySource::QueryStore, u"Sales"_s));
            ADD_FAILURE() << "no failure";
        } catch (const tds::SqlServerError& error) {
            EXPECT_EQ(error.Number(), c.number);
        }
        EXPECT_TRUE(reads.Closed());
    }
}

TEST(TopQueries, QueryStoreStates) {
    const QJsonArray stateColumns{QJsonObject{{u"name"_s, u"actual_state_desc"_s}, {u"type"_s, u"nvarchar(60)"_s}}};
    struct Case {
        const char* name;
        QJsonArray rows;
        bool off;
    };
    const Case cases[] = {
        {"OFF", queries::test::RowList({QJsonArray{u"OFF"_s}}), true},
        {"off in lower case", queries::test::RowList({QJsonArray{u"off"_s}}), true},
        {"ERROR", queries::test::RowList({QJsonArray{u"ERROR"_s}}), true},
        {"NULL", queries::test::RowList({QJsonArray{QJsonValue()}}), true},
        {"no row", {}, true},
        {"READ_ONLY", queries::test::RowList({QJsonArray{u"READ_ONLY"_s}}), false},
        {"READ_WRITE", queries::test::RowList({QJsonArray{u"READ_WRITE"_s}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject script = ReadScript(u"queries-query-store"_s);
        queries::test::SetResponsesOf(script, kState, {queries::test::Rows(stateColumns, c.rows)});
        QueryReads reads(script);
        const TopQueryReport report = reads.Top(Request(TopQuerySource::QueryStore, u"Sales"_s));
        if (c.off) {
            ExpectReport(report,
                         {reads.target, kNow, TopQuerySource::QueryStore, TopQueryOrder::Cpu, {},
                          u"Query Store is off in Sales. Turn it on with: ALTER DATABASE [Sales] SET QUERY_STORE = ON;"_s,
                          false},
                         {});
            // Nothing more is read once Query Store is off.
            EXPECT_EQ(reads.simulator->Requests().size(), 1u);
        } else {
            ExpectReport(report,
                         {reads.target, kNow, TopQuerySource::QueryStore, TopQueryOrder::Cpu, {}, std::nullopt, false},
                         QueryStoreQueries());
        }
        EXPECT_TRUE(reads.Closed());
    }
}

TEST(TopQueries, OffNoteDoublesTheClosingBracketOnlyInTheStatement) {
    QJsonObject script = ReadScript(u"queries-query-store"_s);
    queries::test::SetResponsesOf(
        script, kState,
        {queries::test::Rows({QJsonObject{{u"name"_s, u"actual_state_desc"_s}, {u"type"_s, u"nvarchar(60)"_s}}}, queries::test::RowList({QJsonArray{u"OFF"_s}}))});
    QueryReads reads(script);
    const TopQueryReport report = reads.Top(Request(TopQuerySource::QueryStore, u" Sales]Archive "_s));
    EXPECT_EQ(report.Note,
              u"Query Store is off in Sales]Archive. Turn it on with: ALTER DATABASE [Sales]]Archive] SET QUERY_STORE = ON;"_s);
    EXPECT_TRUE(report.Queries.empty());
    ASSERT_EQ(reads.simulator->Logins().size(), 1u);
    EXPECT_EQ(reads.simulator->Logins()[0].database, u"Sales]Archive"_s);
}

TEST(TopQueries, QueryStoreWithoutADatabaseIsRefusedBeforeConnecting) {
    QueryReads reads(ReadScript(u"queries-query-store"_s));
    for (const std::optional<QString>& database : {std::optional<QString>(), std::optional<QString>(u""_s),
                                                    std::optional<QString>(u" \t "_s)}) {
        try {
            reads.Top(Request(TopQuerySource::QueryStore, database));
            ADD_FAILURE() << "no refusal";
        } catch (const health::MonitorException& error) {
            EXPECT_EQ(error.Message(), u"Query Store is kept per database, so name the database to read it from."_s);
        }
    }
    EXPECT_TRUE(reads.simulator->Logins().empty());
}

TEST(TopQueries, StatementTexts) {
    const QString spaced = u"  "_s + QString(2500, u'a') + u"\r\n\t"_s + QString(2499, u'b') + u"  "_s;
    QJsonObject script = ReadScript(u"queries-plan-cache"_s);
    queries::test::SetResponsesOf(script, kPlanCacheQueries,
                         {queries::test::Rows(queries::test::ColumnsOf(script, kPlanCacheQueries),
                                     queries::test::RowList({QJsonArray{u"0x1A2B3C4D5E6F7081"_s, u"Sales"_s, spaced, 1, u"1"_s,
                                                                        u"1"_s, 1, 1, 1, QJsonValue()}}))});
    QueryReads reads(script);
    TopQueryRequest request = Request(TopQuerySource::PlanCache);
    // 4,000 characters of the one-line form, then the ellipsis.
    const QString shortened = reads.Top(request).Queries[0].Text;
    EXPECT_EQ(shortened, QString(2500, u'a') + u' ' + QString(1499, u'b') + health::MonitorText::kEllipsis);
    request.FullText = true;
    EXPECT_EQ(reads.Top(request).Queries[0].Text, spaced.trimmed());

    // The scripts' first query, whose text has several lines.
    QueryReads original(ReadScript(u"queries-plan-cache"_s));
    EXPECT_EQ(original.Top(request).Queries[0].Text,
              u"SELECT o.Id,\r\n         o.Total\r\n  FROM dbo.Orders AS o\r\n  WHERE o.CustomerId = @p1"_s);
}

TEST(TopQueries, AveragesPerRun) {
    const TopQuery busy = Query(u"0x1"_s, {}, {}, 4, 10, 6, 9, 2, 1, std::nullopt);
    EXPECT_EQ(busy.AverageCpuMs(), 2.5);
    EXPECT_EQ(busy.AverageDurationMs(), 1.5);
    EXPECT_EQ(busy.AverageReads(), 2.25);
    EXPECT_EQ(busy.AverageWrites(), 0.5);
    const TopQuery idle = Query(u"0x2"_s, {}, {}, 0, 10, 6, 9, 2, 1, std::nullopt);
    EXPECT_EQ(idle.AverageCpuMs(), 0);
    EXPECT_EQ(idle.AverageDurationMs(), 0);
    EXPECT_EQ(idle.AverageReads(), 0);
    EXPECT_EQ(idle.AverageWrites(), 0);
    // The averages follow the stored members in the text form and take no
    // part in equality.
    EXPECT_TRUE(busy.ToString().endsWith(
        u"Waits = , AverageCpuMs = 2.5, AverageDurationMs = 1.5, AverageReads = 2.25, AverageWrites = 0.5 }"_s))
        << busy.ToString().toStdString();
}

TEST(TopQueries, CancellationReachesTheCallerAndClosesTheConnection) {
    QJsonObject script = ReadScript(u"queries-query-store"_s);
    QJsonObject slow = queries::test::Rows(queries::test::ColumnsOf(script, kWaits), {});
    slow.insert(u"delayMs"_s, 20000);
    queries::test::SetResponsesOf(script, kWaits, {slow});
    QueryReads reads(script);
    std::stop_source stop;
    QTimer::singleShot(200, [&stop] { stop.request_stop(); });
    EXPECT_THROW(reads.Top(Request(TopQuerySource::QueryStore, u"Sales"_s), stop.get_token()), OperationCanceledError);
    EXPECT_TRUE(reads.Closed());
}
