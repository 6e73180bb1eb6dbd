import QtQuick
import Quillmar.Desktop

// Text the user can select and copy; "muted" and "value" as for plain text.
TextEdit {
    property bool muted: false
    property bool value: false
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    color: muted ? Theme.baseMedium : Theme.foreground
    selectionColor: Theme.accent
    font.pixelSize: 14
    // Qt 6.4's qmllint types Qt.application without its font.
    font.family: value ? QuillmarStyles.monoFamily : Qt.application.font.family // qmllint disable type
    // A value as it is written, as for plain text of the class.
    font.preferShaping: !value
}
