import QtQuick
import Quillmar.Desktop

PlainText {
    id: line
    color: Theme.errorText
    wrapMode: Text.Wrap

    // In a dialog whose fields scroll, a problem shown scrolls into view.
    function reveal() {
        const shownIn = Window.window
        // (A dialog's frame has revealItem; other windows do not.)
        if (visible && shownIn && typeof shownIn.revealItem === "function") shownIn.revealItem(line) // qmllint disable type
    }
    // Qt 6.4's qmllint does not take Qt.callLater for a method.
    onVisibleChanged: Qt.callLater(reveal) // qmllint disable type
    onTextChanged: Qt.callLater(reveal) // qmllint disable type
}
