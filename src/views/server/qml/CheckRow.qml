import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One stored check: its state, when it ran, its problems, and the button
// that opens it in full on the Health tab.
RowFrame {
    id: check
    required property CheckRowViewModel item
    objectName: "CheckRow"
    contentItem: RowLayout {
        spacing: 10
        StateTag {
            objectName: "CheckState"
            Layout.alignment: Qt.AlignTop
            text: check.item.stateText
            isOk: check.item.isOk
            isWarning: check.item.isWarning
            isCritical: check.item.isCritical
            isFailed: check.item.isFailed
        }
        PlainText {
            objectName: "CheckWhen"
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            Layout.alignment: Qt.AlignTop
            text: check.item.when
            font.weight: 600
            elide: Text.ElideRight
        }
        MutedText {
            objectName: "CheckLine"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: check.item.line
            wrapMode: Text.Wrap
        }
        SmallButton {
            objectName: "OpenCheckButton"
            Layout.alignment: Qt.AlignTop
            text: "Open"
            enabled: check.item.openCommand.canExecute
            onClicked: check.item.openCommand.execute()
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Open this check in full on the Health tab"
        }
    }
}
