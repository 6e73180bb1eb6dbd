import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Sessions tab: the note of the last read with its button, the column
// headers, and one row per user session, or a note when there is none.
ColumnLayout {
    id: tab
    required property ServerViewModel viewModel
    spacing: 0

    ReadAgainRow {
        objectName: "SessionsNoteRow"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 6
        note: tab.viewModel.sessionsNote
        command: tab.viewModel.readSessionsCommand
    }

    RowLayout {
        objectName: "SessionHeaders"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.bottomMargin: 4
        spacing: 0
        ColumnTitle { text: "SESSION"; Layout.preferredWidth: 60 }
        ColumnTitle { text: "WHO"; Layout.fillWidth: true }
        ColumnTitle { text: "DATABASE"; Layout.preferredWidth: 150 }
        ColumnTitle { text: "DOING"; Layout.preferredWidth: 140 }
        ColumnTitle { text: "CPU"; Layout.preferredWidth: 90 }
        ColumnTitle { text: "BLOCKING"; Layout.preferredWidth: 170 }
        ColumnTitle { text: "LAST BATCH"; Layout.preferredWidth: 110 }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        MutedText {
            objectName: "NoSessions"
            x: 4
            y: 8
            width: parent.width - 8
            text: "No user sessions besides this one."
            visible: tab.viewModel.noSessions
        }

        ListView {
            objectName: "SessionList"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: tab.viewModel.sessions
            delegate: SessionRow { width: ListView.view.width }
        }
    }
}
