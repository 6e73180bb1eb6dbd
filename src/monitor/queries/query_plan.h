#pragma once

#include "base/shared_list.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quillmar::queries {

// One warning of a statement, as a sentence. A statement warning has no node
// id and no operator; an operator's warning names the operator.
struct PlanWarning {
    static constexpr QStringView TypeName = u"PlanWarning";

    std::optional<int> NodeId;
    std::optional<QString> Operator;
    QString Message;

    bool operator==(const PlanWarning&) const = default;
    QString ToString() const;
};

// An index SQL Server suggested, with a statement that creates it.
struct MissingIndex {
    static constexpr QStringView TypeName = u"MissingIndex";

    double Impact = 0;
    QString Database;
    QString Schema;
    QString Table;
    SharedList<QString> Equality;
    SharedList<QString> Inequality;
    SharedList<QString> Include;
    QString CreateStatement;

    bool operator==(const MissingIndex&) const = default;
    QString ToString() const;
};

// One operator of a plan and the operators that feed it.
struct PlanNode {
    static constexpr QStringView TypeName = u"PlanNode";

    int NodeId = 0;
    QString PhysicalOp;
    QString LogicalOp;
    std::optional<QString> Object;
    double EstimatedRows = 0;
    double SubtreeCost = 0;
    double OwnCost = 0;
    double CostPercent = 0;
    bool Parallel = false;
    std::optional<QString> ExecutionMode;
    SharedList<QString> Warnings;
    SharedList<PlanNode> Children;

    bool operator==(const PlanNode&) const = default;
    QString ToString() const;
};

// One statement of a plan with its costs, warnings, suggested indexes and
// operator tree.
struct PlanStatement {
    static constexpr QStringView TypeName = u"PlanStatement";

    QString Text;
    double Cost = 0;
    std::optional<double> EstimatedRows;
    std::optional<int> DegreeOfParallelism;
    std::optional<std::int64_t> MemoryGrantKb;
    SharedList<PlanWarning> Warnings;
    SharedList<MissingIndex> MissingIndexes;
    std::optional<PlanNode> Root;

    bool operator==(const PlanStatement&) const = default;
    QString ToString() const;
};

// Every statement of one showplan document, in document order.
struct QueryPlan {
    static constexpr QStringView TypeName = u"QueryPlan";

    SharedList<PlanStatement> Statements;

    bool operator==(const QueryPlan&) const = default;
    QString ToString() const;
};

} // namespace quillmar::queries
