#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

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

// The namespace SQL Server writes as the default namespace of a showplan.
QStringView ShowplanNamespace();

// Why a document could not be loaded into a tree.
enum class LoadError : std::uint8_t { None, Unreadable };

// One showplan document as a flat list of elements in document order. An
// element's descendants are the elements right after it up to its `end`, so
// walks over children and descendants need neither recursion nor pointers,
// however deep the document nests.
class Tree {
public:
    using Index = std::uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;

    // The longest document read, in UTF-16 code units.
    static constexpr qsizetype kMaxCharacters = 268'435'456;

    // Reads `text` with any DTD refused and no external resource resolved.
    // Returns the tree, or no tree when the text is not readable XML.
    static std::optional<Tree> Load(QStringView text);

    // `Load` reads with a fast reader made for showplans and hands any text
    // it does not take (unusual or malformed) to QXmlStreamReader, so the two
    // must agree on every text the fast one takes. Each reader alone, for the
    // tests that compare them: the fast one gives no tree for a text it
    // declines.
    static std::optional<Tree> LoadFastOnly(QStringView text);
    static std::optional<Tree> LoadGeneral(QStringView text);

    // Same elements, names, kinds, nesting and kept attribute values.
    friend bool operator==(const Tree& a, const Tree& b);

    Index Size() const { return static_cast<Index>(elements_.size()); }
    Index Root() const { return elements_.empty() ? kNone : 0; }

    Kind KindOf(Index e) const { return elements_[e].kind; }
    bool InShowplanNamespace(Index e) const { return elements_[e].inNamespace; }
    QStringView LocalName(Index e) const { return names_[elements_[e].name]; }
    // One past the last descendant of `e`.
    Index End(Index e) const { return elements_[e].end; }

    Index FirstChild(Index e) const { return e + 1 < elements_[e].end ? e + 1 : kNone; }
    Index NextSibling(Index parent, Index child) const {
        Index next = elements_[child].end;
        return next < elements_[parent].end ? next : kNone;
    }
    // The first child of `e` of this kind, or kNone; `e` may be kNone.
    Index FirstChild(Index e, Kind kind) const;

    // The attribute's value, or none when the element lacks it; `e` may be kNone.
    std::optional<QStringView> Attribute(Index e, Attr name) const;

private:
    struct Element {
        Index end = 0;
        Index firstAttribute = 0;
        Index attributeCount = 0;
        Index name = 0;
        Kind kind = Kind::Other;
        bool inNamespace = false;
    };
    struct Value {
        Attr name;
        Index offset;
        Index length;
    };

    friend class TreeBuilder;

    std::vector<Element> elements_;
    std::vector<Value> values_;
    QString pool_;
    std::vector<QString> names_;
};

} // namespace quillmar::queries::showplan
