#pragma once

#include "base/record.h"
#include "base/shared_list.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace quillmar::queries {

// One warning of a statement, as a sentence. A statement warning has no node
// id and no operator; an operator's warning names the operator.
struct PlanWarning {
    static constexpr QStringView TypeName = u"PlanWarning";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"NodeId", &PlanWarning::NodeId),
            Member(u"Operator", &PlanWarning::Operator),
            Member(u"Message", &PlanWarning::Message)};
    }

    std::optional<int> NodeId;
    std::optional<QString> Operator;
    QString Message;

    bool operator==(const PlanWarning&) const = default;
    QString ToString() const { return TextOf(*this); }
};

// An index SQL Server suggested, with a statement that creates it.
struct MissingIndex {
    static constexpr QStringView TypeName = u"MissingIndex";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Impact", &MissingIndex::Impact),
            Member(u"Database", &MissingIndex::Database),
            Member(u"Schema", &MissingIndex::Schema),
            Member(u"Table", &MissingIndex::Table),
            Member(u"Equality", &MissingIndex::Equality),
            Member(u"Inequality", &MissingIndex::Inequality),
            Member(u"Include", &MissingIndex::Include),
            Member(u"CreateStatement", &MissingIndex::CreateStatement)};
    }

    Real Impact = 0;
    QString Database;
    QString Schema;
    QString Table;
    SharedList<QString> Equality;
    SharedList<QString> Inequality;
    SharedList<QString> Include;
    QString CreateStatement;

    bool operator==(const MissingIndex&) const = default;
    QString ToString() const { return TextOf(*this); }
};

// One operator of a plan and the operators that feed it.
struct PlanNode {
    static constexpr QStringView TypeName = u"PlanNode";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"NodeId", &PlanNode::NodeId),
            Member(u"PhysicalOp", &PlanNode::PhysicalOp),
            Member(u"LogicalOp", &PlanNode::LogicalOp),
            Member(u"Object", &PlanNode::Object),
            Member(u"EstimatedRows", &PlanNode::EstimatedRows),
            Member(u"SubtreeCost", &PlanNode::SubtreeCost),
            Member(u"OwnCost", &PlanNode::OwnCost),
            Member(u"CostPercent", &PlanNode::CostPercent),
            Member(u"Parallel", &PlanNode::Parallel),
            Member(u"ExecutionMode", &PlanNode::ExecutionMode),
            Member(u"Warnings", &PlanNode::Warnings),
            Member(u"Children", &PlanNode::Children)};
    }

    int NodeId = 0;
    QString PhysicalOp;
    QString LogicalOp;
    std::optional<QString> Object;
    Real EstimatedRows = 0;
    Real SubtreeCost = 0;
    Real OwnCost = 0;
    Real CostPercent = 0;
    bool Parallel = false;
    std::optional<QString> ExecutionMode;
    SharedList<QString> Warnings;
    SharedList<PlanNode> Children;

    bool operator==(const PlanNode&) const = default;
    QString ToString() const { return TextOf(*this); }
};

// One statement of a plan with its costs, warnings, suggested indexes and
// operator tree.
struct PlanStatement {
    static constexpr QStringView TypeName = u"PlanStatement";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"Text", &PlanStatement::Text),
            Member(u"Cost", &PlanStatement::Cost),
            Member(u"EstimatedRows", &PlanStatement::EstimatedRows),
            Member(u"DegreeOfParallelism", &PlanStatement::DegreeOfParallelism),
            Member(u"MemoryGrantKb", &PlanStatement::MemoryGrantKb),
            Member(u"Warnings", &PlanStatement::Warnings),
            Member(u"MissingIndexes", &PlanStatement::MissingIndexes),
            Member(u"Root", &PlanStatement::Root)};
    }

    QString Text;
    Real Cost = 0;
    std::optional<Real> EstimatedRows;
    std::optional<int> DegreeOfParallelism;
    std::optional<std::int64_t> MemoryGrantKb;
    SharedList<PlanWarning> Warnings;
    SharedList<MissingIndex> MissingIndexes;
    std::optional<PlanNode> Root;

    bool operator==(const PlanStatement&) const = default;
    QString ToString() const { return TextOf(*this); }
};

// Every statement of one showplan document, in document order.
struct QueryPlan {
    static constexpr QStringView TypeName = u"QueryPlan";
    static constexpr auto Fields() {
        return std::tuple{Member(u"Statements", &QueryPlan::Statements)};
    }

    SharedList<PlanStatement> Statements;

    bool operator==(const QueryPlan&) const = default;
    QString ToString() const { return TextOf(*this); }
};

} // namespace quillmar::queries
