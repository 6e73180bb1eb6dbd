import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The page of one watched server: its name, place, state and the check
// button above eight tabs. The tab indexes are the view model's (0 Health
// to 7 Backups); History hides without a history store but keeps its index.
// Every text, list and flag is the page's view model's.
Item {
    id: page
    required property ServerViewModel viewModel

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                // The name takes the room it needs, and is cut only when the
                // row has no more; where it is takes what the name leaves.
                // A layout gives whole pixels: the name's width is rounded
                // up, as a fraction short of its text would cut it.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Heading {
                        objectName: "ServerName"
                        Layout.fillWidth: true
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                        Layout.alignment: Qt.AlignVCenter
                        text: page.viewModel.name
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                    MutedText {
                        objectName: "ServerWhere"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.alignment: Qt.AlignVCenter
                        // The gap after the name, given up with the rest; too
                        // narrow for a word, nothing shows.
                        leftPadding: 10
                        opacity: width >= leftPadding + 24 ? 1 : 0
                        text: page.viewModel.where
                        elide: Text.ElideRight
                    }
                }
                StateTag {
                    id: overallTag
                    objectName: "OverallTag"
                    visible: page.viewModel.hasReport
                    text: page.viewModel.overall.stateText
                    isOk: page.viewModel.overall.isOk
                    isWarning: page.viewModel.overall.isWarning
                    isCritical: page.viewModel.overall.isCritical
                    isFailed: page.viewModel.overall.isFailed
                    // The tag and the button keep their room; the name gives way.
                    Layout.minimumWidth: implicitWidth
                    HoverHandler { id: overallHover }
                    ToolTip.visible: overallHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: page.viewModel.overall.line
                }
                Button {
                    objectName: "CheckButton"
                    text: "Check now"
                    highlighted: true
                    Layout.minimumWidth: implicitWidth
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 5
                    bottomPadding: 5
                    enabled: page.viewModel.checkCommand.canExecute
                    onClicked: page.viewModel.checkCommand.execute()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Check the server now (Ctrl+R)"
                }
            }
            BusyNote {
                objectName: "BusyNote"
                Layout.fillWidth: true
                busy: page.viewModel.isBusy
                text: page.viewModel.doing
            }
            // A read that ended for a password says to enter it again: the
            // button beside it asks for it and runs that read again.
            RowLayout {
                Layout.fillWidth: true
                visible: page.viewModel.hasError
                spacing: 10
                // As wide as its text, wrapping when the row is narrower:
                // the button follows the words that ask for it.
                ErrorLine {
                    objectName: "PageError"
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: page.viewModel.error
                }
                Button {
                    objectName: "EnterPasswordButton"
                    text: "Enter the password"
                    visible: page.viewModel.needsPassword
                    Layout.alignment: Qt.AlignTop
                    Layout.minimumWidth: implicitWidth
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 5
                    bottomPadding: 5
                    enabled: page.viewModel.enterPasswordCommand.canExecute
                    onClicked: page.viewModel.enterPasswordCommand.execute()
                }
                Item { Layout.fillWidth: true }
            }
            // What a read has to say besides its result (a password that
            // could not be remembered).
            StatusNote {
                objectName: "PageMessage"
                Layout.fillWidth: true
                color: Theme.baseMedium
                font.pixelSize: 12
                text: page.viewModel.message
            }
        }

        TabStrip {
            id: tabs
            objectName: "ServerTabs"
            Layout.fillWidth: true
            currentIndex: page.viewModel.tab
            onCurrentIndexChanged: if (page.viewModel.tab !== currentIndex) page.viewModel.tab = currentIndex
            TabItem { text: "Health" }
            TabItem { text: "Activity" }
            TabItem { text: "Top queries" }
            TabItem { text: "Inventory" }
            TabItem {
                objectName: "HistoryTabButton"
                text: "History"
                // Hidden, it keeps its index: the tabs after it keep theirs.
                visible: page.viewModel.hasStore
                // No room while hidden: the strip counts its tabs' widths.
                implicitWidth: page.viewModel.hasStore ? implicitContentWidth + leftPadding + rightPadding : 0
            }
            TabItem { text: "Data I/O" }
            TabItem { text: "Sessions" }
            TabItem { text: "Backups" }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            HealthTab { viewModel: page.viewModel }
            ActivityTab { viewModel: page.viewModel }
            TopQueriesTab { viewModel: page.viewModel }
            InventoryTab { viewModel: page.viewModel }
            HistoryTab { viewModel: page.viewModel }
            DataIoTab { viewModel: page.viewModel }
            SessionsTab { viewModel: page.viewModel }
            BackupsTab { viewModel: page.viewModel }
        }
    }
}
