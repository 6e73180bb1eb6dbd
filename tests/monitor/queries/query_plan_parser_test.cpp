#include "monitor/queries/query_plan_parser.h"

#include "monitor/health/monitor_text.h"
#include "plan_records_text.h"

#include <QFile>

#include <gtest/gtest.h>

#include <climits>

using namespace quillmar;
using namespace quillmar::queries;
using quillmar::queries::test::Full;
using namespace Qt::StringLiterals;

namespace {

const QString kUnreadable = u"The plan's XML could not be read."_s;
const QString kNotAPlan = u"This is not a SQL Server plan."_s;

QString Fixture(const QString& name) {
    QFile file(QStringLiteral(QUILLMAR_SOURCE_DIR "/tests/monitor/queries/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A showplan document holding the given statements.
QString Showplan(const QString& statements) {
    return uR"(<ShowPlanXML xmlns="http://schemas.microsoft.com/sqlserver/2004/07/showplan" Version="1.564" Build="16.0.4135.4">
<BatchSequence><Batch><Statements>)"_s +
           statements + u"</Statements></Batch></BatchSequence></ShowPlanXML>"_s;
}

// A document of one statement whose query plan holds `queryPlan`.
QString OneStatement(const QString& queryPlan, const QString& statementAttributes = u"StatementSubTreeCost=\"10\""_s) {
    return Showplan(u"<StmtSimple StatementText=\"SELECT 1\" "_s + statementAttributes + u"><QueryPlan>"_s +
                    queryPlan + u"</QueryPlan></StmtSimple>"_s);
}

PlanStatement OnlyStatement(const QString& text) {
    const QueryPlan plan = QueryPlanParser::Parse(text);
    EXPECT_EQ(plan.Statements.size(), 1u);
    return plan.Statements.empty() ? PlanStatement() : plan.Statements[0];
}

// The sentence Parse refused with, or a note that it did not refuse.
QString Refusal(const QString& text) {
    try {
        QueryPlanParser::Parse(text);
        return u"(parsed)"_s;
    } catch (const health::MonitorException& e) {
        return e.Message();
    }
}

PlanWarning StatementWarning(const QString& message) {
    return PlanWarning{std::nullopt, std::nullopt, message};
}

PlanWarning OperatorWarning(int nodeId, const QString& op, const QString& message) {
    return PlanWarning{nodeId, op, message};
}

} // namespace

TEST(QueryPlanParser, ReadsAParallelPlanWithWarningsAndMissingIndexes) {
    const QString noJoin = u"A join has no join predicate, so every row is joined to every row."_s;
    const QString spill = u"It spilled to tempdb at level 2: it ran short of memory and wrote rows to disk."_s;
    const QString hashSpill = u"It spilled to tempdb, writing 12,345 pages and reading 12,345."_s;
    const QString noStats = u"No statistics on Orders.CustomerId, so the row estimate is a guess."_s;

    const PlanNode customers{5, u"Clustered Index Scan"_s, u"Clustered Index Scan"_s,
                             u"[dbo].[Customers].[PK_Customers]"_s, 2000, 1.2, 1.2, 2.8, false, u"Row"_s, {}, {}};
    const PlanNode spool{4,   u"Table Spool"_s, u"Lazy Spool"_s, std::nullopt, 2000, 1.5, 1.5 - 1.2, 0.7, true,
                         u"Row"_s, {}, {customers}};
    const PlanNode orders{3,    u"Index Scan"_s, u"Index Scan"_s, u"[dbo].[Orders].[IX_Orders_Date]"_s, 2006, 20, 20,
                          47.1, true,          u"Row"_s,       {noStats}, {}};
    const PlanNode join{2,    u"Nested Loops"_s, u"Inner Join"_s, std::nullopt, 4012000, 38, 38 - (20 + 1.5), 38.8,
                        true, u"Row"_s,          {noJoin},        {orders, spool}};
    const PlanNode aggregate{1,    u"Hash Match"_s, u"Aggregate"_s,      std::nullopt, 1520.4, 40.1, 40.1 - 38, 4.9,
                             true, u"Row"_s,        {spill, hashSpill}, {join}};
    const PlanNode gather{0,    u"Parallelism"_s, u"Gather Streams"_s, std::nullopt, 1520.4, 42.5, 42.5 - 40.1, 5.6,
                          true, u"Row"_s,         {},                  {aggregate}};

    const MissingIndex ordersIndex{
        87.7, u"[Sales]"_s, u"[dbo]"_s, u"[Orders]"_s, {u"[CustomerId]"_s}, {u"[OrderDate]"_s}, {u"[Total]"_s},
        u"CREATE NONCLUSTERED INDEX [IX_Orders_CustomerId_OrderDate] ON [dbo].[Orders] ([CustomerId], [OrderDate]) INCLUDE ([Total]);"_s};
    const MissingIndex customersIndex{
        12.3, u"[Sales]"_s, u"[dbo]"_s, u"[Customers]"_s, {u"[Region]"_s}, {}, {},
        u"CREATE NONCLUSTERED INDEX [IX_Customers_Region] ON [dbo].[Customers] ([Region]);"_s};

    const PlanStatement expected{
        u"SELECT c.Region, SUM(o.Total) AS Total\r\nFROM dbo.Orders AS o CROSS JOIN dbo.Customers AS c\r\n"
        u"WHERE o.CustomerId = @customer AND o.Reference = @ref\r\nGROUP BY c.Region"_s,
        42.5,
        1520.4,
        4,
        10240,
        {StatementWarning(u"A type conversion, CONVERT_IMPLICIT(nvarchar(20),[o].[Reference],0), may make the row estimate wrong."_s),
         StatementWarning(u"A type conversion, CONVERT_IMPLICIT(nvarchar(20),[o].[Reference],0)=[@ref], may stop an index seek."_s),
         StatementWarning(u"Memory grant: Excessive Grant. It asked for 10,240 KB and used at most 1,536 KB."_s),
         OperatorWarning(1, u"Hash Match"_s, spill), OperatorWarning(1, u"Hash Match"_s, hashSpill),
         OperatorWarning(2, u"Nested Loops"_s, noJoin), OperatorWarning(3, u"Index Scan"_s, noStats)},
        {ordersIndex, customersIndex},
        gather};

    const QueryPlan plan = QueryPlanParser::Parse(Fixture(u"parallel_warnings.sqlplan"_s));
    ASSERT_EQ(plan.Statements.size(), 1u);
    EXPECT_EQ(Full(plan.Statements[0]), Full(expected));
}

TEST(QueryPlanParser, ReadsEveryStatementOfAMultiStatementBatch) {
    const PlanNode scan{1,     u"Clustered Index Scan"_s, u"Clustered Index Scan"_s, u"[dbo].[Orders].[PK_Orders]"_s,
                        120,   0.0237,                    0.0237,                    52.4,
                        false, u"Row"_s,                  {},                        {}};
    const PlanNode update{0,     u"Clustered Index Update"_s, u"Update"_s, u"[dbo].[Orders].[PK_Orders]"_s,
                          120,   0.0452,                      0.0452 - 0.0237, 47.6,
                          false, u"Row"_s,                    {},              {scan}};

    const PlanNode index{2,    u"Index Scan"_s, u"Index Scan"_s, u"[dbo].[Customers].[IX_Customers_Region]"_s, 2000,
                         0.0053, 0.0053, 81.5, false, u"Row"_s, {}, {}};
    const PlanNode aggregate{1,     u"Stream Aggregate"_s, u"Aggregate"_s, std::nullopt, 1, 0.0064, 0.0064 - 0.0053,
                             16.9,  false,                 u"Row"_s,       {},           {index}};
    const PlanNode constant{3, u"Constant Scan"_s, u"Constant Scan"_s, std::nullopt, 1, 1.57E-06, 1.57E-06, 0.0,
                            false, u"Row"_s, {}, {}};
    const PlanNode compute{0,     u"Compute Scalar"_s, u"Compute Scalar"_s, std::nullopt, 1, 0.0065,
                           0.0065 - (0.0064 + 1.57E-06), 1.5, false, u"Row"_s, {}, {aggregate, constant}};

    const std::vector<PlanStatement> expected{
        {u"DECLARE @since date = DATEADD(day, -7, GETDATE());"_s, 0, std::nullopt, std::nullopt, std::nullopt, {}, {},
         std::nullopt},
        {u"IF EXISTS (SELECT 1 FROM dbo.Orders WHERE OrderDate >= @since)"_s, 0.0032831, 1, std::nullopt, std::nullopt,
         {}, {}, std::nullopt},
        {u"UPDATE dbo.Orders SET Status = 2 WHERE OrderDate >= @since"_s,
         0.0452,
         120,
         std::nullopt,
         std::nullopt,
         {StatementWarning(u"It waited on Memory Grant for 12,500 ms."_s)},
         {},
         update},
        {u"SELECT (SELECT COUNT(*) FROM dbo.Customers) AS Customers"_s,
         0.0065,
         1,
         1,
         1024,
         {StatementWarning(u"A filtered index could not be used, as the query is parameterised."_s)},
         {},
         compute},
        {u"RETURN 0"_s, 0.0000011, std::nullopt, std::nullopt, std::nullopt, {}, {}, std::nullopt},
    };

    const QueryPlan plan = QueryPlanParser::Parse(Fixture(u"multi_statement.sqlplan"_s));
    EXPECT_EQ(Full(plan), Full(QueryPlan{expected}));
}

TEST(QueryPlanParser, ReadsABatchModePlan) {
    const QString exchange = u"A parallel exchange spilled to tempdb, writing 2,048 pages."_s;
    const QString spilled = u"It spilled to tempdb."_s;
    const PlanNode scan{2,    u"Columnstore Index Scan"_s, u"Index Scan"_s, u"[dbo].[SalesFact].[CCI_SalesFact]"_s,
                        48000000, 9.15, 9.15, 77.5, true, u"Batch"_s, {}, {}};
    const PlanNode hash{1,    u"Hash Match"_s, u"Aggregate"_s, std::nullopt,        24,    11.75, 11.75 - 9.15, 22.0,
                        true, u"Batch"_s,      {exchange, spilled}, {scan}};
    const PlanNode gather{0,    u"Parallelism"_s, u"Gather Streams"_s, std::nullopt, 24, 11.8, 11.8 - 11.75, 0.4,
                          true, u"Row"_s,         {},                  {hash}};
    const PlanStatement expected{u"SELECT ProductId, SUM(Quantity) FROM dbo.SalesFact GROUP BY ProductId"_s,
                                 11.8,
                                 24,
                                 8,
                                 3072,
                                 {OperatorWarning(1, u"Hash Match"_s, exchange), OperatorWarning(1, u"Hash Match"_s, spilled)},
                                 {},
                                 gather};

    EXPECT_EQ(Full(QueryPlanParser::Parse(Fixture(u"batch_mode.sqlplan"_s))), Full(QueryPlan{{expected}}));
}

TEST(QueryPlanParser, CutsAChainOf401OperatorsAt400) {
    QString chain;
    for (int id = 1; id <= 401; ++id)
        chain += u"<RelOp NodeId=\"%1\" PhysicalOp=\"Nested Loops\" LogicalOp=\"Inner Join\" EstimatedTotalSubtreeCost=\"%2\"><NestedLoops>"_s
                     .arg(id)
                     .arg(402 - id);
    for (int id = 1; id <= 401; ++id)
        chain += u"</NestedLoops></RelOp>"_s;

    const PlanStatement statement = OnlyStatement(OneStatement(chain, u"StatementSubTreeCost=\"401\""_s));
    ASSERT_TRUE(statement.Root);
    const PlanNode* node = &*statement.Root;
    for (int depth = 1; depth < 400; ++depth) {
        ASSERT_EQ(node->Children.size(), 1u) << "depth " << depth;
        EXPECT_EQ(node->OwnCost, 1.0);
        node = &node->Children[0];
    }
    EXPECT_EQ(node->NodeId, 400);
    EXPECT_TRUE(node->Children.empty());
    EXPECT_TRUE(node->Warnings.empty());
    // Nothing below is counted, so the last operator kept owns all its cost.
    EXPECT_EQ(node->OwnCost, 2.0);
    ASSERT_EQ(statement.Warnings.size(), 1u);
    EXPECT_EQ(statement.Warnings[0],
              OperatorWarning(400, u"Nested Loops"_s,
                              u"The plan goes more than 400 operators deep here; the rest is left out."_s));

    // A chain of exactly 400 is whole and has no warning.
    QString whole;
    for (int id = 1; id <= 400; ++id)
        whole += u"<RelOp NodeId=\"%1\"><NestedLoops>"_s.arg(id);
    for (int id = 1; id <= 400; ++id)
        whole += u"</NestedLoops></RelOp>"_s;
    EXPECT_TRUE(OnlyStatement(OneStatement(whole)).Warnings.empty());
}

TEST(QueryPlanParser, RefusesWhatIsNotAReadableShowplan) {
    const struct {
        const char* name;
        QString text;
        QString sentence;
    } cases[] = {
        {"doctype", Fixture(u"doctype.sqlplan"_s), kUnreadable},
        {"doctype without entities",
         u"<!DOCTYPE ShowPlanXML><ShowPlanXML xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\"/>"_s,
         kUnreadable},
        {"no namespace", Fixture(u"no_namespace.sqlplan"_s), kNotAPlan},
        {"other namespace", u"<ShowPlanXML xmlns=\"http://example.com/showplan\"/>"_s, kNotAPlan},
        {"other root", u"<Plan xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\"/>"_s, kNotAPlan},
        {"not xml", u"SELECT * FROM dbo.Orders"_s, kUnreadable},
        {"empty", QString(), kUnreadable},
        {"cut off", Fixture(u"batch_mode.sqlplan"_s).left(2000), kUnreadable},
        {"undeclared entity", OneStatement(u"<RelOp PhysicalOp=\"&op;\"/>"_s), kUnreadable},
        {"second root", Showplan({}) + u"<ShowPlanXML/>"_s, kUnreadable},
        {"text after the root", Showplan({}) + u"SELECT 1"_s, kUnreadable},
        // Unreadable XML is refused as such even when its root is no showplan.
        {"not well formed and no showplan", u"<Plan><a></Plan>"_s, kUnreadable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.text), c.sentence) << c.name;
}

TEST(QueryPlanParser, ChecksWhatFollowsARootThatEndsWhereAPieceEnds) {
    // The reader gets the text in pieces of 65,536 characters; make the root
    // end exactly there, and one or two characters later.
    const QString statement = u"<StmtSimple StatementText=\"SELECT 1\"/>"_s;
    const qsizetype bare = Showplan(u"<!---->"_s + statement).size();
    const QString plan = Showplan(u"<!--"_s + QString(65536 - bare, u'x') + u"-->"_s + statement);
    ASSERT_EQ(plan.size(), 65536);
    const struct {
        QString tail;
        QString outcome;
    } cases[] = {
        {QString(), u"(parsed)"_s},
        {u"  <!-- saved -->\n<?pi x?>\n"_s, u"(parsed)"_s},
        {u" trailing"_s, kUnreadable},
        {u"<b/>"_s, kUnreadable},
        {u"<!-- open"_s, kUnreadable},
    };
    for (const auto& c : cases) {
        for (const QString& shift : {QString(), u" "_s, u"  "_s})
            EXPECT_EQ(Refusal(shift + plan + c.tail), c.outcome) << c.tail.toStdString() << shift.size();
    }
}

TEST(QueryPlanParser, KeepsACharacterWhosePairSpansTwoPieces) {
    const QString head = Showplan(u"<StmtSimple StatementText=\""_s);
    const qsizetype at = head.indexOf(u"</Statements>"_s);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString text = head.left(at) + QString(65535 - at, u'a') + emoji + u"\"/>"_s + head.mid(at);
    ASSERT_TRUE(text[65535].isHighSurrogate());
    EXPECT_EQ(OnlyStatement(text).Text, QString(65535 - at, u'a') + emoji);
}

TEST(QueryPlanParser, AShowplanWithoutStatementsHasNone) {
    EXPECT_TRUE(QueryPlanParser::Parse(Showplan({})).Statements.empty());
}

TEST(QueryPlanParser, TakesOnlyShowplanStatementsWithText) {
    const QString text = Showplan(uR"(
        <StmtSimple StatementId="1"/>
        <Stmt StatementText=" bare "/>
        <StmtX:StmtSimple xmlns:StmtX="urn:other" StatementText="foreign"/>
        <stmtSimple StatementText="lower case"/>
        <StmtUseDb StatementText="USE [Sales]" StatementSubTreeCost="x"/>)"_s);
    const QueryPlan plan = QueryPlanParser::Parse(text);
    ASSERT_EQ(plan.Statements.size(), 2u);
    EXPECT_EQ(plan.Statements[0].Text, u"bare"_s);
    EXPECT_EQ(plan.Statements[1].Text, u"USE [Sales]"_s);
    EXPECT_EQ(plan.Statements[1].Cost, 0.0);
}

TEST(QueryPlanParser, ReadsCostsAndCountsAsTheyAreWritten) {
    const struct {
        const char* name;
        QString statementAttributes;
        QString queryPlanAttributes;
        QString rootAttributes;
        double cost;
        std::optional<int> dop;
        int nodeId;
    } cases[] = {
        {"cost with blanks and exponent", u"StatementSubTreeCost=\" 1.5e1 \""_s, {}, {}, 15, std::nullopt, 0},
        {"cost from the root", {}, {}, u"EstimatedTotalSubtreeCost=\"7.25\""_s, 7.25, std::nullopt, 0},
        {"thousands separator does not parse", u"StatementSubTreeCost=\"1,500\""_s, {},
         u"EstimatedTotalSubtreeCost=\"3\""_s, 3, std::nullopt, 0},
        {"NaN and infinity do not parse", u"StatementSubTreeCost=\"NaN\""_s, u"DegreeOfParallelism=\"Infinity\""_s,
         u"EstimatedTotalSubtreeCost=\"1e400\" NodeId=\"inf\""_s, 0, std::nullopt, 0},
        {"leading plus, tiny values are zero", u"StatementSubTreeCost=\"+2\""_s, u"DegreeOfParallelism=\"1e-400\""_s,
         {}, 2, 0, 0},
        {"whole numbers truncate", {}, u"DegreeOfParallelism=\"3.9\""_s, u"NodeId=\"-2.7\""_s, 0, 3, -2},
        {"whole numbers saturate", {}, u"DegreeOfParallelism=\"1e12\""_s, u"NodeId=\"-1e12\""_s, 0, INT_MAX, INT_MIN},
        {"hexadecimal does not parse", {}, u"DegreeOfParallelism=\"0x10\""_s, u"NodeId=\"12 3\""_s, 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const PlanStatement statement = OnlyStatement(Showplan(
            u"<StmtSimple StatementText=\"SELECT 1\" "_s + c.statementAttributes + u"><QueryPlan "_s +
            c.queryPlanAttributes + u"><RelOp "_s + c.rootAttributes + u"/></QueryPlan></StmtSimple>"_s));
        EXPECT_EQ(statement.Cost, c.cost) << c.name;
        EXPECT_EQ(statement.DegreeOfParallelism, c.dop) << c.name;
        ASSERT_TRUE(statement.Root) << c.name;
        EXPECT_EQ(statement.Root->NodeId, c.nodeId) << c.name;
    }
}

TEST(QueryPlanParser, TakesTheFirstMemoryGrantAboveZero) {
    const struct {
        QString grant;
        std::optional<std::int64_t> kb;
    } cases[] = {
        {u"<MemoryGrantInfo GrantedMemory=\"0\" RequestedMemory=\"1024\"/>"_s, 1024},
        {u"<MemoryGrantInfo GrantedMemory=\"2048.9\" RequestedMemory=\"1024\"/>"_s, 2048},
        {u"<MemoryGrantInfo RequestedMemory=\"-5\" SerialDesiredMemory=\"640\"/>"_s, 640},
        {u"<MemoryGrantInfo GrantedMemory=\"0\" RequestedMemory=\"0\" SerialDesiredMemory=\"0\"/>"_s, std::nullopt},
        {u"<MemoryGrantInfo/>"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnlyStatement(OneStatement(c.grant)).MemoryGrantKb, c.kb) << c.grant.toStdString();
}

TEST(QueryPlanParser, KeepsOwnCostsAndPercentagesInRange) {
    // Children costing more than their parent leave it no cost of its own.
    const QString tree = uR"(<RelOp NodeId="0" EstimatedTotalSubtreeCost="5"><Top>
        <RelOp NodeId="1" EstimatedTotalSubtreeCost="4"/><RelOp NodeId="2" EstimatedTotalSubtreeCost="3"/>
        </Top></RelOp>)"_s;
    const PlanStatement tooMuch = OnlyStatement(OneStatement(tree, u"StatementSubTreeCost=\"2\""_s));
    EXPECT_EQ(tooMuch.Root->OwnCost, 0.0);
    EXPECT_EQ(tooMuch.Root->CostPercent, 0.0);
    // An operator costing more than the statement shows 100.
    EXPECT_EQ(tooMuch.Root->Children[0].CostPercent, 100.0);
    EXPECT_EQ(tooMuch.Root->Children[1].CostPercent, 100.0);

    for (const QString& cost : {u"0"_s, u"-1"_s}) {
        const PlanStatement free = OnlyStatement(OneStatement(tree, u"StatementSubTreeCost=\""_s + cost + u'"'));
        EXPECT_EQ(free.Root->CostPercent, 0.0);
        EXPECT_EQ(free.Root->Children[0].CostPercent, 0.0);
    }

    // One decimal: 0.3 of 1.1 is 27.27...%.
    const PlanStatement share = OnlyStatement(OneStatement(uR"(<RelOp EstimatedTotalSubtreeCost="0.3"/>)"_s,
                                                           u"StatementSubTreeCost=\"1.1\""_s));
    EXPECT_EQ(share.Root->CostPercent, 27.3);
}

TEST(QueryPlanParser, FindsChildOperatorsInsideNestedElements) {
    const QString tree = uR"(<RelOp NodeId="0" PhysicalOp="Nested Loops" Parallel="TRUE">
        <OutputList><ColumnReference Column="a"/></OutputList>
        <NestedLoops>
          <OuterReferences><ColumnReference Column="b"/></OuterReferences>
          <RelOp NodeId="1" Parallel="1"><IndexScan><RelOp NodeId="9"/></IndexScan></RelOp>
          <x:Wrapper xmlns:x="urn:other"><RelOp NodeId="2" Parallel="yes"/></x:Wrapper>
          <x:RelOp xmlns:x="urn:other" NodeId="8"><RelOp NodeId="3"/></x:RelOp>
        </NestedLoops>
      </RelOp>)"_s;
    const PlanNode root = *OnlyStatement(OneStatement(tree)).Root;
    EXPECT_TRUE(root.Parallel);
    ASSERT_EQ(root.Children.size(), 3u);
    EXPECT_EQ(root.Children[0].NodeId, 1);
    EXPECT_TRUE(root.Children[0].Parallel);
    ASSERT_EQ(root.Children[0].Children.size(), 1u);
    EXPECT_EQ(root.Children[0].Children[0].NodeId, 9);
    EXPECT_EQ(root.Children[1].NodeId, 2);
    EXPECT_FALSE(root.Children[1].Parallel);
    // A RelOp of another namespace is no operator; what it holds is looked into.
    EXPECT_EQ(root.Children[2].NodeId, 3);
    EXPECT_EQ(root.PhysicalOp, u"Nested Loops"_s);
    EXPECT_EQ(root.Children[0].PhysicalOp, QString());
    EXPECT_EQ(root.Children[0].ExecutionMode, std::nullopt);
}

TEST(QueryPlanParser, NamesTheObjectFromItsFirstObjectElement) {
    const struct {
        QString elements;
        std::optional<QString> object;
    } cases[] = {
        {u"<IndexSeek><Object Database=\"[S]\" Schema=\"[dbo]\" Table=\"[T]\" Index=\"[IX]\"/></IndexSeek>"_s,
         u"[dbo].[T].[IX]"_s},
        {u"<TableScan><Object Schema=\"\" Table=\"[T]\"/></TableScan>"_s, u"[T]"_s},
        {u"<TableScan><Object Database=\"[S]\"/></TableScan>"_s, std::nullopt},
        {u"<Spool/><TableScan><Object Table=\"[A]\"/><Object Table=\"[B]\"/></TableScan>"_s, u"[A]"_s},
        // Only children of the operator's own elements count.
        {u"<TableScan><Predicate><Object Table=\"[Deep]\"/></Predicate></TableScan>"_s, std::nullopt},
        {u"<Top><RelOp><TableScan><Object Table=\"[Below]\"/></TableScan></RelOp></Top>"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        const PlanStatement statement = OnlyStatement(OneStatement(u"<RelOp>"_s + c.elements + u"</RelOp>"_s));
        EXPECT_EQ(statement.Root->Object, c.object) << c.elements.toStdString();
    }
}

TEST(QueryPlanParser, WritesEachWarningAsASentenceOnce) {
    const struct {
        QString warnings;
        std::vector<QString> sentences;
    } cases[] = {
        {u"<Warnings NoJoinPredicate=\"True\"><SpillToTempDb SpillLevel=\"2\"/><SpillToTempDb SpillLevel=\"2\"/></Warnings>"_s,
         {u"A join has no join predicate, so every row is joined to every row."_s,
          u"It spilled to tempdb at level 2: it ran short of memory and wrote rows to disk."_s}},
        {u"<Warnings SpatialGuess=\"1\" FullUpdateForOnlineIndexBuild=\"true\" NoJoinPredicate=\"yes\"/>"_s,
         {u"The row estimate for a spatial predicate is a guess."_s, u"Every row is updated for an online index build."_s}},
        {u"<Warnings UnmatchedIndexes=\"true\"><UnmatchedIndexes/></Warnings>"_s,
         {u"A filtered index could not be used, as the query is parameterised."_s}},
        {u"<Warnings><Wait/><Wait WaitType=\"IO\" WaitTime=\"1234567.5\"/></Warnings>"_s,
         {u"It waited on something for 0 ms."_s, u"It waited on IO for 1,234,568 ms."_s}},
        {u"<Warnings><SpillToTempDb/><SpillToTempDb SpillLevel=\"8.5\"/><SpillOccurred/></Warnings>"_s,
         {u"It spilled to tempdb: it ran short of memory and wrote rows to disk."_s,
          u"It spilled to tempdb at level 9: it ran short of memory and wrote rows to disk."_s,
          u"It spilled to tempdb."_s}},
        {u"<Warnings><SortSpillDetails WritesToTempDb=\"1000\"/><ExchangeSpillDetails/></Warnings>"_s,
         {u"It spilled to tempdb, writing 1,000 pages and reading 0."_s,
          u"A parallel exchange spilled to tempdb, writing 0 pages."_s}},
        {u"<Warnings><MemoryGrantWarning/></Warnings>"_s,
         {u"Memory grant: a warning. It asked for 0 KB and used at most 0 KB."_s}},
        {u"<Warnings><PlanAffectingConvert ConvertIssue=\"SEEK PLAN\"/><PlanAffectingConvert/></Warnings>"_s,
         {u"A type conversion, a conversion, may stop an index seek."_s,
          u"A type conversion, a conversion, may make the row estimate wrong."_s}},
        {u"<Warnings><ColumnsWithStaleStatistics><ColumnReference Database=\"[S]\" Schema=\"[dbo]\" Table=\"[a]]b]\" "
         u"Column=\"[c]\"/><ColumnReference Column=\"d\"/><ColumnReference Table=\"\"/></ColumnsWithStaleStatistics>"
         u"<ColumnsWithNoStatistics/></Warnings>"_s,
         {u"The statistics on a]b.c, d are out of date."_s,
          u"No statistics on a column, so the row estimate is a guess."_s}},
        {u"<Warnings><RowGoalMisestimate/><x:Wait xmlns:x=\"urn:other\"/><ÉtatInconnu/></Warnings>"_s,
         {u"Row goal misestimate."_s, u"Wait."_s, u"État inconnu."_s}},
    };
    for (const auto& c : cases) {
        const PlanStatement statement = OnlyStatement(OneStatement(c.warnings));
        std::vector<QString> sentences;
        for (const PlanWarning& warning : statement.Warnings) {
            EXPECT_EQ(warning.NodeId, std::nullopt);
            EXPECT_EQ(warning.Operator, std::nullopt);
            sentences.push_back(warning.Message);
        }
        EXPECT_EQ(sentences, c.sentences) << c.warnings.toStdString();
    }
}

TEST(QueryPlanParser, ListsOperatorWarningsInTreeOrderAfterTheStatements) {
    const QString plan = uR"(<Warnings><SpillOccurred/></Warnings>
        <RelOp NodeId="1" PhysicalOp="Sort">
          <Warnings><SpillOccurred/><SpillOccurred/></Warnings>
          <Sort>
            <RelOp NodeId="2" PhysicalOp="Hash Match"><Warnings NoJoinPredicate="true"/>
              <Hash><RelOp NodeId="3"><Warnings><SpillOccurred/></Warnings></RelOp></Hash></RelOp>
            <RelOp NodeId="4" PhysicalOp="Scan"><Warnings><SpillOccurred/></Warnings></RelOp>
          </Sort>
        </RelOp>)"_s;
    const QString spill = u"It spilled to tempdb."_s;
    const QString noJoin = u"A join has no join predicate, so every row is joined to every row."_s;
    const PlanStatement statement = OnlyStatement(OneStatement(plan));
    EXPECT_EQ(Full(statement.Warnings), Full(SharedList<PlanWarning>{
                                            StatementWarning(spill), OperatorWarning(1, u"Sort"_s, spill),
                                            OperatorWarning(2, u"Hash Match"_s, noJoin), OperatorWarning(3, QString(), spill),
                                            OperatorWarning(4, u"Scan"_s, spill)}));
    EXPECT_EQ(Full(statement.Root->Warnings), Full(SharedList<QString>{spill}));
}

TEST(QueryPlanParser, BuildsMissingIndexStatements) {
    const QString longTable = QString(200, u't');
    const struct {
        const char* name;
        QString index;
        QString statement;
    } cases[] = {
        {"no schema", uR"(<MissingIndex Table="[Orders]"><ColumnGroup Usage="equality"><Column Name="[CustomerId]"/></ColumnGroup></MissingIndex>)"_s,
         u"CREATE NONCLUSTERED INDEX [IX_Orders_CustomerId] ON [dbo].[Orders] ([CustomerId]);"_s},
        {"long table name", uR"(<MissingIndex Schema="[s]" Table="[)"_s + longTable +
                                uR"(]"><ColumnGroup Usage="INEQUALITY"><Column Name="[d]"/></ColumnGroup></MissingIndex>)"_s,
         u"CREATE NONCLUSTERED INDEX [IX_"_s + longTable.left(125) + u"] ON [s].["_s + longTable + u"] ([d]);"_s},
        {"bracket in the table", uR"(<MissingIndex Schema="[dbo]" Table="[a]]b]"><ColumnGroup Usage="EQUALITY"><Column Name="[c]"/></ColumnGroup></MissingIndex>)"_s,
         u"CREATE NONCLUSTERED INDEX [IX_a]]b_c] ON [dbo].[a]]b] ([c]);"_s},
        {"equality before inequality, includes apart",
         uR"(<MissingIndex Schema="[dbo]" Table="[T]">
               <ColumnGroup Usage="INCLUDE"><Column Name="[i]"/><Column Name=""/><Column/></ColumnGroup>
               <ColumnGroup Usage="INEQUALITY"><Column Name="[n]"/></ColumnGroup>
               <ColumnGroup><Column Name="[nousage]"/></ColumnGroup>
               <ColumnGroup Usage="EQUALITY"><Column Name="[e1]"/><Column Name="[e2]"/></ColumnGroup>
             </MissingIndex>)"_s,
         u"CREATE NONCLUSTERED INDEX [IX_T_e1_e2_n] ON [dbo].[T] ([e1], [e2], [n]) INCLUDE ([i]);"_s},
        // Names that are not one bracketed identifier are quoted again, so a
        // plan file cannot add its own SQL to the statement the user may run.
        {"crafted table", uR"(<MissingIndex Schema="[dbo]" Table="[T]; DROP TABLE [x]; --]"><ColumnGroup Usage="EQUALITY"><Column Name="[c]"/></ColumnGroup></MissingIndex>)"_s,
         u"CREATE NONCLUSTERED INDEX [IX_T]]; DROP TABLE [x]]; --_c] ON [dbo].[[T]]; DROP TABLE [x]]; --]]] ([c]);"_s},
        {"crafted column and schema",
         uR"(<MissingIndex Schema="dbo" Table="[T]"><ColumnGroup Usage="EQUALITY"><Column Name="[c]) WITH (DROP_EXISTING = ON);--"/></ColumnGroup>
             <ColumnGroup Usage="INCLUDE"><Column Name="[i]]]"/><Column Name="[j]]"/></ColumnGroup></MissingIndex>)"_s,
         u"CREATE NONCLUSTERED INDEX [IX_T_[c]]) WITH (DROP_EXISTING = ON);--] ON [dbo].[T] ([[c]]) WITH (DROP_EXISTING = ON);--]) INCLUDE ([i]]], [[j]]]]]);"_s},
        {"no columns", uR"(<MissingIndex Table=""/>)"_s, u"CREATE NONCLUSTERED INDEX [IX__] ON [dbo].[] ();"_s},
    };
    for (const auto& c : cases) {
        const PlanStatement statement = OnlyStatement(OneStatement(
            u"<MissingIndexes><MissingIndexGroup Impact=\"50\">"_s + c.index + u"</MissingIndexGroup></MissingIndexes>"_s));
        ASSERT_EQ(statement.MissingIndexes.size(), 1u) << c.name;
        EXPECT_EQ(statement.MissingIndexes[0].CreateStatement, c.statement) << c.name;
    }
}

TEST(QueryPlanParser, OrdersMissingIndexesByImpact) {
    const QString groups = uR"(<MissingIndexes>
        <MissingIndexGroup Impact="12.34"><MissingIndex Table="[A]"/><MissingIndex Table="[B]"/></MissingIndexGroup>
        <MissingIndexGroup><MissingIndex Table="[C]"/></MissingIndexGroup>
        <Other><MissingIndexGroup Impact="99"><MissingIndex Table="[Hidden]"/></MissingIndexGroup></Other>
        <MissingIndexGroup Impact="87.66"><MissingIndex Database="[S]" Schema="[x]" Table="[D]"/></MissingIndexGroup>
        <MissingIndexGroup Impact="12.25"><MissingIndex Table="[E]"/></MissingIndexGroup>
      </MissingIndexes>
      <MissingIndexes><MissingIndexGroup Impact="100"><MissingIndex Table="[Second]"/></MissingIndexGroup></MissingIndexes>)"_s;
    const PlanStatement statement = OnlyStatement(OneStatement(groups));
    std::vector<std::pair<QString, double>> order;
    for (const MissingIndex& index : statement.MissingIndexes)
        order.emplace_back(index.Table, index.Impact);
    const std::vector<std::pair<QString, double>> expected{
        {u"[D]"_s, 87.7}, {u"[A]"_s, 12.3}, {u"[B]"_s, 12.3}, {u"[E]"_s, 12.2}, {u"[C]"_s, 0}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(statement.MissingIndexes[0].Database, u"[S]"_s);
    EXPECT_EQ(statement.MissingIndexes[0].Schema, u"[x]"_s);
    EXPECT_EQ(statement.MissingIndexes[1].Database, QString());
    EXPECT_EQ(statement.MissingIndexes[1].Schema, u"[dbo]"_s);
}

TEST(QueryPlanRecords, WriteTheirMembersInOrder) {
    EXPECT_EQ(PlanWarning({3, u"Sort"_s, u"It spilled to tempdb."_s}).ToString(),
              u"PlanWarning { NodeId = 3, Operator = Sort, Message = It spilled to tempdb. }"_s);
    EXPECT_EQ(PlanWarning({std::nullopt, std::nullopt, u"x"_s}).ToString(),
              u"PlanWarning { NodeId = , Operator = , Message = x }"_s);
}
