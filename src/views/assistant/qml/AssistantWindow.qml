import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Universal
import Quillmar.Desktop
import Quillmar.Views.Assistant

// The assistant popped out of its dock into a window of its own; its Dock
// button closes it, and the dock takes the conversation back.
Window {
    id: window
    // The AssistantPanelController the dock's panel uses too.
    required property AssistantPanelController controller
    title: "Quillmar AI Assistant"
    width: 520
    height: 720
    minimumWidth: 320
    minimumHeight: 400
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    Universal.foreground: Theme.foreground
    Universal.background: Theme.background

    AssistantPanel {
        objectName: "Panel"
        anchors.fill: parent
        controller: window.controller
        canDock: true
        onDockRequested: window.close()
    }
}
