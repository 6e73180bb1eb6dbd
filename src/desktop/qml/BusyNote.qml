import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// Shows that work is under way: a running bar and the doing text. Bind
// `busy` (not `visible`) to the busy flag: the note counts on its window by
// that flag of its own, so a note on a page that is not on show still keeps
// the window's busy cursor and status bar going. Once the window has a status
// bar, the bar shows it instead and the note stays collapsed: hidden, so
// that a layout gives it no margin or spacing either and nothing around it
// moves when work starts or ends.
Item {
    id: note
    property bool busy: false
    property string text
    visible: busy && !link.collapsed
    implicitWidth: link.collapsed ? 0 : body.implicitWidth
    implicitHeight: link.collapsed ? 0 : body.implicitHeight

    BusyNoteLink {
        id: link
        objectName: "Link"
        window: note.Window.window
        shown: note.busy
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
