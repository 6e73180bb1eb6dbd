import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Assistant

// One block of a card: prose with its code spans, or a code block with its
// language and a copy button.
Item {
    id: root
    // The item is gone for a moment while its row is dropped (the
    // conversation cleared or the window closing), hence the "?." on it.
    required property AssistantBlockViewModel item
    required property AssistantViewModel conversation
    implicitHeight: (root.item?.isCode ? code.implicitHeight : prose.implicitHeight) + 6

    ReplyText {
        id: prose
        objectName: "ProseBlock"
        visible: !(root.item?.isCode ?? false)
        width: root.width
        source: root.item?.isCode ? "" : root.item?.text ?? ""
    }

    Rectangle {
        id: code
        objectName: "CodeBlock"
        visible: root.item?.isCode ?? false
        width: root.width
        implicitHeight: codeColumn.implicitHeight + 12
        radius: 4
        color: Theme.chromeMediumLow
        ColumnLayout {
            id: codeColumn
            x: 8
            y: 6
            width: parent.width - 16
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                ColumnTitle {
                    objectName: "CodeLanguage"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    // A long language word stops short of the copy button.
                    elide: Text.ElideRight
                    text: root.item?.language ?? ""
                }
                IconButton {
                    objectName: "CopyCode"
                    iconData: QuillmarStyles.iconCopy
                    flat: true
                    ToolTip.text: "Copy the code"
                    ToolTip.visible: hovered
                    Accessible.name: "Copy"
                    onClicked: root.conversation.copyText(root.item.text)
                }
            }
            SelectableText {
                objectName: "CodeText"
                Layout.fillWidth: true
                Layout.topMargin: 4
                value: true
                font.pixelSize: 12
                wrapMode: TextEdit.Wrap
                text: root.item?.isCode ? root.item.text : ""
            }
        }
    }
}
