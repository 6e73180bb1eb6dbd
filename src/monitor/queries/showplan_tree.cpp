#include "monitor/queries/showplan_tree.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <utility>

namespace quillmar::queries::showplan {

namespace {

constexpr std::array<std::pair<QStringView, Kind>, 23> kKinds{{
    {u"ShowPlanXML", Kind::ShowPlanXML},
    {u"QueryPlan", Kind::QueryPlan},
    {u"RelOp", Kind::RelOp},
    {u"Warnings", Kind::Warnings},
    {u"MemoryGrantInfo", Kind::MemoryGrantInfo},
    {u"MissingIndexes", Kind::MissingIndexes},
    {u"MissingIndexGroup", Kind::MissingIndexGroup},
    {u"MissingIndex", Kind::MissingIndex},
    {u"ColumnGroup", Kind::ColumnGroup},
    {u"Column", Kind::Column},
    {u"Object", Kind::Object},
    {u"ColumnReference", Kind::ColumnReference},
    {u"Wait", Kind::Wait},
    {u"SpillOccurred", Kind::SpillOccurred},
    {u"SpillToTempDb", Kind::SpillToTempDb},
    {u"HashSpillDetails", Kind::HashSpillDetails},
    {u"SortSpillDetails", Kind::SortSpillDetails},
    {u"ExchangeSpillDetails", Kind::ExchangeSpillDetails},
    {u"UnmatchedIndexes", Kind::UnmatchedIndexes},
    {u"MemoryGrantWarning", Kind::MemoryGrantWarning},
    {u"PlanAffectingConvert", Kind::PlanAffectingConvert},
    {u"ColumnsWithNoStatistics", Kind::ColumnsWithNoStatistics},
    {u"ColumnsWithStaleStatistics", Kind::ColumnsWithStaleStatistics},
}};

// The names of the attributes the parser reads, in the order of `Attr`.
constexpr std::array<QStringView, kAttrCount> kAttributeNames{{
    u"StatementText",
    u"StatementSubTreeCost",
    u"StatementEstRows",
    u"DegreeOfParallelism",
    u"GrantedMemory",
    u"RequestedMemory",
    u"SerialDesiredMemory",
    u"NodeId",
    u"PhysicalOp",
    u"LogicalOp",
    u"EstimateRows",
    u"EstimatedTotalSubtreeCost",
    u"Parallel",
    u"EstimatedExecutionMode",
    u"Database",
    u"Schema",
    u"Table",
    u"Index",
    u"Column",
    u"NoJoinPredicate",
    u"SpatialGuess",
    u"UnmatchedIndexes",
    u"FullUpdateForOnlineIndexBuild",
    u"WaitType",
    u"WaitTime",
    u"SpillLevel",
    u"WritesToTempDb",
    u"ReadsFromTempDb",
    u"GrantWarningKind",
    u"MaxUsedMemory",
    u"Expression",
    u"ConvertIssue",
    u"Impact",
    u"Usage",
    u"Name",
}};

// Built once, on first use, and only read afterwards.
const QHash<QStringView, Kind>& KindTable() {
    static const QHash<QStringView, Kind> table = [] {
        QHash<QStringView, Kind> kinds;
        for (const auto& [name, kind] : kKinds)
            kinds.insert(name, kind);
        return kinds;
    }();
    return table;
}

xml::ReadOptions Options() {
    xml::ReadOptions options;
    options.maxCharacters = Tree::kMaxCharacters;
    // Only the attributes the parser reads are kept, which keeps the tree
    // small next to the document.
    options.attributes = kAttributeNames;
    return options;
}

} // namespace

QStringView ShowplanNamespace() {
    return u"http://schemas.microsoft.com/sqlserver/2004/07/showplan";
}

Tree::Tree(xml::Tree tree) : tree_(std::move(tree)) {
    showplanNamespace_ = tree_.FindNamespace(ShowplanNamespace());
    kinds_.reserve(tree_.NameCount());
    for (Index name = 0; name < tree_.NameCount(); ++name)
        kinds_.push_back(KindTable().value(tree_.Name(name), Kind::Other));
    for (std::size_t a = 0; a < kAttrCount; ++a)
        attributes_[a] = tree_.FindName(kAttributeNames[a]);
}

std::optional<Tree> Tree::From(std::optional<xml::Tree> tree) {
    if (!tree || tree->Error() != xml::ReadError::None)
        return std::nullopt;
    return Tree(std::move(*tree));
}

std::optional<Tree> Tree::Load(QStringView text) {
    return From(xml::Tree::Read(text, Options()));
}

std::optional<Tree> Tree::LoadFastOnly(QStringView text) {
    return From(xml::Tree::ReadFastOnly(text, Options()));
}

std::optional<Tree> Tree::LoadGeneral(QStringView text) {
    return From(xml::Tree::ReadGeneral(text, Options()));
}

Tree::Index Tree::FirstChild(Index e, Kind kind) const {
    if (e == kNone)
        return kNone;
    for (Index c = FirstChild(e); c != kNone; c = NextSibling(e, c)) {
        if (KindOf(c) == kind)
            return c;
    }
    return kNone;
}

} // namespace quillmar::queries::showplan
