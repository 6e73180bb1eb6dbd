import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common

// A new project's name and first server. OK hands what was typed to the
// dialog's check; a problem keeps the window open.
DialogWindow {
    id: window
    required property ProjectDialog dialog
    title: "New project"
    width: 520

    function ok() {
        window.dialog.ok(projectBox.text, names.name, serverBox.text, signIn.user, signIn.clientId, signIn.trust,
                         names.group, storeBox.checked)
    }

    Shortcut { sequences: ["Return", "Enter"]; onActivated: window.ok() }
    Shortcut { sequences: ["Esc"]; onActivated: window.close() }
    Connections {
        target: window.dialog
        function onAccepted() { window.close() }
    }
    Component.onCompleted: projectBox.forceActiveFocus()

    buttons: DialogButtons {
        onOk: window.ok()
        onCancel: window.close()
    }

    ColumnLayout {
        width: parent.width
        spacing: 8
        Heading {
            objectName: "Heading"
            text: "New project"
            Layout.fillWidth: true
        }
        FieldLabel { text: "Project name" }
        TextField {
            id: projectBox
            objectName: "ProjectBox"
            onAccepted: window.ok()
            placeholderText: "Such as Production. The project file is saved under this name in Quillmar's folder."
            placeholderTextColor: Theme.baseMedium
            Layout.fillWidth: true
        }
        FieldLabel { text: "Server to watch"; Layout.topMargin: 6 }
        TextField {
            id: serverBox
            objectName: "ServerBox"
            onAccepted: window.ok()
            placeholderText: window.dialog.serverExamples
            placeholderTextColor: Theme.baseMedium
            Layout.fillWidth: true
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
            Layout.fillWidth: true
        }
        WrapCheckBox {
            id: storeBox
            objectName: "StoreBox"
            text: "Keep the history in a database, which I pick next"
            focusPolicy: Qt.NoFocus
            Layout.topMargin: 6
        }
        ErrorLine {
            objectName: "Problem"
            text: window.dialog.problem
            visible: window.dialog.hasProblem
            Layout.fillWidth: true
        }
    }
}
