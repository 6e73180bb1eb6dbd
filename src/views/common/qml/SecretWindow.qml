import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common

// Asks for an alert channel's secret; the box is cleared whenever the
// window closes.
DialogWindow {
    id: window
    required property SecretDialog dialog
    title: "Alert channel secret"
    width: 520

    function ok() { window.dialog.ok(secretBox.text) }
    function cancel() { secretBox.text = ""; window.close() }

    onClosing: secretBox.text = ""
    Shortcut { sequences: ["Return", "Enter"]; onActivated: window.ok() }
    Shortcut { sequences: ["Esc"]; onActivated: window.cancel() }
    Connections {
        target: window.dialog
        function onFocusSecret() { secretBox.forceActiveFocus() }
        function onAccepted() { secretBox.text = ""; window.close() }
    }
    Component.onCompleted: secretBox.forceActiveFocus()

    buttons: DialogButtons {
        okText: "Save"
        onOk: window.ok()
        onCancel: window.cancel()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        Heading {
            objectName: "Heading"
            text: window.dialog.heading
            Layout.fillWidth: true
        }
        PasswordField {
            id: secretBox
            objectName: "SecretBox"
            onAccepted: window.ok()
            Layout.fillWidth: true
        }
        MutedText {
            objectName: "Prompt"
            text: window.dialog.prompt
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
