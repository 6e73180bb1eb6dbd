import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One figure of the Activity tab: its value and title, a line of the same
// figure over time (its place kept when there is no line) and the highest
// value of that line.
Card {
    id: tile
    required property TileViewModel item
    objectName: "ActivityTile"
    width: 180
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 2
        PlainText {
            objectName: "TileValue"
            Layout.fillWidth: true
            text: tile.item.value
            font.pixelSize: 26
            font.weight: 600
            // A long value ("87 minutes") gets a smaller font before it is
            // cut: the figure is what the tile is for.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            elide: Text.ElideRight
            HoverHandler { id: valueHover }
            ToolTip.visible: valueHover.hovered
            ToolTip.delay: 600
            ToolTip.text: tile.item.value
        }
        MutedText {
            objectName: "TileTitle"
            Layout.fillWidth: true
            text: tile.item.title
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Item {
            objectName: "TileLinePanel"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.preferredHeight: 30
            LineChart {
                objectName: "TileLine"
                anchors.fill: parent
                // Qt 6.4's qmllint cannot see the charts' C++ value types.
                points: tile.item.points // qmllint disable type
                stroke: Theme.accent
                visible: tile.item.hasLine
            }
        }
        MutedText {
            objectName: "TileCaption"
            Layout.fillWidth: true
            visible: tile.item.hasCaption
            text: tile.item.caption
            font.pixelSize: 11
            elide: Text.ElideRight
        }
    }
}
