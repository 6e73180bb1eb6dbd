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
    // The fixed columns, the WHO column at 120 at least, and the rows' padding.
    readonly property real tableWidth: Math.max(width, 60 + 120 + 150 + 140 + 90 + 170 + 110 + 24)
    spacing: 0

    ReadAgainRow {
        objectName: "SessionsNoteRow"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 6
        note: tab.viewModel.sessionsNote
        command: tab.viewModel.readSessionsCommand
    }

    // The headers over the rows: they move sideways with them.
    Item {
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        implicitHeight: sessionHeaders.implicitHeight
        clip: true
        RowLayout {
            id: sessionHeaders
            objectName: "SessionHeaders"
            x: 12 - sessionList.contentX
            width: tab.tableWidth - 24
            spacing: 0
            ColumnTitle { text: "SESSION"; Layout.preferredWidth: 60; Layout.minimumWidth: 60 }
            ColumnTitle { text: "WHO"; Layout.fillWidth: true }
            ColumnTitle { text: "DATABASE"; Layout.preferredWidth: 150; Layout.minimumWidth: 150 }
            ColumnTitle { text: "DOING"; Layout.preferredWidth: 140; Layout.minimumWidth: 140 }
            ColumnTitle { text: "CPU"; Layout.preferredWidth: 90; Layout.minimumWidth: 90 }
            ColumnTitle { text: "BLOCKING"; Layout.preferredWidth: 170; Layout.minimumWidth: 170 }
            ColumnTitle { text: "LAST BATCH"; Layout.preferredWidth: 110; Layout.minimumWidth: 110 }
        }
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

        // Narrower than its columns, the table scrolls sideways.
        ListView {
            id: sessionList
            objectName: "SessionList"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: tab.tableWidth
            flickableDirection: Flickable.AutoFlickIfNeeded
            ScrollBar.vertical: MoreScrollBar {}
            ScrollBar.horizontal: MoreScrollBar { id: sideBar }
            // The last row clear of the sideways bar, which stays in sight
            // while columns lie beyond the edge.
            bottomMargin: sideBar.room
            SideWheel { view: sessionList }
            model: tab.viewModel.sessions
            // Qt 6.4's qmllint cannot follow an id into a delegate.
            delegate: SessionRow { width: tab.tableWidth } // qmllint disable unqualified
        }
    }
}
