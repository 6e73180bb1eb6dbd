import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop

// The frame of the program's modal windows: the theme's colours, a result
// set before closing, sized to its content unless it says otherwise.
// A window sized to its content follows it while open (a sign-in choice that
// adds fields, an error line, a list read) within its screen; past the
// screen's height the fields scroll and the buttons stay in view.
Window {
    id: window
    property var result: undefined
    property bool sizedToContent: true
    default property alias content: body.data
    // The buttons at the foot of the window, below the fields that scroll.
    property alias buttons: foot.data
    // The window's one child that gives its height.
    property Item sizing: body.children.length > 0 ? body.children[0] : null
    // The height the content asks for: the fields, the buttons and the margins.
    readonly property int wantedHeight: Math.ceil((sizing ? sizing.implicitHeight : 0)
                                                  + (foot.children.length > 0 ? foot.implicitHeight + 16 : 0)) + 40

    // A window sized to its content has a title and a close button only:
    // desktops that read these hints offer no maximise or minimise for it
    // (others go by its size hints, the minimum equal to the maximum).
    flags: sizedToContent ? Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint : Qt.Dialog
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    Universal.foreground: Theme.foreground
    Universal.background: Theme.background
    height: 480
    minimumWidth: sizedToContent ? width : 0
    maximumWidth: sizedToContent ? width : 100000

    // The hints and the height change together, in the order a window
    // manager accepts: a growth the old maximum forbids would be refused,
    // leaving the scene drawn for a size the window does not have.
    function fit() {
        if (sizedToContent && wantedHeight > 40) DesktopWindows.fitHeight(window, wantedHeight)
    }
    onWantedHeightChanged: { fitRetries = 0; fit() }
    onScreenChanged: fit()
    // The window manager's frame is known once the window is on screen.
    onActiveChanged: fit()
    onVisibleChanged: fit()
    Component.onCompleted: fit()

    // A window manager that is still taking the window on may undo a change
    // of size asked for meanwhile (the scene keeps the size the window has),
    // and its frame is known only then: the height is asked for again, a few
    // times, until the window has it and lies on its screen with its frame.
    property int fitRetries: 0
    Timer {
        interval: 50
        repeat: true
        running: window.visible && window.sizedToContent && window.fitRetries < 40
        onTriggered: {
            if (DesktopWindows.settled(window)) {
                window.fitRetries = 40
                return
            }
            window.fitRetries++
            window.fit()
        }
    }

    // A field reached with Tab scrolls into view. (The first field, given
    // the focus before the window shows and its fields have their height,
    // is in view already: the fields open at their top, with the heading.)
    onActiveFocusItemChanged: if (visible) fields.reveal(activeFocusItem)
    // Scrolls `item` (a problem just shown) into view, and keeps it there
    // while the window and its fields take their new sizes.
    property Item revealed: null
    function revealItem(item) {
        revealed = item
        fields.reveal(item)
    }

    function closeWith(value) {
        result = value
        close()
    }

    Flickable {
        id: fields
        objectName: "DialogFields"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: scroller.visible ? 8 : 20
        anchors.topMargin: 20
        anchors.bottomMargin: foot.children.length > 0 ? foot.height + 36 : 20
        contentWidth: width - (scroller.visible ? scroller.width + 4 : 0)
        // A window of a size of its own gives its content the whole room.
        contentHeight: !window.sizedToContent ? height : window.sizing ? Math.ceil(window.sizing.implicitHeight) : 0
        clip: true
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        onHeightChanged: if (window.revealed && window.revealed.visible) reveal(window.revealed)
        onContentHeightChanged: if (window.revealed && window.revealed.visible) reveal(window.revealed)
        onMovementStarted: window.revealed = null
        ScrollBar.vertical: ScrollBar {
            id: scroller
            objectName: "DialogScrollBar"
            visible: fields.interactive
            policy: ScrollBar.AlwaysOn
        }

        function reveal(item) {
            if (!interactive || !item) return
            for (let up = item.parent; up !== body; up = up.parent)
                if (!up) return
            const top = item.mapToItem(body, 0, 0).y
            if (top < contentY) contentY = top
            else if (top + item.height > contentY + height) contentY = Math.min(top + item.height - height, contentHeight - height)
        }

        Item {
            id: body
            width: fields.contentWidth
            height: fields.contentHeight
        }
    }

    ColumnLayout {
        id: foot
        objectName: "DialogButtons"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 0
    }
}
