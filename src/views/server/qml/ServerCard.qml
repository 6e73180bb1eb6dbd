import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common
import Quillmar.Views.Server

// One server's card: name and state, its last line, and three metric lines
// with their sparklines; clicking it opens the server.
CardButton {
    id: card
    required property CardViewModel item
    readonly property ServerRowViewModel server: item.row
    // A narrow content area (the assistant dock open beside the overview)
    // gets narrower cards whose texts elide, never cards cut at the edge.
    property real cardWidth: 300
    objectName: "ServerCard"
    toolTip: server.where
    onClicked: item.openCommand.execute()

    // An id inside a control's deferred item only makes the item load at once.
    contentItem: AreaFrame { // qmllint disable deferred-property-id
        width: card.cardWidth
        implicitWidth: card.cardWidth
        isOk: card.server.isOk
        isWarning: card.server.isWarning
        isCritical: card.server.isCritical
        isFailed: card.server.isFailed
        contentItem: ColumnLayout { // qmllint disable deferred-property-id
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                PlainText {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: card.server.name
                    font.weight: 600
                    elide: Text.ElideRight
                }
                StateTag {
                    objectName: "CardState"
                    text: card.server.stateText
                    isOk: card.server.isOk
                    isWarning: card.server.isWarning
                    isCritical: card.server.isCritical
                    isFailed: card.server.isFailed
                }
            }
            MutedText {
                Layout.fillWidth: true
                text: card.server.line
                font.pixelSize: 12
                elide: Text.ElideRight
            }
            Row {
                id: lines
                Layout.fillWidth: true
                Repeater {
                    model: card.item.lines
                    delegate: ColumnLayout {
                        id: line
                        required property CardLineViewModel item
                        // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate or a loaded component.
                        width: lines.width / 3 // qmllint disable unqualified
                        spacing: 1
                        MutedText {
                            Layout.rightMargin: 10
                            text: line.item.title
                            font.pixelSize: 11
                        }
                        // A figure too wide for its third of a narrow card takes a
                        // smaller font before it is cut.
                        PlainText {
                            objectName: "CardLineValue"
                            Layout.fillWidth: true
                            Layout.rightMargin: 10
                            text: line.item.value
                            font.weight: 600
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 9
                            elide: Text.ElideRight
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.rightMargin: 10
                            Layout.topMargin: 2
                            Layout.preferredHeight: 26
                            LineChart {
                                objectName: "CardLineChart"
                                anchors.fill: parent
                                // Qt 6.4's qmllint cannot see the charts' C++ value types.
                                points: line.item.points // qmllint disable type
                                stroke: Theme.accent
                                visible: line.item.hasLine
                            }
                        }
                    }
                }
            }
        }
    }
}
