import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Assistant

// One card of the conversation: the user's question (on the right, tinted),
// an answer of the model or one action it called (on the left).
Item {
    id: root
    // The item is gone for a moment while its row is dropped (the
    // conversation cleared or the window closing), hence the "?." on it.
    required property AssistantMessageViewModel item
    required property AssistantViewModel conversation
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: frame.implicitHeight + 8

    Rectangle {
        id: frame
        objectName: "MessageCard"
        readonly property real room: root.width - 40
        width: Math.min(720, room)
        x: root.item?.isUser ? root.width - width : 0
        implicitHeight: column.implicitHeight + 16
        radius: 6
        color: root.item?.isUser || root.item?.isAction ? Theme.chromeMediumLow : "transparent"
        border.width: root.item?.isUser ? 0 : 1
        border.color: Theme.baseLow

        ColumnLayout {
            id: column
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                ColumnTitle {
                    objectName: "Who"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    // A long action name stops short of the copy button.
                    elide: Text.ElideRight
                    text: root.item?.who ?? ""
                }
                IconButton {
                    objectName: "CopyCard"
                    visible: root.item?.canCopy ?? false
                    iconData: QuillmarStyles.iconCopy
                    flat: true
                    ToolTip.text: "Copy"
                    ToolTip.visible: hovered
                    Accessible.name: "Copy"
                    onClicked: root.conversation.copy(root.item)
                }
            }

            Flow {
                Layout.fillWidth: true
                visible: root.item?.hasImages ?? false
                spacing: 6
                Repeater {
                    model: root.item?.images ?? null
                    delegate: Thumbnail {
                        required property AssistantImageViewModel item
                        picture: item
                    }
                }
            }

            MutedText {
                objectName: "Thinking"
                visible: (root.item?.isAnswer ?? false) && (root.item?.text ?? "").length === 0
                text: "Thinking..."
            }

            RowLayout {
                Layout.fillWidth: true
                visible: root.item?.isAction ?? false
                SelectableText {
                    objectName: "Arguments"
                    Layout.fillWidth: true
                    muted: true
                    value: true
                    font.pixelSize: 12
                    wrapMode: TextEdit.Wrap
                    text: root.item?.arguments ?? ""
                }
                IconButton {
                    objectName: "CopyScript"
                    Layout.alignment: Qt.AlignTop
                    visible: root.item?.canCopyScript ?? false
                    iconData: QuillmarStyles.iconCopy
                    flat: true
                    ToolTip.text: "Copy the command"
                    ToolTip.visible: hovered
                    Accessible.name: "Copy the command"
                    onClicked: root.conversation.copyText(root.item.script)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: root.item?.isPending ?? false
                spacing: 6
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "RunAction"
                        text: "Run"
                        highlighted: true
                        enabled: root.item?.runCommand.canExecute ?? false
                        onClicked: root.item.runCommand.execute()
                    }
                    Button {
                        objectName: "SkipAction"
                        text: "Skip"
                        enabled: root.item?.skipCommand.canExecute ?? false
                        onClicked: root.item.skipCommand.execute()
                    }
                }
                MutedText {
                    Layout.fillWidth: true
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    text: "This changes something. Run it, skip it, or type what to do instead."
                }
            }

            ScrollView {
                objectName: "ResultView"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(140, result.implicitHeight)
                visible: root.item?.isAction ?? false
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                contentWidth: availableWidth
                SelectableText {
                    id: result
                    objectName: "Result"
                    width: parent.width
                    font.pixelSize: 12
                    wrapMode: TextEdit.Wrap
                    text: root.item?.result ?? ""
                }
            }

            Repeater {
                model: root.item?.blocks ?? null
                delegate: BlockView {
                    Layout.fillWidth: true
                    // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate or a loaded component.
                    conversation: root.conversation // qmllint disable unqualified
                }
            }

            MutedText {
                objectName: "Note"
                Layout.fillWidth: true
                visible: root.item?.hasNote ?? false
                font.pixelSize: 12
                wrapMode: Text.Wrap
                text: root.item?.note ?? ""
            }
        }
    }
}
