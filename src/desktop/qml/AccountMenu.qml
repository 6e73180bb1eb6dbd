import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop

// The round account button: the user's photo, or a person icon without one,
// and the account menu below it.
Item {
    id: menu
    // The AccountViewModel.
    required property AccountViewModel account
    // The hosting window opens the settings window.
    signal settingsClick()

    implicitWidth: 34
    implicitHeight: 34
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent

    function openUpdate() {
        if (menu.Window.window)
            DesktopWindows.showUpdate(menu.Window.window)
    }

    RoundButton {
        id: button
        objectName: "AccountButton"
        anchors.fill: parent
        padding: 0
        radius: 17
        highlighted: menu.account.isSignedIn
        Accessible.name: "Account"
        ToolTip.visible: hovered
        ToolTip.text: menu.account.accountText
        onClicked: popup.open()
        contentItem: Item {
            implicitWidth: 34
            implicitHeight: 34
            PathIcon {
                objectName: "PersonIcon"
                width: 16
                height: 16
                anchors.centerIn: parent
                data: QuillmarStyles.iconPerson
                color: button.highlighted ? "#FFFFFF" : Theme.foreground
                visible: !menu.account.hasPhoto
            }
            RoundPicture {
                objectName: "Photo"
                anchors.fill: parent
                bytes: menu.account.photo
                visible: menu.account.hasPhoto
            }
        }
    }

    Menu {
        id: popup
        objectName: "AccountPopup"
        y: button.height
        x: button.width - width
        width: Math.max(200, accountLine.implicitWidth)
        Universal.theme: Theme.dark ? Universal.Dark : Universal.Light

        MenuItem {
            id: accountLine
            objectName: "AccountLine"
            enabled: false
            background: Item {}
            visible: menu.account.isSignedIn
            height: visible ? implicitHeight : 0
            contentItem: ColumnLayout {
                spacing: 2
                PlainText {
                    text: menu.account.accountText
                    font.weight: 600
                }
                PlainText {
                    text: menu.account.tenantText
                    font.pixelSize: 12
                    visible: menu.account.hasTenantText
                }
            }
        }
        MenuSeparator {
            objectName: "AccountSeparator"
            visible: menu.account.isSignedIn
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            objectName: "SignInItem"
            text: "Sign in"
            visible: !menu.account.isSignedIn
            height: visible ? implicitHeight : 0
            enabled: menu.account.signInCommand.canExecute
            onTriggered: menu.account.signInCommand.execute()
        }
        MenuItem {
            objectName: "CancelSignInItem"
            text: "Cancel sign in"
            visible: menu.account.isBusy
            height: visible ? implicitHeight : 0
            enabled: menu.account.signInCancelCommand.canExecute
            onTriggered: menu.account.signInCancelCommand.execute()
        }
        MenuItem {
            objectName: "UpdateItem"
            text: "Check for updates..."
            onTriggered: menu.openUpdate()
        }
        MenuItem {
            objectName: "SettingsItem"
            text: "Settings..."
            onTriggered: menu.settingsClick()
        }
        MenuItem {
            objectName: "SignOutItem"
            text: "Sign out"
            visible: menu.account.isSignedIn
            height: visible ? implicitHeight : 0
            enabled: menu.account.signOutCommand.canExecute
            onTriggered: menu.account.signOutCommand.execute()
        }
    }
}
