import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// An arrow at an end of a tab strip whose tabs do not all fit: greyed out
// once the strip shows its last tab that way.
AbstractButton {
    id: arrow
    implicitWidth: 24
    focusPolicy: Qt.NoFocus
    Accessible.name: text === "\u2039" ? "Earlier tabs" : "More tabs"
    contentItem: PlainText {
        text: arrow.text
        font.pixelSize: 22
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !arrow.enabled ? Theme.baseLow : arrow.hovered || arrow.down ? Theme.foreground : Theme.baseMedium
    }
    // Opaque: the tabs scroll under it.
    background: Rectangle {
        color: Theme.background
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: arrow.down ? Theme.baseLow : "transparent"
        }
    }
}
