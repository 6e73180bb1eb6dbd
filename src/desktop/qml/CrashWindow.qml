import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// A crash report, to copy and send to support.
DialogWindow {
    id: window
    required property string appTitle
    required property string report
    required property bool lastTime
    required property string supportAddress
    required property url supportUrl
    title: appTitle
    width: 680

    Shortcut {
        sequences: ["Return", "Enter", "Esc"]
        onActivated: window.close()
    }

    buttons: RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Button {
            objectName: "CopyButton"
            text: "Copy details"
            highlighted: true
            leftPadding: 14; rightPadding: 14; topPadding: 5; bottomPadding: 5
            onClicked: {
                if (DesktopWindows.copyText(window.report))
                    status.text = "Copied."
            }
        }
        Button {
            objectName: "EmailButton"
            text: "Email support"
            leftPadding: 14; rightPadding: 14; topPadding: 5; bottomPadding: 5
            ToolTip.visible: hovered
            ToolTip.text: "Write to " + window.supportAddress + ", then paste the details"
            onClicked: DesktopWindows.openUrl(window.supportUrl)
        }
        Button {
            objectName: "LogsButton"
            text: "Open logs folder"
            leftPadding: 14; rightPadding: 14; topPadding: 5; bottomPadding: 5
            onClicked: DesktopWindows.openLogsFolder(window)
        }
        MutedText {
            id: status
            objectName: "StatusText"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.alignment: Qt.AlignVCenter
        }
        Button {
            objectName: "CloseButton"
            text: "Close"
            leftPadding: 16; rightPadding: 16; topPadding: 5; bottomPadding: 5
            onClicked: window.close()
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        Heading {
            objectName: "HeadingText"
            text: window.appTitle + (window.lastTime ? " closed unexpectedly last time" : " hit a problem it did not expect")
            Layout.fillWidth: true
        }
        PlainText {
            objectName: "NoteText"
            text: (window.lastTime
                   ? "Here is what happened. To help us fix it, copy the details and send them to "
                   : "You can keep working, but if something looks wrong, close the app and open it again. To help us fix it, copy the details and send them to ")
                  + window.supportAddress + "."
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        MutedText {
            text: "The details hold no passwords, connection strings or tokens."
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 260
            TextArea {
                objectName: "DetailsBox"
                readOnly: true
                wrapMode: TextEdit.NoWrap
                textFormat: TextEdit.PlainText
                font.family: QuillmarStyles.monoFamily
                font.pixelSize: 12
                text: window.report
            }
        }
    }
}
