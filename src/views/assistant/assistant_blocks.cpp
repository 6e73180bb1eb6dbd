#include "views/assistant/assistant_blocks.h"

#include "base/format.h"
#include "desktop/styles.h"

#include <QColor>
#include <QLocale>

#include <vector>

namespace quillmar::views {

namespace {

constexpr QStringView kFence = u"```";

// One property of a JSON object: its name, its value's text as written and,
// for a string value, the string unescaped.
struct JsonProperty {
    QString name;
    QStringView raw;
    std::optional<QString> string;
};

// A strict reader (standard JSON: no comments, no trailing commas) of one
// object, keeping each property's value exactly as it was written. Nesting
// deeper than kMaxDepth counts as invalid, so no input can exhaust the stack.
class JsonObjectReader {
public:
    static constexpr int kMaxDepth = 256;

    explicit JsonObjectReader(QStringView text) : text_(text) {}

    // The properties in document order; none when the text is not valid
    // JSON or its root is not an object.
    std::optional<std::vector<JsonProperty>> Read() {
        SkipSpace();
        if (!Peek(u'{')) return std::nullopt;
        ++at_;
        std::vector<JsonProperty> properties;
        SkipSpace();
        if (Peek(u'}')) {
            ++at_;
        } else {
            for (;;) {
                SkipSpace();
                JsonProperty property;
                if (!String(&property.name)) return std::nullopt;
                SkipSpace();
                if (!Peek(u':')) return std::nullopt;
                ++at_;
                SkipSpace();
                const qsizetype start = at_;
                if (Peek(u'"')) {
                    QString value;
                    if (!String(&value)) return std::nullopt;
                    property.string = std::move(value);
                } else if (!Value(1)) {
                    return std::nullopt;
                }
                property.raw = text_.sliced(start, at_ - start);
                properties.push_back(std::move(property));
                SkipSpace();
                if (Peek(u',')) {
                    ++at_;
                    continue;
                }
                if (!Peek(u'}')) return std::nullopt;
                ++at_;
                break;
            }
        }
        SkipSpace();
        if (at_ != text_.size()) return std::nullopt;
        return properties;
    }

private:
    bool Peek(char16_t c) const { return at_ < text_.size() && text_[at_] == c; }
    bool IsDigit() const { return at_ < text_.size() && text_[at_] >= u'0' && text_[at_] <= u'9'; }

    void SkipSpace() {
        while (at_ < text_.size()) {
            const char16_t c = text_[at_].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return;
            ++at_;
        }
    }

    bool Value(int depth) {
        if (depth > kMaxDepth || at_ >= text_.size()) return false;
        switch (text_[at_].unicode()) {
        case u'"':
            return String(nullptr);
        case u'{':
            return Container(u'}', depth, true);
        case u'[':
            return Container(u']', depth, false);
        case u't':
            return Word(u"true");
        case u'f':
            return Word(u"false");
        case u'n':
            return Word(u"null");
        default:
            return Number();
        }
    }

    bool Container(char16_t close, int depth, bool object) {
        ++at_;
        SkipSpace();
        if (Peek(close)) {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (object) {
                if (!String(nullptr)) return false;
                SkipSpace();
                if (!Peek(u':')) return false;
                ++at_;
                SkipSpace();
            }
            if (!Value(depth + 1)) return false;
            SkipSpace();
            if (Peek(u',')) {
                ++at_;
                continue;
            }
            if (!Peek(close)) return false;
            ++at_;
            return true;
        }
    }

    bool Word(QStringView word) {
        if (!text_.sliced(at_).startsWith(word)) return false;
        at_ += word.size();
        return true;
    }

    bool Number() {
        if (Peek(u'-')) ++at_;
        if (Peek(u'0')) {
            ++at_;
        } else if (IsDigit()) {
            while (IsDigit()) ++at_;
        } else {
            return false;
        }
        if (Peek(u'.')) {
            ++at_;
            if (!IsDigit()) return false;
            while (IsDigit()) ++at_;
        }
        if (Peek(u'e') || Peek(u'E')) {
            ++at_;
            if (Peek(u'+') || Peek(u'-')) ++at_;
            if (!IsDigit()) return false;
            while (IsDigit()) ++at_;
        }
        return true;
    }

    // A string at the reader's place; its unescaped text into `out` when given.
    bool String(QString* out) {
        if (!Peek(u'"')) return false;
        ++at_;
        for (;;) {
            if (at_ >= text_.size()) return false;
            const char16_t c = text_[at_++].unicode();
            if (c == u'"') return true;
            if (c < 0x20) return false;
            if (c != u'\\') {
                if (out != nullptr) out->append(QChar(c));
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char16_t e = text_[at_++].unicode();
            char16_t unescaped = 0;
            switch (e) {
            case u'"': unescaped = u'"'; break;
            case u'\\': unescaped = u'\\'; break;
            case u'/': unescaped = u'/'; break;
            case u'b': unescaped = u'\b'; break;
            case u'f': unescaped = u'\f'; break;
            case u'n': unescaped = u'\n'; break;
            case u'r': unescaped = u'\r'; break;
            case u't': unescaped = u'\t'; break;
            case u'u': {
                if (at_ + 4 > text_.size()) return false;
                uint code = 0;
                for (qsizetype k = 0; k < 4; ++k) {
                    const char16_t h = text_[at_ + k].unicode();
                    const int digit = h >= u'0' && h <= u'9'   ? h - u'0'
                                      : h >= u'a' && h <= u'f' ? h - u'a' + 10
                                      : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                                               : -1;
                    if (digit < 0) return false;
                    code = code * 16 + static_cast<uint>(digit);
                }
                at_ += 4;
                unescaped = static_cast<char16_t>(code);
                break;
            }
            default:
                return false;
            }
            if (out != nullptr) out->append(QChar(unescaped));
        }
    }

    QStringView text_;
    qsizetype at_ = 0;
};

std::optional<std::vector<JsonProperty>> PropertiesOf(const std::optional<QString>& json) {
    const QString text = json.value_or(QString());
    if (text.trimmed().isEmpty()) return std::vector<JsonProperty>();
    return JsonObjectReader(text).Read();
}

} // namespace

QList<AssistantBlock> AssistantBlocks::Split(const QString& text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = unified.split(u'\n');

    QList<AssistantBlock> blocks;
    QStringList prose;
    QStringList code;
    QString language;
    bool inFence = false;
    const auto closeFence = [&] {
        blocks.append({true, language, code.join(u'\n')});
        code.clear();
        inFence = false;
    };
    for (const QString& line : lines) {
        if (!inFence) {
            if (line.size() >= 3 && line.startsWith(kFence)) {
                AddProse(blocks, prose);
                inFence = true;
                language = line.mid(3).trimmed();
            } else {
                prose.append(line);
            }
        } else if (line.trimmed() == kFence) {
            closeFence();
        } else {
            code.append(line);
        }
    }
    if (inFence) closeFence();
    AddProse(blocks, prose);
    return blocks;
}

void AssistantBlocks::AddProse(QList<AssistantBlock>& blocks, QStringList& lines) {
    const QString text = lines.join(u'\n').trimmed();
    if (!text.isEmpty()) blocks.append({false, QString(), text});
    lines.clear();
}

QList<AssistantSpan> AssistantBlocks::Spans(const QString& text) {
    QList<AssistantSpan> spans;
    qsizetype p = 0;
    while (p < text.size()) {
        const qsizetype open = text.indexOf(u'`', p);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'`', open + 1);
        if (close < 0) {
            spans.append({false, text.mid(p)});
            break;
        }
        if (p < open) spans.append({false, text.mid(p, open - p)});
        if (close == open + 1)
            spans.append({false, QStringLiteral("``")});
        else
            spans.append({true, text.mid(open + 1, close - open - 1)});
        p = close + 1;
    }
    return spans;
}

QString AssistantBlocks::ArgumentLines(const std::optional<QString>& json) {
    const auto properties = PropertiesOf(json);
    if (!properties) return json.value_or(QString());
    QStringList lines;
    for (const JsonProperty& property : *properties)
        lines.append(property.name + QStringLiteral(": ") + (property.string ? *property.string : property.raw.toString()));
    return lines.join(u'\n');
}

std::optional<QString> AssistantBlocks::ScriptOf(const std::optional<QString>& json) {
    const auto properties = PropertiesOf(json);
    if (!properties) return std::nullopt;
    const QString* longest = nullptr;
    for (const JsonProperty& property : *properties)
        if (property.string && (longest == nullptr || property.string->size() > longest->size()))
            longest = &*property.string;
    if (longest == nullptr || (!longest->contains(u' ') && !longest->contains(u'\n'))) return std::nullopt;
    return *longest;
}

QString SizeText(qsizetype bytes) {
    if (bytes >= 1'000'000) {
        QString number = format::Format(static_cast<double>(bytes) / 1'000'000.0, u"0.#");
        number.replace(u'.', QLocale().decimalPoint());
        return number + QStringLiteral(" MB");
    }
    return QString::number(bytes / 1000) + QStringLiteral(" KB");
}

bool InlineCode::hasCode(const QString& text) {
    for (const AssistantSpan& span : AssistantBlocks::Spans(text))
        if (span.IsCode) return true;
    return false;
}

QString InlineCode::html(const QString& text, const QString& background) {
    // Only a colour goes into the style: anything else named is dropped.
    const QColor colour = QColor::fromString(background);
    const QString tint = colour.isValid() ? colour.name(QColor::HexRgb) : QStringLiteral("transparent");
    QStringList families;
    for (const QString& family : desktop::QuillmarStyles::MonoFamilies())
        families << (family == u"monospace" ? family : u'\'' + family + u'\'');
    const QString codeStyle = QStringLiteral("font-family: %1; background-color: %2;").arg(families.join(u", "), tint);

    QString out = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    for (const AssistantSpan& span : AssistantBlocks::Spans(text)) {
        QString escaped = span.Text.toHtmlEscaped();
        escaped.replace(u'\n', QStringLiteral("<br/>"));
        if (span.IsCode)
            out += QStringLiteral("<span style=\"%1\">%2</span>").arg(codeStyle, escaped);
        else
            out += escaped;
    }
    out += QStringLiteral("</span>");
    return out;
}

} // namespace quillmar::views

#include "moc_assistant_blocks.cpp"
