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
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: scroll.availableWidth - scroll.ScrollBar.vertical.width
                spacing: 8
                PlainText {
                    objectName: "InventoryFacts"
                    Layout.fillWidth: true
                    text: tab.viewModel.inventoryFacts
                    wrapMode: Text.Wrap
                }
                Heading {
                    objectName: "FindingsHeader"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: tab.viewModel.findingsHeader
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Repeater {
                        model: tab.viewModel.findings
                        delegate: FindingRow { Layout.fillWidth: true }
                    }
                }
                ColumnTitle {
                    objectName: "DatabasesTitle"
                    Layout.topMargin: 10
                    text: "DATABASES"
                }
                ErrorLine {
                    objectName: "DatabasesNote"
                    Layout.fillWidth: true
                    visible: tab.viewModel.hasDatabasesNote
                    text: tab.viewModel.databasesNote
                }
                LineList {
                    objectName: "Databases"
                    Layout.fillWidth: true
                    model: tab.viewModel.databases
                }
                ColumnTitle {
                    objectName: "SettingsTitle"
                    Layout.topMargin: 10
                    text: "SETTINGS"
                    visible: tab.viewModel.settings.count > 0
                }
                LineList {
                    objectName: "Settings"
                    Layout.fillWidth: true
                    model: tab.viewModel.settings
                }
                ColumnTitle {
                    objectName: "LoginsTitle"
                    Layout.topMargin: 10
                    text: "POWERFUL LOGINS"
                    visible: tab.viewModel.logins.count > 0
                }
                LineList {
                    objectName: "Logins"
                    Layout.fillWidth: true
                    model: tab.viewModel.logins
                }
            }
        }
    }
}
