import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common

// One server to watch, or the history store in store mode. OK hands what
// was typed to the dialog's check; a problem keeps the window open.
DialogWindow {
    id: window
    required property ServerDialog dialog
    title: "Server"
    width: 520

    function ok() {
        window.dialog.ok(names.name, serverBox.text, databaseBox.text, signIn.user, signIn.clientId, signIn.trust,
                         names.group)
    }

    Shortcut { sequences: ["Return", "Enter"]; onActivated: window.ok() }
    Shortcut { sequences: ["Esc"]; onActivated: window.close() }
    Connections {
        target: window.dialog
        function onAccepted() { window.close() }
    }
    Component.onCompleted: serverBox.forceActiveFocus()

    buttons: DialogButtons {
        onOk: window.ok()
        onCancel: window.close()
    }

    ColumnLayout {
        width: parent.width
        spacing: 8
        Heading {
            objectName: "Heading"
            text: window.dialog.heading
            Layout.fillWidth: true
        }
        FieldLabel { text: "Server" }
        TextField {
            id: serverBox
            objectName: "ServerBox"
            onAccepted: window.ok()
            placeholderText: window.dialog.serverExamples
            placeholderTextColor: Theme.baseMedium
            Layout.fillWidth: true
        }
        ColumnLayout {
            objectName: "DatabasePanel"
            visible: window.dialog.storeMode
            spacing: 4
            Layout.fillWidth: true
            FieldLabel { text: "Database to keep the history in" }
            TextField {
                id: databaseBox
                objectName: "DatabaseBox"
                onAccepted: window.ok()
                text: "QuillmarMonitor"
                Layout.fillWidth: true
            }
            MutedText {
                text: "Made for you if it is not there, on SQL Server; on Azure SQL make it in the portal first. Quillmar makes its tables the first time it reads or runs, so the sign-in must be able to make tables in it."
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        SignInFields {
            id: signIn
            form: window.dialog
            onSubmitted: window.ok()
            Layout.fillWidth: true
        }
        NameFields {
            id: names
            onSubmitted: window.ok()
            objectName: "NamePanel"
            visible: !window.dialog.storeMode
            Layout.fillWidth: true
        }
        ErrorLine {
            objectName: "Problem"
            text: window.dialog.problem
            visible: window.dialog.hasProblem
            Layout.fillWidth: true
        }
    }
}
