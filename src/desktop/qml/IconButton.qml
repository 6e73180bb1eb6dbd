import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// A button showing one icon of the style sheet, 14 by 14.
Button {
    id: button
    property string iconData
    // The style class a status bar keeps its own padding for.
    readonly property string styleClass: "icon"
    padding: 5
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    contentItem: Item {
        implicitWidth: 14
        implicitHeight: 14
        PathIcon {
            anchors.fill: parent
            data: button.iconData
            color: Theme.foreground
        }
    }
}
