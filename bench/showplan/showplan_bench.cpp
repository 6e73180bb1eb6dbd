// How long a large showplan takes to parse and how much memory the parse
// needs on top of the text it is given. Goal for a 10 MB plan: under 150 ms
// and a peak under five times the file's size.
//
// The heap is measured by counting every malloc, calloc, realloc and free of
// the process (glibc), so Qt's buffers and the element tree are included.
#include "monitor/queries/query_plan_parser.h"
#include "monitor/queries/showplan_tree.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void Grow(void* pointer) {
    if (!pointer)
        return;
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(pointer));
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Shrink(void* pointer) {
    if (pointer)
        liveBytes -= static_cast<long long>(malloc_usable_size(pointer));
}

} // namespace

extern "C" {
void* malloc(size_t size) {
    void* pointer = __libc_malloc(size);
    Grow(pointer);
    return pointer;
}
void* calloc(size_t count, size_t size) {
    void* pointer = __libc_calloc(count, size);
    Grow(pointer);
    return pointer;
}
void* realloc(void* old, size_t size) {
    Shrink(old);
    void* pointer = __libc_realloc(old, size);
    if (pointer)
        Grow(pointer);
    else if (old && size != 0)
        Grow(old);
    return pointer;
}
void free(void* pointer) {
    Shrink(pointer);
    __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    Grow(pointer);
    return pointer;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    *out = memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
}

namespace {

using quillmar::queries::QueryPlanParser;

QString Columns(int count, int seed) {
    QString text;
    for (int c = 0; c < count; ++c)
        text += QStringLiteral("<ColumnReference Database=\"[Sales]\" Schema=\"[dbo]\" Table=\"[Orders%1]\" Alias=\"[o]\" Column=\"Column%2\" />\n")
                    .arg(seed)
                    .arg(c);
    return text;
}

// One operator with what real plans carry around it: output columns, defined
// values with scalar strings, an object, a predicate and sometimes warnings.
QString Operator(int& nextId, int depth, int statement) {
    const int id = nextId++;
    const bool leaf = depth == 0;
    QString text = QStringLiteral(
                       "<RelOp AvgRowSize=\"27\" EstimateCPU=\"0.0280524\" EstimateIO=\"0.0112\" EstimateRebinds=\"0\" "
                       "EstimateRewinds=\"0\" EstimatedExecutionMode=\"Row\" EstimateRows=\"%1.5\" LogicalOp=\"%2\" "
                       "NodeId=\"%3\" Parallel=\"%4\" PhysicalOp=\"%5\" EstimatedTotalSubtreeCost=\"%6\">\n"
                       "<OutputList>\n")
                       .arg(1000 + id)
                       .arg(leaf ? QStringLiteral("Index Seek") : QStringLiteral("Inner Join"))
                       .arg(id)
                       .arg(id % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(leaf ? QStringLiteral("Index Seek") : QStringLiteral("Hash Match"))
                       .arg(0.5 * (depth + 1) * (depth + 1));
    text += Columns(6, statement);
    text += QStringLiteral("</OutputList>\n");
    if (id % 7 == 0)
        text += QStringLiteral("<Warnings><SpillToTempDb SpillLevel=\"1\" SpilledThreadCount=\"1\" />"
                               "<HashSpillDetails GrantedMemoryKb=\"1024\" UsedMemoryKb=\"1024\" WritesToTempDb=\"320\" ReadsFromTempDb=\"320\" /></Warnings>\n");
    if (leaf) {
        text += QStringLiteral("<IndexScan Ordered=\"true\" ScanDirection=\"FORWARD\" ForcedIndex=\"false\" ForceSeek=\"false\" "
                               "ForceScan=\"false\" NoExpandHint=\"false\" Storage=\"RowStore\">\n<DefinedValues>\n");
        for (int c = 0; c < 6; ++c)
            text += QStringLiteral("<DefinedValue>") + Columns(1, statement) + QStringLiteral("</DefinedValue>\n");
        text += QStringLiteral("</DefinedValues>\n<Object Database=\"[Sales]\" Schema=\"[dbo]\" Table=\"[Orders%1]\" "
                               "Index=\"[IX_Orders_%2]\" Alias=\"[o]\" IndexKind=\"NonClustered\" Storage=\"RowStore\" />\n"
                               "<SeekPredicates><SeekPredicateNew><SeekKeys><Prefix ScanType=\"EQ\"><RangeColumns>")
                    .arg(statement)
                    .arg(id);
        text += Columns(1, statement);
        text += QStringLiteral("</RangeColumns><RangeExpressions><ScalarOperator ScalarString=\"[@customer]\">"
                               "<Identifier><ColumnReference Column=\"@customer\" /></Identifier></ScalarOperator>"
                               "</RangeExpressions></Prefix></SeekKeys></SeekPredicateNew></SeekPredicates>\n</IndexScan>\n");
    } else {
        text += QStringLiteral("<MemoryFractions Input=\"0.5\" Output=\"0.5\" />\n<Hash>\n<DefinedValues />\n<HashKeysBuild>");
        text += Columns(2, statement);
        text += QStringLiteral("</HashKeysBuild>\n<HashKeysProbe>");
        text += Columns(2, statement);
        text += QStringLiteral("</HashKeysProbe>\n<ProbeResidual><ScalarOperator ScalarString=\"[Sales].[dbo].[Orders].[CustomerId] as "
                               "[o].[CustomerId]=[Sales].[dbo].[Customers].[CustomerId] as [c].[CustomerId]\"><Compare CompareOp=\"EQ\">"
                               "<ScalarOperator><Identifier>");
        text += Columns(1, statement);
        text += QStringLiteral("</Identifier></ScalarOperator></Compare></ScalarOperator></ProbeResidual>\n");
        text += Operator(nextId, depth - 1, statement);
        text += Operator(nextId, depth - 1, statement);
        text += QStringLiteral("</Hash>\n");
    }
    return text + QStringLiteral("</RelOp>\n");
}

QString Statement(int number, int depth) {
    int nextId = 0;
    QString text = QStringLiteral(
                       "<StmtSimple StatementCompId=\"%1\" StatementEstRows=\"1520.4\" StatementId=\"%1\" StatementOptmLevel=\"FULL\" "
                       "CardinalityEstimationModelVersion=\"160\" StatementSubTreeCost=\"%2\" StatementText=\"SELECT o.Column0, "
                       "o.Column1 FROM dbo.Orders%1 AS o JOIN dbo.Customers AS c ON c.CustomerId = o.CustomerId WHERE o.Column2 = "
                       "@customer\" StatementType=\"SELECT\" QueryHash=\"0x8E5A1C44F0B2D317\" QueryPlanHash=\"0x1B2C3D4E5F607182\" "
                       "RetrievedFromCache=\"true\">\n"
                       "<StatementSetOptions ANSI_NULLS=\"true\" ANSI_PADDING=\"true\" ANSI_WARNINGS=\"true\" ARITHABORT=\"true\" "
                       "CONCAT_NULL_YIELDS_NULL=\"true\" NUMERIC_ROUNDABORT=\"false\" QUOTED_IDENTIFIER=\"true\" />\n"
                       "<QueryPlan DegreeOfParallelism=\"4\" MemoryGrant=\"10240\" CachedPlanSize=\"96\" CompileTime=\"14\" "
                       "CompileCPU=\"13\" CompileMemory=\"1184\">\n"
                       "<MissingIndexes><MissingIndexGroup Impact=\"87.66\"><MissingIndex Database=\"[Sales]\" Schema=\"[dbo]\" "
                       "Table=\"[Orders%1]\"><ColumnGroup Usage=\"EQUALITY\"><Column Name=\"[Column2]\" ColumnId=\"2\" />"
                       "</ColumnGroup><ColumnGroup Usage=\"INCLUDE\"><Column Name=\"[Column0]\" ColumnId=\"1\" />"
                       "<Column Name=\"[Column1]\" ColumnId=\"3\" /></ColumnGroup></MissingIndex></MissingIndexGroup></MissingIndexes>\n"
                       "<MemoryGrantInfo SerialRequiredMemory=\"1024\" SerialDesiredMemory=\"8192\" RequestedMemory=\"10240\" "
                       "GrantedMemory=\"10240\" MaxUsedMemory=\"1536\" />\n")
                       .arg(number)
                       .arg(0.5 * (depth + 1) * (depth + 1) + 1);
    text += Operator(nextId, depth, number);
    return text + QStringLiteral("<ParameterList><ColumnReference Column=\"@customer\" ParameterDataType=\"int\" "
                                 "ParameterCompiledValue=\"(42)\" /></ParameterList>\n</QueryPlan>\n</StmtSimple>\n");
}

// A plan of at least `bytes` UTF-8 bytes, of statements with trees of this depth.
QString Showplan(qsizetype bytes, int depth) {
    QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<ShowPlanXML xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" Version=\"1.564\" Build=\"16.0.4135.4\" "
        "xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\">\n<BatchSequence>\n<Batch>\n<Statements>\n");
    const QString closing = QStringLiteral("</Statements>\n</Batch>\n</BatchSequence>\n</ShowPlanXML>\n");
    for (int number = 1; text.size() + closing.size() < bytes; ++number)
        text += Statement(number, depth);
    return text + closing;
}

constexpr qsizetype kTenMegabytes = 10 * 1024 * 1024;

void Parse(benchmark::State& state, const QString& text) {
    const double fileBytes = static_cast<double>(text.toUtf8().size());
    // One parse outside the timing, to measure its peak heap.
    const long long before = liveBytes.load();
    peakBytes.store(before);
    std::size_t statements = 0;
    {
        const auto plan = QueryPlanParser::Parse(text);
        statements = plan.Statements.size();
    }
    const double peak = static_cast<double>(peakBytes.load() - before);

    for (auto _ : state)
        benchmark::DoNotOptimize(QueryPlanParser::Parse(text));

    state.counters["file_MB"] = fileBytes / 1048576.0;
    state.counters["peak_heap_MB"] = peak / 1048576.0;
    state.counters["peak_per_file_byte"] = peak / fileBytes;
    state.counters["statements"] = static_cast<double>(statements);
    // 1 when the fast reader takes the plan; 0 means the time is QXmlStreamReader's.
    state.counters["fast_reader"] = quillmar::queries::showplan::Tree::LoadFastOnly(text) ? 1 : 0;
}

// About 250 statements of 31 operators each.
void BM_ParseManyStatements(benchmark::State& state) {
    static const QString text = Showplan(kTenMegabytes, 4);
    Parse(state, text);
}
BENCHMARK(BM_ParseManyStatements)->Unit(benchmark::kMillisecond);

// One statement of about 4,000 operators, 12 levels deep.
void BM_ParseOneLargeStatement(benchmark::State& state) {
    static const QString text = Showplan(kTenMegabytes / 2, 11);
    Parse(state, text);
}
BENCHMARK(BM_ParseOneLargeStatement)->Unit(benchmark::kMillisecond);

// Reading the 10 MB plan into the tree alone, by each of its two readers:
// what the fast one saves over QXmlStreamReader.
void BM_LoadFastReader(benchmark::State& state) {
    static const QString text = Showplan(kTenMegabytes, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(quillmar::queries::showplan::Tree::LoadFastOnly(text));
}
BENCHMARK(BM_LoadFastReader)->Unit(benchmark::kMillisecond);

void BM_LoadGeneralReader(benchmark::State& state) {
    static const QString text = Showplan(kTenMegabytes, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(quillmar::queries::showplan::Tree::LoadGeneral(text));
}
BENCHMARK(BM_LoadGeneralReader)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
