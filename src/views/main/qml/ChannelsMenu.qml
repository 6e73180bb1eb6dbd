import QtQuick
import QtQuick.Controls
import Quillmar.Desktop
import Quillmar.Views.Main

// The alert channels list's context menu; it acts on the selected channel.
FittedMenu {
    id: menu
    required property MainViewModel viewModel
    MenuEntry { objectName: "ChannelSaveSecret"; text: "Save secret..."; command: menu.viewModel.saveSecretCommand }
    MenuEntry { objectName: "ChannelTestAlert"; text: "Send test alert"; command: menu.viewModel.testAlertCommand }
    MenuSeparator {}
    MenuEntry { objectName: "ChannelForgetSecret"; text: "Forget secret"; command: menu.viewModel.forgetSecretCommand }
}
