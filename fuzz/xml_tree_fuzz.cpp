// XML texts come from servers and from files anyone can hand the user. The
// flat tree must read any text without crashing, its fast reader must read
// every text it takes exactly as QXmlStreamReader does (the reader it hands
// all others to), whatever is kept, and a text that breaks part-way must
// keep what came before the break exactly as the whole text reads it.
//
// An input starting with byte 0x01 takes its second byte as where to cut the
// rest (0 to 255 parts of 256); any other input is cut in half. Both the
// whole text and the cut one are read.
#include "base/xml.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quillmar::xml;

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "xml tree invariant broken: %s\n", what);
    std::abort();
}

constexpr QStringView kSome[] = {u"id", u"name", u"NodeId", u"a", u"b"};

ReadOptions Everything() {
    ReadOptions options;
    options.keepText = true;
    return options;
}

ReadOptions Some() {
    ReadOptions options;
    options.attributes = kSome;
    return options;
}

// The tree's own promises: elements nest, the unclosed ones end where the
// text broke (so each holds the next), only a broken text has them.
void CheckShape(const Tree& tree) {
    Tree::Index unclosed = 0;
    for (Tree::Index e = 0; e < tree.Size(); ++e) {
        if (tree.End(e) <= e || tree.End(e) > tree.Size())
            Broken("an element ends outside the tree");
        for (Tree::Index c = tree.FirstChild(e); c != Tree::kNone; c = tree.NextSibling(e, c)) {
            if (tree.End(c) > tree.End(e))
                Broken("a child ends after its parent");
        }
        if (!tree.Closed(e)) {
            if (tree.End(e) != tree.Size())
                Broken("an unclosed element ends before the text broke");
            ++unclosed;
        }
        if (tree.LocalName(e).isEmpty())
            Broken("an element without a name");
    }
    if (unclosed > 0 && tree.Error() == ReadError::None)
        Broken("unclosed elements without an error");
    if ((tree.Error() == ReadError::None) != tree.ErrorText().isEmpty())
        Broken("an error without its text, or a text without an error");
}

void CheckReaders(const QString& text, const ReadOptions& options) {
    const Tree general = Tree::ReadGeneral(text, options);
    CheckShape(general);
    if (const std::optional<Tree> fast = Tree::ReadFastOnly(text, options)) {
        if (general.Error() != ReadError::None)
            Broken("the fast reader took a text QXmlStreamReader refuses");
        if (!(*fast == general))
            Broken("the fast reader and QXmlStreamReader disagree");
    }
}

// Every element the cut text closed is the element the whole text has there.
void CheckCut(const QString& text, qsizetype cut) {
    const Tree whole = Tree::Read(text, Everything());
    if (whole.Error() != ReadError::None)
        return;
    const Tree part = Tree::Read(QStringView(text).first(cut), Everything());
    CheckShape(part);
    if (part.Size() > whole.Size())
        Broken("a cut text has more elements than the whole");
    for (Tree::Index e = 0; e < part.Size(); ++e) {
        if (part.LocalName(e) != whole.LocalName(e) || part.NamespaceUri(e) != whole.NamespaceUri(e))
            Broken("a cut text names an element otherwise");
        if (!part.Closed(e))
            continue;
        if (part.End(e) != whole.End(e) || part.Text(e) != whole.Text(e))
            Broken("an element closed before the cut differs from the whole text's");
        for (Tree::Index n = 0; n < whole.NameCount(); ++n) {
            if (part.Attribute(e, whole.Name(n)) != whole.Attribute(e, n))
                Broken("an attribute read before the cut differs from the whole text's");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString text;
    qsizetype cut = 0;
    if (size >= 2 && data[0] == 0x01) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
        cut = text.size() * data[1] / 256;
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        cut = text.size() / 2;
    }
    // Never between the two halves of a surrogate pair, which would make a
    // text the whole one does not hold.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    CheckReaders(text, Everything());
    CheckReaders(text, Some());
    CheckCut(text, cut);
    return 0;
}
