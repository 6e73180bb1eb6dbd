import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// Shows that work is under way: a running bar and the doing text. Counts on
// its window while shown; once the window has a status bar, the bar shows it
// instead and the note stays collapsed.
Item {
    id: note
    property string text
    implicitWidth: link.collapsed ? 0 : body.implicitWidth
    implicitHeight: link.collapsed ? 0 : body.implicitHeight

    BusyNoteLink {
        id: link
        objectName: "Link"
        window: note.Window.window
        shown: note.visible
        text: note.text
    }

    RowLayout {
        id: body
        objectName: "Body"
        anchors.fill: parent
        spacing: 10
        visible: !link.collapsed
        ProgressBar {
            indeterminate: true
            Layout.preferredWidth: 90
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
        }
        MutedText {
            objectName: "Note"
            text: note.text
            visible: note.text.trim().length > 0
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
