#include "monitor/queries/query_plan_service.h"

#include "monitor/health/monitor_text.h"
#include "monitor/queries/query_plan_parser.h"
#include "plan_records_text.h"
#include "queries_sim.h"
#include "tds/errors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

using namespace quillmar;
using namespace quillmar::queries;
using namespace Qt::StringLiterals;
using queries::test::Full;
using queries::test::kNow;
using queries::test::QueryReads;
using quillmar::test::ReadScript;
using sqlsim::RecordedParameter;

namespace {

const QString kHash = u"0x1A2B3C4D5E6F7081"_s;
const QString kPlanCachePlan = u"sys.dm_exec_text_query_plan"_s;
const QString kQueryStorePlan = u"FROM sys.query_store_plan AS p"_s;

// A plan as the server gives it: the fixture without its XML declaration.
QString ServerPlan(const QString& fixture) {
    QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/queries/fixtures/") + fixture);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << fixture.toStdString();
    static const QRegularExpression declaration(u"^<\\?xml[^>]*\\?>\\s*"_s);
    return QString::fromUtf8(file.readAll()).remove(declaration);
}

RecordedParameter HashParameter(const QString& value) { return quillmar::test::Typed(u"@hash"_s, u"varchar(18)"_s, value); }

// Compares a whole report, its plan by content.
void ExpectReport(const QueryPlanReport& actual, QueryPlanReport expected) {
    ASSERT_EQ(actual.Plan.has_value(), expected.Plan.has_value());
    if (actual.Plan) {
        EXPECT_EQ(Full(*actual.Plan), Full(*expected.Plan));
    }
    expected.Plan = actual.Plan;
    EXPECT_EQ(actual, expected);
}

QJsonObject PlanScript(const QString& script, const QString& statement, const QJsonArray& rows) {
    QJsonObject json = ReadScript(script);
    const QJsonArray columns{QJsonObject{{u"name"_s, u"query_plan"_s}, {u"type"_s, u"nvarchar(max)"_s}}};
    queries::test::SetResponsesOf(json, statement, {queries::test::Rows(columns, rows)});
    return json;
}

} // namespace

TEST(QueryPlans, IsHash) {
    struct Case {
        const char16_t* text;
        bool hash;
    };
    const Case cases[] = {
        {u"0x1A2B3C4D5E6F7081", true},   {u"  0x1a2b3c4d5e6f7081\t", true}, {u"0X1a2B3c4D5e6F7081", true},
        {u"0x1A2B3C4D5E6F708", false},   {u"0x1A2B3C4D5E6F70811", false}, {u"001A2B3C4D5E6F7081", false},
        {u"1x1A2B3C4D5E6F7081", false},  {u"0x1A2B3C4D5E6F708g", false},  {u"0x1A2B 3C4D5E6F7081", false},
        {u"0x１A2B3C4D5E6F7081", false}, {u"", false},                    {u"   ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueryPlanService::IsHash(QString::fromUtf16(c.text)), c.hash) << QString::fromUtf16(c.text).toStdString();
    }
    EXPECT_FALSE(QueryPlanService::IsHash(QString()));
}

TEST(QueryPlans, MalformedHashOpensNoConnection) {
    QueryReads reads(ReadScript(u"queries-plan-cache"_s));
    for (const QString& hash : {u"0x1A2B3C4D5E6F708"_s, u"0x1A2B3C4D5E6F70811"_s, u"1A2B3C4D5E6F708122"_s,
                                u"0x1A2B3C4D5E6F708g"_s, QString()}) {
        SCOPED_TRACE(hash.toStdString());
        for (const std::optional<QString>& database : {std::optional<QString>(), std::optional<QString>(u"Sales"_s)}) {
            try {
                reads.Plan({hash, database});
                ADD_FAILURE() << "no refusal";
            } catch (const health::MonitorException& error) {
                EXPECT_EQ(error.Message(), u"A query hash is 0x and 16 hex digits, as top queries give it."_s);
            }
        }
    }
    EXPECT_TRUE(reads.simulator->Logins().empty());
    EXPECT_TRUE(reads.simulator->Requests().empty());
}

TEST(QueryPlans, PlanCacheGivesTheParsedPlan) {
    QueryReads reads(ReadScript(u"queries-plan-cache"_s));
    // Spaces around the hash are dropped, and a blank database means the
    // plan cache.
    const QueryPlanReport report = reads.Plan({u"  "_s + kHash + u" "_s, u"  "_s});

    const QString xml = ServerPlan(u"parallel_warnings.sqlplan"_s);
    ExpectReport(report, {kHash, TopQuerySource::PlanCache, kNow, xml, QueryPlanParser::Parse(xml),
                          u"The plan cache keeps the estimated plan, so the costs are the optimiser's estimates."_s});
    ASSERT_EQ(reads.simulator->Logins().size(), 1u);
    EXPECT_EQ(reads.simulator->Logins()[0].database, u"master"_s);
    const auto rpcs = reads.Rpcs();
    ASSERT_EQ(rpcs.size(), 1u);
    EXPECT_TRUE(rpcs[0].text.contains(kPlanCachePlan));
    EXPECT_EQ(rpcs[0].parameters, std::vector<RecordedParameter>{HashParameter(kHash)});
    EXPECT_TRUE(reads.Closed());
}

TEST(QueryPlans, QueryStoreReadsInTheNamedDatabase) {
    QueryReads reads(ReadScript(u"queries-query-store"_s));
    const QueryPlanReport report = reads.Plan({kHash, u" Sales "_s});

    const QString xml = ServerPlan(u"multi_statement.sqlplan"_s);
    ExpectReport(report, {kHash, TopQuerySource::QueryStore, kNow, xml, QueryPlanParser::Parse(xml),
                          u"The latest plan Query Store kept in Sales. The costs are the optimiser's estimates."_s});
    ASSERT_EQ(reads.simulator->Logins().size(), 1u);
    EXPECT_EQ(reads.simulator->Logins()[0].database, u"Sales"_s);
    const auto rpcs = reads.Rpcs();
    ASSERT_EQ(rpcs.size(), 1u);
    EXPECT_TRUE(rpcs[0].text.contains(kQueryStorePlan));
    EXPECT_EQ(rpcs[0].parameters, std::vector<RecordedParameter>{HashParameter(kHash)});
    EXPECT_TRUE(reads.Closed());
}

TEST(QueryPlans, HashInAnyCaseTravelsUnchanged) {
    QueryReads reads(ReadScript(u"queries-plan-cache"_s));
    const QueryPlanReport report = reads.Plan({u"0X1a2B3c4D5e6F7081"_s, std::nullopt});
    EXPECT_EQ(report.QueryHash, u"0X1a2B3c4D5e6F7081"_s);
    ASSERT_EQ(reads.Rpcs().size(), 1u);
    EXPECT_EQ(reads.Rpcs()[0].parameters, std::vector<RecordedParameter>{HashParameter(u"0X1a2B3c4D5e6F7081"_s)});
}

TEST(QueryPlans, NoPlanGivesTheNoteOfItsSource) {
    const QString cacheMiss =
        u"The plan cache no longer holds a plan for this query. Run it again, or read it from Query Store."_s;
    const QString storeMiss = u"Query Store in Sales]Archive has no plan for this query."_s;
    struct Case {
        const char* name;
        QJsonArray rows;
    };
    const Case cases[] = {
        {"no row", {}},
        {"NULL", queries::test::RowList({QJsonArray{QJsonValue()}})},
        {"empty text", queries::test::RowList({QJsonArray{u""_s}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryReads cache(PlanScript(u"queries-plan-cache"_s, kPlanCachePlan, c.rows));
        ExpectReport(cache.Plan({kHash, std::nullopt}),
                     {kHash, TopQuerySource::PlanCache, kNow, std::nullopt, std::nullopt, cacheMiss});

        // The database is named as given, trimmed, without brackets.
        QueryReads store(PlanScript(u"queries-query-store"_s, kQueryStorePlan, c.rows));
        ExpectReport(store.Plan({kHash, u"Sales]Archive "_s}),
                     {kHash, TopQuerySource::QueryStore, kNow, std::nullopt, std::nullopt, storeMiss});
        EXPECT_TRUE(cache.Closed() && store.Closed());
    }
}

TEST(QueryPlans, UnreadablePlanKeepsItsXmlWithTheParsersSentence) {
    const QString whole = ServerPlan(u"parallel_warnings.sqlplan"_s);
    struct Case {
        QString xml;
        QString note;
    };
    const Case cases[] = {
        {whole.left(whole.size() / 2), u"The plan's XML could not be read."_s},
        {u"<plan/>"_s, u"This is not a SQL Server plan."_s},
    };
    for (const Case& c : cases) {
        QueryReads reads(PlanScript(u"queries-plan-cache"_s, kPlanCachePlan, queries::test::RowList({QJsonArray{c.xml}})));
        ExpectReport(reads.Plan({kHash, std::nullopt}),
                     {kHash, TopQuerySource::PlanCache, kNow, c.xml, std::nullopt, c.note});
    }
}

TEST(QueryPlans, SqlErrorsReachTheCaller) {
    QJsonObject script = ReadScript(u"queries-query-store"_s);
    queries::test::SetResponsesOf(script, kQueryStorePlan,
                                  {quillmar::test::ErrorResponse(208, u"Invalid object name 'sys.query_store_plan'."_s)});
    QueryReads reads(script);
    try {
        reads.Plan({kHash, u"Sales"_s});
        ADD_FAILURE() << "no failure";
    } catch (const tds::SqlServerError& error) {
        EXPECT_EQ(error.Number(), 208);
    }
    EXPECT_TRUE(reads.Closed());
}
