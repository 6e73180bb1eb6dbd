#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// XML texts from servers and files (query plans, deadlock reports) read into
// one flat tree: the elements in document order, each followed by its
// descendants, so that walks over children and descendants need neither
// recursion nor pointers however deep the text nests. No DTD is read (a text
// with one is refused, so no entity is ever expanded), nothing external is
// resolved, and a text over the size cap is not read at all.
namespace quillmar::xml {

// What to keep of a text; the less is kept, the smaller the tree.
struct ReadOptions {
    // The longest text read, in UTF-16 code units.
    qsizetype maxCharacters = 32 * 1024 * 1024;
    // The attributes without a namespace that are kept, by name; an empty
    // list keeps every one. Attributes in a namespace are never kept.
    std::span<const QStringView> attributes;
    // Whether the character data inside elements is kept for `Text`.
    bool keepText = false;
};

enum class ReadError : std::uint8_t {
    None,
    // Longer than `maxCharacters`: nothing was read.
    TooLong,
    // The text holds a DTD: nothing after it was read.
    Dtd,
    // The text stops being well-formed XML somewhere (it may end early).
    NotWellFormed,
};

class Tree {
public:
    using Index = std::uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;

    // Reads `text`. A text that breaks part-way gives the elements read
    // before the break, with the error: the elements it broke inside are
    // not `Closed` (they end where the text broke), every other one is whole.
    //
    // A fast reader made for the plain XML that servers write reads the
    // text; anything it does not take (unusual or malformed) goes to
    // QXmlStreamReader. The two give equal trees for every text the fast
    // one takes; the two below are each reader alone, for the tests and the
    // fuzz target that compare them (the fast one gives no tree for a text it
    // declines).
    static Tree Read(QStringView text, const ReadOptions& options);
    static std::optional<Tree> ReadFastOnly(QStringView text, const ReadOptions& options);
    static Tree ReadGeneral(QStringView text, const ReadOptions& options);

    ReadError Error() const { return error_; }
    // Why the text could not be read whole, in the reader's words; empty
    // when it was.
    const QString& ErrorText() const { return errorText_; }

    // Same error, elements, names, namespaces, nesting, kept attributes and
    // texts.
    friend bool operator==(const Tree& a, const Tree& b);

    Index Size() const { return static_cast<Index>(elements_.size()); }
    Index Root() const { return elements_.empty() ? kNone : 0; }

    // One past the last descendant of `e`.
    Index End(Index e) const { return elements_[e].end; }
    // Whether the text had the end of `e`; only an element the text broke
    // inside has not.
    bool Closed(Index e) const;
    Index FirstChild(Index e) const { return e + 1 < elements_[e].end ? e + 1 : kNone; }
    Index NextSibling(Index parent, Index child) const {
        const Index next = elements_[child].end;
        return next < elements_[parent].end ? next : kNone;
    }

    // Names and namespace URIs are kept once each and numbered; namespace 0
    // is no namespace.
    Index NameOf(Index e) const { return elements_[e].name; }
    Index NamespaceOf(Index e) const { return elements_[e].ns; }
    QStringView LocalName(Index e) const { return names_[elements_[e].name]; }
    QStringView NamespaceUri(Index e) const { return namespaces_[elements_[e].ns]; }
    Index NameCount() const { return static_cast<Index>(names_.size()); }
    QStringView Name(Index name) const { return names_[name]; }
    // The number of a name or a namespace URI, or kNone when the text has none.
    Index FindName(QStringView name) const;
    Index FindNamespace(QStringView uri) const;

    // The kept attribute of `e` (which may be kNone) with that name (its
    // number or its text), or none when it has no such attribute.
    std::optional<QStringView> Attribute(Index e, Index name) const;
    std::optional<QStringView> Attribute(Index e, QStringView name) const;

    // Every piece of character data inside `e` (its descendants' included)
    // in document order, references resolved; empty unless kept.
    QString Text(Index e) const;

private:
    struct Element {
        Index end = 0;
        Index firstAttribute = 0;
        Index attributeCount = 0;
        Index name = 0;
        Index ns = 0;
    };
    struct Value {
        Index name;
        Index offset;
        Index length;
    };
    struct TextRange {
        Index begin;
        Index end;
    };

    friend class TreeBuilder;

    std::vector<Element> elements_;
    std::vector<Value> values_;
    // The attribute values, one after another.
    QString valuePool_;
    std::vector<QString> names_;
    std::vector<QString> namespaces_;
    // Only when text is kept: each element's part of `text_`.
    std::vector<TextRange> textRanges_;
    QString text_;
    // The elements the text broke inside, in document order.
    std::vector<Index> unclosed_;
    ReadError error_ = ReadError::None;
    QString errorText_;
};

// One element of a shared tree, for readers that hand elements around. The
// look-ups by name find elements in no namespace only.
class Element {
public:
    Element(std::shared_ptr<const Tree> tree, Tree::Index index) : tree_(std::move(tree)), index_(index) {}

    // The root of a tree that was read whole; none when it was not.
    static std::optional<Element> RootOf(std::shared_ptr<const Tree> tree);

    QStringView Name() const { return tree_->LocalName(index_); }
    QStringView NamespaceUri() const { return tree_->NamespaceUri(index_); }
    std::optional<QStringView> Attribute(QStringView name) const { return tree_->Attribute(index_, name); }
    // The attribute's value, or the empty text when it is missing.
    QString AttributeText(QStringView name) const;
    // The first child element of that name, and every one in document order.
    std::optional<Element> Child(QStringView name) const;
    std::vector<Element> Children(QStringView name) const;
    // The element itself when it has that name, else its first descendant of
    // that name in document order.
    std::optional<Element> Find(QStringView name) const;
    QString Text() const { return tree_->Text(index_); }

    const Tree& Document() const { return *tree_; }
    Tree::Index Index() const { return index_; }

private:
    bool Named(Tree::Index e, QStringView name) const {
        return tree_->NamespaceOf(e) == 0 && tree_->LocalName(e) == name;
    }

    std::shared_ptr<const Tree> tree_;
    Tree::Index index_ = 0;
};

} // namespace quillmar::xml
