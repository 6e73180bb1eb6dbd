import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

DialogWindow {
    id: window
    required property string name
    required property string note
    required property string versionText
    required property string websiteText
    required property url websiteUrl
    required property string supportText
    required property url supportUrl
    title: "About " + name
    width: 480

    Shortcut {
        sequences: ["Return", "Enter", "Esc"]
        onActivated: window.close()
    }

    buttons: Button {
        objectName: "CloseButton"
        text: "Close"
        highlighted: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 5
        bottomPadding: 5
        Layout.alignment: Qt.AlignRight
        onClicked: window.close()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        Heading {
            objectName: "NameText"
            text: window.name
            Layout.fillWidth: true
        }
        MutedText {
            objectName: "VersionText"
            text: window.versionText
        }
        PlainText {
            objectName: "NoteText"
            text: window.note
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 4
        }
        GridLayout {
            columns: 2
            columnSpacing: 12
            Layout.topMargin: 4
            MutedText {
                text: "Website"
                Layout.alignment: Qt.AlignVCenter
            }
            LinkButton {
                objectName: "WebsiteLink"
                text: window.websiteText
                target: window.websiteUrl
                Layout.alignment: Qt.AlignVCenter
            }
            MutedText {
                text: "Support"
                Layout.alignment: Qt.AlignVCenter
            }
            LinkButton {
                objectName: "SupportLink"
                text: window.supportText
                target: window.supportUrl
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }
}
