import QtQuick
import Quillmar.Desktop
import Quillmar.Views.Assistant

// A prose block of a reply: plain text, or with code spans in the monospace
// font on the code tint. A reply is never read as markup: without code spans
// the text is shown as plain text, and the rich form escapes every span.
TextEdit {
    id: root
    property string source: ""
    readonly property bool hasCode: InlineCode.hasCode(source)
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: Theme.foreground
    selectionColor: Theme.accent
    font.pixelSize: 14
    textFormat: hasCode ? TextEdit.RichText : TextEdit.PlainText
    text: hasCode ? InlineCode.html(source, Theme.chromeMediumLow) : source
}
