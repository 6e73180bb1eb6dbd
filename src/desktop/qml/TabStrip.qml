import QtQuick
import QtQuick.Controls

// A row of tabs (TabItem) on the window's own background: the style's tab
// bar paints its own, black in the dark theme. Narrower than its tabs, it
// scrolls them, shows none beyond its edges and puts an arrow at each end
// that says more tabs lie that way and brings the next one into view; the
// wheel scrolls it too. The chosen tab is brought whole into view (the
// style's own scrolling left the first tab cut). The arrows take room of
// their own beside the tabs: laid over the ends, they hid the first tab's
// first letters and the end of a chosen tab brought into view at the right.
TabBar {
    id: strip
    // Arrows only when the tabs do not all fit: their own widths end to end
    // (the bar's content width) against the whole width. The list's content
    // width, or the room less the arrows, would depend on the arrows.
    readonly property bool overflows: contentWidth > width + 0.5
    readonly property real arrowWidth: 24
    clip: true
    leftPadding: overflows ? arrowWidth : 0
    rightPadding: overflows ? arrowWidth : 0
    // All the tabs, without the arrows: what they need never depends on
    // whether they fit.
    implicitWidth: contentWidth
    // The arrows, in the strip's own room at each end, beside the tabs.
    background: Item {
        TabArrow {
            objectName: "TabsBack"
            x: 0
            width: strip.arrowWidth
            height: strip.height
            text: "\u2039"
            visible: strip.overflows
            enabled: tabList.contentX > tabList.originX + 0.5
            onClicked: tabList.revealBack()
        }
        TabArrow {
            objectName: "TabsMore"
            x: strip.width - width
            width: strip.arrowWidth
            height: strip.height
            text: "\u203A"
            visible: strip.overflows
            enabled: tabList.contentX + tabList.width < tabList.originX + tabList.contentWidth - 0.5
            onClicked: tabList.revealMore()
        }
    }
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: ListView { // qmllint disable deferred-property-id
        id: tabList
        // The tabs scrolled past its ends stay out of the arrows' room.
        clip: true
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
        // The tab at `x` of the content and whether it shows whole.
        function tabAt(x) {
            const index = indexAt(x, height / 2)
            const item = itemAtIndex(index)
            return {
                index: index,
                whole: item !== null && item.x >= contentX - 0.5 && item.x + item.width <= contentX + width + 0.5
            }
        }
        // The tab cut at the left edge, or the one before the edge.
        function revealBack() {
            const at = tabAt(contentX + 0.5)
            reveal(at.whole ? at.index - 1 : at.index, ListView.Beginning)
        }
        // The tab cut at the right edge, or the one after the edge.
        function revealMore() {
            const at = tabAt(contentX + width - 0.5)
            reveal(at.index < 0 ? -1 : at.whole ? Math.min(count - 1, at.index + 1) : at.index, ListView.End)
        }
    }
}
