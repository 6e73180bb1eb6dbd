import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// A card or row that is clickable as a whole: no chrome of its own beyond
// a faint wash while the pointer is over it, and its tool tip.
AbstractButton {
    id: button
    property string toolTip
    padding: 0
    hoverEnabled: true
    ToolTip.visible: hovered && toolTip.length > 0
    ToolTip.delay: 600
    ToolTip.text: toolTip
    background: Rectangle {
        radius: 4
        color: button.hovered ? Theme.chromeMediumLow : "#00FFFFFF"
        opacity: 0.6
    }
}
