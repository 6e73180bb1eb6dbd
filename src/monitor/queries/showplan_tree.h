#pragma once

#include "base/xml.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar::queries::showplan {

// The showplan elements the parser asks for by name. An element counts as one
// of these only when it is in the showplan namespace; every other element,
// foreign ones included, is `Other` and keeps its local name.
enum class Kind : std::uint8_t {
    Other,
    ShowPlanXML,
    QueryPlan,
    RelOp,
    Warnings,
    MemoryGrantInfo,
    MissingIndexes,
    MissingIndexGroup,
    MissingIndex,
    ColumnGroup,
    Column,
    Object,
    ColumnReference,
    Wait,
    SpillOccurred,
    SpillToTempDb,
    HashSpillDetails,
    SortSpillDetails,
    ExchangeSpillDetails,
    UnmatchedIndexes,
    MemoryGrantWarning,
    PlanAffectingConvert,
    ColumnsWithNoStatistics,
    ColumnsWithStaleStatistics,
};

// The unqualified attributes the parser reads. Others are not kept, which is
// what keeps the tree small next to the document.
enum class Attr : std::uint8_t {
    StatementText,
    StatementSubTreeCost,
    StatementEstRows,
    DegreeOfParallelism,
    GrantedMemory,
    RequestedMemory,
    SerialDesiredMemory,
    NodeId,
    PhysicalOp,
    LogicalOp,
    EstimateRows,
    EstimatedTotalSubtreeCost,
    Parallel,
    EstimatedExecutionMode,
    Database,
    Schema,
    Table,
    Index,
    Column,
    NoJoinPredicate,
    SpatialGuess,
    UnmatchedIndexes,
    FullUpdateForOnlineIndexBuild,
    WaitType,
    WaitTime,
    SpillLevel,
    WritesToTempDb,
    ReadsFromTempDb,
    GrantWarningKind,
    MaxUsedMemory,
    Expression,
    ConvertIssue,
    Impact,
    Usage,
    Name,
};
inline constexpr std::size_t kAttrCount = static_cast<std::size_t>(Attr::Name) + 1;

// The namespace SQL Server writes as the default namespace of a showplan.
QStringView ShowplanNamespace();

// One showplan document read into the base library's flat XML tree, with
// the parser's names for its elements and attributes. An element's
// descendants are the elements right after it up to its `end`.
class Tree {
public:
    using Index = xml::Tree::Index;
    static constexpr Index kNone = xml::Tree::kNone;

    // The longest document read, in UTF-16 code units.
    static constexpr qsizetype kMaxCharacters = 268'435'456;

    // Reads `text` with any DTD refused and no external resource resolved.
    // Returns the tree, or no tree when the text is not readable XML.
    static std::optional<Tree> Load(QStringView text);

    // Each of the tree's two readers alone, for the tests and the fuzz
    // target that compare them on showplans: the fast one gives no tree for
    // a text it declines.
    static std::optional<Tree> LoadFastOnly(QStringView text);
    static std::optional<Tree> LoadGeneral(QStringView text);

    // Same elements, names, namespaces, nesting and kept attribute values.
    friend bool operator==(const Tree& a, const Tree& b) { return a.tree_ == b.tree_; }

    Index Size() const { return tree_.Size(); }
    Index Root() const { return tree_.Root(); }

    Kind KindOf(Index e) const { return InShowplanNamespace(e) ? kinds_[tree_.NameOf(e)] : Kind::Other; }
    bool InShowplanNamespace(Index e) const { return tree_.NamespaceOf(e) == showplanNamespace_; }
    QStringView LocalName(Index e) const { return tree_.LocalName(e); }
    // One past the last descendant of `e`.
    Index End(Index e) const { return tree_.End(e); }

    Index FirstChild(Index e) const { return tree_.FirstChild(e); }
    Index NextSibling(Index parent, Index child) const { return tree_.NextSibling(parent, child); }
    // The first child of `e` of this kind, or kNone; `e` may be kNone.
    Index FirstChild(Index e, Kind kind) const;

    // The attribute's value, or none when the element lacks it; `e` may be kNone.
    std::optional<QStringView> Attribute(Index e, Attr name) const {
        return tree_.Attribute(e, attributes_[static_cast<std::size_t>(name)]);
    }

private:
    explicit Tree(xml::Tree tree);
    static std::optional<Tree> From(std::optional<xml::Tree> tree);

    xml::Tree tree_;
    // The kind of each of the tree's names, as the name of a showplan element.
    std::vector<Kind> kinds_;
    // The tree's number for each attribute the parser reads.
    std::array<Index, kAttrCount> attributes_{};
    Index showplanNamespace_ = kNone;
};

} // namespace quillmar::queries::showplan
