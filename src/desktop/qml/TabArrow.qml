import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// An arrow at an end of a tab strip whose tabs do not all fit: greyed out
// once the strip shows its last tab that way.
AbstractButton {
    id: arrow
    Layout.fillHeight: true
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
    background: Rectangle {
        color: arrow.down ? Theme.baseLow : "transparent"
        radius: 2
    }
}
