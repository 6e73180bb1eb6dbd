import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

Control {
    padding: 16
    background: Rectangle {
        color: "transparent"
        border.color: Theme.baseLow
        border.width: 1
        radius: 6
    }
}
