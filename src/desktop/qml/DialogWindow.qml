import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Universal
import Quillmar.Desktop

// The frame of the program's modal windows: the theme's colours, a result
// set before closing, sized to its content unless it says otherwise.
Window {
    id: window
    property var result: undefined
    property bool sizedToContent: true
    default property alias content: body.data
    // The window's one child that gives its height.
    property Item sizing: body.children.length > 0 ? body.children[0] : null

    flags: Qt.Dialog
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    Universal.foreground: Theme.foreground
    Universal.background: Theme.background
    height: sizedToContent && sizing ? Math.ceil(sizing.implicitHeight) + 40 : 480
    minimumHeight: sizedToContent ? height : 0
    maximumHeight: sizedToContent ? height : 100000
    minimumWidth: sizedToContent ? width : 0
    maximumWidth: sizedToContent ? width : 100000

    function closeWith(value) {
        result = value
        close()
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 20
    }
}
