import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// A list of name and detail lines: the name in a column 260 wide, cut when
// longer and whole in its tool tip, the detail beside it.
ColumnLayout {
    id: list
    property alias model: lines.model
    spacing: 0
    Repeater {
        id: lines
        delegate: RowLayout {
            id: line
            required property LineRowViewModel item
            objectName: "Line"
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            spacing: 10
            PlainText {
                objectName: "LineName"
                // 260, or half the room when it is narrower: the same in
                // every line, whatever the detail beside it asks.
                Layout.preferredWidth: Math.min(260, list.width / 2) // qmllint disable unqualified
                Layout.minimumWidth: Layout.preferredWidth
                Layout.maximumWidth: Layout.preferredWidth
                Layout.alignment: Qt.AlignTop
                text: line.item.name
                elide: Text.ElideRight
                HoverHandler { id: nameHover }
                ToolTip.visible: nameHover.hovered
                ToolTip.delay: 600
                ToolTip.text: line.item.name
            }
            MutedText {
                objectName: "LineDetail"
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.alignment: Qt.AlignTop
                text: line.item.detail
                wrapMode: Text.Wrap
            }
        }
    }
}
