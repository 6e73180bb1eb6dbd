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
    // The subject takes the width it needs, up to a third of a narrow row,
    // where it wraps: the row never grows past the room it has.
    PlainText {
        objectName: "FindingSubject"
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: Math.min(Math.ceil(implicitWidth), Math.max(90, finding.width / 3))
        text: finding.item.subject
        font.weight: 600
        wrapMode: Text.Wrap
    }
    SelectableText {
        objectName: "FindingMessage"
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        Layout.alignment: Qt.AlignTop
        text: finding.item.message
        wrapMode: TextEdit.Wrap
    }
}
