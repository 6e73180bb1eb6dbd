import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One checked area: its title and state, the engine's summary and up to ten
// detail lines, on a card whose left edge takes the state's colour.
AreaFrame {
    id: card
    required property AreaViewModel item
    objectName: "AreaCard"
    width: 340
    isOk: item.isOk
    isWarning: item.isWarning
    isCritical: item.isCritical
    isFailed: item.isFailed
    contentItem: ColumnLayout {
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            PlainText {
                objectName: "AreaTitle"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: card.item.title
                font.weight: 600
                elide: Text.ElideRight
            }
            StateTag {
                objectName: "AreaState"
                text: card.item.stateText
                isOk: card.item.isOk
                isWarning: card.item.isWarning
                isCritical: card.item.isCritical
                isFailed: card.item.isFailed
            }
        }
        SelectableText {
            objectName: "AreaSummary"
            Layout.fillWidth: true
            text: card.item.summary
            wrapMode: TextEdit.Wrap
        }
        ColumnLayout {
            objectName: "AreaDetails"
            Layout.fillWidth: true
            spacing: 0
            visible: card.item.hasDetails
            Repeater {
                model: card.item.details
                delegate: SelectableText {
                    required property string modelData
                    objectName: "AreaDetail"
                    Layout.fillWidth: true
                    Layout.topMargin: 1
                    Layout.bottomMargin: 1
                    muted: true
                    text: modelData
                    font.pixelSize: 12
                    wrapMode: TextEdit.Wrap
                }
            }
        }
    }
}
