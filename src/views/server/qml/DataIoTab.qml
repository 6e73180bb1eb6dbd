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
    spacing: 0

    ReadAgainRow {
        objectName: "FilesNoteRow"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 6
        note: tab.viewModel.filesNote
        command: tab.viewModel.readFilesCommand
    }

    RowLayout {
        objectName: "FileHeaders"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.bottomMargin: 4
        spacing: 0
        ColumnTitle { text: "DATABASE"; Layout.preferredWidth: 170 }
        ColumnTitle { text: "FILE"; Layout.fillWidth: true }
        ColumnTitle { text: "TYPE"; Layout.preferredWidth: 60 }
        ColumnTitle { text: "SIZE"; Layout.preferredWidth: 90 }
        Item { Layout.preferredWidth: 90 }
        ColumnTitle { text: "READS"; Layout.preferredWidth: 130 }
        ColumnTitle { text: "WRITES"; Layout.preferredWidth: 130 }
        Item { Layout.preferredWidth: 90 }
    }

    ListView {
        objectName: "FileList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: tab.viewModel.files
        delegate: FileRow { width: ListView.view.width }
    }
}
