import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// A menu entry bound to a command. Its key gesture is shown as a hint; the
// window's MenuKeys makes the keys work.
MenuItem {
    id: entry
    property QtObject command
    property string keyHint
    enabled: command ? command.canExecute : false
    onTriggered: if (command) command.execute()
    contentItem: RowLayout {
        spacing: 24
        PlainText {
            text: entry.text
            opacity: entry.enabled ? 1 : 0.5
            Layout.fillWidth: true
        }
        MutedText {
            text: entry.keyHint
            visible: entry.keyHint.length > 0
            font.pixelSize: 12
        }
    }
}
