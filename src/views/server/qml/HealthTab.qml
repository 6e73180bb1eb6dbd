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
    // A report shown while the tab is off show (a stored check opened from
    // the History tab) is shown from its top once the tab comes back.
    property bool fromTop: false
    Connections {
        target: tab.viewModel
        function onReportChanged() {
            if (!tab.visible) tab.fromTop = true
        }
    }
    onVisibleChanged: {
        if (visible && fromTop) {
            fromTop = false
            const view = scroll.contentItem as Flickable
            if (view) view.contentY = view.originY
        }
    }

    MutedText {
        objectName: "HealthNotChecked"
        x: 4
        y: 12
        width: parent.width - 8
        text: tab.viewModel.notChecked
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

        // Clear of the scroll bar, which lies over the content's right edge.
        ColumnLayout {
            width: scroll.availableWidth - scroll.ScrollBar.vertical.width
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
                    // 340 wide, or as wide as the room when it is narrower.
                    delegate: AreaCard { width: Math.min(340, parent ? parent.width : 340) }
                }
            }
        }
    }
}
