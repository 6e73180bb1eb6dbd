import QtQuick
import QtQuick.Controls
import Quillmar.Desktop
import Quillmar.Views.Server

// A list of name and detail lines, 2 above and below each: the name in a
// column 260 wide, cut when longer and whole in its tool tip, the detail
// beside it, 10 apart. Placed by hand, as the finding rows are.
Column {
    id: list
    property alias model: lines.model
    Repeater {
        id: lines
        delegate: Item {
            id: line
            required property LineRowViewModel item
            objectName: "Line"
            width: parent ? parent.width : 0
            implicitHeight: Math.max(name.height, detail.height) + 4
            PlainText {
                id: name
                objectName: "LineName"
                y: 2
                // 260, or half the room when it is narrower: the same in
                // every line, whatever the detail beside it asks.
                width: Math.min(260, line.width / 2)
                text: line.item.name
                elide: Text.ElideRight
                HoverHandler { id: nameHover }
                ToolTip.visible: nameHover.hovered
                ToolTip.delay: 600
                ToolTip.text: line.item.name
            }
            MutedText {
                id: detail
                objectName: "LineDetail"
                x: name.width + 10
                y: 2
                width: Math.max(0, line.width - x)
                text: line.item.detail
                wrapMode: Text.Wrap
            }
        }
    }
}
