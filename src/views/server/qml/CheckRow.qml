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
    // The state column's width, the same in every row of the list (the
    // widest tag of them), so the times line up whatever the state words.
    property real stateWidth: 0
    readonly property real tagWidth: stateTag.implicitWidth
    objectName: "CheckRow"
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 10
        Item {
            Layout.preferredWidth: Math.max(check.stateWidth, stateTag.implicitWidth)
            Layout.minimumWidth: Layout.preferredWidth
            Layout.alignment: Qt.AlignTop
            implicitHeight: stateTag.implicitHeight
            StateTag {
                id: stateTag
                objectName: "CheckState"
                width: implicitWidth
                height: implicitHeight
                text: check.item.stateText
                isOk: check.item.isOk
                isWarning: check.item.isWarning
                isCritical: check.item.isCritical
                isFailed: check.item.isFailed
            }
        }
        PlainText {
            objectName: "CheckWhen"
            Layout.preferredWidth: 150
            Layout.minimumWidth: 150
            Layout.maximumWidth: 150
            Layout.alignment: Qt.AlignTop
            text: check.item.when
            font.weight: 600
            elide: Text.ElideRight
        }
        MutedText {
            objectName: "CheckLine"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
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
