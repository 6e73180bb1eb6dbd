import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Top queries tab: how to read them (order, source, database, hours,
// totals or per run) and the Read button, the note of the read, then the
// table of queries with the selected one's card below it, or a note while
// there is none.
ColumnLayout {
    id: tab
    required property ServerViewModel viewModel
    readonly property TopQueriesViewModel queries: viewModel.topQueries
    // The fixed columns, the query's column at 160 at least, and the rows' padding.
    readonly property real tableWidth: Math.max(width, 180 + 70 + 80 + 80 + 90 + 80 + 110 + 160 + 24)
    spacing: 0

    // Left to right, onto further lines when the room is narrower.
    Flow {
        objectName: "QueryTools"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 10
        // A label stays on the line of its box.
        Row {
            spacing: 10
            PlainText {
                height: orderBox.height
                verticalAlignment: Text.AlignVCenter
                text: "Order by"
            }
            PlainComboBox {
                id: orderBox
                objectName: "QueryOrderBox"
                width: Math.max(100, implicitWidth)
                model: tab.viewModel.queryOrders
                chosen: tab.viewModel.queryOrder
                onActivated: index => tab.viewModel.queryOrder = index
            }
        }
        Row {
            spacing: 10
            PlainText {
                height: orderBox.height
                verticalAlignment: Text.AlignVCenter
                text: "From"
            }
            PlainComboBox {
                objectName: "QuerySourceBox"
                width: Math.max(200, implicitWidth)
                model: tab.viewModel.querySources
                chosen: tab.viewModel.querySource
                onActivated: index => tab.viewModel.querySource = index
            }
        }
        TextField {
            objectName: "QueryDatabaseBox"
            width: 180
            visible: tab.viewModel.needsDatabase
            placeholderText: "Database"
            text: tab.viewModel.queryDatabase
            onTextEdited: tab.viewModel.queryDatabase = text
        }
        PlainComboBox {
            objectName: "QueryHoursBox"
            width: Math.max(120, implicitWidth)
            visible: tab.viewModel.needsHours
            model: tab.viewModel.hourChoices
            chosen: tab.viewModel.queryHours
            onActivated: index => tab.viewModel.queryHours = index
        }
        Row {
            spacing: 10
            PlainText {
                height: orderBox.height
                verticalAlignment: Text.AlignVCenter
                text: "Show"
            }
            PlainComboBox {
                objectName: "QueryViewBox"
                width: Math.max(100, implicitWidth)
                model: tab.viewModel.queryViews
                chosen: tab.viewModel.queryView
                // A switch reads the queries again, which waits for the page.
                enabled: !tab.viewModel.isBusy
                onActivated: index => tab.viewModel.queryView = index
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Per run shows, and ranks by, what each run took"
            }
        }
        Button {
            objectName: "ReadQueriesButton"
            text: "Read"
            highlighted: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 5
            bottomPadding: 5
            enabled: tab.queries.readQueriesCommand.canExecute
            onClicked: tab.queries.readQueriesCommand.execute()
        }
    }

    MutedText {
        objectName: "QueryNote"
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        visible: tab.viewModel.hasQueryNote
        text: tab.viewModel.queryNote
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        MutedText {
            objectName: "QueriesNotRead"
            x: 4
            y: 8
            width: parent.width - 8
            text: "Choose how to read them, and press Read."
            visible: !tab.viewModel.hasQueries
        }
        MutedText {
            objectName: "NoQueries"
            x: 4
            y: 8
            width: parent.width - 8
            text: "No queries to show."
            visible: tab.viewModel.noQueries
        }

        ColumnLayout {
            objectName: "QueryTable"
            anchors.fill: parent
            spacing: 0
            visible: tab.queries.queries.count > 0

            // The headers over the rows: they move sideways with them.
            Item {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                implicitHeight: queryHeaders.implicitHeight
                clip: true
                RowLayout {
                    id: queryHeaders
                    objectName: "QueryHeaders"
                    x: 12 - queryList.contentX
                    width: tab.tableWidth - 24
                    spacing: 0
                    ColumnTitle { text: "DATABASE"; Layout.preferredWidth: 180; Layout.minimumWidth: 180 }
                    ColumnTitle { text: "RUNS"; Layout.preferredWidth: 70; Layout.minimumWidth: 70 }
                    ColumnTitle { objectName: "CpuHeader"; text: tab.viewModel.cpuHeader; Layout.preferredWidth: 80; Layout.minimumWidth: 80 }
                    ColumnTitle { objectName: "TimeHeader"; text: tab.viewModel.timeHeader; Layout.preferredWidth: 80; Layout.minimumWidth: 80 }
                    ColumnTitle { objectName: "ReadsHeader"; text: tab.viewModel.readsHeader; Layout.preferredWidth: 90; Layout.minimumWidth: 90 }
                    ColumnTitle { objectName: "WritesHeader"; text: tab.viewModel.writesHeader; Layout.preferredWidth: 80; Layout.minimumWidth: 80 }
                    ColumnTitle { text: "LAST RUN"; Layout.preferredWidth: 110; Layout.minimumWidth: 110 }
                    ColumnTitle { text: "QUERY, CLICK FOR ALL OF IT"; Layout.fillWidth: true }
                }
            }

            // Narrower than its columns, the table scrolls sideways.
            ListView {
                id: queryList
                objectName: "QueryList"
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
                SideWheel { view: queryList }
                model: tab.queries.queries
                // The selection is the view model's: a row shows whether it
                // is the selected query, and a click selects it there.
                delegate: QueryRow {
                    width: tab.tableWidth // qmllint disable unqualified
                    // Qt 6.4's qmllint cannot follow an id into a delegate.
                    selected: item === tab.queries.selectedQuery // qmllint disable unqualified
                    onChosen: tab.queries.selectedQuery = item // qmllint disable unqualified
                }
            }

            QueryCard {
                Layout.fillWidth: true
                Layout.topMargin: 8
                // At most three fifths of the table's room: rows stay in sight above it.
                Layout.maximumHeight: parent.height * 0.6
                visible: tab.queries.hasSelectedQuery
                query: tab.queries.selectedQuery
                copyWords: tab.viewModel.copyWords
                showPlanCommand: tab.queries.showPlanCommand
                copyCommand: tab.queries.copyQueryCommand
                closeCommand: tab.queries.closeQueryCommand
            }
        }
    }
}
