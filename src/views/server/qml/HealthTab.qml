import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Health tab: the check's time, the server's facts, the report's error
// and a card per area; before the first check, a note alone.
Item {
    id: tab
    required property ServerViewModel viewModel

    MutedText {
        objectName: "HealthNotChecked"
        x: 4
        y: 12
        width: parent.width - 8
        text: "Not checked yet. Press Check now."
        wrapMode: Text.Wrap
        visible: !tab.viewModel.hasReport
    }

    ScrollView {
        id: scroll
        objectName: "HealthContent"
        anchors.fill: parent
        visible: tab.viewModel.hasReport
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 8
            MutedText {
                objectName: "HealthChecked"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: tab.viewModel.checked
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "HealthFacts"
                Layout.fillWidth: true
                visible: tab.viewModel.hasFacts
                text: tab.viewModel.facts
                wrapMode: Text.Wrap
            }
            ErrorLine {
                objectName: "ReportError"
                Layout.fillWidth: true
                visible: tab.viewModel.hasReportError
                text: tab.viewModel.reportError
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: tab.viewModel.areas
                    delegate: AreaCard {}
                }
            }
        }
    }
}
