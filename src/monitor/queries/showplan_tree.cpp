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

constexpr QStringView kXmlNamespace = u"http://www.w3.org/XML/1998/namespace";
constexpr QStringView kXmlnsNamespace = u"http://www.w3.org/2000/xmlns/";

bool IsSpace(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r'; }

// Only ASCII names are read by the fast reader; the rules for the rest of
// Unicode are left to QXmlStreamReader.
bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsNameChar(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Raised inside the fast reader for any text it does not take.
struct Declined {};

} // namespace

QStringView ShowplanNamespace() {
    return u"http://schemas.microsoft.com/sqlserver/2004/07/showplan";
}

class TreeBuilder {
public:
    explicit TreeBuilder(QStringView text) : text_(text) {}

    // QXmlStreamReader, which reads any XML.
    std::optional<Tree> BuildGeneral() {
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
                return Finish();
            default:
                break;
            }
        }
    }

    // A strict reader of the XML showplans are written in: elements,
    // attributes, namespace declarations, references, CDATA, comments and
    // processing instructions, in ASCII names. It declines (gives no tree)
    // anything else, DTDs and every fault included, rather than judge it.
    std::optional<Tree> BuildFast() {
        if (text_.size() > Tree::kMaxCharacters)
            return std::nullopt;
        try {
            ReadDocument();
        } catch (const Declined&) {
            return std::nullopt;
        }
        return Finish();
    }

private:
    std::optional<Tree> Finish() {
        tree_.elements_.shrink_to_fit();
        tree_.values_.shrink_to_fit();
        tree_.pool_.squeeze();
        return std::move(tree_);
    }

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
        const Tree::Index e = AddElement(reader.name(), reader.namespaceUri() == ShowplanNamespace());
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.namespaceUri().isEmpty())
                AddAttribute(e, attribute.name(), attribute.value());
        }
        return e;
    }

    Tree::Index AddElement(QStringView localName, bool inNamespace) {
        Tree::Element element;
        element.inNamespace = inNamespace;
        element.name = Intern(localName);
        if (inNamespace)
            element.kind = kinds_[element.name];
        element.firstAttribute = static_cast<Tree::Index>(tree_.values_.size());
        tree_.elements_.push_back(element);
        return static_cast<Tree::Index>(tree_.elements_.size() - 1);
    }

    // Keeps an unqualified attribute of `e`, the last element added, when
    // it is one the parser reads.
    void AddAttribute(Tree::Index e, QStringView name, QStringView value) {
        const auto& table = AttrTable();
        const auto found = table.constFind(name);
        if (found == table.constEnd())
            return;
        tree_.values_.push_back(
            {*found, static_cast<Tree::Index>(tree_.pool_.size()), static_cast<Tree::Index>(value.size())});
        tree_.pool_.append(value);
        ++tree_.elements_[e].attributeCount;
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

    // --- The fast reader ---

    char16_t At(qsizetype i) const { return i < end_ ? data_[i] : u'\0'; }
    bool StartsWith(qsizetype i, QStringView what) const {
        return end_ - i >= what.size() && QStringView(data_ + i, what.size()) == what;
    }
    void Expect(QStringView what) {
        if (!StartsWith(at_, what))
            throw Declined{};
        at_ += what.size();
    }
    bool SkipSpace() {
        const qsizetype from = at_;
        while (at_ < end_ && IsSpace(data_[at_]))
            ++at_;
        return at_ != from;
    }

    // Steps over one character of text that is not markup, refusing what
    // XML does not allow; a surrogate pair counts as one.
    void StepChar() {
        const char16_t c = data_[at_];
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n' && c != u'\r')
                throw Declined{};
        } else if (c >= 0xD800) {
            if (c <= 0xDBFF) {
                if (!(at_ + 1 < end_ && data_[at_ + 1] >= 0xDC00 && data_[at_ + 1] <= 0xDFFF))
                    throw Declined{};
                ++at_;
            } else if (c <= 0xDFFF || c == 0xFFFE || c == 0xFFFF) {
                throw Declined{};
            }
        }
        ++at_;
    }

    // Text up to `terminator`, which is stepped over.
    void SkipUntil(QStringView terminator) {
        while (true) {
            if (at_ >= end_)
                throw Declined{};
            if (data_[at_] == terminator[0] && StartsWith(at_, terminator)) {
                at_ += terminator.size();
                return;
            }
            StepChar();
        }
    }

    // A qualified name: returns it, with the length of its prefix (0 for none).
    QStringView ReadName(qsizetype& prefixLength) {
        const qsizetype from = at_;
        prefixLength = 0;
        if (!IsNameStart(At(at_)))
            throw Declined{};
        ++at_;
        while (true) {
            const char16_t c = At(at_);
            if (IsNameChar(c)) {
                ++at_;
            } else if (c == u':' && prefixLength == 0 && IsNameStart(At(at_ + 1))) {
                prefixLength = at_ - from;
                at_ += 2;
            } else if (c == u':' || c >= 0x80) {
                throw Declined{};
            } else {
                return QStringView(data_ + from, at_ - from);
            }
        }
    }

    // The character a reference at `at_` (on the '&') stands for; steps over it.
    char32_t ReadReference() {
        ++at_;
        if (At(at_) == u'#') {
            ++at_;
            const bool hex = At(at_) == u'x';
            if (hex)
                ++at_;
            char32_t value = 0;
            qsizetype digits = 0;
            while (true) {
                const char16_t c = At(at_);
                int digit;
                if (c >= u'0' && c <= u'9')
                    digit = c - u'0';
                else if (hex && c >= u'a' && c <= u'f')
                    digit = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F')
                    digit = c - u'A' + 10;
                else
                    break;
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                if (value > 0x10FFFF)
                    throw Declined{};
                ++digits;
                ++at_;
            }
            if (digits == 0 || At(at_) != u';' || !IsXmlChar(value))
                throw Declined{};
            ++at_;
            return value;
        }
        static constexpr std::array<std::pair<QStringView, char16_t>, 5> kEntities{{
            {u"lt;", u'<'}, {u"gt;", u'>'}, {u"amp;", u'&'}, {u"quot;", u'"'}, {u"apos;", u'\''}}};
        for (const auto& [name, value] : kEntities) {
            if (StartsWith(at_, name)) {
                at_ += name.size();
                return value;
            }
        }
        throw Declined{};
    }

    // What stands between an attribute's name and its value: S? '=' S? and
    // the opening quote, which it returns.
    char16_t OpenValue() {
        SkipSpace();
        Expect(u"=");
        SkipSpace();
        const char16_t quote = At(at_);
        if (quote != u'"' && quote != u'\'')
            throw Declined{};
        ++at_;
        return quote;
    }

    // An attribute value after its opening quote, up to and past the closing
    // one. Returns it as written when it needs no decoding; otherwise leaves
    // the decoded value in `decoded_` and returns that.
    QStringView ReadValue(char16_t quote) {
        const qsizetype from = at_;
        bool plain = true;
        while (true) {
            if (at_ >= end_)
                throw Declined{};
            const char16_t c = data_[at_];
            if (c == quote)
                break;
            if (c == u'<')
                throw Declined{};
            if (c == u'&') {
                plain = false;
                ReadReference();
                continue;
            }
            if (c == u'\t' || c == u'\n' || c == u'\r')
                plain = false;
            StepChar();
        }
        const qsizetype to = at_++;
        if (plain)
            return QStringView(data_ + from, to - from);
        // Line ends become one space, tabs and line feeds a space each; a
        // character written as a reference stays as it is.
        decoded_.clear();
        const qsizetype resume = at_;
        at_ = from;
        while (at_ < to) {
            const char16_t c = data_[at_];
            if (c == u'&') {
                const char32_t value = ReadReference();
                if (value > 0xFFFF) {
                    const char16_t pair[2] = {QChar::highSurrogate(value), QChar::lowSurrogate(value)};
                    decoded_.append(QStringView(pair, 2));
                } else {
                    decoded_.append(QChar(static_cast<char16_t>(value)));
                }
                continue;
            }
            if (c == u'\r' && at_ + 1 < to && data_[at_ + 1] == u'\n')
                ++at_;
            decoded_.append(c == u'\t' || c == u'\n' || c == u'\r' ? QChar(u' ') : QChar(c));
            ++at_;
        }
        at_ = resume;
        return decoded_;
    }

    // What may stand before and after the root: white space, comments and
    // processing instructions. Returns at the first other character.
    void SkipMisc() {
        while (true) {
            SkipSpace();
            if (StartsWith(at_, u"<!--"))
                SkipComment();
            else if (StartsWith(at_, u"<?"))
                SkipInstruction();
            else
                return;
        }
    }

    void SkipComment() {
        at_ += 4;
        while (true) {
            if (at_ >= end_)
                throw Declined{};
            if (data_[at_] == u'-' && At(at_ + 1) == u'-') {
                // "--" may only end a comment.
                if (At(at_ + 2) != u'>')
                    throw Declined{};
                at_ += 3;
                return;
            }
            StepChar();
        }
    }

    void SkipInstruction() {
        at_ += 2;
        qsizetype prefixLength = 0;
        const QStringView target = ReadName(prefixLength);
        if (prefixLength != 0 || target.compare(u"xml", Qt::CaseInsensitive) == 0)
            throw Declined{};
        if (StartsWith(at_, u"?>")) {
            at_ += 2;
            return;
        }
        if (!SkipSpace())
            throw Declined{};
        SkipUntil(u"?>");
    }

    // <?xml version="1.0" encoding="..." standalone="..."?>, the last two
    // optional, and nothing else.
    void SkipDeclaration() {
        at_ += 5;
        auto pseudoAttribute = [this](QStringView name) -> std::optional<QStringView> {
            const qsizetype from = at_;
            if (!SkipSpace() || !StartsWith(at_, name)) {
                at_ = from;
                return std::nullopt;
            }
            at_ += name.size();
            const char16_t quote = OpenValue();
            const qsizetype start = at_;
            while (at_ < end_ && data_[at_] != quote && data_[at_] < 0x80 && data_[at_] != u'<' && data_[at_] != u'&')
                ++at_;
            if (At(at_) != quote)
                throw Declined{};
            return QStringView(data_ + start, at_++ - start);
        };
        if (pseudoAttribute(u"version") != QStringView(u"1.0"))
            throw Declined{};
        if (const auto encoding = pseudoAttribute(u"encoding")) {
            if (encoding->isEmpty() || !IsNameStart((*encoding)[0].unicode()) || (*encoding)[0] == u'_')
                throw Declined{};
            for (const QChar c : *encoding) {
                if (!IsNameChar(c.unicode()))
                    throw Declined{};
            }
        }
        if (const auto standalone = pseudoAttribute(u"standalone")) {
            if (*standalone != QStringView(u"yes") && *standalone != QStringView(u"no"))
                throw Declined{};
        }
        SkipSpace();
        Expect(u"?>");
    }

    struct Binding {
        QStringView prefix;
        QString uri;
    };
    struct Open {
        QStringView name;
        Tree::Index element;
        std::size_t bindings;
    };

    std::optional<QStringView> Resolve(QStringView prefix) const {
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
            if (b->prefix == prefix)
                return QStringView(b->uri);
        }
        if (prefix.isEmpty())
            return QStringView();
        return std::nullopt;
    }

    // A start tag after its '<'; returns whether it was an empty element.
    bool ReadStartTag() {
        qsizetype prefixLength = 0;
        const QStringView name = ReadName(prefixLength);
        const Tree::Index e = AddElement(name.mid(prefixLength ? prefixLength + 1 : 0), false);
        open_.push_back({name, e, bindings_.size()});
        qualified_.clear();
        bool empty = false;
        while (true) {
            const bool spaced = SkipSpace();
            if (At(at_) == u'>') {
                ++at_;
                break;
            }
            if (At(at_) == u'/' && At(at_ + 1) == u'>') {
                at_ += 2;
                empty = true;
                break;
            }
            if (!spaced)
                throw Declined{};
            qsizetype attributePrefix = 0;
            const QStringView attribute = ReadName(attributePrefix);
            const QStringView value = ReadValue(OpenValue());
            for (const QStringView seen : seen_) {
                if (seen == attribute)
                    throw Declined{};
            }
            seen_.push_back(attribute);
            if (attributePrefix == 0) {
                if (attribute == u"xmlns")
                    Declare(QStringView(), value);
                else
                    AddAttribute(e, attribute, value);
                continue;
            }
            const QStringView prefix = attribute.first(attributePrefix);
            const QStringView local = attribute.mid(attributePrefix + 1);
            if (prefix == u"xmlns") {
                if (value.isEmpty())
                    throw Declined{};
                Declare(local, value);
                continue;
            }
            // A qualified attribute is not kept; its prefix must be declared,
            // and no two may share a local name (they might share a namespace).
            for (const QStringView other : qualified_) {
                if (other.mid(other.indexOf(u':') + 1) == local)
                    throw Declined{};
            }
            qualified_.push_back(attribute);
        }
        seen_.clear();
        for (const QStringView attribute : qualified_) {
            const QStringView prefix = attribute.first(attribute.indexOf(u':'));
            if (prefix != u"xml" && !Resolve(prefix))
                throw Declined{};
        }
        const auto uri = Resolve(name.first(prefixLength));
        if (!uri || name.first(prefixLength) == u"xml")
            throw Declined{};
        const bool inNamespace = *uri == ShowplanNamespace();
        Tree::Element& element = tree_.elements_[e];
        element.inNamespace = inNamespace;
        element.kind = inNamespace ? kinds_[element.name] : Kind::Other;
        return empty;
    }

    void Declare(QStringView prefix, QStringView uri) {
        if (prefix == u"xml" || prefix == u"xmlns" || uri == kXmlNamespace || uri == kXmlnsNamespace)
            throw Declined{};
        for (std::size_t b = open_.back().bindings; b < bindings_.size(); ++b) {
            if (bindings_[b].prefix == prefix)
                throw Declined{};
        }
        bindings_.push_back({prefix, uri.toString()});
    }

    void Close() {
        const Open& top = open_.back();
        tree_.elements_[top.element].end = static_cast<Tree::Index>(tree_.elements_.size());
        bindings_.resize(top.bindings);
        open_.pop_back();
    }

    void ReadDocument() {
        data_ = reinterpret_cast<const char16_t*>(text_.utf16());
        end_ = text_.size();
        at_ = 0;
        if (StartsWith(0, u"<?xml") && IsSpace(At(5)))
            SkipDeclaration();
        SkipMisc();
        if (At(at_) != u'<' || at_ >= end_)
            throw Declined{};
        ++at_;
        if (ReadStartTag())
            Close();
        while (!open_.empty()) {
            if (at_ >= end_)
                throw Declined{};
            const char16_t c = data_[at_];
            if (c == u'<') {
                const char16_t next = At(at_ + 1);
                if (next == u'/') {
                    at_ += 2;
                    qsizetype prefixLength = 0;
                    if (ReadName(prefixLength) != open_.back().name)
                        throw Declined{};
                    SkipSpace();
                    Expect(u">");
                    Close();
                } else if (next == u'!') {
                    if (StartsWith(at_, u"<!--")) {
                        SkipComment();
                    } else if (StartsWith(at_, u"<![CDATA[")) {
                        at_ += 9;
                        SkipUntil(u"]]>");
                    } else {
                        throw Declined{};
                    }
                } else if (next == u'?') {
                    SkipInstruction();
                } else {
                    ++at_;
                    if (ReadStartTag())
                        Close();
                }
            } else if (c == u'&') {
                ReadReference();
            } else if (c == u']' && StartsWith(at_, u"]]>")) {
                throw Declined{};
            } else {
                StepChar();
            }
        }
        SkipMisc();
        if (at_ != end_)
            throw Declined{};
    }

    QStringView text_;
    qsizetype position_ = 0;
    Tree tree_;
    QHash<QStringView, Tree::Index> names_;
    // The kind each interned name has when it is in the showplan namespace.
    std::vector<Kind> kinds_;

    // The fast reader's state.
    const char16_t* data_ = nullptr;
    qsizetype end_ = 0;
    qsizetype at_ = 0;
    std::vector<Open> open_;
    std::vector<Binding> bindings_;
    std::vector<QStringView> seen_;
    std::vector<QStringView> qualified_;
    QString decoded_;
};

std::optional<Tree> Tree::Load(QStringView text) {
    if (auto tree = TreeBuilder(text).BuildFast())
        return tree;
    return TreeBuilder(text).BuildGeneral();
}

std::optional<Tree> Tree::LoadFastOnly(QStringView text) {
    return TreeBuilder(text).BuildFast();
}

std::optional<Tree> Tree::LoadGeneral(QStringView text) {
    return TreeBuilder(text).BuildGeneral();
}

bool operator==(const Tree& a, const Tree& b) {
    if (a.Size() != b.Size())
        return false;
    for (Tree::Index e = 0; e < a.Size(); ++e) {
        const Tree::Element& x = a.elements_[e];
        const Tree::Element& y = b.elements_[e];
        if (x.end != y.end || x.kind != y.kind || x.inNamespace != y.inNamespace ||
            x.attributeCount != y.attributeCount || a.LocalName(e) != b.LocalName(e))
            return false;
        for (Tree::Index i = 0; i < x.attributeCount; ++i) {
            const Tree::Value& v = a.values_[x.firstAttribute + i];
            if (b.Attribute(e, v.name) != QStringView(a.pool_).mid(v.offset, v.length))
                return false;
        }
    }
    return true;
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
