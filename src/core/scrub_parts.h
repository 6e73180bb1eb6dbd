#pragma once

// The scrubber's parts, shared by scrub.cpp and scrub_values.cpp and open to
// their tests. Nothing else includes this header: callers use SecretScrubber.

#include <QRegularExpression>
#include <QString>

namespace quillmar::scrub {

// One masking rule: every match of `expression` is replaced by `replacement`,
// in which "${name}" stands for the match's group of that name. A match
// that the engine cannot finish (its match or stack limit) decides nothing,
// so the rule then masks from the next `keyWord` to the end of its line
// instead and goes on after it: a text too hard to match is masked more,
// never less.
struct PatternRule {
    // How far such a fallback mask reaches: a secret on one line, a command
    // continued over several lines ("^", "\\" or "`" at a line's end), or a
    // block of lines that ends only with its end line.
    enum class Reach { Line, Command, Text };

    QRegularExpression expression;
    QString replacement;
    QRegularExpression keyWord;
    Reach reach = Reach::Line;
};

// Applies `rule` from the start of `text` to its end, scanning on after each
// replacement (never inside one). A text without a match comes back as it was.
QString ReplaceAll(const PatternRule& rule, const QString& text);

// Secret values written after their names, found by a scanner of their own
// in one pass, in time linear in the text: JSON string members with a
// secret name ("password": "..."), name=value pairs (connection strings,
// query strings, settings, T-SQL) and "password: value".
QString MaskKeyedValues(const QString& text);

// A showplan's compiled and runtime values of a parameter named like a
// password, secret or token.
QString MaskShowplanParameters(const QString& text);

// Whether `c` is a word character as the scrubber means it: a letter, a
// non-spacing mark, a decimal digit or connector punctuation.
bool IsWordChar(QChar c);

} // namespace quillmar::scrub
