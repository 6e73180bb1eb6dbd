import QtQuick
import QtQuick.Controls
import Quillmar.Desktop
import Quillmar.Views.Main

// The servers list's context menu. Its gestures are hints: the keys work
// through the window menu and the list's own Delete key.
FittedMenu {
    id: menu
    required property MainViewModel viewModel
    MenuEntry { objectName: "ServerCheck"; text: "Check now"; keyHint: "Ctrl+R"; command: menu.viewModel.checkServerCommand }
    MenuEntry { objectName: "ServerForgetPassword"; text: "Forget saved password"; command: menu.viewModel.forgetPasswordCommand }
    MenuSeparator {}
    MenuEntry { objectName: "ServerRemove"; text: "Remove server"; keyHint: "Delete"; command: menu.viewModel.removeServerCommand }
}
