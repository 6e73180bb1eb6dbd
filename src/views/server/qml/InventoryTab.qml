import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The Inventory tab: the read button, then the server's facts, findings,
// databases, settings and powerful logins once read.
ColumnLayout {
    id: tab
    required property ServerViewModel viewModel
    spacing: 0

    Button {
        objectName: "ReadInventoryButton"
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        Layout.alignment: Qt.AlignLeft
        text: "Read the inventory"
        leftPadding: 14
        rightPadding: 14
        topPadding: 5
        bottomPadding: 5
        enabled: tab.viewModel.readInventoryCommand.canExecute
        onClicked: tab.viewModel.readInventoryCommand.execute()
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        MutedText {
            objectName: "InventoryNotRead"
            x: 4
            y: 8
            width: parent.width - 8
            text: "Not read yet."
            visible: !tab.viewModel.hasInventory
        }

        ScrollView {
            id: scroll
            objectName: "InventoryContent"
            anchors.fill: parent
            visible: tab.viewModel.hasInventory
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            // In sight while more lies below, as in the other tabs' lists.
            ScrollBar.vertical: MoreScrollBar { id: inventoryBar; parent: scroll; x: scroll.width - width; height: scroll.height }
            contentWidth: availableWidth
            clip: true

            // A column, not a layout: each wrapping text takes the column's
            // width and its height follows, where a layout of them went
            // round its passes again and again before it settled.
            Column {
                id: content
                // Clear of the bar whether it shows or not: the texts' width
                // does not wait on their own height.
                width: scroll.availableWidth - inventoryBar.width
                spacing: 8
                PlainText {
                    objectName: "InventoryFacts"
                    width: content.width
                    text: tab.viewModel.inventoryFacts
                    wrapMode: Text.Wrap
                }
                Heading {
                    objectName: "FindingsHeader"
                    width: content.width
                    topPadding: 6
                    text: tab.viewModel.findingsHeader
                }
                Column {
                    width: content.width
                    Repeater {
                        model: tab.viewModel.findings
                        delegate: FindingRow { width: parent ? parent.width : 0 }
                    }
                }
                ColumnTitle {
                    objectName: "DatabasesTitle"
                    topPadding: 10
                    text: "DATABASES"
                }
                ErrorLine {
                    objectName: "DatabasesNote"
                    width: content.width
                    visible: tab.viewModel.hasDatabasesNote
                    text: tab.viewModel.databasesNote
                }
                LineList {
                    objectName: "Databases"
                    width: content.width
                    model: tab.viewModel.databases
                }
                ColumnTitle {
                    objectName: "SettingsTitle"
                    topPadding: 10
                    text: "SETTINGS"
                    visible: tab.viewModel.settings.count > 0
                }
                LineList {
                    objectName: "Settings"
                    width: content.width
                    model: tab.viewModel.settings
                }
                ColumnTitle {
                    objectName: "LoginsTitle"
                    topPadding: 10
                    text: "POWERFUL LOGINS"
                    visible: tab.viewModel.logins.count > 0
                }
                LineList {
                    objectName: "Logins"
                    width: content.width
                    model: tab.viewModel.logins
                }
            }
        }
    }
}
