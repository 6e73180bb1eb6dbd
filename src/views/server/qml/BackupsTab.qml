import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Backups tab: the note of the last read with its button, then one row
// per database with its state, recovery model, a cell per day and a summary.
ColumnLayout {
    id: tab
    required property ServerViewModel viewModel
    spacing: 0

    ReadAgainRow {
        objectName: "BackupsNoteRow"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        note: tab.viewModel.backupsNote
        command: tab.viewModel.readBackupsCommand
    }

    ScrollView {
        id: scroll
        objectName: "BackupList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: availableWidth
        contentHeight: rows.height
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: MoreScrollBar { id: scrollBar; parent: scroll; x: scroll.width - width; height: scroll.height }

        // Narrow, a row stacks its parts instead of squeezing the day cells
        // or running past the edge.
        Column {
            id: rows
            width: scroll.availableWidth - scrollBar.room
            Repeater {
                model: tab.viewModel.backups
                // Qt 6.4's qmllint cannot follow an id into a delegate.
                delegate: BackupRow { width: rows.width } // qmllint disable unqualified
            }
        }
    }
}
