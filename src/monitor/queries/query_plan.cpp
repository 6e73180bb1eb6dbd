#include "monitor/queries/query_plan.h"

#include "monitor/health/record_text.h"

namespace quillmar::queries {

using health::RecordText;

QString PlanWarning::ToString() const {
    return RecordText(TypeName).Add(u"NodeId", NodeId).Add(u"Operator", Operator).Add(u"Message", Message).Done();
}

QString MissingIndex::ToString() const {
    return RecordText(TypeName)
        .Add(u"Impact", Impact)
        .Add(u"Database", Database)
        .Add(u"Schema", Schema)
        .Add(u"Table", Table)
        .Add(u"Equality", Equality)
        .Add(u"Inequality", Inequality)
        .Add(u"Include", Include)
        .Add(u"CreateStatement", CreateStatement)
        .Done();
}

QString PlanNode::ToString() const {
    return RecordText(TypeName)
        .Add(u"NodeId", NodeId)
        .Add(u"PhysicalOp", PhysicalOp)
        .Add(u"LogicalOp", LogicalOp)
        .Add(u"Object", Object)
        .Add(u"EstimatedRows", EstimatedRows)
        .Add(u"SubtreeCost", SubtreeCost)
        .Add(u"OwnCost", OwnCost)
        .Add(u"CostPercent", CostPercent)
        .Add(u"Parallel", Parallel)
        .Add(u"ExecutionMode", ExecutionMode)
        .Add(u"Warnings", Warnings)
        .Add(u"Children", Children)
        .Done();
}

QString PlanStatement::ToString() const {
    return RecordText(TypeName)
        .Add(u"Text", Text)
        .Add(u"Cost", Cost)
        .Add(u"EstimatedRows", EstimatedRows)
        .Add(u"DegreeOfParallelism", DegreeOfParallelism)
        .Add(u"MemoryGrantKb", MemoryGrantKb)
        .Add(u"Warnings", Warnings)
        .Add(u"MissingIndexes", MissingIndexes)
        .Add(u"Root", Root)
        .Done();
}

QString QueryPlan::ToString() const {
    return RecordText(TypeName).Add(u"Statements", Statements).Done();
}

} // namespace quillmar::queries
