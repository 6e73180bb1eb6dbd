import QtQuick
import QtQuick.Controls

// A row of tabs (TabItem) on the window's own background: the style's tab
// bar paints its own, black in the dark theme. Narrower than its tabs, it
// scrolls them, shows none beyond its edges and puts an arrow at each end
// that says more tabs lie that way and brings the next one into view; the
// wheel scrolls it too. The chosen tab is brought whole into view (the
// style's own scrolling left the first tab cut).
TabBar {
    id: strip
    clip: true
    background: Item {}
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: ListView { // qmllint disable deferred-property-id
        id: tabList
        // Arrows only when the tabs do not all fit.
        readonly property bool overflows: contentWidth > width + 0.5
        model: strip.contentModel
        currentIndex: strip.currentIndex
        spacing: strip.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        highlightRangeMode: ListView.NoHighlightRange
        highlightFollowsCurrentItem: false
        // Here and below: Qt 6.4's qmllint does not know Qt.callLater as a method.
        onCurrentIndexChanged: Qt.callLater(tabList.showCurrent) // qmllint disable
        onWidthChanged: Qt.callLater(tabList.showCurrent) // qmllint disable
        function showCurrent() {
            if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
        }
        function reveal(index, mode) {
            if (index >= 0) positionViewAtIndex(index, mode)
            else if (mode === ListView.Beginning) positionViewAtBeginning()
            else positionViewAtEnd()
        }
        // Either wheel moves the tabs sideways.
        WheelHandler {
            target: null
            onWheel: event => {
                const room = tabList.contentWidth - tabList.width
                if (room <= 0)
                    return
                const raw = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                const delta = event.pixelDelta.x !== 0 ? event.pixelDelta.x
                            : event.pixelDelta.y !== 0 ? event.pixelDelta.y : raw / 120 * 60
                tabList.contentX = Math.max(tabList.originX, Math.min(tabList.originX + room, tabList.contentX - delta))
            }
        }
        // Over the ends of the strip, not in its content.
        TabArrow {
            objectName: "TabsBack"
            parent: tabList
            z: 2
            anchors.left: parent.left
            height: parent.height
            text: "\u2039"
            visible: tabList.overflows
            enabled: tabList.contentX > tabList.originX + 0.5
            onClicked: tabList.reveal(tabList.indexAt(tabList.contentX + width - 1, tabList.height / 2), ListView.Beginning)
        }
        TabArrow {
            objectName: "TabsMore"
            parent: tabList
            z: 2
            anchors.right: parent.right
            height: parent.height
            text: "\u203A"
            visible: tabList.overflows
            enabled: tabList.contentX + tabList.width < tabList.originX + tabList.contentWidth - 0.5
            onClicked: tabList.reveal(tabList.indexAt(tabList.contentX + tabList.width - width + 1, tabList.height / 2), ListView.End)
        }
    }
}
