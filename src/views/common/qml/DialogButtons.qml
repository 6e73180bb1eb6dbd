import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// OK (or Save) and Cancel at the right of a dialog; the first is the accent
// button. The window binds Enter and Escape to the same actions.
RowLayout {
    id: row
    property string okText: "OK"
    signal ok()
    signal cancel()
    spacing: 10
    Layout.alignment: Qt.AlignRight

    Button {
        objectName: "OkButton"
        text: row.okText
        highlighted: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 5
        bottomPadding: 5
        focusPolicy: Qt.NoFocus
        onClicked: row.ok()
    }
    Button {
        objectName: "CancelButton"
        text: "Cancel"
        leftPadding: 16
        rightPadding: 16
        topPadding: 5
        bottomPadding: 5
        focusPolicy: Qt.NoFocus
        onClicked: row.cancel()
    }
}
