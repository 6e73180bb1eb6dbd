// The scanner of secret values written after their names. Regular
// expressions for these forms backtrack over runs of blanks, quotes and
// escapes, so a long run costs time quadratic in its length or ends the
// match at the engine's stack limit; this scanner looks at each character a
// bounded number of times and cannot give up.

#include "core/scrub_parts.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace quillmar::scrub {

bool IsWordChar(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    switch (c.category()) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

namespace {

using Phrase = std::u16string_view;

bool IsLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(QChar c) { return c.isSpace() && !IsLineEnd(c); }
bool SameLetter(QChar c, char16_t lower) { return c.toCaseFolded().unicode() == lower; }
bool OneOf(QChar c, std::u16string_view set) { return set.find(c.unicode()) != std::u16string_view::npos; }

// Where `phrase` starts when the text ends with it at `end`, compared
// without regard to case; a '|' in the phrase stands for nothing, one
// white-space character or '_' ("account|key": AccountKey, Account Key,
// account_key). -1 when the text does not end so.
qsizetype KeyValuePhraseStart(QStringView t, qsizetype end, Phrase phrase) {
    if (phrase.empty()) return end;
    const char16_t last = phrase.back();
    const Phrase rest = phrase.substr(0, phrase.size() - 1);
    if (last == u'|') {
        const qsizetype glued = KeyValuePhraseStart(t, end, rest);
        if (glued >= 0) return glued;
        if (end > 0 && (t[end - 1].isSpace() || t[end - 1] == u'_')) return KeyValuePhraseStart(t, end - 1, rest);
        return -1;
    }
    if (end == 0 || !SameLetter(t[end - 1], last)) return -1;
    return KeyValuePhraseStart(t, end - 1, rest);
}

bool SameWord(QStringView word, Phrase lower) {
    if (word.size() != static_cast<qsizetype>(lower.size())) return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (!SameLetter(word[i], lower[static_cast<size_t>(i)])) return false;
    return true;
}

bool EndsWithAny(QStringView word, std::initializer_list<Phrase> endings) {
    for (const Phrase ending : endings)
        if (KeyValuePhraseStart(word, word.size(), ending) >= 0) return true;
    return false;
}

// The names of secret settings; a name may be glued to a prefix
// ("DB_PASSWORD", "@rmtpassword", "client_secret").
constexpr std::array<Phrase, 10> kSecretNames = {u"password", u"passwd",      u"pwd",
                                                 u"token",    u"secret",      u"account|key",
                                                 u"api|key",  u"shared|access|key", u"shared|access|signature",
                                                 u"secret|access|key"};
constexpr std::array<Phrase, 3> kPasswordNames = {u"password", u"passwd", u"pwd"};

// The names of secret JSON members, whole.
constexpr std::array<Phrase, 22> kJsonNames = {
    u"password",     u"passwd",        u"pass",          u"pwd",           u"secret",
    u"clientsecret", u"client_secret", u"token",         u"accesstoken",   u"access_token",
    u"refreshtoken", u"refresh_token", u"id_token",      u"apikey",        u"api_key",
    u"secretaccesskey", u"secret_access_key", u"aws_secret_access_key", u"value", u"authorization",
    u"x-api-key",    u"api-key"};

// How far a bare value runs, by what stands before its name.
enum class Where {
    Query,  // after "?" or "&": to the next "&", blank or quote
    Line,   // at a line's start or after ";": spaces included, to ";" or the line's end
    Word,   // elsewhere (T-SQL, prose, command lines): one word
};

// The quotes a value may stand in. The doubled kinds are a quoted string
// inside another (dynamic SQL, CSV, verbatim strings), the escaped one a
// quoted value inside a JSON string, the entity ones inside an XML attribute.
enum QuoteKind { kSingle, kDoubledSingle, kDouble, kDoubledDouble, kBrace, kJsonEscaped, kXmlQuot, kXmlApos, kQuoteKinds };

class KeyedValueScanner {
public:
    explicit KeyedValueScanner(const QString& text) : text_(text), t_(text) { noCloseFrom_.fill(kNever); }

    QString Run() {
        const qsizetype n = t_.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = t_[i];
            qsizetype next = -1;
            if (c == u'=') {
                next = AfterKeyValue(i);
            } else if (c == u':') {
                next = AfterJsonMember(i);
                if (next < 0) next = AfterColonPassword(i);
            }
            i = next > i ? next : i + 1;
        }
        if (!changed_) return text_;
        out_ += t_.mid(copied_);
        return out_;
    }

private:
    static constexpr qsizetype kNever = std::numeric_limits<qsizetype>::max();

    void Replace(qsizetype from, qsizetype to, QStringView with) {
        if (!changed_) {
            out_.reserve(t_.size());
            changed_ = true;
        }
        out_ += t_.mid(copied_, from - copied_);
        out_ += with;
        copied_ = to;
    }

    qsizetype LineEndFrom(qsizetype p) const {
        while (p < t_.size() && !IsLineEnd(t_[p])) ++p;
        return p;
    }

    // name=value. The name is the word before the "=" (blanks between
    // allowed), read backwards, so each "=" costs the length of one word.
    qsizetype AfterKeyValue(qsizetype eq) {
        // "==" compares and "=>" leads a lambda's body: no value is set.
        if (eq + 1 < t_.size() && (t_[eq + 1] == u'=' || t_[eq + 1] == u'>')) return eq + 2;
        qsizetype keyEnd = eq;
        while (keyEnd > 0 && t_[keyEnd - 1].isSpace()) --keyEnd;
        if (keyEnd == 0 || !IsWordChar(t_[keyEnd - 1])) return -1;
        qsizetype wordStart = keyEnd;
        while (wordStart > 0 && IsWordChar(t_[wordStart - 1])) --wordStart;
        const QStringView word = t_.mid(wordStart, keyEnd - wordStart);

        qsizetype keyStart = -1;
        for (const Phrase name : kSecretNames) {
            keyStart = KeyValuePhraseStart(t_, keyEnd, name);
            if (keyStart >= 0) break;
        }
        bool named = keyStart >= 0;
        if (named) {
            while (keyStart > 0 && IsWordChar(t_[keyStart - 1])) --keyStart;
        } else {
            keyStart = wordStart;
        }
        const Where where = WhereBefore(keyStart);
        // "pass" alone or after "_" ("bypass" and "compass" are none), "sig"
        // alone, and "code" only in a query string or at the start of a form
        // body ("code=..."): "p.code = N'AB-1234'" is a product code.
        const bool formStart = where == Where::Line && (keyStart == 0 || IsLineEnd(t_[keyStart - 1])) &&
                               keyEnd == eq && eq + 1 < t_.size() && !t_[eq + 1].isSpace();
        named = named || SameWord(word, u"pass") || EndsWithAny(word, {u"_pass"}) || SameWord(word, u"sig") ||
                (SameWord(word, u"code") && (where == Where::Query || formStart));
        if (!named) return -1;
        qsizetype s = eq + 1;
        while (s < t_.size() && IsBlank(t_[s])) ++s;
        const bool keyIsVariable = keyStart > 0 && t_[keyStart - 1] == u'@';
        // T-SQL names a parameter or variable in a statement, often with
        // blanks around "="; a connection string's "Password=@x1" is a
        // password that starts with "@".
        const bool sqlStyle = where == Where::Word || IsBlank(t_[eq - 1]) || (eq + 1 < t_.size() && IsBlank(t_[eq + 1]));
        return AfterValue(s, where, keyIsVariable, sqlStyle);
    }

    Where WhereBefore(qsizetype keyStart) const {
        if (keyStart > 0) {
            const QChar before = t_[keyStart - 1];
            if (before == u'?' || before == u'&') return Where::Query;
            if (before == u';' && keyStart >= 5 && t_.mid(keyStart - 5, 5) == u"&amp;") return Where::Query;
        }
        qsizetype p = keyStart;
        while (p > 0 && IsBlank(t_[p - 1])) --p;
        if (p == 0) return Where::Line;
        const QChar c = t_[p - 1];
        return IsLineEnd(c) || OneOf(c, u";\"'") ? Where::Line : Where::Word;
    }

    // "name": "value" in JSON, and \"name\": \"value\" in a JSON string that
    // holds JSON. The spacing around the colon goes with the value.
    qsizetype AfterJsonMember(qsizetype colon) {
        qsizetype q = colon;
        while (q > 0 && t_[q - 1].isSpace()) --q;
        if (q == 0 || t_[q - 1] != u'"') return -1;
        const qsizetype closeQuote = q - 1;
        const bool escaped = closeQuote > 0 && t_[closeQuote - 1] == u'\\';
        const qsizetype nameEnd = escaped ? closeQuote - 1 : closeQuote;
        qsizetype o = nameEnd - 1;
        const qsizetype limit = nameEnd - 40;
        while (o >= 0 && o > limit && t_[o] != u'"') --o;
        if (o < 0 || o <= limit) return -1;
        if (escaped && (o == 0 || t_[o - 1] != u'\\')) return -1;
        const qsizetype nameStart = o + 1;
        const qsizetype open = escaped ? o - 1 : o;
        const QStringView name = t_.mid(nameStart, nameEnd - nameStart);
        bool secret = false;
        for (const Phrase candidate : kJsonNames) secret = secret || SameWord(name, candidate);
        if (!secret) return -1;

        qsizetype v = colon + 1;
        while (v < t_.size() && t_[v].isSpace()) ++v;
        const QStringView quote = escaped ? QStringView(u"\\\"") : QStringView(u"\"");
        if (!t_.mid(v).startsWith(quote)) return colon + 1;  // a number, object or list
        const StringScan value = escaped ? EscapedStringEnd(v + 2) : StringEnd(v + 1);
        QString with;
        if (open >= copied_) {
            with += quote;
            with += name;
            with += quote;
            with += u':';
        }
        with += quote;
        with += QStringLiteral("***");
        if (value.closed) with += quote;
        // A name that an earlier value's mask took leaves its own value
        // to mask where it stands.
        Replace(open >= copied_ ? open : v, value.end, with);
        return value.end;
    }

    struct StringScan {
        qsizetype end;
        bool closed;
    };

    // The end of a JSON string's content from `p`, its closing quote
    // included; an unterminated string runs to the end of its line.
    StringScan StringEnd(qsizetype p) const {
        const qsizetype n = t_.size();
        while (p < n) {
            const QChar c = t_[p];
            if (c == u'"') return {p + 1, true};
            if (IsLineEnd(c)) return {p, false};
            if (c == u'\\') {
                if (p + 1 >= n || IsLineEnd(t_[p + 1])) return {p + 1, false};
                p += 2;
                continue;
            }
            ++p;
        }
        return {n, false};
    }

    // The same for a string quoted with \" inside a JSON string: its inner
    // backslashes are written \\, an inner quote \\\". A bare quote ends the
    // enclosing string and with it the value. A doubled \"\" is one quote of
    // the value, as connection strings write it.
    StringScan EscapedStringEnd(qsizetype p) const {
        const qsizetype n = t_.size();
        bool innerEscape = false;
        while (p < n) {
            const QChar c = t_[p];
            if (c == u'"' || IsLineEnd(c)) return {p, false};
            if (c != u'\\') {
                innerEscape = false;
                ++p;
                continue;
            }
            if (p + 1 >= n) return {n, false};
            const QChar d = t_[p + 1];
            if (d == u'"' && !innerEscape) {
                if (!t_.mid(p + 2).startsWith(u"\\\"")) return {p + 2, true};
                p += 4;
                continue;
            }
            innerEscape = d == u'\\' && !innerEscape;
            p += 2;
        }
        return {n, false};
    }

    // "password: value", "pwd : value", as settings files and prompts write them.
    qsizetype AfterColonPassword(qsizetype colon) {
        if (colon + 1 < t_.size() && t_[colon + 1] == u':') return -1;
        qsizetype q = colon;
        while (q > 0 && IsBlank(t_[q - 1])) --q;
        if (q == 0 || !IsWordChar(t_[q - 1])) return -1;
        bool named = false;
        for (const Phrase name : kPasswordNames) named = named || KeyValuePhraseStart(t_, q, name) >= 0;
        if (!named) return -1;
        qsizetype s = colon + 1;
        while (s < t_.size() && IsBlank(t_[s])) ++s;
        return AfterValue(s, Where::Line, false, false);
    }

    // Masks the value at `s` when it is a secret; gives where to scan on.
    qsizetype AfterValue(qsizetype s, Where where, bool keyIsVariable, bool sqlStyle) {
        const qsizetype n = t_.size();
        if (s >= n || IsLineEnd(t_[s])) return s;
        if (sqlStyle)
            if (const qsizetype end = ParameterEnd(s); end > s) return end;

        qsizetype p = s;
        if ((t_[p] == u'N' || t_[p] == u'n') && p + 1 < n && t_[p + 1] == u'\'') ++p;
        QuoteKind kind = kQuoteKinds;
        qsizetype content = -1;
        const QChar c = t_[p];
        if (c == u'\'' || c == u'"') {
            const bool single = c == u'\'';
            if (p + 1 < n && t_[p + 1] == c) {
                const qsizetype after = p + 2;
                if (after < n && t_[after] == c) {
                    kind = single ? kSingle : kDouble;  // a quote as the value's first character
                    content = p + 1;
                } else if (after >= n || IsValueEnd(t_[after])) {
                    return after;  // the empty string is no secret
                } else {
                    kind = single ? kDoubledSingle : kDoubledDouble;
                    content = after;
                }
            } else {
                kind = single ? kSingle : kDouble;
                content = p + 1;
            }
        } else if (c == u'\\' && p + 1 < n && t_[p + 1] == u'"') {
            if (t_.mid(p + 2).startsWith(u"\\\"")) return p + 4;
            kind = kJsonEscaped;
            content = p + 2;
        } else if (t_.mid(p).startsWith(u"&quot;")) {
            if (t_.mid(p + 6).startsWith(u"&quot;")) return p + 12;
            kind = kXmlQuot;
            content = p + 6;
        } else if (t_.mid(p).startsWith(u"&apos;")) {
            if (t_.mid(p + 6).startsWith(u"&apos;")) return p + 12;
            kind = kXmlApos;
            content = p + 6;
        } else if (c == u'{') {
            kind = kBrace;
            content = p + 1;
        }
        if (kind != kQuoteKinds) {
            qsizetype end = CloseOf(kind, content);
            // Unterminated: the value runs to the end of its line.
            if (end < 0) end = LineEndFrom(s);
            Replace(s, end, u"***");
            return end > s ? end : s + 1;
        }

        const qsizetype end = BareEnd(s, where);
        if (end == s) return s + 1;
        // NULL and a column compared with a parameter or column are no values.
        if (where == Where::Word &&
            (SameWord(t_.mid(s, end - s), u"null") || IsColumnReference(t_.mid(s, end - s), keyIsVariable)))
            return end;
        Replace(s, end, u"***");
        return end;
    }

    static bool IsValueEnd(QChar c) { return c.isSpace() || OneOf(c, u",);\"']}<&\\"); }
    static bool IsParameterEnd(QChar c) { return c.isSpace() || OneOf(c, u",);'\"]}<>+-*/|="); }

    // A T-SQL parameter or variable ("@p0", "@token") or a "?" placeholder
    // stands for a value and is none itself.
    qsizetype ParameterEnd(qsizetype s) const {
        const qsizetype n = t_.size();
        if (t_[s] == u'?') return s + 1 == n || IsParameterEnd(t_[s + 1]) ? s + 1 : -1;
        if (t_[s] != u'@') return -1;
        qsizetype q = s + 1;
        while (q < n && (IsWordChar(t_[q]) || OneOf(t_[q], u"@#$"))) ++q;
        if (q == s + 1) return -1;
        return q == n || IsParameterEnd(t_[q]) ? q : -1;
    }

    // A column compared with a parameter ("@token = token") or with another
    // column ("t.Password = s.Password"): a name, no value.
    static bool IsColumnReference(QStringView v, bool keyIsVariable) {
        bool dotted = false;
        qsizetype partStart = 0;
        qsizetype i = 0;
        while (i < v.size()) {
            partStart = i;
            if (v[i] == u'[') {
                while (i < v.size() && v[i] != u']') ++i;
                if (i == v.size()) return false;
                ++i;
            } else {
                if (v[i].isDigit() || !IsWordChar(v[i])) return false;
                while (i < v.size() && IsWordChar(v[i])) ++i;
            }
            if (i < v.size()) {
                if (v[i] != u'.') return false;
                dotted = true;
                ++i;
                if (i == v.size()) return false;
            }
        }
        if (!dotted && !keyIsVariable) return false;
        QStringView last = v.mid(partStart);
        if (last.startsWith(u'[')) last = last.mid(1, last.size() - 2);
        return EndsWithAny(last, {u"password", u"passwd", u"pwd", u"token", u"secret"});
    }

    bool NameThenEquals(qsizetype q, bool blanksAllowed) const {
        const qsizetype n = t_.size();
        const qsizetype start = q;
        while (q < n && IsWordChar(t_[q])) ++q;
        if (q == start) return false;
        if (blanksAllowed)
            while (q < n && t_[q].isSpace()) ++q;
        return q < n && t_[q] == u'=';
    }

    // A bare value: in a query string to the next "&", blank or quote; in
    // a connection string or settings line to ";" or the line's end, spaces
    // included (a password may hold them) but not trailing ones, and before
    // a blank and the next "name="; elsewhere one word. Every form ends at a
    // double quote (the end of an enclosing JSON string, whose escapes it
    // skips) and before "&name=" (the next member of a query string).
    qsizetype BareEnd(qsizetype p, Where where) const {
        const qsizetype n = t_.size();
        if (where == Where::Query) {
            while (p < n && !t_[p].isSpace() && !OneOf(t_[p], u"&#;'\"<>\\")) ++p;
            return p;
        }
        while (p < n) {
            const QChar c = t_[p];
            if (c == u';' || c == u'"' || IsLineEnd(c)) break;
            if (c == u'\\') {
                if (p + 1 < n && !IsLineEnd(t_[p + 1])) {
                    p += 2;
                    continue;
                }
                break;
            }
            if (c == u'&' && NameThenEquals(p + 1, false)) break;
            if (c.isSpace()) {
                if (where == Where::Word) break;
                qsizetype q = p;
                while (q < n && IsBlank(t_[q])) ++q;
                if (q == n || t_[q] == u';' || t_[q] == u'"' || IsLineEnd(t_[q]) || NameThenEquals(q, true)) break;
                p = q;
                continue;
            }
            ++p;
        }
        return p;
    }

    // The end of a quoted value whose content starts at `p`, its closing
    // quote included, or -1 when it has none. A value found to have no
    // closing quote from some place has none from any later place either,
    // so many unterminated values cost one scan to the end, not one each.
    qsizetype CloseOf(QuoteKind kind, qsizetype p) {
        if (p >= noCloseFrom_[kind]) return -1;
        qsizetype end = -1;
        switch (kind) {
        case kSingle: end = QuoteRunClose(p, u'\'', 1); break;
        case kDoubledSingle: end = QuoteRunClose(p, u'\'', 2); break;
        case kDouble: end = QuoteRunClose(p, u'"', 1); break;
        case kDoubledDouble: end = QuoteRunClose(p, u'"', 2); break;
        case kBrace: end = QuoteRunClose(p, u'}', 1); break;
        case kJsonEscaped: end = EscapedStringEnd(p).end; break;
        case kXmlQuot: end = EntityClose(p, u"&quot;"); break;
        case kXmlApos: end = EntityClose(p, u"&apos;"); break;
        case kQuoteKinds: break;
        }
        if (end < 0) noCloseFrom_[kind] = std::min(noCloseFrom_[kind], p);
        return end;
    }

    // Quotes `width` characters wide, doubled inside: at a run of quote
    // characters, each pair of quotes is one quote of the value, the next
    // quote closes it and what remains of the run lies outside.
    qsizetype QuoteRunClose(qsizetype p, QChar quote, qsizetype width) const {
        const qsizetype n = t_.size();
        while (p < n) {
            if (t_[p] != quote) {
                ++p;
                continue;
            }
            qsizetype runEnd = p;
            while (runEnd < n && t_[runEnd] == quote) ++runEnd;
            const qsizetype run = runEnd - p;
            const qsizetype pairs = run / (2 * width) * (2 * width);
            const qsizetype left = run - pairs;
            if (left >= width) return p + pairs + width;
            if (left > 0) return p + pairs;  // a lone quote: the enclosing string ends
            p = runEnd;
        }
        return -1;
    }

    // A value quoted with an entity in an XML attribute: to the next such
    // entity, or to the attribute's end.
    qsizetype EntityClose(qsizetype p, QStringView entity) const {
        const qsizetype n = t_.size();
        while (p < n) {
            const QChar c = t_[p];
            if (c == u'"' || c == u'<') return p;
            if (c == u'&' && t_.mid(p).startsWith(entity)) return p + entity.size();
            ++p;
        }
        return -1;
    }

    const QString& text_;
    QStringView t_;
    QString out_;
    qsizetype copied_ = 0;
    bool changed_ = false;
    std::array<qsizetype, kQuoteKinds> noCloseFrom_{};
};

bool ContainsSecretWord(QStringView name) {
    for (const QStringView word : {QStringView(u"password"), QStringView(u"passwd"), QStringView(u"pwd"),
                                   QStringView(u"secret"), QStringView(u"token"), QStringView(u"apikey"),
                                   QStringView(u"api_key")})
        if (name.contains(word, Qt::CaseInsensitive)) return true;
    return false;
}

} // namespace

QString MaskKeyedValues(const QString& text) { return KeyedValueScanner(text).Run(); }

QString MaskShowplanParameters(const QString& text) {
    static const QString kTag = QStringLiteral("<ColumnReference");
    qsizetype at = text.indexOf(kTag);
    if (at < 0) return text;
    const QStringView t(text);
    QString out;
    qsizetype copied = 0;
    while (at >= 0) {
        qsizetype end = at + kTag.size();
        while (end < t.size() && t[end] != u'>' && t[end] != u'<') ++end;
        const QStringView tag = t.mid(at, end - at);
        const qsizetype column = tag.indexOf(u" Column=\"");
        if (column >= 0) {
            const qsizetype nameStart = column + 9;
            const qsizetype nameEnd = tag.indexOf(u'"', nameStart);
            const QStringView name = tag.mid(nameStart, (nameEnd < 0 ? tag.size() : nameEnd) - nameStart);
            if (name.startsWith(u'@') && ContainsSecretWord(name)) {
                std::array<qsizetype, 2> values = {tag.indexOf(u"ParameterCompiledValue=\""),
                                                   tag.indexOf(u"ParameterRuntimeValue=\"")};
                std::sort(values.begin(), values.end());
                for (const qsizetype found : values) {
                    if (found < 0) continue;
                    const qsizetype valueStart = at + found + tag.mid(found).indexOf(u'"') + 1;
                    qsizetype valueEnd = valueStart;
                    while (valueEnd < end && t[valueEnd] != u'"') ++valueEnd;
                    out += t.mid(copied, valueStart - copied);
                    out += QStringLiteral("***");
                    copied = valueEnd;
                }
            }
        }
        at = text.indexOf(kTag, end);
    }
    if (copied == 0) return text;
    out += t.mid(copied);
    return out;
}

} // namespace quillmar::scrub
