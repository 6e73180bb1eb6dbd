// Showplan XML comes from servers and from files anyone can hand the user.
// The parser must refuse bad text with its one failure and never crash, and
// what it returns must keep its promises (depth, percentages, warnings).
//
// The fast XML reader must read every text it takes exactly as
// QXmlStreamReader does, the reader it hands all others to.
//
// Inputs starting with byte 0x01 are wrapped in a showplan's outer elements,
// so that mutations reach the statement and operator walk quickly. Seed with
// fuzz/corpus/showplan (copy it first: libFuzzer writes into its corpus):
//   cp -r fuzz/corpus/showplan /tmp/showplan-corpus
//   build-fuzz/fuzz/showplan_fuzz -max_total_time=120 /tmp/showplan-corpus
#include "monitor/health/monitor_text.h"
#include "monitor/queries/query_plan_parser.h"
#include "monitor/queries/showplan_tree.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quillmar::queries;

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "showplan invariant broken: %s\n", what);
    std::abort();
}

std::size_t CheckNode(const PlanNode& node, int depth) {
    if (depth > QueryPlanParser::kMaxDepth)
        Broken("deeper than the limit");
    if (depth == QueryPlanParser::kMaxDepth && !node.Children.empty())
        Broken("children at the deepest level");
    if (!(node.CostPercent >= 0 && node.CostPercent <= 100))
        Broken("cost percent out of range");
    if (!(node.OwnCost >= 0))
        Broken("negative own cost");
    std::size_t warnings = node.Warnings.size();
    for (const PlanNode& child : node.Children)
        warnings += CheckNode(child, depth + 1);
    return warnings;
}

void Check(const QueryPlan& plan) {
    for (const PlanStatement& statement : plan.Statements) {
        const std::size_t operatorWarnings = statement.Root ? CheckNode(*statement.Root, 1) : 0;
        if (statement.Warnings.size() < operatorWarnings)
            Broken("an operator warning missing from the statement");
        for (std::size_t i = 1; i < statement.MissingIndexes.size(); ++i) {
            if (statement.MissingIndexes[i - 1].Impact < statement.MissingIndexes[i].Impact)
                Broken("missing indexes out of order");
        }
        if (statement.Text != statement.Text.trimmed())
            Broken("statement text not trimmed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString text;
    if (size > 0 && data[0] == 0x01) {
        text = QStringLiteral("<ShowPlanXML xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\">"
                              "<BatchSequence><Batch><Statements>") +
               QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)) +
               QStringLiteral("</Statements></Batch></BatchSequence></ShowPlanXML>");
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    if (const auto fast = showplan::Tree::LoadFastOnly(text)) {
        const auto general = showplan::Tree::LoadGeneral(text);
        if (!general)
            Broken("the fast reader took a text QXmlStreamReader refuses");
        if (!(*fast == *general))
            Broken("the fast reader and QXmlStreamReader disagree");
    }
    try {
        Check(QueryPlanParser::Parse(text));
    } catch (const quillmar::health::MonitorException&) {
        // The one way a text may be refused.
    }
    return 0;
}
