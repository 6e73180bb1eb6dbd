import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The History tab: the period and the Read button, then the chart of CPU,
// memory and throughput with its legend, a small chart per metric and the
// stored checks of the period.
ColumnLayout {
    id: tab
    required property ServerViewModel viewModel
    readonly property HistoryTabViewModel history: viewModel.history
    readonly property HistoryChartViewModel chart: history.chart
    // The widest state tag of the checks: their state column's width.
    property real stateColumn: 0
    function fitStateColumn() {
        let widest = 0
        for (let i = 0; i < checkRows.count; ++i) {
            const row = checkRows.itemAt(i) as CheckRow
            if (row) widest = Math.max(widest, row.tagWidth)
        }
        stateColumn = widest
    }
    spacing: 0

    RowLayout {
        objectName: "HistoryTools"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 10
        PlainText {
            Layout.alignment: Qt.AlignVCenter
            text: "Over"
        }
        PlainComboBox {
            objectName: "HistoryHoursBox"
            Layout.minimumWidth: 120
            model: tab.viewModel.hourChoices
            chosen: tab.viewModel.historyHours
            onActivated: index => tab.viewModel.historyHours = index
        }
        Button {
            objectName: "ReadHistoryButton"
            text: "Read"
            highlighted: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 5
            bottomPadding: 5
            enabled: tab.history.readHistoryCommand.canExecute
            onClicked: tab.history.readHistoryCommand.execute()
        }
        Item { Layout.fillWidth: true }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        MutedText {
            objectName: "HistoryNotRead"
            x: 4
            y: 8
            width: parent.width - 8
            text: "Not read yet."
            visible: !tab.viewModel.hasHistory
        }

        ScrollView {
            id: scroll
            objectName: "HistoryContent"
            anchors.fill: parent
            visible: tab.viewModel.hasHistory
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroll.availableWidth - scroll.ScrollBar.vertical.width
                spacing: 8

                Card {
                    objectName: "HistoryChartCard"
                    Layout.fillWidth: true
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 2
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 10
                    bottomPadding: 10
                    contentItem: ColumnLayout { // qmllint disable deferred-property-id
                        spacing: 6
                        // The box goes under the title when the card is too
                        // narrow for both on one line.
                        GridLayout {
                            Layout.fillWidth: true
                            columns: width >= chartTitle.implicitWidth + baselineBox.implicitWidth + 6 ? 2 : 1
                            columnSpacing: 6
                            rowSpacing: 0
                            PlainText {
                                id: chartTitle
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                text: "CPU, memory and throughput"
                                font.weight: 600
                                elide: Text.ElideRight
                            }
                            CheckBox {
                                id: baselineBox
                                objectName: "BaselineBox"
                                text: "Compare with last week"
                                checked: tab.chart.showBaseline
                                onToggled: tab.chart.showBaseline = checked
                            }
                        }
                        MultiLineChart {
                            objectName: "HistoryChart"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 180
                            // Qt 6.4's qmllint cannot see the charts' C++ value types.
                            series: tab.chart.series // qmllint disable type
                            grid: Theme.baseLow
                        }
                        Flow {
                            Layout.fillWidth: true
                            Repeater {
                                model: tab.chart.legend
                                delegate: LegendEntry {}
                            }
                        }
                        MutedText {
                            objectName: "HistoryChartCaption"
                            Layout.fillWidth: true
                            text: tab.chart.caption
                            font.pixelSize: 11
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: 10
                    Repeater {
                        model: tab.history.chartLines
                        // 340 wide, or as wide as the room when it is narrower.
                        delegate: SmallChart { width: Math.min(340, parent ? parent.width : 340) }
                    }
                }

                ColumnTitle {
                    text: "CHECKS"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Repeater {
                        id: checkRows
                        model: tab.history.checks
                        // Here and below: Qt 6.4's qmllint does not know Qt.callLater as a
                        // method, nor follow an id into a delegate.
                        onItemAdded: Qt.callLater(tab.fitStateColumn) // qmllint disable
                        onItemRemoved: Qt.callLater(tab.fitStateColumn) // qmllint disable
                        delegate: CheckRow {
                            Layout.fillWidth: true
                            stateWidth: tab.stateColumn // qmllint disable unqualified
                            onTagWidthChanged: Qt.callLater(tab.fitStateColumn) // qmllint disable
                        }
                    }
                }
            }
        }
    }
}
