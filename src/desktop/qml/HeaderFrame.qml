import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// The band along the top of a window, with a line below it.
Control {
    leftPadding: 4
    topPadding: 4
    rightPadding: 12
    bottomPadding: 4
    background: Rectangle {
        color: Theme.chromeMediumLow
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.baseLow
        }
    }
}
