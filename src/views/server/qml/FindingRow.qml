import QtQuick
import Quillmar.Desktop
import Quillmar.Views.Server

// One finding of the inventory: its state, what it is about and what it says,
// 10 apart, 3 above and below. Placed by hand: each text takes a width of the
// row's and the row the height of the tallest, with no layout pass waiting
// on another.
Item {
    id: finding
    required property FindingViewModel item
    objectName: "FindingRow"
    implicitHeight: Math.max(stateTag.height, subject.height, message.height) + 6
    StateTag {
        id: stateTag
        objectName: "FindingState"
        y: 3
        text: finding.item.stateText
        isOk: finding.item.isOk
        isWarning: finding.item.isWarning
        isCritical: finding.item.isCritical
        isFailed: finding.item.isFailed
    }
    // The subject takes the width it needs, up to a third of a narrow row,
    // where it wraps: the row never grows past the room it has.
    PlainText {
        id: subject
        objectName: "FindingSubject"
        x: stateTag.width + 10
        y: 3
        width: Math.min(Math.ceil(implicitWidth), Math.max(90, finding.width / 3))
        text: finding.item.subject
        font.weight: 600
        wrapMode: Text.Wrap
    }
    SelectableText {
        id: message
        objectName: "FindingMessage"
        x: subject.x + subject.width + 10
        y: 3
        width: Math.max(0, finding.width - x)
        text: finding.item.message
        wrapMode: TextEdit.Wrap
    }
}
