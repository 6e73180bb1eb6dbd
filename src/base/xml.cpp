#include "base/xml.h"

#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <utility>

namespace quillmar::xml {

namespace {

// Offsets into the tree are 32 bits wide, so no text longer than this is
// read whatever the options say.
constexpr qsizetype kLongest = qsizetype{1} << 30;

qsizetype Limit(const ReadOptions& options) { return std::min(options.maxCharacters, kLongest); }

// The general reader is handed the text in pieces so that it never holds a
// second whole copy of a large text.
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

void AppendCharacter(QString& to, char32_t value) {
    if (value > 0xFFFF) {
        const char16_t pair[2] = {QChar::highSurrogate(value), QChar::lowSurrogate(value)};
        to.append(QStringView(pair, 2));
    } else {
        to.append(QChar(static_cast<char16_t>(value)));
    }
}

// Character data as XML reads it: every line end (CR LF, or CR alone)
// becomes one line feed.
void AppendLines(QString& to, QStringView text) {
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r')
            continue;
        to.append(text.mid(from, i - from));
        to.append(QChar(u'\n'));
        if (i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    to.append(text.mid(from));
}

// Raised inside the fast reader for any text it does not take.
struct Declined {};

} // namespace

class TreeBuilder {
public:
    TreeBuilder(QStringView text, const ReadOptions& options) : text_(text), options_(options) {
        InternNamespace(QStringView());
        // The kept attribute names come first, so that any name met later
        // that is not among them is known not to be kept.
        for (const QStringView name : options_.attributes)
            Intern(name, true);
    }

    // QXmlStreamReader, which reads any XML.
    Tree BuildGeneral() {
        if (text_.size() > Limit(options_))
            return Broken(ReadError::TooLong, QStringLiteral("The text is longer than %1 characters.").arg(Limit(options_)),
                          {});
        QXmlStreamReader reader;
        Feed(reader);
        std::vector<Tree::Index> open;
        while (true) {
            switch (reader.readNext()) {
            case QXmlStreamReader::Invalid:
                if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && Feed(reader))
                    continue;
                return Broken(ReadError::NotWellFormed, reader.errorString(), open);
            case QXmlStreamReader::DTD:
                // A DTD may declare entities, which are never expanded here.
                return Broken(ReadError::Dtd, QStringLiteral("The text holds a DTD."), open);
            case QXmlStreamReader::StartElement:
                open.push_back(Start(reader));
                break;
            case QXmlStreamReader::EndElement:
                Close(open.back());
                open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (options_.keepText && !open.empty())
                    tree_.text_.append(reader.text());
                break;
            case QXmlStreamReader::EndDocument:
                if (!RestIsMisc())
                    return Broken(ReadError::NotWellFormed, QStringLiteral("Extra content at end of document."), open);
                return Finish();
            default:
                break;
            }
        }
    }

    // A strict reader of the XML that servers write: elements, attributes,
    // namespace declarations, references, CDATA, comments and processing
    // instructions, in ASCII names. It declines (gives no tree) anything
    // else, DTDs and every fault included, rather than judge it.
    std::optional<Tree> BuildFast() {
        if (text_.size() > Limit(options_))
            return std::nullopt;
        try {
            ReadDocument();
        } catch (const Declined&) {
            return std::nullopt;
        }
        return Finish();
    }

private:
    Tree Finish() {
        tree_.elements_.shrink_to_fit();
        tree_.values_.shrink_to_fit();
        tree_.valuePool_.squeeze();
        tree_.textRanges_.shrink_to_fit();
        tree_.text_.squeeze();
        return std::move(tree_);
    }

    // The tree of what was read before the text broke; the elements still
    // open end where it broke.
    Tree Broken(ReadError error, QString text, const std::vector<Tree::Index>& open) {
        for (const Tree::Index e : open)
            Close(e);
        tree_.unclosed_ = open;
        tree_.error_ = error;
        tree_.errorText_ = std::move(text);
        return Finish();
    }

    bool Feed(QXmlStreamReader& reader) {
        if (position_ >= text_.size())
            return false;
        qsizetype length = std::min(kPiece, text_.size() - position_);
        if (position_ + length < text_.size()) {
            // A piece ends right before a '<', so that no markup and no line
            // end is split between two pieces: QXmlStreamReader misses a
            // "]]>" in text that arrives in two pieces.
            qsizetype next = text_.lastIndexOf(u'<', position_ + length);
            if (next <= position_)
                next = text_.indexOf(u'<', position_ + length);
            length = next < 0 ? text_.size() - position_ : next - position_;
        }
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
        const Tree::Index e = AddElement(reader.name(), InternNamespace(reader.namespaceUri()));
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.namespaceUri().isEmpty())
                AddAttribute(e, attribute.name(), attribute.value());
        }
        return e;
    }

    Tree::Index AddElement(QStringView localName, Tree::Index ns) {
        Tree::Element element;
        element.name = Intern(localName, options_.attributes.empty());
        element.ns = ns;
        element.firstAttribute = static_cast<Tree::Index>(tree_.values_.size());
        tree_.elements_.push_back(element);
        if (options_.keepText) {
            const auto at = static_cast<Tree::Index>(tree_.text_.size());
            tree_.textRanges_.push_back({at, at});
        }
        return static_cast<Tree::Index>(tree_.elements_.size() - 1);
    }

    void Close(Tree::Index e) {
        tree_.elements_[e].end = static_cast<Tree::Index>(tree_.elements_.size());
        if (options_.keepText)
            tree_.textRanges_[e].end = static_cast<Tree::Index>(tree_.text_.size());
    }

    // Keeps an unqualified attribute of `e`, the last element added, when
    // its name is one of those kept.
    void AddAttribute(Tree::Index e, QStringView name, QStringView value) {
        Tree::Index id;
        const auto found = names_.constFind(name);
        if (found != names_.constEnd()) {
            id = *found;
            if (!kept_[id])
                return;
        } else {
            if (!options_.attributes.empty())
                return;
            id = Intern(name, true);
        }
        tree_.values_.push_back(
            {id, static_cast<Tree::Index>(tree_.valuePool_.size()), static_cast<Tree::Index>(value.size())});
        tree_.valuePool_.append(value);
        ++tree_.elements_[e].attributeCount;
    }

    // `keep` says whether attributes of this name are kept, for a name not
    // met before.
    Tree::Index Intern(QStringView name, bool keep) {
        const auto [index, added] = Number(names_, tree_.names_, name);
        if (added)
            kept_.push_back(keep);
        return index;
    }

    Tree::Index InternNamespace(QStringView uri) { return Number(namespaces_, tree_.namespaces_, uri).first; }

    // The number of `text` in `list`, where it is added when new (and then
    // the second member is true); `numbers` finds what the list holds.
    static std::pair<Tree::Index, bool> Number(QHash<QStringView, Tree::Index>& numbers, std::vector<QString>& list,
                                               QStringView text) {
        const auto found = numbers.constFind(text);
        if (found != numbers.constEnd())
            return {*found, false};
        const auto index = static_cast<Tree::Index>(list.size());
        list.push_back(text.toString());
        // The view points into the stored string's buffer, which stays put.
        numbers.insert(QStringView(list.back()), index);
        return {index, true};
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
                AppendCharacter(decoded_, ReadReference());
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
        Tree::Index ns;
    };
    struct Open {
        QStringView name;
        Tree::Index element;
        std::size_t bindings;
    };

    std::optional<Tree::Index> Resolve(QStringView prefix) const {
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
            if (b->prefix == prefix)
                return b->ns;
        }
        if (prefix.isEmpty())
            return Tree::Index{0};
        return std::nullopt;
    }

    // A start tag after its '<'; returns whether it was an empty element.
    bool ReadStartTag() {
        qsizetype prefixLength = 0;
        const QStringView name = ReadName(prefixLength);
        const Tree::Index e = AddElement(name.mid(prefixLength ? prefixLength + 1 : 0), 0);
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
        const auto ns = Resolve(name.first(prefixLength));
        if (!ns || name.first(prefixLength) == u"xml")
            throw Declined{};
        tree_.elements_[e].ns = *ns;
        return empty;
    }

    void Declare(QStringView prefix, QStringView uri) {
        if (prefix == u"xml" || prefix == u"xmlns" || uri == kXmlNamespace || uri == kXmlnsNamespace)
            throw Declined{};
        for (std::size_t b = open_.back().bindings; b < bindings_.size(); ++b) {
            if (bindings_[b].prefix == prefix)
                throw Declined{};
        }
        bindings_.push_back({prefix, InternNamespace(uri)});
    }

    void CloseOpen() {
        const Open& top = open_.back();
        Close(top.element);
        bindings_.resize(top.bindings);
        open_.pop_back();
    }

    // Keeps the character data from `from` to the reader's place.
    void KeepText(qsizetype from) {
        if (options_.keepText && at_ > from)
            tree_.text_.append(QStringView(data_ + from, at_ - from));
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
            CloseOpen();
        // Where the character data not yet kept begins.
        qsizetype text = at_;
        while (!open_.empty()) {
            if (at_ >= end_)
                throw Declined{};
            const char16_t c = data_[at_];
            if (c == u'<') {
                KeepText(text);
                const char16_t next = At(at_ + 1);
                if (next == u'/') {
                    at_ += 2;
                    qsizetype prefixLength = 0;
                    if (ReadName(prefixLength) != open_.back().name)
                        throw Declined{};
                    SkipSpace();
                    Expect(u">");
                    CloseOpen();
                } else if (next == u'!') {
                    if (StartsWith(at_, u"<!--")) {
                        SkipComment();
                    } else if (StartsWith(at_, u"<![CDATA[")) {
                        at_ += 9;
                        const qsizetype from = at_;
                        SkipUntil(u"]]>");
                        if (options_.keepText)
                            AppendLines(tree_.text_, QStringView(data_ + from, at_ - 3 - from));
                    } else {
                        throw Declined{};
                    }
                } else if (next == u'?') {
                    SkipInstruction();
                } else {
                    ++at_;
                    if (ReadStartTag())
                        CloseOpen();
                }
                text = at_;
            } else if (c == u'&') {
                KeepText(text);
                const char32_t value = ReadReference();
                if (options_.keepText)
                    AppendCharacter(tree_.text_, value);
                text = at_;
            } else if (c == u'\r') {
                KeepText(text);
                ++at_;
                if (At(at_) == u'\n')
                    ++at_;
                if (options_.keepText)
                    tree_.text_.append(QChar(u'\n'));
                text = at_;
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
    const ReadOptions& options_;
    qsizetype position_ = 0;
    Tree tree_;
    QHash<QStringView, Tree::Index> names_;
    // Whether attributes of each name are kept.
    std::vector<bool> kept_;
    QHash<QStringView, Tree::Index> namespaces_;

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

Tree Tree::Read(QStringView text, const ReadOptions& options) {
    if (auto tree = TreeBuilder(text, options).BuildFast())
        return std::move(*tree);
    return TreeBuilder(text, options).BuildGeneral();
}

std::optional<Tree> Tree::ReadFastOnly(QStringView text, const ReadOptions& options) {
    return TreeBuilder(text, options).BuildFast();
}

Tree Tree::ReadGeneral(QStringView text, const ReadOptions& options) {
    return TreeBuilder(text, options).BuildGeneral();
}

bool operator==(const Tree& a, const Tree& b) {
    if (a.Size() != b.Size() || a.error_ != b.error_ || a.unclosed_ != b.unclosed_ ||
        a.textRanges_.size() != b.textRanges_.size())
        return false;
    for (Tree::Index e = 0; e < a.Size(); ++e) {
        const Tree::Element& x = a.elements_[e];
        const Tree::Element& y = b.elements_[e];
        if (x.end != y.end || x.attributeCount != y.attributeCount || a.LocalName(e) != b.LocalName(e) ||
            a.NamespaceUri(e) != b.NamespaceUri(e))
            return false;
        for (Tree::Index i = 0; i < x.attributeCount; ++i) {
            const Tree::Value& v = a.values_[x.firstAttribute + i];
            if (b.Attribute(e, a.Name(v.name)) != QStringView(a.valuePool_).mid(v.offset, v.length))
                return false;
        }
        if (!a.textRanges_.empty() && a.Text(e) != b.Text(e))
            return false;
    }
    return true;
}

bool Tree::Closed(Index e) const {
    return !std::binary_search(unclosed_.begin(), unclosed_.end(), e);
}

Tree::Index Tree::FindName(QStringView name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? kNone : static_cast<Index>(found - names_.begin());
}

Tree::Index Tree::FindNamespace(QStringView uri) const {
    const auto found = std::find(namespaces_.begin(), namespaces_.end(), uri);
    return found == namespaces_.end() ? kNone : static_cast<Index>(found - namespaces_.begin());
}

std::optional<QStringView> Tree::Attribute(Index e, Index name) const {
    if (e == kNone)
        return std::nullopt;
    const Element& element = elements_[e];
    for (Index i = 0; i < element.attributeCount; ++i) {
        const Value& value = values_[element.firstAttribute + i];
        if (value.name == name)
            return QStringView(valuePool_).mid(value.offset, value.length);
    }
    return std::nullopt;
}

std::optional<QStringView> Tree::Attribute(Index e, QStringView name) const {
    const Index id = FindName(name);
    return id == kNone ? std::nullopt : Attribute(e, id);
}

QString Tree::Text(Index e) const {
    if (textRanges_.empty())
        return {};
    const TextRange& range = textRanges_[e];
    return text_.mid(range.begin, range.end - range.begin);
}

std::optional<Element> Element::RootOf(std::shared_ptr<const Tree> tree) {
    if (tree->Error() != ReadError::None || tree->Root() == Tree::kNone)
        return std::nullopt;
    return Element(std::move(tree), 0);
}

QString Element::AttributeText(QStringView name) const {
    const std::optional<QStringView> value = Attribute(name);
    return value ? value->toString() : QString();
}

std::optional<Element> Element::Child(QStringView name) const {
    for (Tree::Index c = tree_->FirstChild(index_); c != Tree::kNone; c = tree_->NextSibling(index_, c)) {
        if (Named(c, name))
            return Element(tree_, c);
    }
    return std::nullopt;
}

std::vector<Element> Element::Children(QStringView name) const {
    std::vector<Element> children;
    for (Tree::Index c = tree_->FirstChild(index_); c != Tree::kNone; c = tree_->NextSibling(index_, c)) {
        if (Named(c, name))
            children.emplace_back(tree_, c);
    }
    return children;
}

std::optional<Element> Element::Find(QStringView name) const {
    for (Tree::Index e = index_; e < tree_->End(index_); ++e) {
        if (Named(e, name))
            return Element(tree_, e);
    }
    return std::nullopt;
}

} // namespace quillmar::xml
