import QtQuick
import QtQuick.Controls
import Quillmar.Desktop
import Quillmar.Views.Main

// The projects list's context menu. Its gestures are hints: the keys work
// through the window menu.
FittedMenu {
    id: menu
    required property MainViewModel viewModel
    MenuEntry { objectName: "ProjectCheckAll"; text: "Check all now"; keyHint: "F5"; command: menu.viewModel.checkAllCommand }
    MenuEntry { objectName: "ProjectTest"; text: "Test project"; keyHint: "Ctrl+T"; command: menu.viewModel.testProjectCommand }
    MenuSeparator {}
    MenuEntry { objectName: "ProjectAddServer"; text: "Add server..."; keyHint: "Ctrl+E"; command: menu.viewModel.addServerCommand }
    MenuEntry { objectName: "ProjectSetStore"; text: "Set history store..."; command: menu.viewModel.setStoreCommand }
    MenuEntry { objectName: "ProjectEdit"; text: "Open project file"; command: menu.viewModel.editProjectCommand }
    MenuSeparator {}
    MenuEntry { objectName: "ProjectClose"; text: "Close project"; command: menu.viewModel.closeProjectCommand }
}
