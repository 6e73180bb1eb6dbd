import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The line above a detail table: the note of its last read and the button
// that reads it again.
RowLayout {
    id: row
    property string note
    required property AsyncCommand command
    spacing: 10
    MutedText {
        objectName: "ReadNote"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: row.note
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    Button {
        objectName: "ReadAgainButton"
        text: "Read again"
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        enabled: row.command.canExecute
        onClicked: row.command.execute()
    }
}
