import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// One row of a list: a line below it, and the chrome background while the
// pointer is anywhere over it.
Control {
    id: row
    leftPadding: 12
    topPadding: 6
    rightPadding: 12
    bottomPadding: 6
    hoverEnabled: true
    background: Rectangle {
        color: row.hovered ? Theme.chromeMediumLow : "#00FFFFFF"
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.baseLow
        }
    }
}
