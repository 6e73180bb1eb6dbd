import QtQuick
import QtQuick.Controls

// A row of tabs (TabItem) on the window's own background: the style's tab
// bar paints its own, black in the dark theme. Narrower than its tabs, it
// scrolls them and shows none beyond its edges; the chosen tab is brought
// whole into view (the style's own scrolling left the first tab cut).
TabBar {
    id: strip
    clip: true
    background: Item {}
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: ListView { // qmllint disable deferred-property-id
        id: tabList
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
    }
}
