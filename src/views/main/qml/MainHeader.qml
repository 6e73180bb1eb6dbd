import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Main

// The main window's top band: the window menu, the account's problem and the
// account button. The entries that open windows of their own or close the
// program are the window's to answer; the rest run the view model's
// commands. The gestures are shown here and made to work by the window's
// MenuKeys over `menuBar`.
HeaderFrame {
    id: header
    required property MainViewModel viewModel
    readonly property MainViewModel vm: viewModel
    readonly property alias menuBar: bar

    signal settingsRequested()
    signal helpRequested()
    signal aboutRequested()
    signal exitRequested()

    // Escape closes the open menu of the bar as a click on its title does.
    // Closed by the menu itself, it left the bar in its open mode while the
    // pointer was on the title: moving to another title opened that menu,
    // and the click on it closed it again.
    Shortcut {
        sequence: "Escape"
        enabled: fileMenu.visible || monitorMenu.visible || alertsMenu.visible || viewMenu.visible || helpMenu.visible
        onActivated: {
            for (let i = 0; i < bar.count; ++i) {
                const title = bar.itemAt(i) as MenuBarItem
                if (title !== null && title.menu !== null && title.menu.visible)
                    title.triggered()
            }
        }
    }

    contentItem: GridLayout { // qmllint disable deferred-property-id
        columns: 3
        columnSpacing: 12

        MenuBar {
            id: bar
            objectName: "MainMenuBar"
            background: Item {}
            Layout.alignment: Qt.AlignVCenter

            FittedMenu {
                id: fileMenu
                objectName: "FileMenu"
                closePolicy: Popup.CloseOnPressOutside
                title: "File"
                MenuEntry { objectName: "MenuNewProject"; text: "New project..."; keyHint: "Ctrl+N"; command: header.vm.newProjectCommand }
                MenuEntry { objectName: "MenuOpenProject"; text: "Open project..."; keyHint: "Ctrl+O"; command: header.vm.openProjectCommand }
                MenuEntry { objectName: "MenuEditProject"; text: "Open project file"; command: header.vm.editProjectCommand }
                MenuEntry { objectName: "MenuCloseProject"; text: "Close project"; command: header.vm.closeProjectCommand }
                MenuSeparator {}
                MenuEntry { objectName: "MenuSettings"; text: "Settings..."; enabled: true; onTriggered: header.settingsRequested() }
                MenuSeparator {}
                MenuEntry { objectName: "MenuExit"; text: "Exit"; enabled: true; onTriggered: header.exitRequested() }
            }
            FittedMenu {
                id: monitorMenu
                objectName: "MonitorMenu"
                closePolicy: Popup.CloseOnPressOutside
                title: "Monitor"
                MenuEntry { objectName: "MenuOverview"; text: "Overview"; keyHint: "Ctrl+Home"; command: header.vm.showOverviewCommand }
                MenuSeparator {}
                MenuEntry { objectName: "MenuCheckAll"; text: "Check all now"; keyHint: "F5"; command: header.vm.checkAllCommand }
                MenuEntry { objectName: "MenuCheckServer"; text: "Check server now"; keyHint: "Ctrl+R"; command: header.vm.checkServerCommand }
                MenuEntry { objectName: "MenuRefresh"; text: "Refresh from the history store"; keyHint: "Shift+F5"; command: header.vm.refreshCommand }
                MenuSeparator {}
                MenuEntry { objectName: "MenuAddServer"; text: "Add server..."; keyHint: "Ctrl+E"; command: header.vm.addServerCommand }
                MenuEntry { objectName: "MenuRemoveServer"; text: "Remove server"; command: header.vm.removeServerCommand }
                MenuEntry { objectName: "MenuSetStore"; text: "Set history store..."; command: header.vm.setStoreCommand }
                MenuSeparator {}
                MenuEntry { objectName: "MenuTestProject"; text: "Test project"; keyHint: "Ctrl+T"; command: header.vm.testProjectCommand }
                MenuEntry { objectName: "MenuForgetPassword"; text: "Forget saved password"; command: header.vm.forgetPasswordCommand }
                MenuSeparator {}
                MenuEntry { objectName: "MenuService"; text: "Service..."; command: header.vm.openServiceCommand }
            }
            FittedMenu {
                id: alertsMenu
                objectName: "AlertsMenu"
                closePolicy: Popup.CloseOnPressOutside
                title: "Alerts"
                MenuEntry { objectName: "MenuSaveSecret"; text: "Save channel secret..."; command: header.vm.saveSecretCommand }
                MenuEntry { objectName: "MenuTestAlert"; text: "Send test alert"; command: header.vm.testAlertCommand }
                MenuEntry { objectName: "MenuForgetSecret"; text: "Forget channel secret"; command: header.vm.forgetSecretCommand }
            }
            FittedMenu {
                id: viewMenu
                objectName: "ViewMenu"
                closePolicy: Popup.CloseOnPressOutside
                title: "View"
                MenuEntry { objectName: "MenuAssistant"; text: "AI Assistant"; keyHint: "Ctrl+Shift+A"; command: header.vm.toggleAssistantCommand }
            }
            FittedMenu {
                id: helpMenu
                objectName: "HelpMenu"
                closePolicy: Popup.CloseOnPressOutside
                title: "Help"
                MenuEntry { objectName: "MenuHelp"; text: "Quillmar SQL Keldmoor help"; enabled: true; onTriggered: header.helpRequested() }
                MenuEntry { objectName: "MenuAbout"; text: "About Quillmar SQL Keldmoor"; enabled: true; onTriggered: header.aboutRequested() }
            }
        }

        ErrorLine {
            objectName: "AccountError"
            text: header.vm.account.error
            visible: header.vm.account.hasError
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        }
        // Keeps the account button at the end while there is no problem to show.
        Item {
            visible: !header.vm.account.hasError
            Layout.fillWidth: true
        }

        AccountMenu {
            objectName: "AccountMenu"
            account: header.vm.account
            Layout.alignment: Qt.AlignVCenter
            onSettingsClick: header.settingsRequested()
        }
    }
}
