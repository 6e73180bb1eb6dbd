#pragma once

#include "base/record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <tuple>

// How an assistant's answer is shown: the model marks code the usual way,
// whole blocks between lines of three backticks (with an optional language
// word after the opening ones) and short spans between single backticks. The
// functions here cut such text into prose and code blocks and prose into
// plain and code spans, and give the readable forms of an action call's
// JSON arguments. They keep no state and accept any text.
namespace quillmar::views {

// One block of an answer: prose (`Language` always empty) or code.
struct AssistantBlock {
    bool IsCode = false;
    QString Language;
    QString Text;

    bool operator==(const AssistantBlock&) const = default;
    static constexpr QStringView TypeName = u"AssistantBlock";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"IsCode", &AssistantBlock::IsCode),
            Member(u"Language", &AssistantBlock::Language),
            Member(u"Text", &AssistantBlock::Text)};
    }
    QString ToString() const { return TextOf(*this); }
};

// One run of a prose block: plain text, or code between backticks.
struct AssistantSpan {
    bool IsCode = false;
    QString Text;

    bool operator==(const AssistantSpan&) const = default;
    static constexpr QStringView TypeName = u"AssistantSpan";
    static constexpr auto Fields() {
        return std::tuple{
            Member(u"IsCode", &AssistantSpan::IsCode),
            Member(u"Text", &AssistantSpan::Text)};
    }
    QString ToString() const { return TextOf(*this); }
};

class AssistantBlocks {
public:
    // The text's prose and code blocks in text order. A fence still open at
    // the end (an answer still streaming in) is a code block already.
    static QList<AssistantBlock> Split(const QString& text);
    // Appends the pending prose lines as one trimmed block (none when blank)
    // and empties `lines`.
    static void AddProse(QList<AssistantBlock>& blocks, QStringList& lines);
    // The plain and code spans of a prose block; an empty pair of backticks
    // and a single unmatched one stay plain text.
    static QList<AssistantSpan> Spans(const QString& text);
    // An action call's arguments, one "name: value" line per property of the
    // JSON object: strings unescaped, every other value as written. Text
    // that is not a JSON object comes back unchanged; blank text is empty.
    static QString ArgumentLines(const std::optional<QString>& json);
    // The statement a call carries: its longest string property (the first
    // of equal ones) when that holds a space or a line feed; else none.
    static std::optional<QString> ScriptOf(const std::optional<QString>& json);
};

// The size of a picture for its tool tip: "999 KB", "1 MB", "1.6 MB" (the
// user's decimal point).
QString SizeText(qsizetype bytes);

// Code spans inside prose: set in the monospace font (the styles' list) on a
// tinted background.
// Reachable from QML as the singleton "InlineCode" of "Quillmar.Views.Assistant".
// A reply is never markup: text without code spans is shown as plain text,
// and the rich text made for code spans escapes every span, so tags in a
// reply show as written and load nothing.
class InlineCode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Whether the text has a code span (and so needs the rich form).
    Q_INVOKABLE static bool hasCode(const QString& text);
    // The text as escaped rich text, each code span in the monospace font
    // on `background` (a colour name such as "#e6e6e6").
    Q_INVOKABLE static QString html(const QString& text, const QString& background);
};

} // namespace quillmar::views
