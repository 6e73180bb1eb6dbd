#include "monitor/queries/showplan_tree.h"

#include <QXmlStreamReader>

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

constexpr std::array<std::pair<QStringView, Attr>, 35> kAttrs{{
    {u"StatementText", Attr::StatementText},
    {u"StatementSubTreeCost", Attr::StatementSubTreeCost},
    {u"StatementEstRows", Attr::StatementEstRows},
    {u"DegreeOfParallelism", Attr::DegreeOfParallelism},
    {u"GrantedMemory", Attr::GrantedMemory},
    {u"RequestedMemory", Attr::RequestedMemory},
    {u"SerialDesiredMemory", Attr::SerialDesiredMemory},
    {u"NodeId", Attr::NodeId},
    {u"PhysicalOp", Attr::PhysicalOp},
    {u"LogicalOp", Attr::LogicalOp},
    {u"EstimateRows", Attr::EstimateRows},
    {u"EstimatedTotalSubtreeCost", Attr::EstimatedTotalSubtreeCost},
    {u"Parallel", Attr::Parallel},
    {u"EstimatedExecutionMode", Attr::EstimatedExecutionMode},
    {u"Database", Attr::Database},
    {u"Schema", Attr::Schema},
    {u"Table", Attr::Table},
    {u"Index", Attr::Index},
    {u"Column", Attr::Column},
    {u"NoJoinPredicate", Attr::NoJoinPredicate},
    {u"SpatialGuess", Attr::SpatialGuess},
    {u"UnmatchedIndexes", Attr::UnmatchedIndexes},
    {u"FullUpdateForOnlineIndexBuild", Attr::FullUpdateForOnlineIndexBuild},
    {u"WaitType", Attr::WaitType},
    {u"WaitTime", Attr::WaitTime},
    {u"SpillLevel", Attr::SpillLevel},
    {u"WritesToTempDb", Attr::WritesToTempDb},
    {u"ReadsFromTempDb", Attr::ReadsFromTempDb},
    {u"GrantWarningKind", Attr::GrantWarningKind},
    {u"MaxUsedMemory", Attr::MaxUsedMemory},
    {u"Expression", Attr::Expression},
    {u"ConvertIssue", Attr::ConvertIssue},
    {u"Impact", Attr::Impact},
    {u"Usage", Attr::Usage},
    {u"Name", Attr::Name},
}};

template <typename T, std::size_t N>
QHash<QStringView, T> TableOf(const std::array<std::pair<QStringView, T>, N>& entries) {
    QHash<QStringView, T> table;
    for (const auto& [name, value] : entries)
        table.insert(name, value);
    return table;
}

// Both tables are built once, on first use, and only read afterwards.
const QHash<QStringView, Kind>& KindTable() {
    static const QHash<QStringView, Kind> table = TableOf(kKinds);
    return table;
}

const QHash<QStringView, Attr>& AttrTable() {
    static const QHash<QStringView, Attr> table = TableOf(kAttrs);
    return table;
}

// The text is handed to the reader in pieces so that it never holds a second
// whole copy of a large plan.
constexpr qsizetype kPiece = 64 * 1024;

} // namespace

QStringView ShowplanNamespace() {
    return u"http://schemas.microsoft.com/sqlserver/2004/07/showplan";
}

class TreeBuilder {
public:
    explicit TreeBuilder(QStringView text) : text_(text) {}

    std::optional<Tree> Build() {
        if (text_.size() > Tree::kMaxCharacters)
            return std::nullopt;
        QXmlStreamReader reader;
        Feed(reader);
        std::vector<Tree::Index> open;
        while (true) {
            switch (reader.readNext()) {
            case QXmlStreamReader::Invalid:
                if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && Feed(reader))
                    continue;
                return std::nullopt;
            case QXmlStreamReader::DTD:
                // A DTD may declare entities; no showplan has one.
                return std::nullopt;
            case QXmlStreamReader::StartElement:
                open.push_back(Start(reader));
                break;
            case QXmlStreamReader::EndElement:
                tree_.elements_[open.back()].end = static_cast<Tree::Index>(tree_.elements_.size());
                open.pop_back();
                break;
            case QXmlStreamReader::EndDocument:
                if (!RestIsMisc())
                    return std::nullopt;
                tree_.elements_.shrink_to_fit();
                tree_.values_.shrink_to_fit();
                tree_.pool_.squeeze();
                return std::move(tree_);
            default:
                break;
            }
        }
    }

private:
    bool Feed(QXmlStreamReader& reader) {
        if (position_ >= text_.size())
            return false;
        qsizetype length = std::min(kPiece, text_.size() - position_);
        // Never split a surrogate pair between two pieces.
        if (position_ + length < text_.size() && text_[position_ + length - 1].isHighSurrogate())
            ++length;
        reader.addData(text_.mid(position_, length).toString());
        position_ += length;
        return true;
    }

    // The reader ends the document when it runs out of text right after the
    // root element, as it cannot know that more is coming. What is left must
    // be what may follow a root (white space, comments, processing
    // instructions): a fresh reader checks it behind a stand-in root.
    bool RestIsMisc() const {
        if (position_ >= text_.size())
            return true;
        QXmlStreamReader rest(QStringLiteral("<r/>").append(text_.mid(position_)));
        while (!rest.atEnd())
            rest.readNext();
        return !rest.hasError();
    }

    Tree::Index Start(const QXmlStreamReader& reader) {
        Tree::Element element;
        element.inNamespace = reader.namespaceUri() == ShowplanNamespace();
        element.name = Intern(reader.name());
        if (element.inNamespace)
            element.kind = kinds_[element.name];
        element.firstAttribute = static_cast<Tree::Index>(tree_.values_.size());
        const auto& table = AttrTable();
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (!attribute.namespaceUri().isEmpty())
                continue;
            const auto found = table.constFind(attribute.name());
            if (found == table.constEnd())
                continue;
            const QStringView value = attribute.value();
            tree_.values_.push_back({*found, static_cast<Tree::Index>(tree_.pool_.size()),
                                     static_cast<Tree::Index>(value.size())});
            tree_.pool_.append(value);
        }
        element.attributeCount = static_cast<Tree::Index>(tree_.values_.size()) - element.firstAttribute;
        tree_.elements_.push_back(element);
        return static_cast<Tree::Index>(tree_.elements_.size() - 1);
    }

    Tree::Index Intern(QStringView name) {
        const auto found = names_.constFind(name);
        if (found != names_.constEnd())
            return *found;
        const auto index = static_cast<Tree::Index>(tree_.names_.size());
        tree_.names_.push_back(name.toString());
        // The view points into the stored string's buffer, which stays put.
        names_.insert(QStringView(tree_.names_.back()), index);
        kinds_.push_back(KindTable().value(name, Kind::Other));
        return index;
    }

    QStringView text_;
    qsizetype position_ = 0;
    Tree tree_;
    QHash<QStringView, Tree::Index> names_;
    // The kind each interned name has when it is in the showplan namespace.
    std::vector<Kind> kinds_;
};

std::optional<Tree> Tree::Load(QStringView text) {
    return TreeBuilder(text).Build();
}

Tree::Index Tree::FirstChild(Index e, Kind kind) const {
    if (e == kNone)
        return kNone;
    for (Index c = FirstChild(e); c != kNone; c = NextSibling(e, c)) {
        if (elements_[c].kind == kind)
            return c;
    }
    return kNone;
}

std::optional<QStringView> Tree::Attribute(Index e, Attr name) const {
    if (e == kNone)
        return std::nullopt;
    const Element& element = elements_[e];
    for (Index i = 0; i < element.attributeCount; ++i) {
        const Value& value = values_[element.firstAttribute + i];
        if (value.name == name)
            return QStringView(pool_).mid(value.offset, value.length);
    }
    return std::nullopt;
}

} // namespace quillmar::queries::showplan
