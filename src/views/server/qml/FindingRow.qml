import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One finding of the inventory: its state, what it is about and what it says.
RowLayout {
    id: finding
    required property FindingViewModel item
    objectName: "FindingRow"
    spacing: 10
    Layout.topMargin: 3
    Layout.bottomMargin: 3
    StateTag {
        objectName: "FindingState"
        Layout.alignment: Qt.AlignTop
        text: finding.item.stateText
        isOk: finding.item.isOk
        isWarning: finding.item.isWarning
        isCritical: finding.item.isCritical
        isFailed: finding.item.isFailed
    }
    PlainText {
        objectName: "FindingSubject"
        Layout.alignment: Qt.AlignTop
        text: finding.item.subject
        font.weight: 600
    }
    SelectableText {
        objectName: "FindingMessage"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: finding.item.message
        wrapMode: TextEdit.Wrap
    }
}
