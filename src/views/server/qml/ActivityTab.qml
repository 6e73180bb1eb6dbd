import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Activity tab: the check's time, a note on the figures, fourteen tiles
// and where their lines come from; before the first check, a note alone.
Item {
    id: tab
    required property ServerViewModel viewModel

    MutedText {
        objectName: "ActivityNotChecked"
        x: 4
        y: 12
        width: parent.width - 8
        text: tab.viewModel.notChecked
        wrapMode: Text.Wrap
        visible: !tab.viewModel.hasReport
    }

    ScrollView {
        id: scroll
        objectName: "ActivityContent"
        anchors.fill: parent
        visible: tab.viewModel.hasReport
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - scroll.ScrollBar.vertical.width
            spacing: 8
            MutedText {
                objectName: "ActivityChecked"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: tab.viewModel.checked
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            ErrorLine {
                objectName: "ActivityNote"
                Layout.fillWidth: true
                visible: tab.viewModel.hasActivityNote
                text: tab.viewModel.activityNote
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: tab.viewModel.tiles
                    delegate: ActivityTile {}
                }
            }
            MutedText {
                objectName: "TrendNote"
                Layout.fillWidth: true
                text: tab.viewModel.trendNote
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
