import QtQuick
import QtQuick.Controls
import Quillmar.Desktop
import Quillmar.Views.Assistant

// A picture of a question, 96 by 64, filled to its edges; its size as tool tip.
Rectangle {
    id: root
    required property AssistantImageViewModel picture
    objectName: "Thumbnail"
    implicitWidth: 98
    implicitHeight: 66
    radius: 4
    color: "transparent"
    border.width: 1
    border.color: Theme.baseLow
    clip: true
    Image {
        x: 1
        y: 1
        width: 96
        height: 64
        fillMode: Image.PreserveAspectCrop
        asynchronous: false
        source: ImageBytes.url(root.picture.bytes)
    }
    HoverHandler { id: hover }
    ToolTip.text: root.picture.sizeText
    ToolTip.visible: hover.hovered
}
