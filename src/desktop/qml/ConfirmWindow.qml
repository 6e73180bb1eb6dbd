import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A yes-or-no question; only "Yes" answers yes. Enter, Escape and closing
// the window answer no.
DialogWindow {
    id: window
    property string question
    property string detail
    title: "Quillmar"
    width: 480
    result: false

    Shortcut {
        sequences: ["Return", "Enter", "Esc"]
        onActivated: window.closeWith(false)
    }

    buttons: RowLayout {
        spacing: 10
        Layout.alignment: Qt.AlignRight
        Button {
            objectName: "YesButton"
            text: "Yes"
            highlighted: true
            Layout.minimumWidth: 80
            onClicked: window.closeWith(true)
        }
        Button {
            objectName: "NoButton"
            text: "No"
            focus: true
            Layout.minimumWidth: 80
            onClicked: window.closeWith(false)
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 14
        PlainText {
            objectName: "QuestionText"
            text: window.question
            font.weight: 600
            font.pixelSize: 16
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        MutedText {
            objectName: "DetailText"
            text: window.detail
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
