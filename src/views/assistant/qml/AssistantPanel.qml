import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Assistant

// The assistant's panel: title and buttons, the conversation, the pictures
// to send and the question box. Pictures come in by paste, drop or picker.
Item {
    id: panel
    // The AssistantPanelController; its assistant is the conversation shown.
    required property AssistantPanelController controller
    property bool canPopOut: false
    property bool canDock: false
    readonly property AssistantViewModel conversation: controller.assistant
    signal popOutRequested()
    signal dockRequested()
    implicitWidth: 280

    function focusQuestion() {
        // A Loader's item has no type the tooling knows.
        if (body.item) body.item.focusQuestion() // qmllint disable type
    }

    Connections {
        target: panel.controller
        function onSettingsClosed() { panel.focusQuestion() }
    }

    FileDialog {
        id: picker
        title: "Add an image"
        fileMode: FileDialog.OpenFiles
        nameFilters: panel.controller.pictureFilters
        onAccepted: panel.controller.attachFiles(selectedFiles)
    }

    DropArea {
        anchors.fill: parent
        onEntered: drag => drag.accepted = panel.conversation !== null && panel.controller.canDrop(drag.formats)
        onDropped: drop => {
            if (drop.hasUrls) {
                panel.controller.attachFiles(drop.urls)
            } else {
                for (const format of drop.formats) {
                    if (format.startsWith("image/")) {
                        panel.controller.attachBitmap(drop.getDataAsArrayBuffer(format))
                        break
                    }
                }
            }
            drop.accept(Qt.CopyAction)
        }
    }

    Loader {
        id: body
        anchors.fill: parent
        anchors.margins: 12
        active: panel.conversation !== null
        sourceComponent: ColumnLayout {
            id: column
            // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate or a loaded component.
            readonly property AssistantViewModel vm: panel.conversation // qmllint disable unqualified
            spacing: 8
            function focusQuestion() { question.forceActiveFocus() }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2
                    PlainText {
                        objectName: "PanelTitle"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.weight: 600
                        text: "Quillmar AI Assistant"
                    }
                    MutedText {
                        objectName: "UsingText"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        visible: column.vm.isSetUp
                        text: column.vm.using
                    }
                }
                IconButton {
                    objectName: "ClearButton"
                    flat: true
                    iconData: QuillmarStyles.iconClear
                    enabled: column.vm.clearCommand.canExecute
                    onClicked: column.vm.clearCommand.execute()
                    ToolTip.text: "Clear the conversation"
                    ToolTip.visible: hovered
                    Accessible.name: "Clear"
                }
                IconButton {
                    objectName: "SettingsButton"
                    flat: true
                    iconData: QuillmarStyles.iconSettings
                    onClicked: panel.controller.openSettings(panel.Window.window) // qmllint disable unqualified
                    ToolTip.text: "Settings: the provider, the model and your key"
                    ToolTip.visible: hovered
                    Accessible.name: "Settings"
                }
                IconButton {
                    objectName: "PopOutButton"
                    flat: true
                    visible: panel.canPopOut // qmllint disable unqualified
                    iconData: QuillmarStyles.iconPopOut
                    onClicked: panel.popOutRequested() // qmllint disable unqualified
                    ToolTip.text: "Pop out: show the assistant in a window of its own"
                    ToolTip.visible: hovered
                    Accessible.name: "Pop out"
                }
                IconButton {
                    objectName: "DockButton"
                    flat: true
                    visible: panel.canDock // qmllint disable unqualified
                    iconData: QuillmarStyles.iconDock
                    onClicked: panel.dockRequested() // qmllint disable unqualified
                    ToolTip.text: "Dock: put the assistant back beside the tool"
                    ToolTip.visible: hovered
                    Accessible.name: "Dock"
                }
            }

            ConversationView {
                id: conversationView
                Layout.fillWidth: true
                Layout.fillHeight: true
                conversation: column.vm
                intro: Column {
                    width: conversationView.width // qmllint disable unqualified
                    bottomPadding: column.vm.isSetUp ? 0 : 12 // qmllint disable unqualified
                    Card {
                        objectName: "SetUpCard"
                        width: parent.width
                        visible: !column.vm.isSetUp // qmllint disable unqualified
                        contentItem: ColumnLayout {
                            spacing: 8
                            PlainText {
                                font.weight: 600
                                text: "Bring your own key"
                            }
                            MutedText {
                                objectName: "SetUpText"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: "Pick Anthropic or OpenAI, name a model, and paste your key. Quillmar keeps the key in the system's secure store and sends it only to that provider. Each question sends that provider what you are looking at as context: names, check and report texts, query and session texts. Passwords and other secret values are scrubbed out first."
                            }
                            Button {
                                objectName: "SetUpButton"
                                Layout.alignment: Qt.AlignLeft
                                highlighted: true
                                text: "Set up the assistant"
                                onClicked: panel.controller.openSettings(panel.Window.window) // qmllint disable unqualified
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        visible: column.vm.isSetUp && column.vm.isEmpty // qmllint disable unqualified
                        height: visible ? introText.implicitHeight + 12 : 0
                        MutedText {
                            id: introText
                            objectName: "IntroText"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: "Ask about what you are looking at. The assistant is sent the names, check and report texts, query and session texts in view, with passwords and other secret values scrubbed out; it reads more only through the actions it runs."
                        }
                    }
                }
            }

            Flow {
                objectName: "AttachedPictures"
                Layout.fillWidth: true
                visible: column.vm.hasAttached
                spacing: 0
                Repeater {
                    model: column.vm.attached
                    delegate: Item {
                        id: attachedPicture
                        required property AssistantImageViewModel item
                        implicitWidth: thumb.implicitWidth + 6
                        implicitHeight: thumb.implicitHeight + 6
                        Thumbnail {
                            id: thumb
                            objectName: "AttachedThumbnail"
                            y: 4
                            picture: attachedPicture.item
                        }
                        IconButton {
                            objectName: "RemovePicture"
                            anchors.top: thumb.top
                            anchors.right: thumb.right
                            anchors.margins: 2
                            padding: 3
                            iconData: QuillmarStyles.iconClear
                            background: Rectangle { color: Theme.background; radius: 2 }
                            onClicked: column.vm.removeImage(attachedPicture.item) // qmllint disable unqualified
                            ToolTip.text: "Remove this image"
                            ToolTip.visible: hovered
                            Accessible.name: "Remove this image"
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(120, question.implicitHeight)
                    Layout.maximumHeight: 120
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    TextArea {
                        id: question
                        objectName: "Question"
                        enabled: column.vm.isSetUp
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        // Disabled, the box takes the chrome's ground, on which
                        // muted text reads: the style's own disabled ground
                        // leaves the hint under 4.5:1 in the dark theme.
                        color: enabled ? Universal.foreground : Theme.baseMedium
                        background: Rectangle {
                            implicitWidth: 60
                            implicitHeight: 28
                            border.width: 2
                            border.color: !question.enabled ? Theme.baseLow
                                          : question.activeFocus ? question.Universal.accent
                                          : question.hovered ? question.Universal.baseMediumColor
                                          : question.Universal.chromeDisabledLowColor
                            color: question.enabled ? question.Universal.background : Theme.chromeMediumLow
                        }
                        // The hint wraps like the text instead of being cut
                        // as a one-line placeholder would be.
                        Accessible.description: hint.text
                        implicitHeight: Math.max(contentHeight, hint.visible ? hint.implicitHeight : 0)
                                        + topPadding + bottomPadding
                        MutedText {
                            id: hint
                            objectName: "QuestionHint"
                            x: question.leftPadding
                            y: question.topPadding
                            width: question.width - question.leftPadding - question.rightPadding
                            wrapMode: Text.Wrap
                            font: question.font
                            visible: question.length === 0 && question.preeditText.length === 0
                            text: "Ask the assistant. Ctrl+Enter sends. Paste or drop a screenshot to ask about it."
                        }
                        text: column.vm.input
                        onTextChanged: if (text !== column.vm.input) column.vm.input = text
                        Keys.priority: Keys.BeforeItem
                        Keys.onPressed: event => {
                            const command = (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
                            if (command && event.key === Qt.Key_V) {
                                if (panel.controller.paste()) event.accepted = true
                            } else if (command && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
                                event.accepted = true
                                panel.controller.send()
                            }
                        }
                    }
                }
                IconButton {
                    objectName: "AddImageButton"
                    Layout.alignment: Qt.AlignBottom
                    flat: true
                    enabled: column.vm.isSetUp
                    iconData: QuillmarStyles.iconImage
                    onClicked: picker.open() // qmllint disable unqualified
                    ToolTip.text: "Add an image: a screenshot or a picture to ask about"
                    ToolTip.visible: hovered
                    Accessible.name: "Add an image"
                }
                Button {
                    objectName: "AskButton"
                    Layout.alignment: Qt.AlignBottom
                    visible: !column.vm.isBusy
                    highlighted: true
                    text: "Ask"
                    enabled: column.vm.sendCommand.canExecute
                    onClicked: column.vm.sendCommand.execute()
                }
                Button {
                    objectName: "StopButton"
                    Layout.alignment: Qt.AlignBottom
                    visible: column.vm.isBusy
                    text: "Stop"
                    enabled: column.vm.askCommand.cancelCommand.canExecute
                    onClicked: column.vm.askCommand.cancelCommand.execute()
                }
            }
        }
    }
}
