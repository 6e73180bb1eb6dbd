import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop

// A menu entry bound to a command. Its key gesture is shown as a hint; the
// window's MenuKeys makes the keys work.
MenuItem {
    id: entry
    property CommandBase command
    property string keyHint
    enabled: command ? command.canExecute : false
    onTriggered: if (command) command.execute()
    // A disabled entry keeps the menu's own background: the style's grey
    // band under its greyed text left it unreadable.
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: !entry.enabled ? "transparent"
             : entry.down ? entry.Universal.listMediumColor
             : entry.highlighted ? entry.Universal.listLowColor : entry.Universal.altMediumLowColor
        Rectangle {
            x: 1; y: 1
            width: parent.width - 2
            height: parent.height - 2
            visible: entry.visualFocus
            color: entry.Universal.accent
            opacity: entry.Universal.theme === Universal.Light ? 0.4 : 0.6
        }
    }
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
