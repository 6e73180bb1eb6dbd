import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// A card whose left edge, 4 wide, takes the colour of its state: green
// while ok, amber while warning, red while critical, dark red while failed,
// else the faint foreground of the other edges.
Control {
    id: frame
    property bool isOk
    property bool isWarning
    property bool isCritical
    property bool isFailed
    readonly property color edge: isFailed ? Theme.broken
                                 : isCritical ? Theme.critical
                                 : isWarning ? Theme.warning
                                 : isOk ? Theme.ok : Theme.baseLow
    leftPadding: 12 + 4
    rightPadding: 12 + 1
    topPadding: 10 + 1
    bottomPadding: 10 + 1
    background: Rectangle {
        objectName: "AreaEdge"
        radius: 4
        color: frame.edge
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.topMargin: 1
            anchors.rightMargin: 1
            anchors.bottomMargin: 1
            radius: 3
            color: Theme.background
        }
    }
}
