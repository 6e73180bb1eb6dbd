import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common

// Asks for a SQL login's password. The dialog object decides; the box is
// cleared whenever the window closes.
DialogWindow {
    id: window
    required property PasswordDialog dialog
    title: "SQL login password"
    width: 460

    function ok() { window.dialog.ok(passwordBox.text, rememberBox.checked) }
    function cancel() { passwordBox.text = ""; window.close() }

    onClosing: passwordBox.text = ""
    Shortcut { sequences: ["Return", "Enter"]; onActivated: window.ok() }
    Shortcut { sequences: ["Esc"]; onActivated: window.cancel() }
    Connections {
        target: window.dialog
        function onFocusPassword() { passwordBox.forceActiveFocus() }
        function onAccepted() { passwordBox.text = ""; window.close() }
    }
    Component.onCompleted: passwordBox.forceActiveFocus()

    ColumnLayout {
        width: parent.width
        spacing: 10
        Heading {
            objectName: "Heading"
            text: window.dialog.heading
            Layout.fillWidth: true
        }
        ErrorLine {
            objectName: "Reason"
            text: window.dialog.reason
            visible: window.dialog.hasReason
            Layout.fillWidth: true
        }
        PasswordField {
            id: passwordBox
            objectName: "PasswordBox"
            placeholderText: "Password"
            onAccepted: window.ok()
            Layout.fillWidth: true
        }
        // Why OK did nothing (an empty box).
        ErrorLine {
            objectName: "Problem"
            text: window.dialog.problem
            visible: window.dialog.hasProblem
            Layout.fillWidth: true
        }
        WrapCheckBox {
            id: rememberBox
            objectName: "RememberBox"
            text: "Remember it in the system's secure store"
            focusPolicy: Qt.NoFocus
        }
        MutedText {
            text: "Quillmar gives it to SQL Server only. Without Remember, it is kept until the app closes. It is never written to a file or log."
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        DialogButtons {
            onOk: window.ok()
            onCancel: window.cancel()
        }
    }
}
