import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// The bar along a window's bottom edge: the running bar and doing text of
// the busy notes shown in the window, its last message, and `tools` at the end.
Control {
    id: root
    objectName: "Root"
    default property alias tools: toolsHolder.data
    leftPadding: 12
    rightPadding: 12
    topPadding: 3
    bottomPadding: 3
    implicitHeight: Math.max(28, implicitContentHeight + topPadding + bottomPadding)
    font.pixelSize: 12

    StatusBarLink {
        id: link
        objectName: "Link"
        window: root.Window.window
    }

    background: Rectangle {
        color: Theme.chromeMediumLow
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: Theme.baseLow
        }
    }

    // An id inside a control's deferred item only makes the item load at once.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 10
        ProgressBar {
            objectName: "Bar"
            indeterminate: true
            visible: link.barVisible
            Layout.preferredWidth: 90
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
        }
        PlainText {
            objectName: "DoingText"
            text: link.doingText
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
        }
        MutedText {
            objectName: "MessageText"
            text: link.messageText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            HoverHandler { id: messageHover }
            ToolTip.visible: messageHover.hovered && text.length > 0
            ToolTip.text: text
        }
        Item {
            id: toolsHolder
            objectName: "Tools"
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
            // The bar's look for the buttons and toggles put here.
            Component.onCompleted: link.styleTools(toolsHolder)
            onChildrenChanged: link.styleTools(toolsHolder)
        }
    }
}
