import QtQuick
import Quillmar.Desktop

// The view's last message: in place, or in the window's status bar when it has one.
PlainText {
    id: note
    visible: link.showing
    wrapMode: Text.Wrap
    StatusNoteLink {
        id: link
        objectName: "Link"
        window: note.Window.window
        text: note.text
    }
}
