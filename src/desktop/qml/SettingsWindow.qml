import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillmar.Desktop

// The per-user settings: tenant, rules file, theme, az login, diagnostics.
DialogWindow {
    id: window
    // The SettingsViewModel.
    required property SettingsViewModel viewModel
    readonly property SettingsViewModel vm: viewModel
    title: "Settings"
    width: 560

    Connections {
        target: window.vm
        function onSaved() { window.closeWith(true) }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: window.vm.saveCommand.execute()
    }
    Shortcut {
        sequences: ["Esc"]
        onActivated: window.closeWith(false)
    }
    // Typing starts in the first field, as in the program's other dialogs.
    Component.onCompleted: tenantBox.forceActiveFocus()

    FileDialog {
        id: picker
        title: "Choose a quillmar.json rules file"
        nameFilters: ["Rules file (*.json)"]
        fileMode: FileDialog.OpenFile
        onAccepted: window.vm.chooseRulesFile(selectedFile)
    }

    buttons: RowLayout {
        spacing: 10
        Layout.alignment: Qt.AlignRight
        Button {
            objectName: "SaveButton"
            text: "Save"
            highlighted: true
            enabled: window.vm.saveCommand.canExecute
            onClicked: window.vm.saveCommand.execute()
        }
        Button {
            objectName: "CancelButton"
            text: "Cancel"
            onClicked: window.closeWith(false)
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 16

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            PlainText { text: "Tenant"; font.weight: 600 }
            TextField {
                id: tenantBox
                objectName: "TenantBox"
                text: window.vm.tenantId
                placeholderText: "Your home tenant"
                placeholderTextColor: Theme.baseMedium
                onTextEdited: window.vm.tenantId = text
                Layout.fillWidth: true
            }
            MutedText {
                text: "The tenant id to work in, when you belong to more than one. Leave empty for your home tenant."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            objectName: "RulesSection"
            spacing: 6
            visible: window.vm.showRulesFile
            Layout.fillWidth: true
            PlainText { text: "Rules file"; font.weight: 600 }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                TextField {
                    objectName: "RulesBox"
                    text: window.vm.rulesFile
                    placeholderText: "None"
                    placeholderTextColor: Theme.baseMedium
                    onTextEdited: window.vm.rulesFile = text
                    Layout.fillWidth: true
                }
                Button {
                    text: "Browse..."
                    onClicked: picker.open()
                }
            }
            MutedText {
                text: "A quillmar.json file. New values are checked against it before saving."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            PlainText { text: "Theme"; font.weight: 600 }
            PlainComboBox {
                objectName: "ThemeList"
                model: window.vm.themeNames
                chosen: window.vm.themeIndex
                onActivated: index => window.vm.themeIndex = index
                Layout.minimumWidth: 200
            }
            MutedText {
                text: "System follows your computer's light or dark setting."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            CheckBox {
                objectName: "AzureCliBox"
                text: "Use az login"
                checked: window.vm.useAzureCli
                onToggled: window.vm.useAzureCli = checked
            }
            MutedText {
                text: "Sign in through your existing az login instead of the browser."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            CheckBox {
                objectName: "DiagnosticsBox"
                text: "Write a diagnostics log"
                checked: window.vm.diagnostics
                onToggled: window.vm.diagnostics = checked
            }
            MutedText {
                text: "A debug log of what Quillmar does, for finding out why something went wrong. Passwords, connection strings, tokens and your data are never written. The last ten logs, and any crash reports, are kept in the logs folder."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                MutedText {
                    objectName: "LogsFolderText"
                    text: window.vm.logsFolder
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    HoverHandler { id: logsHover }
                    ToolTip.visible: logsHover.hovered
                    ToolTip.text: text
                }
                Button {
                    text: "Open logs folder"
                    onClicked: DesktopWindows.openLogsFolder(window)
                }
            }
        }

        ErrorLine {
            objectName: "ErrorText"
            text: window.vm.error
            visible: window.vm.hasError
            Layout.fillWidth: true
        }
    }
}
