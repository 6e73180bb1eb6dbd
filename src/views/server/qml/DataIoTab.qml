import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Data I/O tab: the note of the last read with its button, then one row
// per database file with its size, state and read and write latency.
ColumnLayout {
    id: tab
    required property ServerViewModel viewModel
    // The fixed columns, the file's column at 120 at least, and the rows' padding.
    readonly property real tableWidth: Math.max(width, 170 + 120 + 60 + 90 + 90 + 130 + 130 + 90 + 24)
    spacing: 0

    ReadAgainRow {
        objectName: "FilesNoteRow"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 6
        note: tab.viewModel.filesNote
        command: tab.viewModel.readFilesCommand
    }

    // The headers over the rows: they move sideways with them.
    Item {
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        implicitHeight: fileHeaders.implicitHeight
        clip: true
        RowLayout {
            id: fileHeaders
            objectName: "FileHeaders"
            x: 12 - fileList.contentX
            width: tab.tableWidth - 24
            spacing: 0
            ColumnTitle { text: "DATABASE"; Layout.preferredWidth: 170; Layout.minimumWidth: 170 }
            ColumnTitle { text: "FILE"; Layout.fillWidth: true }
            ColumnTitle { text: "TYPE"; Layout.preferredWidth: 60; Layout.minimumWidth: 60 }
            ColumnTitle { text: "SIZE"; Layout.preferredWidth: 90; Layout.minimumWidth: 90 }
            Item { Layout.preferredWidth: 90; Layout.minimumWidth: 90 }
            ColumnTitle { text: "READS"; Layout.preferredWidth: 130; Layout.minimumWidth: 130 }
            ColumnTitle { text: "WRITES"; Layout.preferredWidth: 130; Layout.minimumWidth: 130 }
            Item { Layout.preferredWidth: 90; Layout.minimumWidth: 90 }
        }
    }

    // Narrower than its columns, the table scrolls sideways.
    ListView {
        id: fileList
        objectName: "FileList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: tab.tableWidth
        flickableDirection: Flickable.AutoFlickIfNeeded
        ScrollBar.vertical: MoreScrollBar {}
        ScrollBar.horizontal: MoreScrollBar { id: sideBar }
        // The last row clear of the sideways bar, which stays in sight
        // while columns lie beyond the edge.
        bottomMargin: sideBar.room
        SideWheel { view: fileList }
        model: tab.viewModel.files
        // Qt 6.4's qmllint cannot follow an id into a delegate.
        delegate: FileRow { width: tab.tableWidth } // qmllint disable unqualified
    }
}
