import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common

// How a server signs in: the list, the SQL login's box or the managed
// identity's client id (each shown only for its sign-in), and trusting the
// server's certificate. What is typed in a hidden box stays there.
ColumnLayout {
    id: fields
    required property ServerForm form
    property alias user: userBox.text
    property alias clientId: clientBox.text
    property alias trust: trustBox.checked
    // Enter in one of the boxes.
    signal submitted()
    spacing: 8

    FieldLabel { text: "Sign in with" }
    PlainComboBox {
        objectName: "SignInBox"
        model: fields.form.signInChoices
        chosen: fields.form.signInIndex
        onActivated: index => fields.form.signInIndex = index
        Layout.fillWidth: true
    }
    ColumnLayout {
        objectName: "UserPanel"
        visible: fields.form.showsUser
        spacing: 4
        Layout.fillWidth: true
        FieldLabel { text: "SQL login"; Layout.fillWidth: true }
        TextField {
            id: userBox
            objectName: "UserBox"
            placeholderText: "Such as monitor"
            placeholderTextColor: Theme.baseMedium
            onAccepted: fields.submitted()
            Layout.fillWidth: true
        }
        MutedText {
            text: "Quillmar asks for its password when it first signs in. The password is never kept in the project file."
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    ColumnLayout {
        objectName: "ClientPanel"
        visible: fields.form.showsClient
        spacing: 4
        Layout.fillWidth: true
        FieldLabel { text: "Client id of a user-assigned managed identity, or empty for the machine's own"; Layout.fillWidth: true }
        TextField {
            id: clientBox
            objectName: "ClientBox"
            onAccepted: fields.submitted()
            Layout.fillWidth: true
        }
        MutedText {
            text: "Checks from this app can not use a managed identity; the collector running in Azure does."
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    WrapCheckBox {
        id: trustBox
        objectName: "TrustBox"
        text: "Trust the server's certificate (only for servers on your own network)"
        focusPolicy: Qt.NoFocus
        Layout.fillWidth: true
    }
}
