import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Assistant

// The assistant at the right edge of the main window: a drag handle on its
// left (dragging left widens it) and the panel. Its width is the view
// model's shownWidth; popped out, it is 0 and the panel lives in a window.
//
// The main window places it as the last item of its content row:
//   AssistantDock {
//       viewModel: mainViewModel.assistantDock
//       visible: mainViewModel.showAssistant
//       Layout.fillHeight: true
//       Layout.preferredWidth: implicitWidth
//   }
Item {
    id: dock
    // The AssistantDockViewModel.
    required property AssistantDockViewModel viewModel
    property Window popOutWindow: null
    implicitWidth: viewModel.shownWidth
    implicitHeight: 400
    clip: true

    Binding {
        target: dock.viewModel
        property: "topLevelWidth"
        value: dock.Window.window ? dock.Window.window.width : 0
    }

    function popOut() {
        if (!dock.viewModel.popOut()) {
            if (dock.popOutWindow) {
                dock.popOutWindow.raise()
                dock.popOutWindow.requestActivate()
            }
            return
        }
        const owner = dock.Window.window
        const made = popOutComponent.createObject(null, { controller: dock.viewModel.panel })
        made.transientParent = owner
        made.closing.connect(() => dock.popOutClosed())
        dock.popOutWindow = made
        dock.viewModel.centre(made, owner)
        made.show()
    }

    function popOutClosed() {
        const closed = dock.popOutWindow
        dock.popOutWindow = null
        dock.viewModel.poppedIn()
        if (closed) closed.destroy()
    }

    function closePopOut() {
        if (dock.popOutWindow) dock.popOutWindow.close()
    }

    onVisibleChanged: if (!visible) closePopOut()
    Component.onDestruction: closePopOut()

    Component {
        id: popOutComponent
        AssistantWindow {}
    }

    Rectangle {
        objectName: "Frame"
        anchors.fill: parent
        visible: !dock.viewModel.poppedOut
        color: Theme.background

        Rectangle {
            width: 1
            height: parent.height
            color: Theme.baseLow
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 1
            spacing: 0

            Rectangle {
                objectName: "Handle"
                Layout.fillHeight: true
                Layout.preferredWidth: 6
                color: handleArea.pressed ? Theme.baseMedium
                     : handleArea.containsMouse ? Theme.baseLow : "transparent"
                MouseArea {
                    id: handleArea
                    property real lastX: 0
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeHorCursor
                    onPressed: mouse => lastX = mapToItem(null, mouse.x, 0).x
                    onPositionChanged: mouse => {
                        if (!pressed) return
                        const x = mapToItem(null, mouse.x, 0).x
                        dock.viewModel.dragBy(x - lastX)
                        lastX = x
                    }
                    onReleased: dock.viewModel.dragEnded()
                }
            }

            AssistantPanel {
                objectName: "Panel"
                Layout.fillWidth: true
                Layout.fillHeight: true
                controller: dock.viewModel.panel
                canPopOut: true
                onPopOutRequested: dock.popOut()
            }
        }
    }
}
