import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// The collector service: its state, install, start, stop, restart,
// uninstall, and running it here with its output.
DialogWindow {
    id: window
    // The ServiceViewModel.
    required property ServiceViewModel viewModel
    readonly property ServiceViewModel vm: viewModel
    title: "Service"
    width: 680
    height: 560
    minimumWidth: 520
    minimumHeight: 420
    sizedToContent: false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            PlainText {
                objectName: "Heading"
                text: window.vm ? window.vm.heading : ""
                font.weight: 600
                font.pixelSize: 16
            }
            MutedText {
                objectName: "StateText"
                text: window.vm ? window.vm.stateText : ""
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.topMargin: 18
            Layout.fillWidth: true
            PlainText {
                text: "Run here"
                font.weight: 600
            }
            MutedText {
                text: "Runs the picked project in this app until you stop it or close the app. Good for trying it, or on a laptop. Nothing is installed."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 10
                Button {
                    objectName: "RunHereButton"
                    text: "Run here"
                    highlighted: true
                    visible: window.vm && !window.vm.isRunningHere
                    onClicked: window.vm.runHereCommand.execute()
                }
                Button {
                    objectName: "StopHereButton"
                    text: "Stop"
                    visible: window.vm && window.vm.isRunningHere
                    onClicked: window.vm.stopHereCommand.execute()
                }
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.topMargin: 18
            Layout.fillWidth: true
            PlainText {
                text: "Run as a service"
                font.weight: 600
            }
            MutedText {
                text: "Installs it to start with the computer and run with no one signed in. The system asks for an administrator first. After changing the project, install again so that the service takes the change in."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Flow {
                spacing: 10
                Layout.fillWidth: true
                Button {
                    objectName: "InstallButton"
                    text: window.vm ? window.vm.installText : ""
                    highlighted: true
                    enabled: window.vm.installCommand.canExecute
                    ToolTip.visible: hovered
                    ToolTip.text: "Runs the install with the system's administrator prompt"
                    onClicked: window.vm.installCommand.execute()
                }
                Button {
                    objectName: "OpenTerminalButton"
                    text: "Open in admin terminal"
                    enabled: window.vm.openTerminalCommand.canExecute
                    ToolTip.visible: hovered
                    ToolTip.text: "Opens a terminal as an administrator with the install command running in it"
                    onClicked: window.vm.openTerminalCommand.execute()
                }
                Button {
                    objectName: "CopyCommandButton"
                    text: "Copy command"
                    enabled: window.vm.copyCommandCommand.canExecute
                    ToolTip.visible: hovered
                    ToolTip.text: "For this machine or another"
                    onClicked: window.vm.copyCommandCommand.execute()
                }
            }
            Flow {
                objectName: "ServiceRow"
                spacing: 10
                visible: window.vm && window.vm.isInstalled
                Layout.fillWidth: true
                Button {
                    objectName: "StartButton"
                    text: "Start"
                    visible: window.vm && !window.vm.isServiceRunning
                    enabled: window.vm.startCommand.canExecute
                    onClicked: window.vm.startCommand.execute()
                }
                Button {
                    objectName: "StopButton"
                    text: "Stop"
                    visible: window.vm && window.vm.isServiceRunning
                    enabled: window.vm.stopCommand.canExecute
                    onClicked: window.vm.stopCommand.execute()
                }
                Button {
                    objectName: "RestartButton"
                    text: "Restart"
                    enabled: window.vm.restartCommand.canExecute
                    ToolTip.visible: hovered
                    ToolTip.text: "Stops and starts the service, which then reads the project afresh"
                    onClicked: window.vm.restartCommand.execute()
                }
                Button {
                    objectName: "UninstallButton"
                    text: "Uninstall"
                    enabled: window.vm.uninstallCommand.canExecute
                    onClicked: window.vm.uninstallCommand.execute()
                }
            }
            SelectableText {
                objectName: "InstallLine"
                text: window.vm ? window.vm.installLine : ""
                muted: true
                value: true
                wrapMode: TextEdit.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 4
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            Layout.fillWidth: true
            PlainText {
                objectName: "MessageText"
                text: window.vm ? window.vm.message : ""
                visible: text.length > 0
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            ErrorLine {
                objectName: "ErrorText"
                text: window.vm ? window.vm.error : ""
                visible: text.length > 0
                Layout.fillWidth: true
            }
        }

        ScrollView {
            id: outputScroll
            objectName: "OutputScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Follows the newest text: the view ends at the text's last line
            // once the text is laid out, and again when the box is resized.
            function showNewest() {
                const flick = contentItem;
                // A ScrollView's contentItem is its Flickable, typed as an Item for the tooling.
                flick.contentY = Math.max(0, flick.contentHeight - flick.height); // qmllint disable type
            }
            // At once when the box is resized, as the view takes its new
            // height: left for later, a box made shorter is drawn with lines
            // above the newest, and the newest below its edge.
            Connections {
                target: outputScroll.contentItem
                function onHeightChanged() { outputScroll.showNewest() }
            }
            TextArea {
                objectName: "OutputBox"
                readOnly: true
                wrapMode: TextEdit.NoWrap
                textFormat: TextEdit.PlainText
                font.family: QuillmarStyles.monoFamily
                font.pixelSize: 12
                text: window.vm ? window.vm.output : ""
                cursorPosition: length
                onContentHeightChanged: Qt.callLater(outputScroll.showNewest) // qmllint disable type
                onTextChanged: Qt.callLater(outputScroll.showNewest) // qmllint disable type
            }
        }
    }
}
